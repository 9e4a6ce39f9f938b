/*
 * file_write.h - writing a file whole, never through a link: the
 * grader's one way of putting bytes on disk (a routine's copy for its
 * build, a student's feedback).
 */
#ifndef TAVEX_GRADE_FILE_WRITE_H
#define TAVEX_GRADE_FILE_WRITE_H

#include <sys/types.h>

#include <string>
#include <string_view>

namespace grade {

/* Writes bytes into the file name of the directory dirfd (AT_FDCWD: name
 * is a path), opened write-only with O_CREAT, O_NOFOLLOW and O_CLOEXEC
 * beside flags (O_EXCL for a file that must be new, O_TRUNC for one made
 * anew), with mode. Returns "" or why it could not, in words; the file may
 * then hold part of bytes. Allocation failure throws std::bad_alloc. */
std::string write_file_at(int dirfd, const char *name, std::string_view bytes, int flags,
                          mode_t mode);

} // namespace grade

#endif /* TAVEX_GRADE_FILE_WRITE_H */
