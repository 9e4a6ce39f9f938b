/*
 * file_write.h - writing a file whole, never through a link and never
 * where a file stands: the grader's one way of putting bytes on disk (a
 * routine's copy for its build, a student's feedback).
 */
#ifndef TAVEX_GRADE_FILE_WRITE_H
#define TAVEX_GRADE_FILE_WRITE_H

#include <sys/types.h>

#include <string>
#include <string_view>

namespace grade {

/* Writes bytes into a new file, name in the directory dirfd (AT_FDCWD:
 * name is a path), opened write-only with O_CREAT, O_EXCL, O_NOFOLLOW and
 * O_CLOEXEC beside flags, with mode: whatever stands at name already, a
 * link, a FIFO or a file, is an error and is left as it is. Returns "" or
 * why it could not, in words; the new file may then hold part of bytes.
 * Allocation failure throws std::bad_alloc. */
std::string write_file_at(int dirfd, const char *name, std::string_view bytes, int flags,
                          mode_t mode);

/* Puts bytes at name in the directory dirfd as a new file with mode, in
 * place of whatever stands there (a file, a hard or symbolic link, a
 * FIFO), which is never opened: the bytes go into a file of a temporary
 * name beside it (write_file_at()), renamed over name once whole. A
 * directory at name is an error. name must be short enough to take the
 * temporary name's 24 more bytes. Returns "" or why not, in words; name
 * is then as it was and the temporary is gone. Allocation failure throws
 * std::bad_alloc. */
std::string replace_file_at(int dirfd, const char *name, std::string_view bytes, mode_t mode);

} // namespace grade

#endif /* TAVEX_GRADE_FILE_WRITE_H */
