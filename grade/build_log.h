/*
 * build_log.h - the compiler's messages as a student can use them: with no
 * path of the grader's machine (the judge's library and the grader's
 * directories named by what they are), and cut to the first error or
 * warning with the lines that belong to it. The messages of a link that
 * misses check() say so in words.
 *
 * These functions can't fail but for memory (std::bad_alloc).
 */
#ifndef TAVEX_GRADE_BUILD_LOG_H
#define TAVEX_GRADE_BUILD_LOG_H

#include <string>
#include <string_view>
#include <vector>

namespace grade {

/* text with every occurrence of from replaced by to. */
std::string replace_all(std::string text, std::string_view from, std::string_view to);

/* What a build's messages name that is the grader's own. */
struct log_places {
    std::string source;   /* the routine as the student knows it: "check.c" */
    std::string data_dir; /* the grader's data directory: the judge's library, tavex.h */
    std::string scratch;  /* the build's scratch directory */
};

/* The messages with every place of the grader named by what it is: the
 * judge's library and objects as "the judge", tavex.h and the system's
 * headers by the name #include gives them, the linker as "ld", the
 * scratch copy of the routine by the student's name of it. */
std::string without_machine_paths(std::string log, const log_places &places);

/* The first error or warning of the messages and the lines that belong to
 * it: the lines that set its scene before it ("In function", "In file
 * included from"), the diagnostic, its source line and caret, its notes;
 * "" when the messages hold none. */
std::string first_diagnostic(std::string_view log);

/* What a link that failed says in words, when it is one a student meets
 * often: no check() with C linkage and tavex.h's parameter (given the
 * check() functions the routine defines that the judge cannot call: C++
 * names, mangled, and "check" for a static one), or is_valid_move()
 * defined beside the judge's; "" otherwise. */
std::string link_failure_words(std::string_view log, const std::vector<std::string> &checks);

} // namespace grade

#endif /* TAVEX_GRADE_BUILD_LOG_H */
