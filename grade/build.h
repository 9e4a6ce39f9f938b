/*
 * build.h - building a routine into a judge: one compiler call that
 * compiles the routine and links it with the judge's prebuilt objects,
 * started through contain.h like every other process of a routine.
 */
#ifndef TAVEX_GRADE_BUILD_H
#define TAVEX_GRADE_BUILD_H

#include "contain.h"
#include "model.h"

#include <cstddef>
#include <string>

namespace grade {

/* Where the grader's own files are: the C and C++ compilers the project
 * was configured with, and its data directory, which holds include/tavex.h,
 * lib/libtavex_judge.a and libexec/tavex-grade-exec. */
struct toolchain {
    std::string cc;
    std::string cxx;
    std::string data_dir;
};

struct build_settings {
    containment mode = containment::sandbox;
    /* For the compiler and every process it starts; cpu_seconds is the
     * build's time-out, wall_seconds the precaution behind it. */
    limit_values limits = default_limits(true);
    std::size_t log_cap = 8192; /* bytes of compiler output kept */
};

struct build_result {
    build_outcome outcome = build_outcome::failed;
    std::string log;   /* the compiler's messages, capped, the routine named by its path */
    std::string judge; /* host path of the judge program when outcome is ok */
};

/* The path of the launcher in the data directory. This function can't fail. */
std::string exec_helper_path(const toolchain &tools);

/* Writes the routine's bytes, found at source (as given: it names the
 * routine in the log, where no other file of the build but the system's
 * is ever named), into the empty scratch directory and builds the judge there: the judge's
 * objects first, then the routine, linked statically. Whatever goes wrong
 * is a result: a compiler that fails, the grader unable to copy the source
 * or start the compiler (failed, with why in the log), or a build over its
 * CPU time or its wall-clock precaution (timed_out). */
build_result build_routine(const std::string &source, const std::string &bytes, language lang,
                           const std::string &scratch, const toolchain &tools,
                           const build_settings &settings);

} // namespace grade

#endif /* TAVEX_GRADE_BUILD_H */
