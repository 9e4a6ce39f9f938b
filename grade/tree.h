/*
 * tree.h - what a walk of a directory or a read of an archive finds: every
 * entry under what was named, in one list, so that a class is grouped into
 * students the same way whichever it came in. The bytes of a file are read
 * only when it may be a routine or a header of one; every other entry is
 * only named, with its kind.
 */
#ifndef TAVEX_GRADE_TREE_H
#define TAVEX_GRADE_TREE_H

#include "model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace grade {

enum class entry_kind : uint8_t {
    file,   /* a regular file */
    folder, /* a directory */
    other,  /* a link, a device, a FIFO, a socket, or what could not be told */
};

struct tree_entry {
    /* Relative to the directory or the archive named, parts joined by '/':
     * never empty, never absolute, no part "." or "..". */
    std::string path;
    entry_kind kind = entry_kind::file;
    bool read = false;   /* bytes hold the whole file */
    std::string bytes;   /* when read */
    std::string problem; /* "" or why it was not read, followed or searched, in words */
};

/* The caps of reading a tree: a file's bytes, the bytes of all files read
 * in a run, the folders gone down, and for an archive its entries and the
 * bytes it may unpack in all (counted as read, not as its headers claim). */
struct tree_caps {
    uint64_t file_bytes;
    uint64_t run_bytes;
    uint64_t depth;
    uint64_t archive_entries;
    uint64_t archive_bytes;
    uint64_t name_bytes = 4096; /* an archive entry's name (the table's archive_name_bytes) */
};

/* The language of a source file by its extension, as the compilers take
 * it: .c is C; .cc, .cp, .cxx, .cpp, .CPP, .c++ and .C are C++; anything
 * else is none. This function can't fail. */
std::optional<language> source_language(std::string_view name);

/* Whether a file of this name is read: a C or C++ source (by the
 * extensions the compilers take: .c; .cc, .cp, .cxx, .cpp, .CPP, .c++, .C)
 * or a header (.h, .hpp). This function can't fail. */
bool bytes_wanted(std::string_view name);

} // namespace grade

#endif /* TAVEX_GRADE_TREE_H */
