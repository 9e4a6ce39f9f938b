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
#include <utility>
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

/* Writes bytes into a new file at path, which must not exist (nor be a
 * link). Returns "" or why it could not. This function can't fail
 * otherwise. */
std::string write_new_file(const std::string &path, const std::string &bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::system_category().message(errno);
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = errno;
            close(fd);
            return std::system_category().message(err);
        }
        put += static_cast<std::size_t>(n);
    }
    return close(fd) == 0 ? "" : std::system_category().message(errno);
}

/* The start of a compiler's message line that names a place: "FILE:LINE:"
 * or "FILE: In function", after "In file included from " or the spaces of
 * "                 from ". Returns the span of FILE in line, or an
 * empty span. This function can't fail. */
std::pair<std::size_t, std::size_t> place_in(const std::string_view line)
{
    std::size_t start = 0;
    for (const std::string_view lead :
         {std::string_view("In file included from "), std::string_view("                 from ")})
        if (line.substr(0, lead.size()) == lead)
            start = lead.size();
    const std::size_t colon = line.find(':', start);
    if (colon == std::string_view::npos || colon == start || colon + 1 >= line.size())
        return {0, 0};
    const char next = line[colon + 1];
    const bool names_place = (next >= '0' && next <= '9') || line.substr(colon + 1, 4) == " In ";
    return names_place ? std::pair{start, colon - start}
                       : std::pair{std::size_t{0}, std::size_t{0}};
}

/* The compiler's messages with every place they name in a file that is not
 * one of the system's (under /usr) named as the routine's own: the
 * routine is the only other file of the build, and a #line directive can
 * make it name any file, another student's among them. This function
 * can't fail but for memory. */
std::string own_locations(const std::string &log, const std::string &source)
{
    std::string out;
    out.reserve(log.size());
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = std::min(log.find('\n', at), log.size());
        const std::string_view line(log.data() + at, end - at);
        const auto [start, length] = place_in(line);
        const std::string_view file = line.substr(start, length);
        if (length > 0 && file != source && file.substr(0, 5) != "/usr/" && file != "judge") {
            out.append(line.substr(0, start));
            out.append(source);
            out.append(line.substr(start + length));
        } else {
            out.append(line);
        }
        if (end < log.size())
            out += '\n';
        at = end + 1;
    }
    return out;
}

/* text cut to at most cap bytes. This function can't fail. */
std::string capped(std::string text, const std::size_t cap)
{
    if (text.size() > cap)
        text.resize(cap);
    return text;
}

/* The compiler's command line: the routine in its language's standard at
 * -O2, linked statically with the whole judge library, which comes first:
 * a routine that defines main() or is_valid_move() fails to link instead
 * of replacing the judge's, and the judge's entry is the first that the C
 * library runs at start-up. A static judge needs no dynamic loader, and so
 * no file, before its filter is in force. The judge's objects need no
 * library of their own. */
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
                                  "-static",
                                  "-fuse-ld=gold",
                                  "-o",
                                  judge,
                                  "-Wl,--whole-archive",
                                  tools.data_dir + "/lib/libtavex_judge.a",
                                  "-Wl,--no-whole-archive",
                                  source};
    if (!cxx)
        argv.emplace_back("-lm");
    return argv;
}

} // namespace

std::string exec_helper_path(const toolchain &tools)
{
    return tools.data_dir + "/libexec/tavex-grade-exec";
}

build_result build_routine(const std::string &source, const std::string &bytes, const language lang,
                           const std::string &scratch, const toolchain &tools,
                           const build_settings &settings)
{
    build_result result;
    const std::string copy = scratch + (lang == language::cxx ? "/routine.cpp" : "/routine.c");
    const std::string judge = scratch + "/judge";
    std::error_code ec;
    if (const std::string why = write_new_file(copy, bytes); !why.empty()) {
        result.log = "cannot copy " + source + " to build it: " + why;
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

    const auto wall = static_cast<double>(settings.limits[wall_seconds]);
    collected output = collect_output(c, pipe_fds[0], settings.log_cap, wall);
    const exit_status status = reap_contained(c);
    close(pipe_fds[0]);
    result.log = std::move(output.text);
    /* A compiler process over its CPU time gets SIGXCPU: the build's CPU
     * time, as the launcher counted it, says so, whatever the compiler
     * driver made of it. */
    const auto cpu_limit = static_cast<double>(settings.limits[cpu_seconds]);
    const bool over_cpu = status.known && status.cpu_seconds >= cpu_limit_reached * cpu_limit;
    const bool late = output.late || over_cpu;

    result.log = replace_all(std::move(result.log), copy, source);
    result.log = replace_all(std::move(result.log), judge, "judge");
    result.log = own_locations(result.log, source);
    output.cut = output.cut || result.log.size() > settings.log_cap;
    result.log = capped(std::move(result.log), settings.log_cap);
    if (output.cut)
        result.log += "\n[compiler output cut at " + std::to_string(settings.log_cap) + " bytes]\n";
    if (late) {
        result.outcome = build_outcome::timed_out;
        result.log += output.late
                          ? "[build stopped after " + seconds_text(wall) + " of wall-clock time]\n"
                          : "[build over its CPU time of " + seconds_text(cpu_limit) + "]\n";
    } else if (status.known && !status.signaled && status.code == 0 && status.start_errno == 0 &&
               fs::is_regular_file(judge, ec)) {
        result.outcome = build_outcome::ok;
        result.judge = judge;
    } else if (status.start_errno != 0) {
        result.log += "[the compiler could not be started: " +
                      std::system_category().message(status.start_errno) + "]\n";
    } else if (status.signaled) {
        result.log += "[the compiler died of signal " + std::to_string(status.code) + "]\n";
    }
    return result;
}

} // namespace grade
