/*
 * exec_helper.cpp - tavex-grade-exec, the launcher through which the grader
 * starts every process of a routine:
 *
 *     tavex-grade-exec [--judge [--filter]] NAME=VALUE... -- PROGRAM ARGS...
 *
 * It forks the program and waits for it, so that the grader learns how the
 * program truly ended from the launcher, not from whatever the sandbox
 * makes of it. In the child it sets every resource limit named (NAME is a
 * row of the one table of limits, limit_table.h; VALUE in that row's unit),
 * turns core dumps off, keeps descriptors 0, 1 and 2, and with --judge the
 * judge's 3 to 6 (channel.h), closing every other, and execs PROGRAM
 * with ARGS.
 *
 * A judge is started the same way every time, so that a routine that
 * reads no clock and no random source runs the same on every run (a stack
 * that runs out does so at the same move): address-space randomisation
 * off, an empty environment, and one argument list and program path, the
 * same text and length every time (the program is executed from
 * judge_exec_fd, so the kernel names it "/dev/fd/7"). With --filter the
 * child loads the judge's filter (judge_filter.h) right before that exec,
 * so it is in force from the judge's first instruction on, lets the
 * launcher take a copy of the filter's listener, and execs. The launcher then answers
 * every call the filter stops: it notes the call's number and
 * architecture and kills the judge.
 *
 * When the program has ended, the launcher writes one launch_report
 * (contain.h) on launch_status_fd: the raw wait status, the call the
 * filter stopped, if any, the CPU time of the program and of everything it
 * waited for, its peak memory, or the errno of a start that failed. It
 * exits with 0 when the report was written, else with 127 after one line
 * on standard error.
 */
#include "channel.h"
#include "contain.h"
#include "judge_filter.h"
#include "limit_table.h"

#include <fcntl.h>
#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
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
    bool filter = false;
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
        if (i < argc && std::strcmp(argv[i], "--filter") == 0) {
            c.filter = true;
            ++i;
        }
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
        fail("usage", "tavex-grade-exec [--judge [--filter]] NAME=VALUE... -- PROGRAM ARGS...");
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

/* The first argument of every judge: its name, the same on every run. */
constexpr char judge_name[] = "tavex-judge";

/* In the child: tells the launcher, on judge_notify_fd, the number of
 * the filter's listener, waits until the launcher has taken a copy of it
 * (its answer, or its end), then closes it. A descriptor is never sent
 * over the socket: the kernel counts descriptors in flight against the
 * sender's RLIMIT_NOFILE, which a judge's is, across every process of the
 * user. Returns an errno value, 0 on success. */
int hand_over(const int listener)
{
    char answer = 0;
    const int err = write(grade::judge_notify_fd, &listener, sizeof listener) ==
                                static_cast<ssize_t>(sizeof listener) &&
                            read(grade::judge_notify_fd, &answer, 1) >= 0
                        ? 0
                        : errno;
    close(listener);
    return err;
}

/* In the child, for a judge: randomisation off, and the program opened at
 * judge_exec_fd and the child's end of the listener's socket at
 * judge_notify_fd, both close-on-exec. Returns an errno value, 0 on
 * success. */
int prepare_judge(const command &c, const int notify_fd)
{
    const int persona = personality(0xffffffff);
    if (persona < 0 || personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) < 0)
        return errno;
    const int program = open(c.program[0], O_RDONLY | O_CLOEXEC);
    if (program < 0)
        return errno;
    if (program != grade::judge_exec_fd) {
        if (dup3(program, grade::judge_exec_fd, O_CLOEXEC) < 0)
            return errno;
        close(program);
    }
    if (notify_fd >= 0 && dup3(notify_fd, grade::judge_notify_fd, O_CLOEXEC) < 0)
        return errno;
    return 0;
}

/* In the child: everything after the fork, up to the exec. Writes errno
 * to report_fd and ends when a step fails. Does not return. */
[[noreturn]] void become_program(const command &c, const int report_fd, const int notify_fd)
{
    int err = set_limits(c);
    if (err == 0 && c.judge)
        err = prepare_judge(c, notify_fd);
    /* Every descriptor goes but those kept and the report pipe, which is
     * close-on-exec and above them. */
    const auto keep = static_cast<unsigned>(c.judge ? grade::judge_notify_fd : 2);
    const auto report = static_cast<unsigned>(report_fd);
    if (err == 0 &&
        (close_range(keep + 1, report - 1, 0) != 0 || close_range(report + 1, ~0U, 0) != 0))
        err = errno;
    if (err == 0 && c.filter) {
        int listener = -1;
        err = grade::load_judge_filter(&listener);
        if (err == 0)
            err = hand_over(listener);
    }
    if (err == 0 && c.judge) {
        /* The program's own path, which names the grader's scratch folder,
         * is not handed on. */
        char name[sizeof judge_name];
        std::memcpy(name, judge_name, sizeof name);
        c.program[0] = name;
        char *empty[] = {nullptr};
        char path[] = "";
        syscall(SYS_execveat, grade::judge_exec_fd, path, c.program, empty, AT_EMPTY_PATH);
        err = errno;
    } else if (err == 0) {
        execve(c.program[0], c.program, environ);
        err = errno;
    }
    if (write(report_fd, &err, sizeof err) < 0)
        _exit(failed); /* the launcher then finds no errno: the status says it */
    _exit(failed);
}

