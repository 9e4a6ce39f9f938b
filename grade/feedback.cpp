/*
 * feedback.cpp - each student's feedback, as text and as HTML, in a folder
 * of their own. See feedback.h.
 */
#include "feedback.h"

#include "file_write.h"
#include "language.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace grade {

namespace {

/* A heading and its entries as lines of text, "- " before each; nothing
 * when there is no entry. */
void add_list(std::string &out, const char *heading, const std::vector<std::string> &entries)
{
    // Callers can pass every list without testing it first, and an empty one leaves no bare
    // heading behind.
    if (entries.empty())
        return;
    out += heading;
    out += ":\n";
    for (const std::string &e : entries)
        out += "- " + e + "\n";
}

/* A heading and its entries as an HTML list; nothing when there is no
 * entry. */
void add_html_list(std::string &out, const char *heading, const std::vector<std::string> &entries)
{
    if (entries.empty())
        return;
    out += "<h2>" + html_escaped(heading) + "</h2>\n<ul>\n";
    // Entries are escaped here, so callers hand over plain text; text escaped beforehand would
    // show its entities to the reader.
    for (const std::string &e : entries)
        out += "<li>" + html_escaped(e) + "</li>\n";
    out += "</ul>\n";
}

/* What can make a folder unfit to hold feedback: another user could put
 * a file of their own in place of one written. */
enum class unfit : uint8_t { no, others_folder, others_may_write };

/* Whether the folder st describes is unfit to hold feedback, and why. */
unfit unfit_folder(const struct stat &st)
{
    // Ownership is tested as well as the mode because a folder's owner can change its mode at any
    // time, whatever the bits say now. The effective user is the one compared, since new files are
    // created under that id.
    if (st.st_uid != geteuid())
        return unfit::others_folder;
    // One of the two bits is enough to refuse: 0755 has neither and passes, while 0775 has the
    // group's write bit and is refused, even if the group has no other member.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return unfit::others_may_write;
    return unfit::no;
}

/* Whether name in the directory dirfd is a symbolic link, for the words
 * of an error (an open with O_NOFOLLOW and O_DIRECTORY tells ENOTDIR of
 * one as of a file). */
bool is_link_at(const int dirfd, const char *const name)
{
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes the call describe the link itself and not its target. A failed
    // call counts as "not a link", which only makes the caller's message less specific.
    return fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

/* Writes one student's feedback into the folder name of dirfd. Returns ""
 * or why not. */
std::string write_student(const int dirfd, const std::string &name, const feedback_parts &f)
{
    // The name must be a single path component: "." would mean the feedback folder itself, ".."
    // its parent, and a slash would lead to some other directory.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return fill(tr("no folder can be named '{}'"), {name});
    // An existing entry is accepted so that feedback can be written again over an earlier run's.
    // What that entry really is gets settled by the open and the checks below.
    if (mkdirat(dirfd, name.c_str(), 0755) != 0 && errno != EEXIST)
        return std::strerror(errno);
    // Everything after this goes through the descriptor, so the folder that is checked is the very
    // one written to, even if the name is changed to point elsewhere in between.
    const int folder =
        openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (folder < 0) {
        const int err = errno;
        if (err != ENOTDIR && err != ELOOP)
            return std::strerror(err);
        // The open has already refused the entry, so this second look at the name chooses only the
        // wording.
        return is_link_at(dirfd, name.c_str())
                   ? tr("its folder's name is a symbolic link, which is never followed")
                   : tr("something that is no folder has its name");
    }
    struct stat st {};
    std::string why;
    if (fstat(folder, &st) != 0)
        why = std::strerror(errno);
    else if (const unfit u = unfit_folder(st); u != unfit::no)
        why = u == unfit::others_folder ? tr("its folder is another user's")
                                        : tr("other users may write in its folder");
    // An empty why means that all went well so far. The first failure is kept and skips the later
    // writes, so when feedback.txt fails, feedback.html is not attempted.
    if (why.empty())
        why = replace_file_at(folder, "feedback.txt", feedback_text(f), 0644);
    if (why.empty())
        why = replace_file_at(folder, "feedback.html", feedback_html(f), 0644);
    close(folder);
    return why;
}

} // namespace

// Goes through the input once, so the ampersand of an entity just added is never escaped again:
// a<b becomes a&lt;b. The five characters replaced are ASCII and never occur inside a multibyte
// UTF-8 character, so such text passes unchanged. Quotes are covered too, which makes the result
// fit for quoted attributes as well.
std::string html_escaped(const std::string_view text)
{
    std::string out;
    // This is only a starting size; the string still grows when entities lengthen it.
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Puts the parts in the same order as feedback_html(), so a section added to one belongs in the
// other too. Values go in as they are, since plain text needs no escaping.
std::string feedback_text(const feedback_parts &f)
{
    std::string out = f.title + "\n\n" + fill(tr("Grade: {}"), {f.grade}) + "\n" +
                      fill(tr("How it was counted: {}"), {f.counted}) + "\n";
    if (!f.not_graded.empty())
        out += fill(tr("Not graded: {}"), {f.not_graded}) + "\n";
    // The compiler's output may or may not end its last line, so a newline is added only when it
    // is missing; the blank line that follows then always separates it from the lists.
    if (!f.build.empty())
        out += std::string("\n") + tr("The build failed. The compiler said:") + "\n" + f.build +
               (f.build.ends_with('\n') ? "" : "\n");
    out += "\n";
    add_list(out, tr("What failed"), f.failures);
    add_list(out, tr("The smallest lists that fail, move by move"), f.smallest);
    add_list(out, tr("Findings (they do not change the grade)"), f.findings);
    add_list(out, tr("Your files"), f.files);
    out += "\n" + f.run + "\n";
    return out;
}

// Values are filled into their sentence first and the whole is escaped afterwards, so translated
// words and the values of f are both covered. A new part must go through html_escaped() too, or
// its text would be read as markup.
std::string feedback_html(const feedback_parts &f)
{
    // The policy lets the page load nothing, neither scripts nor images; the exception for inline
    // styles is needed for the style element below to take effect.
    std::string out = std::string("<!DOCTYPE html>\n<html lang=\"") + tr("en") +
                      "\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                      "'none'; style-src 'unsafe-inline'\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                      "<title>" +
                      html_escaped(f.title) +
                      "</title>\n<style>body{font-family:sans-serif;max-width:50em;margin:1em "
                      "auto;padding:0 1em;line-height:1.4}h1{font-size:1.6em}.grade{font-size:"
                      "1.25em}pre{background:#f4f4f4;padding:.5em;white-space:pre-wrap;"
                      "overflow-wrap:anywhere}</style>\n</head>\n<body>\n<h1>" +
                      html_escaped(f.title) + "</h1>\n<p class=\"grade\"><strong>" +
                      html_escaped(fill(tr("Grade: {}"), {f.grade})) + "</strong></p>\n<p>" +
                      html_escaped(fill(tr("How it was counted: {}"), {f.counted})) + "</p>\n";
    if (!f.not_graded.empty())
        out += "<p>" + html_escaped(fill(tr("Not graded: {}"), {f.not_graded})) + "</p>\n";
    if (!f.build.empty())
        out += "<h2>" + html_escaped(tr("The build failed")) + "</h2>\n<p>" +
               html_escaped(tr("The compiler said:")) + "</p>\n<pre>" + html_escaped(f.build) +
               "</pre>\n";
    add_html_list(out, tr("What failed"), f.failures);
    add_html_list(out, tr("The smallest lists that fail, move by move"), f.smallest);
    add_html_list(out, tr("Findings (they do not change the grade)"), f.findings);
    add_html_list(out, tr("Your files"), f.files);
    out += "<p><small>" + html_escaped(f.run) + "</small></p>\n</body>\n</html>\n";
    return out;
}

// On success the caller owns the returned descriptor and *error is left untouched; on -1 *error
// holds the whole message. Only the last component of dir is created, so its parent must exist
// already.
int open_feedback_folder(const std::string &dir, std::string *const error)
{
    /* "feedback/" would be followed if it were a link: the name alone. */
    std::string name = dir;
    // "out//" becomes "out", while "/" keeps its one character.
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    if (mkdir(name.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = fill(tr("cannot make the feedback folder {}: {}"), {dir, std::strerror(errno)});
        return -1;
    }
    const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved because is_link_at() makes a system call that can overwrite errno before the
        // message is built.
        const int err = errno;
        *error =
            (err == ENOTDIR || err == ELOOP) && is_link_at(AT_FDCWD, name.c_str())
                ? fill(tr("the feedback folder {} is a symbolic link, which is never "
                          "followed: name the folder itself"),
                       {dir})
                : fill(tr("cannot open the feedback folder {}: {}"), {dir, std::strerror(err)});
        return -1;
    }
    struct stat st {};
    unfit u = unfit::no;
    // Each branch that sets *error falls through to the close below; only the last one returns the
    // open descriptor.
    if (fstat(fd, &st) != 0)
        *error = fill(tr("cannot open the feedback folder {}: {}"), {dir, std::strerror(errno)});
    else if (u = unfit_folder(st); u == unfit::others_folder)
        *error = fill(tr("refusing the feedback folder {}: it is another user's, who could change "
                         "the students' feedback in it (name a folder of your own)"),
                      {dir});
    else if (u == unfit::others_may_write)
        *error = fill(tr("refusing the feedback folder {}: other users may write in it and change "
                         "the students' feedback (chmod go-w it, or name another)"),
                      {dir});
    else
        return fd;
    close(fd);
    return -1;
}

// One student's failure does not stop the others: each is recorded with its index in
// report.routines. folder_fd stays open for the caller to close.
std::vector<feedback_failure> write_feedback(const run_report &report, const int folder_fd)
{
    std::vector<feedback_failure> failed;
    std::set<std::string> written; /* one folder, one student: never one over another */
    for (std::size_t i = 0; i < report.routines.size(); ++i) {
        const routine_result &r = report.routines[i];
        // The name is recorded before writing, so if routines 0 and 2 share a folder name, 0 is
        // written and 2 is reported, even when writing 0 failed.
        std::string why = written.insert(r.who.folder).second
                              ? write_student(folder_fd, r.who.folder, feedback_of(report, r))
                              : tr("another student's feedback has that folder's name");
        if (!why.empty())
            failed.push_back({i, std::move(why)});
    }
    return failed;
}

} // namespace grade
