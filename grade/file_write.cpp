/*
 * file_write.cpp - writing a file whole, never through a link and never
 * where a file stands. See file_write.h.
 */
#include "file_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <system_error>

namespace grade {

namespace {

/* Writes bytes into a new file name of dirfd, as write_file_at() says.
 * Returns 0 or the errno of what failed; *made tells whether the file
 * was made, whole or not. */
int write_new(const int dirfd, const char *const name, const std::string_view bytes,
              const int flags, const mode_t mode, bool *const made)
{
    *made = false;
    const int fd = openat(
        dirfd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | flags, mode);
    if (fd < 0)
        return errno;
    *made = true;
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            close(fd);
            return err;
        }
        put += static_cast<std::size_t>(n);
    }
    return close(fd) == 0 ? 0 : errno;
}

} // namespace

std::string write_file_at(const int dirfd, const char *const name, const std::string_view bytes,
                          const int flags, const mode_t mode)
{
    bool made = false;
    const int err = write_new(dirfd, name, bytes, flags, mode, &made);
    return err == 0 ? "" : std::system_category().message(err);
}

std::string replace_file_at(const int dirfd, const char *const name, const std::string_view bytes,
                            const mode_t mode)
{
    std::random_device random;
    int err = EEXIST;
    /* A temporary name that some other file has is tried anew, a few
     * times; that file is left alone. */
    for (int attempt = 0; attempt < 8 && err == EEXIST; ++attempt) {
        const uint64_t tag = uint64_t{random()} << 32 | random();
        char suffix[24];
        (void)std::snprintf(suffix, sizeof suffix, ".tavex-%016" PRIx64, tag);
        const std::string temp = std::string(".") + name + suffix;
        bool made = false;
        err = write_new(dirfd, temp.c_str(), bytes, 0, mode, &made);
        if (err == 0) {
            if (renameat(dirfd, temp.c_str(), dirfd, name) == 0)
                return "";
            err = errno;
            (void)unlinkat(dirfd, temp.c_str(), 0);
            break;
        }
        if (made)
            (void)unlinkat(dirfd, temp.c_str(), 0);
    }
    return std::system_category().message(err);
}

} // namespace grade
