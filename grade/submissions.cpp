/*
 * submissions.cpp - finding the submissions to grade, reading their sources
 * and headers, each from a descriptor of its own, and grouping what a
 * directory or an archive holds into students. See submissions.h.
 */
#include "submissions.h"

#include "archive.h"
#include "language.h"
#include "limit_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace grade {

namespace {

/* The kind of a file that is not read, in words: "a symbolic link". This
 * function can't fail. */
const char *kind_of(const mode_t mode)
{
    if (S_ISLNK(mode))
        return tr("a symbolic link, not followed");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return tr("a device, not read");
    if (S_ISFIFO(mode))
        return tr("a FIFO, not read");
    if (S_ISSOCK(mode))
        return tr("a socket, not read");
    return tr("not a regular file, not read");
}

/* The size cap in words: "1 MiB", "256 MiB", or bytes. This function can't
 * fail but for memory. */
std::string bytes_text(const uint64_t n)
{
    if (n % mib == 0)
        return std::to_string(n / mib) + " MiB";
    return std::to_string(n) + " bytes";
}

/* The names in the open directory fd, sorted, "." and ".." left out. The
 * descriptor stays the caller's. Returns false with errno set when it
 * cannot be read. */
bool entries_of(const int fd, std::vector<std::string> *const names)
{
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR *const dir = own >= 0 ? fdopendir(own) : nullptr;
    if (dir == nullptr) {
        if (own >= 0)
            close(own);
        return false;
    }
    errno = 0;
    while (const dirent *const e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names->emplace_back(e->d_name);
    }
    const int err = errno;
    closedir(dir);
    std::sort(names->begin(), names->end());
    errno = err;
    return err == 0;
}

/* What reading gathers: the entries of one directory or archive, and the
 * bytes read so far in the run. */
struct gathered {
    std::vector<tree_entry> entries;
    uint64_t bytes = 0;
};

/* Reads the open regular file fd (its fstat in st) whole into *out, within
 * the caps of a file and of the run. Returns "" or why it was not read.
 * The descriptor stays the caller's. */
std::string read_file(const int fd, const struct stat &st, const tree_caps &caps, uint64_t *bytes,
                      std::string *const out)
{
    if (!S_ISREG(st.st_mode))
        return kind_of(st.st_mode);
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size > caps.file_bytes)
        return fill(tr("larger than {}, not read"), {bytes_text(caps.file_bytes)});
    if (*bytes + size > caps.run_bytes)
        return fill(tr("over the {} of sources a run reads, not read"),
                    {bytes_text(caps.run_bytes)});
    /* What is read is what counts, not what fstat said: the file may grow. */
    out->clear();
    std::array<char, 65536> buf{};
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unreadable_because(std::strerror(errno));
        if (n == 0)
            break;
        out->append(buf.data(), static_cast<std::size_t>(n));
        if (out->size() > caps.file_bytes) {
            out->clear();
            return fill(tr("larger than {}, not read"), {bytes_text(caps.file_bytes)});
        }
    }
    *bytes += out->size();
    return "";
}

/* Opens the file name of the directory dirfd without following a link
 * (unless follow: a file named on the command line) and without waiting on
 * a FIFO, and reads it into *e. */
void take_file(const int dirfd, const char *const name, const bool follow, const tree_caps &caps,
               uint64_t *bytes, tree_entry *e)
{
    const int fd = openat(dirfd, name,
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        e->problem = unreadable_because(std::strerror(errno));
        return;
    }
    struct stat st {};
    e->problem = fstat(fd, &st) != 0 ? unreadable_because(std::strerror(errno))
                                     : read_file(fd, st, caps, bytes, &e->bytes);
    e->read = e->problem.empty();
    close(fd);
}

/* Walks the open directory fd, at rel under the directory named ("" for
 * itself), depth folders below it: every entry listed, the sources and
 * headers read, the folders walked (one descriptor per level). */
