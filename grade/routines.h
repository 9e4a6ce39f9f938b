/*
 * routines.h - the routines named on the command line: C and C++ source
 * files, given one by one or found under directories.
 */
#ifndef TAVEX_GRADE_ROUTINES_H
#define TAVEX_GRADE_ROUTINES_H

#include "model.h"

#include <optional>
#include <string>
#include <vector>

namespace grade {

struct routine {
    std::string path; /* as given, or as found under a directory given */
    language lang;
};

/* The language of a source file by its extension: .c is C; .cc, .cpp,
 * .cxx and .C are C++; anything else is none. This function can't fail. */
std::optional<language> source_language(const std::string &path);

/* Every routine the arguments name, in their order: a file as it is, a
 * directory as each C or C++ file under it (recursively, sorted by path).
 * Returns false with *error set (one line) when an argument does not
 * exist, is a file of another kind, or cannot be read as a directory. */
bool find_routines(const std::vector<std::string> &args, std::vector<routine> *found,
                   std::string *error);

} // namespace grade

#endif /* TAVEX_GRADE_ROUTINES_H */
