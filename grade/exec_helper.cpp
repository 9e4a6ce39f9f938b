/*
 * exec_helper.cpp - tavex-grade-exec, the launcher through which the grader
 * starts every process of a routine:
 *
 *     tavex-grade-exec [--judge] NAME=VALUE... -- PROGRAM ARGS...
 *
 * It forks the program and waits for it, so that the grader learns how the
 * program truly ended from the launcher, not from whatever the sandbox
 * makes of it. In the child it sets every resource limit named (NAME is a
 * row of the one table of limits, limit_table.h; VALUE in that row's unit),
 * turns core dumps off, keeps descriptors 0, 1 and 2, and with --judge the
 * judge's 3 to 6 (channel.h), closing every other, and execs PROGRAM
 * with ARGS. With --judge the child's environment is empty, and when the
 * judge's filter is handed over (descriptor 4) the child loads the start
 * stage of the filter (judge_filter.h) before the exec.
 *
 * When the program has ended, the launcher writes one launch_report
 * (contain.h) on launch_status_fd: the raw wait status, the CPU time of
 * the program and of everything it waited for, its peak memory, or the
 * errno of a start that failed. It exits with 0 when the report was
 * written, else with 127 after one line on standard error.
 */
#include "channel.h"
#include "contain.h"
#include "judge_filter.h"
#include "limit_table.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr int failed = 127;

/* Prints "tavex-grade-exec: WHAT: REASON" on standard error and ends the
 * process with status 127. Does not return. */
[[noreturn]] void fail(const char *const what, const char *const reason)
{
    (void)std::fprintf(stderr, "tavex-grade-exec: %s: %s\n", what, reason);
    std::exit(failed);
}

/* Parses text as a whole decimal number into *value. Returns false when it
 * is not one (empty, a sign, another character, out of range). */
bool parse_number(const char *const text, rlim_t *const value)
{
    if (text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *value = static_cast<rlim_t>(parsed);
    return true;
}

/* The command line, read. */
struct command {
    bool judge = false;
    rlim_t values[grade::limit_count] = {};
    bool given[grade::limit_count] = {};
    char **program = nullptr;
};

/* Reads the command line; ends the process on a wrong one. */
command parse(const int argc, char **const argv)
{
    command c;
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--judge") == 0) {
        c.judge = true;
        ++i;
    }
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const char *const eq = std::strchr(argv[i], '=');
        const std::size_t row =
            eq != nullptr ? grade::limit_named(
                                std::string_view(argv[i], static_cast<std::size_t>(eq - argv[i])))
                          : grade::limit_count;
        if (row == grade::limit_count || grade::limit_table[row].resource < 0)
            fail(argv[i], "not a resource limit of the table");
        if (!parse_number(eq + 1, &c.values[row]))
            fail(argv[i], "not a decimal number");
        c.given[row] = true;
    }
    if (i + 1 >= argc)
        fail("usage", "tavex-grade-exec [--judge] NAME=VALUE... -- PROGRAM ARGS...");
    c.program = argv + i + 1;
    return c;
}

/* In the child: sets the limits, core dumps off; the CPU time's hard
 * limit a margin above its soft one, so that SIGXCPU comes first. Returns
 * an errno value, 0 on success. */
int set_limits(const command &c)
{
    for (std::size_t row = 0; row < grade::limit_count; ++row) {
        const int resource = grade::limit_table[row].resource;
        if (resource < 0 || !c.given[row])
            continue;
        rlimit limit{c.values[row], c.values[row]};
        if (resource == RLIMIT_CPU)
            limit.rlim_max = c.values[row] + grade::cpu_hard_margin;
        if (setrlimit(resource, &limit) != 0)
            return errno;
    }
    const rlimit none{0, 0};
    return setrlimit(RLIMIT_CORE, &none) != 0 ? errno : 0;
}

/* In the child: everything after the fork, up to the exec. Writes errno
 * to report_fd and ends when a step fails. Does not return. */
[[noreturn]] void become_program(const command &c, const int report_fd)
{
    int err = set_limits(c);
    /* Every descriptor goes but those kept and the report pipe, which is
     * close-on-exec and above them. */
    const auto keep = static_cast<unsigned>(c.judge ? grade::judge_layout_fd : 2);
    const auto report = static_cast<unsigned>(report_fd);
    if (err == 0 &&
        (close_range(keep + 1, report - 1, 0) != 0 || close_range(report + 1, ~0U, 0) != 0))
        err = errno;
    bool filtered = false;
    if (err == 0 && c.judge)
        filtered = fcntl(grade::judge_filter_fd, F_GETFD) >= 0;
    if (err == 0 && filtered)
        err = grade::load_start_filter(c.program[0]);
    if (err == 0) {
        char *empty[] = {nullptr};
        execve(c.program[0], c.program, c.judge ? empty : environ);
        err = errno;
    }
    if (write(report_fd, &err, sizeof err) < 0)
        _exit(failed); /* the launcher then finds no errno: the status says it */
    _exit(failed);
}

/* Writes the report whole on launch_status_fd. Returns false when it
 * could not. */
bool send_report(const grade::launch_report &report)
{
    const auto *const bytes = reinterpret_cast<const unsigned char *>(&report);
    std::size_t put = 0;
    while (put < sizeof report) {
        const ssize_t n = write(grade::launch_status_fd, bytes + put, sizeof report - put);
        if (n > 0)
            put += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const command c = parse(argc, argv);
    if (fcntl(grade::launch_status_fd, F_GETFD) < 0)
        fail("status descriptor", std::strerror(errno));
    /* The child reports a failed start on a pipe that its exec closes. */
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        fail("pipe2", std::strerror(errno));
    /* Both ends above every descriptor the program keeps or is handed. */
    const int read_fd = fcntl(pipe_fds[0], F_DUPFD_CLOEXEC, 64);
    const int report_fd = fcntl(pipe_fds[1], F_DUPFD_CLOEXEC, 64);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (read_fd < 0 || report_fd < 0)
        fail("fcntl", std::strerror(errno));
    (void)fcntl(grade::launch_status_fd, F_SETFD, FD_CLOEXEC);
    const pid_t child = fork();
    if (child < 0)
        fail("fork", std::strerror(errno));
    if (child == 0) {
        close(read_fd);
        become_program(c, report_fd);
    }
    close(report_fd);
    for (int fd = 3; fd <= grade::judge_layout_fd; ++fd)
        close(fd);

    grade::launch_report report{};
    report.magic = grade::launch_report_magic;
    int start_errno = 0;
    ssize_t got = 0;
    while ((got = read(read_fd, &start_errno, sizeof start_errno)) < 0 && errno == EINTR) {
    }
    close(read_fd);
    if (got == static_cast<ssize_t>(sizeof start_errno))
        report.start_errno = start_errno;

    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            fail("wait4", std::strerror(errno));
    report.wait_status = status;
    const auto micros = [](const timeval &t) {
        return static_cast<uint64_t>(t.tv_sec) * 1000000 + static_cast<uint64_t>(t.tv_usec);
    };
    report.cpu_us = micros(usage.ru_utime) + micros(usage.ru_stime);
    report.max_rss_kib = static_cast<uint64_t>(usage.ru_maxrss);
    if (!send_report(report))
        fail("status descriptor", std::strerror(errno));
    return 0;
}