/* Takes a copy of the filter's listener from the child, whose number it
 * tells on socket, with pidfd_getfd(), then answers it. Returns the copy;
 * -1 when none came (the child ended, or failed before it loaded the
 * filter), and -1 with *err set when the copy could not be had. */
int take_listener(const pid_t child, const int socket, int *const err)
{
    int number = -1;
    ssize_t got = 0;
    while ((got = read(socket, &number, sizeof number)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof number))
        return -1;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    const int listener =
        pidfd >= 0 ? static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, number, 0)) : -1;
    if (listener < 0)
        *err = errno;
    if (pidfd >= 0)
        close(pidfd);
    if (listener >= 0)
        (void)fcntl(listener, F_SETFD, FD_CLOEXEC);
    const char answer = 1;
    (void)write(socket, &answer, 1);
    return listener;
}

/* Answers the calls the filter stops until the child has ended: the first
 * is noted in report, and the child is killed. Without a listener, or
 * when the child cannot be watched, returns at once. This function can't
 * fail otherwise. */
void answer_calls(const pid_t child, const int listener, grade::launch_report &report)
{
    if (listener < 0)
        return;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    seccomp_notif *request = nullptr;
    seccomp_notif_resp *response = nullptr;
    if (pidfd < 0 || seccomp_notify_alloc(&request, &response) != 0) {
        /* Unwatched, a stopped call would wait for good: end the child. */
        (void)kill(child, SIGKILL);
        if (pidfd >= 0)
            close(pidfd);
        return;
    }
    pollfd fds[2] = {{listener, POLLIN, 0}, {pidfd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            (void)kill(child, SIGKILL);
            break;
        }
        if ((fds[1].revents & POLLIN) != 0)
            break;
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            fds[0].fd = -1; /* no task left under the filter: wait for the end */
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        std::memset(request, 0, sizeof *request);
        if (seccomp_notify_receive(listener, request) != 0)
            continue; /* the task died before its call was taken */
        if (report.stopped_call == 0) {
            report.stopped_call = static_cast<uint32_t>(request->data.nr) + 1;
            report.stopped_arch = request->data.arch;
        }
        (void)kill(child, SIGKILL);
    }
    seccomp_notify_free(request, response);
    close(pidfd);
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

/* Moves both descriptors of pair above every descriptor the program keeps
 * or is handed, close-on-exec; ends the process when it cannot. */
void raise_pair(int pair[2])
{
    for (int i = 0; i < 2; ++i) {
        const int raised = fcntl(pair[i], F_DUPFD_CLOEXEC, 64);
        if (raised < 0)
            fail("fcntl", std::strerror(errno));
        close(pair[i]);
        pair[i] = raised;
    }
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
    raise_pair(pipe_fds);
    const int read_fd = pipe_fds[0];
    const int report_fd = pipe_fds[1];
    /* The filter's listener comes on a socket whose child's end only the
     * child holds, until its exec. */
    int notify[2] = {-1, -1};
    if (c.filter) {
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, notify) != 0)
            fail("socketpair", std::strerror(errno));
        raise_pair(notify);
    }
    (void)fcntl(grade::launch_status_fd, F_SETFD, FD_CLOEXEC);
    const pid_t child = fork();
    if (child < 0)
        fail("fork", std::strerror(errno));
    if (child == 0) {
        close(read_fd);
        if (notify[0] >= 0)
            close(notify[0]);
        become_program(c, report_fd, notify[1]);
    }
    close(report_fd);
    if (notify[1] >= 0)
        close(notify[1]);
    for (int fd = 3; fd <= grade::judge_layout_fd; ++fd)
        close(fd);

    grade::launch_report report{};
    report.magic = grade::launch_report_magic;
    int listener_errno = 0;
    const int listener = notify[0] >= 0 ? take_listener(child, notify[0], &listener_errno) : -1;
    if (notify[0] >= 0)
        close(notify[0]);
    if (listener_errno != 0) {
        /* Unwatched, the judge must not run. */
        (void)kill(child, SIGKILL);
        report.start_errno = listener_errno;
    }
    int start_errno = 0;
    ssize_t got = 0;
    while ((got = read(read_fd, &start_errno, sizeof start_errno)) < 0 && errno == EINTR) {
    }
    close(read_fd);
    if (got == static_cast<ssize_t>(sizeof start_errno) && report.start_errno == 0)
        report.start_errno = start_errno;
    answer_calls(child, listener, report);
    if (listener >= 0)
        close(listener);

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
