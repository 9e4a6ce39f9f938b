/*
 * build.cpp - one compiler call per routine, contained like a judge.
 */
#include "build.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace grade {

namespace {

namespace fs = std::filesystem;

/* Replaces every occurrence of from in text with to. This function can't
 * fail but for memory. */
std::string replace_all(std::string text, const std::string_view from, const std::string_view to)
{
    if (from.empty())
        return text;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

/* The compiler's command line: the routine in its language's standard at
 * -O2, linked with the whole judge library (so that a routine which
 * defines main() or is_valid_move() fails to link instead of replacing
 * the judge's), libseccomp and, for a C routine, the C++ library that the
 * judge's objects need. */
std::vector<std::string> compiler_command(const toolchain &tools, const language lang,
                                          const std::string &source, const std::string &judge)
{
    const bool cxx = lang == language::cxx;
    std::vector<std::string> argv{cxx ? tools.cxx : tools.cc,
                                  cxx ? "-std=c++20" : "-std=c11",
                                  "-O2",
                                  "-pipe",
                                  "-fdiagnostics-color=never",
                                  "-I" + tools.data_dir + "/include",
                                  "-o",
                                  judge,
                                  source,
                                  "-Wl,--whole-archive",
                                  tools.data_dir + "/lib/libtavex_judge.a",
                                  "-Wl,--no-whole-archive",
                                  "-lseccomp"};
    if (!cxx) {
        argv.emplace_back("-lstdc++");
        argv.emplace_back("-lm");
    }
    return argv;
}

} // namespace

std::string exec_helper_path(const toolchain &tools)
{
    return tools.data_dir + "/libexec/tavex-grade-exec";
}

build_result build_routine(const std::string &source, const language lang,
                           const std::string &scratch, const toolchain &tools,
                           const build_settings &settings)
{
    build_result result;
    const std::string copy = scratch + (lang == language::cxx ? "/routine.cpp" : "/routine.c");
    const std::string judge = scratch + "/judge";
    std::error_code ec;
    if (!fs::copy_file(source, copy, ec)) {
        result.log = "cannot read " + source + ": " + ec.message();
        return result;
    }

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        result.log =
            "cannot make a pipe for the compiler: " + std::system_category().message(errno);
        return result;
    }
    launch l;
    l.mode = settings.mode;
    l.exec_helper = exec_helper_path(tools);
    l.argv = compiler_command(tools, lang, copy, judge);
    l.scratch = scratch;
    l.read_only = {tools.data_dir};
    l.env = {"PATH=/usr/bin:/bin", "LC_ALL=C", "TMPDIR=" + scratch};
    l.limits = settings.limits;
    l.output_fd = pipe_fds[1];
    contained c;
    std::string error;
    const bool started = start_contained(l, &c, &error);
    close(pipe_fds[1]);
    if (!started) {
        close(pipe_fds[0]);
        result.log = "cannot start the compiler: " + error;
        return result;
    }

    collected output = collect_output(c, pipe_fds[0], settings.log_cap, settings.wall_seconds);
    const exit_status status = reap_contained(c);
    close(pipe_fds[0]);
    result.log = std::move(output.text);
    const bool late = output.late;

    result.log = replace_all(std::move(result.log), copy, source);
    result.log = replace_all(std::move(result.log), judge, "judge");
    if (output.cut)
        result.log += "\n[compiler output cut at " + std::to_string(settings.log_cap) + " bytes]\n";
    if (late) {
        result.outcome = build_outcome::timed_out;
        result.log += "[build stopped after " + std::to_string(settings.wall_seconds) + " s]\n";
    } else if (!status.signaled && status.code == 0 && fs::is_regular_file(judge, ec)) {
        result.outcome = build_outcome::ok;
        result.judge = judge;
    } else if (status.signaled) {
        result.log += "[the compiler died of signal " + std::to_string(status.code) + "]\n";
    }
    return result;
}

} // namespace grade
