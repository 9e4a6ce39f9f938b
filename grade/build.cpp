/*
 * build.cpp - one compiler call per routine, contained like a judge.
 */
#include "build.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace grade {

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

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

/* What a read of the compiler's output found. */
enum class drained { data, nothing, closed };

/* Reads what is there on the non-blocking fd into log, keeping at most cap
 * bytes and dropping the rest (cut tells). closed at end of file or on an
 * error other than EINTR and EAGAIN. */
drained drain(const int fd, std::string &log, const std::size_t cap, bool &cut)
{
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN ? drained::nothing : drained::closed;
    if (n == 0)
        return drained::closed;
    const std::size_t got = static_cast<std::size_t>(n);
    const std::size_t room = cap > log.size() ? cap - log.size() : 0;
    log.append(buf, got < room ? got : room);
    cut = cut || got > room;
    return drained::data;
}

/* Reads the compiler's output from the non-blocking fd into *log (at most
 * settings.log_cap bytes, *cut telling of the rest) until the compiler
 * closes it and ends, within the build's wall-clock limit. Returns true,
 * having killed the build, when the limit passed first. The compiler is
 * left to be reaped; fd stays the caller's. This function can't fail. */
bool collect_output(contained &c, const int fd, const build_settings &settings,
                    std::string *const log, bool *const cut)
{
    const auto deadline = steady::now() + std::chrono::duration_cast<steady::duration>(
                                              std::chrono::duration<double>(settings.wall_seconds));
    bool open = true;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
        if (left <= 0) {
            kill_contained(c);
            return true;
        }
        pollfd fds[2] = {{open ? fd : -1, POLLIN, 0}, {c.pidfd, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(left < 100 ? left : 100)) < 0 && errno != EINTR)
            break;
        if (open && fds[0].revents != 0)
            open = drain(fd, *log, settings.log_cap, *cut) != drained::closed;
        if (!open && (fds[1].revents & POLLIN) != 0)
            break;
    }
    while (open && drain(fd, *log, settings.log_cap, *cut) == drained::data) {
    }
    return false;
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
    (void)fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    if (!started) {
        close(pipe_fds[0]);
        result.log = "cannot start the compiler: " + error;
        return result;
    }

    bool cut = false;
    const bool late = collect_output(c, pipe_fds[0], settings, &result.log, &cut);
    const exit_status status = reap_contained(c);
    close(pipe_fds[0]);

    result.log = replace_all(std::move(result.log), copy, source);
    result.log = replace_all(std::move(result.log), judge, "judge");
    if (cut)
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
