/*
 * routines.h - the routines named on the command line: C and C++ source
 * files, given one by one or found under directories, each read once into
 * memory from a descriptor of its own.
 *
 * A file named on the command line is the teacher's own: a link there is
 * followed. Under a directory every entry is taken as it is: a symbolic
 * link is never followed, a device, a FIFO or a socket never opened, and
 * a file is opened without following a link and checked on its descriptor
 * (a regular file, within the size cap) before a byte of it is read. The
 * walk holds one descriptor per level and goes no deeper than the depth
 * cap; whatever it does not take, for whatever reason, it lists.
 */
#ifndef TAVEX_GRADE_ROUTINES_H
#define TAVEX_GRADE_ROUTINES_H

#include "model.h"
#include "tree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace grade {

struct routine {
    std::string path; /* as given, or as found under a directory given */
    language lang;
    std::string source; /* its bytes */
};

/* The caps of reading: a source's bytes, all the sources' bytes of a run,
 * and the folders the walk goes down. */
struct read_caps {
    uint64_t source_bytes;
    uint64_t run_bytes;
    uint64_t depth;
};

/* Every routine the arguments name, in their order: a file as it is, a
 * directory as each C or C++ file under it (recursively, sorted by path).
 * What is found and not taken goes to *skipped with the reason: a link,
 * a device, a FIFO or a socket under a directory, a file over a cap or
 * that cannot be read, a folder that cannot be read or lies too deep.
 * Returns false with *error set (one line) when an argument does not
 * exist or is a file of another kind. Allocation failure throws
 * std::bad_alloc. */
bool find_routines(const std::vector<std::string> &args, const read_caps &caps,
                   std::vector<routine> *found, std::vector<skipped_file> *skipped,
                   std::string *error);

} // namespace grade

#endif /* TAVEX_GRADE_ROUTINES_H */