void walk(const int fd, const std::string &rel, const uint64_t depth, const tree_caps &caps,
          gathered &g)
{
    std::vector<std::string> names;
    if (!entries_of(fd, &names)) {
        const std::string why = unreadable_because(std::strerror(errno));
        if (rel.empty())
            g.entries.push_back({".", entry_kind::folder, false, {}, why});
        else
            g.entries.back().problem = why;
        return;
    }
    for (const std::string &name : names) {
        tree_entry e;
        if (!rel.empty())
            (e.path = rel) += '/';
        e.path += name;
        struct stat st {};
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            e.kind = entry_kind::other;
            e.problem = unreadable_because(std::strerror(errno));
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = entry_kind::folder;
            if (depth + 1 > caps.depth) {
                e.problem =
                    fill(tr("deeper than {} folders, not searched"), {std::to_string(caps.depth)});
                g.entries.push_back(std::move(e));
                continue;
            }
            const int sub =
                openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                e.problem = unreadable_because(std::strerror(errno));
            g.entries.push_back(std::move(e));
            if (sub >= 0) {
                /* A copy: the walk below adds entries, which may move this one. */
                const std::string folder = g.entries.back().path;
                walk(sub, folder, depth + 1, caps, g);
                close(sub);
            }
            continue;
        } else if (!S_ISREG(st.st_mode)) {
            e.kind = entry_kind::other;
            e.problem = kind_of(st.st_mode);
        } else if (bytes_wanted(name)) {
            take_file(fd, name.c_str(), false, caps, &g.bytes, &e);
        }
        g.entries.push_back(std::move(e));
    }
}

/* The first part of a relative path, and the rest ("" for none). This
 * function can't fail but for memory. */
std::pair<std::string, std::string> split_first(const std::string &path)
{
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos)
        return {path, ""};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

/* Whether a path of an archive's names a place inside it. This function
 * can't fail. */
bool inside(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return false;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (path.compare(at, end - at, "..") == 0)
            return false;
        at = end + 1;
    }
    return true;
}

/* The last part of a path named, without the slashes after it: "class"
 * of "../class/". This function can't fail but for memory. */
