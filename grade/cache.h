/*
 * cache.h - the grader's cache of builds and results, so that a re-grade
 * redoes only what changed. It lies in $XDG_CACHE_HOME/tavex-grade (or
 * ~/.cache/tavex-grade), a directory of this user's that nobody else may
 * write, made 0700. It is opened once, without following a link, and
 * checked on that descriptor; every entry is then reached through the
 * descriptor alone, never by path again, so that whoever may rename the
 * folders above it cannot put another folder in its place.
 *
 * An entry is a file of its own, named by the XXH3-128 hash of its key:
 * a magic, a format version, its kind, the whole key, the payload's
 * length, an XXH3-128 checksum of the payload, the payload. It is read
 * back whole and used only when every one of these matches: anything
 * damaged, cut short, foreign or of another key is a miss, which the
 * grader grades afresh and writes anew. An entry is written under a
 * temporary name in the directory and renamed into place, so that a
 * grader never reads one that another is still writing. A hit marks the
 * entry used (its modification time); past the size cap the entries least
 * recently used go first.
 *
 * The key holds the bytes of everything an entry depends on, each field
 * with its length, so that two keys are equal only when every field is.
 */
#ifndef TAVEX_GRADE_CACHE_H
#define TAVEX_GRADE_CACHE_H

#include "build.h"
#include "model.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace grade {

/* The bytes of a key, fields each after its length. */
struct cache_key {
    std::string bytes;
};

/* Appends a field to key. These functions can't fail but for memory. */
void key_add(cache_key &key, std::string_view field);
void key_add_number(cache_key &key, uint64_t n);

enum class cache_kind : uint8_t { build = 1, result = 2 };

/* The cache's directory that the environment names (get reads a
 * variable): $XDG_CACHE_HOME/tavex-grade when XDG_CACHE_HOME is an
 * absolute path, else $HOME/.cache/tavex-grade when HOME is one; "" when
 * neither is. This function can't fail but for memory. */
std::string cache_dir_of_environment(const char *(*get)(const char *name));

/* The cache's directory once open: a descriptor of it, -1 for none,
 * which the record owns and closes when it ends. */
struct cache_dir {
    int fd = -1;
    cache_dir() = default;
    cache_dir(const cache_dir &) = delete;
    cache_dir &operator=(const cache_dir &) = delete;
    ~cache_dir();
};

/* Makes the directory path where it is missing (0700, its missing parents
 * too), opens it into *out, which must hold none, without following a
 * link or waiting on anything, and checks on the descriptor that it is a
 * directory of this user that no other user, nor its group, may write.
 * Returns "" or why it cannot be the cache, *out then left without one. */
std::string open_cache_dir(const std::string &path, cache_dir *out);

/* The file name of the entry of kind and key: "b-" or "r-" and 32 hex
 * digits. This function can't fail but for memory. */
std::string cache_entry_name(cache_kind kind, const cache_key &key);

/* The payload of the entry of kind and key in dir, read whole and checked,
 * and the entry marked used; none when there is no such entry, when it is
 * not a regular file (a link, a FIFO: never opened so as to wait), when
 * it is larger than max_bytes, or when anything of it does not match. */
std::optional<std::string> cache_read(const cache_dir &dir, cache_kind kind, const cache_key &key,
                                      uint64_t max_bytes);

/* Writes the entry of kind and key with payload in dir, in place of any
 * file of its name but a directory, as a new file under a temporary name
 * renamed into place. Returns "" or why it could not be written, the
 * directory then as it was. */
std::string cache_write(const cache_dir &dir, cache_kind kind, const cache_key &key,
                        std::string_view payload);

/* Removes from dir the entries least recently used until those left take
 * cap bytes at most, and the temporary files of writers that ended an
 * hour ago or more. No other file is touched. Returns how many entries it
 * removed. This function can't fail: what cannot be removed stays. */
std::size_t cache_trim(const cache_dir &dir, uint64_t cap);

/* What a build gives a submission's report, all that is needed to skip
 * the build: its status, which of its sources is the routine (-1 for
 * none) and each source's reason, by index into the sources of the
 * submission sorted out; the build and its words; the judge program's
 * bytes when the build is ok. */
struct cached_build {
    submission_status status = submission_status::graded;
    long routine = -1;
    std::vector<std::string> reasons;
    bool main_set_aside = false;
    build_outcome build = build_outcome::failed;
    std::string log;
    std::string message;
    std::string judge;
};

/* A build as a payload, and a payload read back: false when it is not
 * one, *out then unspecified. Allocation failure throws std::bad_alloc. */
std::string build_payload(const cached_build &b);
bool read_build_payload(std::string_view payload, cached_build *out);

/* What judging gives a routine (its cases, findings and counts) as a
 * payload, and a payload read back into those fields of *out, none other
 * touched: false when it is not one. Allocation failure throws
 * std::bad_alloc. */
std::string result_payload(const routine_result &r);
bool read_result_payload(std::string_view payload, routine_result *out);

/* The identity of the tools and files every build depends on: the
 * grader's own program, the judge library, tavex.h and the launcher of
 * the data directory (their bytes' hashes), each compiler's path, its
 * --version and the files it is (size, time, inode), and those of the
 * linker, objcopy and the static C and C++ libraries that a judge is
 * linked with. Read once per run; what cannot be read is named as such,
 * which still makes a key. Allocation failure throws std::bad_alloc. */
std::string tools_identity(const toolchain &tools);

} // namespace grade

#endif /* TAVEX_GRADE_CACHE_H */
