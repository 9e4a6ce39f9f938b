/*
 * file_write.cpp - writing a file whole, never through a link. See
 * file_write.h.
 */
#include "file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace grade {

std::string write_file_at(const int dirfd, const char *const name, const std::string_view bytes,
                          const int flags, const mode_t mode)
{
    const int fd =
        openat(dirfd, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | flags, mode);
    if (fd < 0)
        return std::system_category().message(errno);
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            close(fd);
            return std::system_category().message(err);
        }
        put += static_cast<std::size_t>(n);
    }
    return close(fd) == 0 ? "" : std::system_category().message(errno);
}

} // namespace grade