std::string base_name(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

/* A path shown under what was named: "class/Mario Rossi_1_.../check.c". */
std::string shown(const std::string &root, const std::string &rel)
{
    if (rel.empty() || rel == ".")
        return root;
    return root.empty() || root == "." ? rel : root + (root.back() == '/' ? "" : "/") + rel;
}

/* Lists for the run an entry that is no part of any submission: the
 * directory itself when it cannot be read, or a path outside the archive.
 * Returns whether it did. */
bool listed_for_run(const std::string &root, const tree_entry &e,
                    std::vector<skipped_file> *skipped)
{
    if (e.path == "." && !e.problem.empty()) {
        skipped->push_back({root, e.problem});
        return true;
    }
    if (inside(e.path))
        return false;
    skipped->push_back({shown(root, e.path), e.problem.empty()
                                                 ? tr("a path outside the archive, not read")
                                                 : e.problem});
    return true;
}

/* A file directly in the directory or archive shown as root: a C or C++
 * file is a submission of its own, anything else is listed for the run. */
void take_top_file(const std::string &root, const std::string &name, tree_entry &e,
                   std::vector<submission> *found, std::vector<skipped_file> *skipped)
{
    if (e.kind != entry_kind::file || !source_language(name)) {
        skipped->push_back(
            {shown(root, name), e.problem.empty() ? std::string(tr("not C or C++")) : e.problem});
        return;
    }
    submission s{student_of(name), shown(root, name), e.problem, {}};
    if (e.problem.empty())
        s.files.push_back({s.path, e.kind, e.read, std::move(e.bytes), ""});
    found->push_back(std::move(s));
}

/* Groups the entries of the directory or archive shown as root into
 * submissions: one per folder directly under it, one per C or C++ file
 * directly in it; the rest directly in it goes to *skipped. */
void group(const std::string &root, std::vector<tree_entry> entries, std::vector<submission> *found,
           std::vector<skipped_file> *skipped)
{
    std::sort(entries.begin(), entries.end(),
              [](const tree_entry &a, const tree_entry &b) { return a.path < b.path; });
    std::map<std::string, std::size_t> folders; /* a top folder's name: its submission */
    for (tree_entry &e : entries) {
        if (listed_for_run(root, e, skipped))
            continue;
        auto [top, rest] = split_first(e.path);
        if (rest.empty() && e.kind != entry_kind::folder) {
            take_top_file(root, top, e, found, skipped);
            continue;
        }
        auto [at, fresh] = folders.try_emplace(top, found->size());
        if (fresh)
            found->push_back({student_of(top), shown(root, top), "", {}});
        submission &s = (*found)[at->second];
        if (rest.empty())
            s.unreadable = e.problem;
        else if (e.kind != entry_kind::folder || !e.problem.empty())
            s.files.push_back(
                {shown(root, e.path), e.kind, e.read, std::move(e.bytes), std::move(e.problem)});
        /* else a folder in a submission: its files are listed, not it */
    }
}

/* The entries of the directory or archive shown as root as one
 * submission, of the student its name gives: an autograder's folder of
 * one student's files. */
submission as_one(const std::string &root, std::vector<tree_entry> entries,
                  std::vector<skipped_file> *skipped)
{
    std::sort(entries.begin(), entries.end(),
              [](const tree_entry &a, const tree_entry &b) { return a.path < b.path; });
    submission s{student_of(base_name(root)), root, "", {}};
    for (tree_entry &e : entries) {
        if (e.path == ".")
            s.unreadable = e.problem;
        else if (listed_for_run(root, e, skipped))
            continue;
        else if (e.kind != entry_kind::folder || !e.problem.empty())
            s.files.push_back(
                {shown(root, e.path), e.kind, e.read, std::move(e.bytes), std::move(e.problem)});
    }
    return s;
}

/* Keeps a submission within the caps of its files and of their bytes: the
 * files past the cap are named in one entry, the bytes past it not kept. */
void cap_submission(submission &s, const submission_caps &caps)
{
    if (s.files.size() > caps.files) {
        const std::size_t more = s.files.size() - caps.files;
        s.files.resize(caps.files);
        s.files.push_back(
            {s.path,
             entry_kind::other,
             false,
             {},
             fill(trn("{} more file, over the {} a submission may hold: not read",
                      "{} more files, over the {} a submission may hold: not read", more),
                  {std::to_string(more), std::to_string(caps.files)})});
    }
    uint64_t bytes = 0;
    for (found_file &f : s.files) {
        if (!f.read)
            continue;
        if (bytes + f.bytes.size() > caps.bytes) {
            f.read = false;
            f.bytes.clear();
            f.problem =
                fill(tr("over the {} a submission may hold, not read"), {bytes_text(caps.bytes)});
            continue;
        }
        bytes += f.bytes.size();
    }
}

/* Makes the submissions of one identifier one: a student's "_onlinetext_"
 * and "_file_" folders, or the same student in two archives. The first
 * keeps its place; a folder of the file plugin names it. */
void merge_students(std::vector<submission> &found)
{
    std::map<std::string, std::size_t> first;
    std::vector<submission> merged;
    for (submission &s : found) {
        if (!s.who.id) {
            merged.push_back(std::move(s));
            continue;
        }
        auto [at, fresh] = first.try_emplace(*s.who.id, merged.size());
        if (fresh) {
            merged.push_back(std::move(s));
            continue;
        }
        submission &into = merged[at->second];
        if (s.who.folder.find("_assignsubmission_file_") != std::string::npos &&
            into.who.folder.find("_assignsubmission_file_") == std::string::npos) {
            into.who = s.who;
            into.path = s.path;
        }
        if (into.unreadable.empty())
            into.unreadable = s.unreadable;
        for (found_file &f : s.files)
            into.files.push_back(std::move(f));
        std::sort(into.files.begin(), into.files.end(),
                  [](const found_file &a, const found_file &b) { return a.path < b.path; });
    }
    found = std::move(merged);
}

/* The file or directory an argument names, as the kernel knows it. */
struct file_id {
    dev_t dev;
    ino_t ino;
    bool operator<(const file_id &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

/* What reading the arguments gathers, and the bytes read so far. */
struct class_found {
    std::vector<submission> all;
    std::vector<skipped_file> listed;
    uint64_t bytes = 0;
};

/* Takes the entries of the directory or archive shown as root: grouped
 * into students, or with one_each all one submission. */
void take_tree(const std::string &root, std::vector<tree_entry> entries, const bool one_each,
               class_found &c)
{
    if (one_each)
        c.all.push_back(as_one(root, std::move(entries), &c.listed));
    else
        group(root, std::move(entries), &c.all, &c.listed);
}

/* Takes what the argument arg (its stat in st) names: a directory walked,
 * an archive read, a C or C++ file read. Returns false with *error set
 * when it is none of these or an archive that cannot be read at all. */
bool take_argument(const std::string &arg, const struct stat &st, const submission_caps &caps,
                   const bool one_each, class_found &c, std::string *const error)
{
    if (S_ISDIR(st.st_mode)) {
        const int fd = open(arg.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            c.all.push_back(
                {student_of(base_name(arg)), arg, unreadable_because(std::strerror(errno)), {}});
            return true;
        }
        gathered g;
        g.bytes = c.bytes;
        walk(fd, "", 0, caps.tree, g);
        close(fd);
        c.bytes = g.bytes;
        take_tree(arg, std::move(g.entries), one_each, c);
        return true;
    }
    if (S_ISREG(st.st_mode) && is_archive_name(arg)) {
        archive_contents contents;
        if (!read_archive(arg, caps.tree, &c.bytes, &contents, error))
            return false;
        take_tree(arg, std::move(contents.entries), one_each, c);
        if (!contents.damage.empty())
            c.listed.push_back({arg, contents.damage});
        return true;
    }
    if (!S_ISREG(st.st_mode) || !source_language(arg)) {
        *error = fill(tr("{}: not a C (.c) or C++ (.cc, .cp, .cxx, .cpp, .CPP, .c++, .C) "
                         "source file, a directory or an archive (.zip, .tar, .tar.gz, .tgz)"),
                      {arg});
        return false;
    }
    tree_entry e;
    take_file(AT_FDCWD, arg.c_str(), true, caps.tree, &c.bytes, &e);
    submission s{student_of(base_name(arg)), arg, e.problem, {}};
    if (e.read)
        s.files.push_back({arg, entry_kind::file, true, std::move(e.bytes), ""});
    c.all.push_back(std::move(s));
    return true;
}

} // namespace

student student_of(const std::string &name)
{
    student who{name, std::nullopt, name};
    /* "Full Name_ID_assignsubmission_PLUGIN_" or "Full Name_ID_onlinetext_" */
    std::string rest = name;
    if (!rest.empty() && rest.back() == '_')
        rest.pop_back();
    std::size_t cut = rest.rfind("_assignsubmission_");
    if (cut == std::string::npos && rest.size() > 11 &&
        rest.compare(rest.size() - 11, 11, "_onlinetext") == 0)
        cut = rest.size() - 11;
    if (cut == std::string::npos || cut == 0 || name.back() != '_')
        return who;
    const std::string head = rest.substr(0, cut);
    const std::size_t under = head.rfind('_');
    if (under == std::string::npos || under == 0 || under + 1 == head.size())
        return who;
    const std::string id = head.substr(under + 1);
    if (!std::all_of(id.begin(), id.end(), [](const char c) { return c >= '0' && c <= '9'; }))
        return who;
    who.name = head.substr(0, under);
    who.id = id;
    return who;
}

bool find_submissions(const std::vector<std::string> &args, const submission_caps &caps,
                      const bool one_each, std::vector<submission> *const found,
                      std::vector<skipped_file> *const skipped, std::string *const error)
{
    class_found c;
    std::set<file_id> seen;
    for (const std::string &arg : args) {
        struct stat st {};
        if (stat(arg.c_str(), &st) != 0) {
            *error = fill(tr("{}: no such file or directory"), {arg});
            return false;
        }
        if (!seen.insert({st.st_dev, st.st_ino}).second)
            c.listed.push_back({arg, tr("named more than once: graded once")});
        else if (!take_argument(arg, st, caps, one_each, c, error))
            return false;
    }
    merge_students(c.all);
    for (submission &s : c.all)
        cap_submission(s, caps);
    if (c.all.empty()) {
        *error =
            args.size() == 1
                ? fill(tr("no routine to grade: {} holds no C or C++ file and no folder"),
                       {args[0]})
                : std::string(tr("no routine to grade: the arguments hold no C or C++ file and no "
                                 "folder"));
        return false;
    }
    *found = std::move(c.all);
    *skipped = std::move(c.listed);
    return true;
}

} // namespace grade
