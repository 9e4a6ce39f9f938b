/*
 * routines.cpp - finding the routines to grade and reading them, each from
 * a descriptor of its own. See routines.h.
 */
#include "routines.h"

#include "limit_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace grade {

namespace {

namespace fs = std::filesystem;

/* What the walk gathers, and the bytes read so far in the run. */
struct gathered {
    std::vector<routine> found;
    std::vector<skipped_file> skipped;
    uint64_t bytes = 0;
};

/* The kind of a file that is not read, in words: "a symbolic link". This
 * function can't fail. */
const char *kind_of(const mode_t mode)
{
    if (S_ISLNK(mode))
        return "a symbolic link, not followed";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not read";
    if (S_ISFIFO(mode))
        return "a FIFO, not read";
    if (S_ISSOCK(mode))
        return "a socket, not read";
    return "not a regular file, not read";
}

/* The size cap in words: "1 MiB", "256 MiB", or bytes. This function can't
 * fail but for memory. */
std::string bytes_text(const uint64_t n)
{
    if (n % mib == 0)
        return std::to_string(n / mib) + " MiB";
    return std::to_string(n) + " bytes";
}

/* Reads the open regular file fd (its fstat in st) whole into *out, within
 * the caps of a source and of the run. Returns "" or why it was not read.
 * The descriptor stays the caller's. */
std::string read_source(const int fd, const struct stat &st, const read_caps &caps, gathered &g,
                        std::string *const out)
{
    if (!S_ISREG(st.st_mode))
        return kind_of(st.st_mode);
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size > caps.source_bytes)
        return "larger than " + bytes_text(caps.source_bytes) + ", not read";
    if (g.bytes + size > caps.run_bytes)
        return "over the " + bytes_text(caps.run_bytes) + " of sources a run reads, not read";
    /* What is read is what counts, not what fstat said: the file may grow. */
    out->clear();
    std::array<char, 65536> buf{};
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::string("cannot be read: ") + std::strerror(errno);
        if (n == 0)
            break;
        out->append(buf.data(), static_cast<std::size_t>(n));
        if (out->size() > caps.source_bytes)
            return "larger than " + bytes_text(caps.source_bytes) + ", not read";
    }
    g.bytes += out->size();
    return "";
}

/* Opens the file name of the directory dirfd without following a link
 * (unless follow: a file named on the command line) and without waiting on
 * a FIFO, and reads it as a routine at path. */
void take_file(const int dirfd, const char *const name, const std::string &path,
               const language lang, const bool follow, const read_caps &caps, gathered &g)
{
    const int fd = openat(dirfd, name,
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        g.skipped.push_back({path, std::string("cannot be read: ") + std::strerror(errno)});
        return;
    }
    struct stat st {};
    routine r{path, lang, {}};
    std::string why = fstat(fd, &st) != 0 ? std::string("cannot be read: ") + std::strerror(errno)
                                          : read_source(fd, st, caps, g, &r.source);
    close(fd);
    if (why.empty())
        g.found.push_back(std::move(r));
    else
        g.skipped.push_back({path, std::move(why)});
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

/* Walks the open directory fd, shown as path, depth folders below the one
 * given: its C and C++ files read, its folders walked (one descriptor per
 * level), everything else that is no plain file listed. */
void walk(const int fd, const std::string &path, const uint64_t depth, const read_caps &caps,
          gathered &g)
{
    std::vector<std::string> names;
    if (!entries_of(fd, &names)) {
        g.skipped.push_back({path, std::string("cannot be read: ") + std::strerror(errno)});
        return;
    }
    for (const std::string &name : names) {
        const std::string at = (fs::path(path) / name).string();
        struct stat st {};
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            g.skipped.push_back({at, std::string("cannot be read: ") + std::strerror(errno)});
        } else if (S_ISDIR(st.st_mode)) {
            if (depth + 1 > caps.depth) {
                g.skipped.push_back(
                    {at, "deeper than " + std::to_string(caps.depth) + " folders, not searched"});
                continue;
            }
            const int sub =
                openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                g.skipped.push_back({at, std::string("cannot be read: ") + std::strerror(errno)});
                continue;
            }
            walk(sub, at, depth + 1, caps, g);
            close(sub);
        } else if (const std::optional<language> lang = source_language(name);
                   lang && S_ISREG(st.st_mode)) {
            take_file(fd, name.c_str(), at, *lang, false, caps, g);
        } else if (!S_ISREG(st.st_mode)) {
            g.skipped.push_back({at, kind_of(st.st_mode)});
        }
    }
}

} // namespace

bool find_routines(const std::vector<std::string> &args, const read_caps &caps,
                   std::vector<routine> *const found, std::vector<skipped_file> *const skipped,
                   std::string *const error)
{
    gathered g;
    for (const std::string &arg : args) {
        struct stat st {};
        if (stat(arg.c_str(), &st) != 0) {
            *error = arg + ": no such file or directory";
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            const int fd = open(arg.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                g.skipped.push_back({arg, std::string("cannot be read: ") + std::strerror(errno)});
                continue;
            }
            const std::size_t first = g.found.size();
            walk(fd, arg, 0, caps, g);
            close(fd);
            std::sort(g.found.begin() + static_cast<std::ptrdiff_t>(first), g.found.end(),
                      [](const routine &a, const routine &b) { return a.path < b.path; });
            continue;
        }
        const std::optional<language> lang = source_language(arg);
        if (!S_ISREG(st.st_mode) || !lang) {
            *error = arg + ": not a C (.c) or C++ (.cc, .cpp, .cxx, .C) source file";
            return false;
        }
        take_file(AT_FDCWD, arg.c_str(), arg, *lang, true, caps, g);
    }
    *found = std::move(g.found);
    *skipped = std::move(g.skipped);
    return true;
}

} // namespace grade
