/*
 * archive.h - reading a class's archive (zip, tar, tar.gz or tgz) in
 * memory into the entries a walk of the same tree unpacked would find
 * (see tree.h): nothing is ever written to disk, and what the archive may
 * cost is bounded by the caps of tree_caps, whatever its headers claim.
 */
#ifndef TAVEX_GRADE_ARCHIVE_H
#define TAVEX_GRADE_ARCHIVE_H

#include "tree.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace grade {

/* Whether path names an archive by its name: it ends in .zip, .tar,
 * .tar.gz or .tgz (in any case), after at least one other character of its
 * last part. This function can't fail. */
bool is_archive_name(std::string_view path);

struct archive_contents {
    /* Every entry read, in path order (by bytes; two entries of one path,
     * the second listed with a problem, in the archive's order). The
     * folders that hold entries are listed whether the archive has an
     * entry of their own or not, as unpacking would make them. An entry
     * whose name leads outside the archive (absolute, or a ".." part) keeps
     * its name as given and is never read. Every name of a zip's central
     * directory is here: a record whose data is another's (it points at
     * the local header of another), or whose local header names it
     * otherwise, is listed under its own name, not read, with why. */
    std::vector<tree_entry> entries;
    /* "" or, in one line, the damage or the cap met after some entries
     * were read: "the archive unpacks to more than 512 MiB: the rest not
     * read". */
    std::string damage;
};

/* Reads the archive at path into *out within caps: each entry's kind, and
 * the bytes of those bytes_wanted() names (caps.file_bytes each; *run_bytes,
 * the bytes of the files read in the run so far, shared with the directory
 * walk, at most caps.run_bytes); at most caps.archive_entries entries
 * (folders listed without an entry of their own counted too) and
 * caps.archive_bytes unpacked in all. Names come out in UTF-8 whatever the
 * process's locale, ill-formed bytes as U+FFFD. Returns false with *error
 * set (one line, naming the archive) when the archive cannot be opened, is
 * no zip or tar (plain or gzipped), or is damaged before any entry could be
 * read. Allocation failure throws std::bad_alloc; nothing else can fail. */
bool read_archive(const std::string &path, const tree_caps &caps, uint64_t *run_bytes,
                  archive_contents *out, std::string *error);

} // namespace grade

#endif /* TAVEX_GRADE_ARCHIVE_H */
