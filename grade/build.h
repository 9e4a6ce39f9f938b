/*
 * build.h - building a routine into a judge: each C or C++ file of a
 * submission compiled to an object, whose symbols tell whether it defines
 * check() (and main()); the routine's object linked with the judge's
 * prebuilt objects. Every compiler and tool call is started through
 * contain.h like every other process of a routine.
 */
#ifndef TAVEX_GRADE_BUILD_H
#define TAVEX_GRADE_BUILD_H

#include "contain.h"
#include "model.h"

#include <cstddef>
#include <string>
#include <vector>

namespace grade {

/* Where the grader's own files are: the C and C++ compilers the project
 * was configured with, and its data directory, which holds include/tavex.h,
 * lib/libtavex_judge.a, lib/libtavex_start.o (the C library's start,
 * linked once, with its stamp) and libexec/tavex-grade-exec. */
struct toolchain {
    std::string cc;
    std::string cxx;
    std::string data_dir;
    /* Judges are linked with lib/libtavex_start.o: it is there and every
     * file it was made from is as its stamp says (start_object_current). */
    bool start_object = false;
    /* The names of the C library's start-up that a routine may not define
     * (startup_names()), sorted. */
    std::vector<std::string> startup_names;
};

/* Whether data_dir's lib/libtavex_start.o can be linked: it, crtend.o and
 * crtn.o are there, and each file its stamp names has the size and
 * modification time the stamp gives. An empty, absent or unreadable stamp
 * is no. This function can't fail but for memory. */
bool start_object_current(const std::string &data_dir);

/* The names of the C library's start-up that a routine may not define:
 * _start, __libc_start_main and the others a static program's start-up
 * runs before main(), and, when start_object, every name of
 * lib/libtavex_start.o that begins with an underscore (reserved to the
 * implementation, so of no honest use to a routine); sorted. Names it
 * cannot read are left out. This function can't fail but for memory. */
std::vector<std::string> startup_names(const std::string &data_dir, bool start_object);

struct build_settings {
    containment mode = containment::sandbox;
    /* For the compiler and every process it starts; cpu_seconds is the
     * build's time-out, wall_seconds the precaution behind it. */
    limit_values limits = default_limits(true);
    std::size_t log_cap = 8192; /* bytes of compiler output kept */
};

struct build_result {
    build_outcome outcome = build_outcome::failed;
    std::string log;     /* the compiler's messages, capped, no path of this machine in them */
    std::string message; /* when it failed: what of the log a student reads first */
    std::string judge;   /* host path of the judge program when outcome is ok */
    /* The outcome tells of this machine at this time, not of the routine:
     * a tool that could not start or was killed, a file not written, the
     * wall-clock precaution. Such a build is not kept for another run. */
    bool transient = false;
};

/* A header of the submission, written beside the routine it may serve. */
struct header_file {
    std::string name;  /* its file name, with no '/' */
    std::string shown; /* its path as shown */
    std::string bytes;
};

/* A source compiled to an object, and what the object defines. */
struct object_build {
    build_outcome outcome = build_outcome::failed;
    std::string log;            /* the compiler's messages, as for build_result */
    std::string message;        /* likewise */
    std::string object;         /* host path of the object when outcome is ok */
    bool defines_check = false; /* a function named check, of any linkage or signature */
    bool defines_main = false;  /* a global main() */
    /* Why the object cannot be linked into a judge, in words a student
     * reads: an indirect function, or a name of the start-up defined; ""
     * when it can. */
    std::string refused;
    /* The check() functions the judge cannot call: C++ names, mangled,
     * and "check" for a static one. */
    std::vector<std::string> other_checks;
    bool transient = false; /* as for build_result */
};

/* The name main() of a routine is given in its object, so that the
 * judge's own is the program's. */
inline constexpr const char *set_aside_main = "tavex_routine_main";

/* The path of the launcher in the data directory. This function can't fail. */
std::string exec_helper_path(const toolchain &tools);

/* Writes the source's bytes (shown as source: it names the source in the
 * log, where no other file of the build but the system's and the headers
 * is ever named) and the headers into the empty directory dir, and
 * compiles the source there to an object, at -O2 in its language's
 * standard, whose symbols are then read. Whatever goes wrong is a result:
 * a compiler that fails, the grader unable to write a file or start the
 * compiler (failed, with why in the log), or a compile over its CPU time
 * or its wall-clock precaution (timed_out). */
object_build compile_source(const std::string &source, const std::string &bytes, language lang,
                            const std::vector<header_file> &headers, const std::string &dir,
                            const toolchain &tools, const build_settings &settings);

/* Every command line a build may run, with placeholders for the paths
 * of a routine's files, one word a line: what a build's outcome depends
 * on beside the files and the tools themselves. This function can't fail
 * but for memory. */
std::string build_recipe(const toolchain &tools);

/* Links the routine's object (shown as source), built by compile_source,
 * statically with the whole judge library into a judge in the scratch
 * directory; a routine that defines main() has it renamed in its object
 * first (set_aside_main). An object refused (object_build::refused)
 * fails without a link, its reason the message. Fails as compile_source
 * does; the log is the linker's. */
build_result link_judge(const object_build &object, const std::string &source, language lang,
                        const std::string &scratch, const toolchain &tools,
                        const build_settings &settings);

} // namespace grade

#endif /* TAVEX_GRADE_BUILD_H */
