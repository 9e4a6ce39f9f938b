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
    for (const std::string &e : entries)
        out += "<li>" + html_escaped(e) + "</li>\n";
    out += "</ul>\n";
}

/* Writes bytes into the file name of the directory dirfd, made or
 * emptied, never through a link. Returns "" or why not. */
std::string write_at(const int dirfd, const char *name, const std::string &bytes)
{
    return write_file_at(dirfd, name, bytes, O_TRUNC, 0644);
}

/* Writes one student's feedback into the folder name of dirfd. Returns ""
 * or why not. */
std::string write_student(const int dirfd, const std::string &name, const feedback_parts &f)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return fill(tr("no folder can be named '{}'"), {name});
    if (mkdirat(dirfd, name.c_str(), 0755) != 0 && errno != EEXIST)
        return std::strerror(errno);
    const int folder = openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return std::strerror(errno);
    std::string why = write_at(folder, "feedback.txt", feedback_text(f));
    if (why.empty())
        why = write_at(folder, "feedback.html", feedback_html(f));
    close(folder);
    return why;
}

} // namespace

std::string html_escaped(const std::string_view text)
{
    std::string out;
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

std::string feedback_text(const feedback_parts &f)
{
    std::string out = f.title + "\n\n" + fill(tr("Grade: {}"), {f.grade}) + "\n" +
                      fill(tr("How it was counted: {}"), {f.counted}) + "\n";
    if (!f.not_graded.empty())
        out += fill(tr("Not graded: {}"), {f.not_graded}) + "\n";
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

std::string feedback_html(const feedback_parts &f)
{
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

bool write_feedback(const run_report &report, const std::string &dir, std::string *const error)
{
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = fill(tr("cannot make the feedback folder {}: {}"), {dir, std::strerror(errno)});
        return false;
    }
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = fill(tr("cannot open the feedback folder {}: {}"), {dir, std::strerror(errno)});
        return false;
    }
    bool all = true;
    std::set<std::string> written; /* one folder, one student: never one over another */
    for (const routine_result &r : report.routines) {
        const std::string why = written.insert(r.who.folder).second
                                    ? write_student(fd, r.who.folder, feedback_of(report, r))
                                    : tr("another student's feedback has that folder's name");
        if (!why.empty() && all) {
            *error =
                fill(tr("cannot write the feedback of {} in {}: {}"), {r.who.folder, dir, why});
            all = false;
        }
    }
    close(fd);
    return all;
}

} // namespace grade
