/*
 * options.h - the grader's command line: the settings it gives, read with
 * CLI11 from one table of options, which also makes --help, the defaults
 * and the message for a value out of its range.
 *
 * A bad command line is one line on the error stream,
 * "tavex-grade: WHAT (see tavex-grade --help)", and exit status 2. No
 * option is ever taken from an argument that is also the name of a file
 * here (a glob's, most likely: "--max-grade=1000", "-j3"): the command
 * line is refused, saying to put -- before the routines, which any other
 * message about such an argument hints too. After --, every argument is a
 * routine.
 */
#ifndef TAVEX_GRADE_OPTIONS_H
#define TAVEX_GRADE_OPTIONS_H

#include "language.h"
#include "model.h"
#include "report.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace grade {

/* What a command line asks for. Its defaults are the table's, which
 * default_options() and parse_options() fill in; a record made otherwise
 * holds zeros, but for the sandbox and the cache, which no record goes
 * without unless --no-sandbox or --no-cache said so. */
struct options {
    report_format format{};
    bool verbose{};
    unsigned jobs{};              /* 0: the CPUs this process may run on */
    std::optional<uint64_t> seed; /* none: a fresh one */
    bool sandbox = true;
    bool cache = true;        /* the cache of builds and results, unless --no-cache */
    bool stats{};             /* a line of figures on standard error after the report */
    double cpu_limit{};       /* seconds of a case's own time, beside 5 us per move */
    uint64_t memory_limit{};  /* MiB of address space per judge */
    uint64_t memory_budget{}; /* MiB that builds and judges at once may take; 0: a share */
    double build_timeout{};   /* seconds of CPU time of each compiler process */
    grade_weights weights;    /* the suites' shares of the grade, and the grade of a full pass */
    std::string feedback_dir; /* "" for none: where each student's feedback is written */
    std::optional<ui_language> lang;   /* none: the environment's */
    std::vector<std::string> routines; /* as named, in order */
};

/* Every setting at its default, as a command line that names only
 * routines gives it. Allocation failure throws std::bad_alloc; nothing
 * else can fail. */
options default_options();

/* The text of --help, its option lines made from the table, each line
 * within 80 columns. Allocation failure throws std::bad_alloc. */
std::string usage_text();

/* Writes "tavex-grade: WHAT (see tavex-grade --help)" on err and gives
 * the status of bad usage, 2. A write that fails is not reported. */
int usage_error(const std::string &what, std::FILE *err = stderr);

/* Reads the command line argv[0..argc) (argv[0] the program) into *o.
 * Returns -1 to go on grading, *o then holding the defaults and what the
 * options say; 0 after writing --help or --version on out, 1 (and one line
 * on err) when out cannot be written; 2 after one line on err for bad
 * usage (an unknown option, a value missing or out of its range, an
 * option spelled by a file's name, no routine). The caller keeps both
 * streams. Nothing escapes it but std::bad_alloc. */
int parse_options(int argc, const char *const *argv, options *o, std::FILE *out, std::FILE *err);

/* The same, on standard output and standard error. */
int parse_options(int argc, const char *const *argv, options *o);

} // namespace grade

#endif /* TAVEX_GRADE_OPTIONS_H */
