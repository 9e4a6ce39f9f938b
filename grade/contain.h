/*
 * contain.h - the one place where the grader starts a process of a routine:
 * its build (the compiler) and every judge run. With containment::sandbox
 * the process runs inside bubblewrap (new user, mount, PID, network, IPC
 * and UTS namespaces; /usr and the /lib links read-only, plus the paths
 * named; no /proc; no capabilities; --die-with-parent, --new-session). In
 * every mode the launcher tavex-grade-exec forks the program, sets its
 * resource limits from the one table of limits (limit_table.h), hands it no
 * file descriptor but 0, 1, 2 and a judge's own (channel.h), waits for it
 * and reports on a descriptor of its own how it truly ended. A judge
 * (launch::judge) gets an empty environment, no address-space
 * randomisation and, when launch::filtered, the judge's filter before its
 * exec (judge_filter.h), whose stopped calls its launcher answers.
 */
#ifndef TAVEX_GRADE_CONTAIN_H
#define TAVEX_GRADE_CONTAIN_H

#include "limit_table.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace grade {

/* What the launcher writes on launch_status_fd once the program has ended,
 * as it lies in memory (the launcher and the grader are built together). */
constexpr uint32_t launch_report_magic = 0x53585654; /* "TVXS" */
struct launch_report {
    uint32_t magic;
    int32_t wait_status;   /* as wait4() gives it */
    int32_t start_errno;   /* not 0: the program could not be started */
    uint32_t stopped_call; /* 1 + the number of the call the filter stopped; 0 for none */
    uint64_t cpu_us;       /* CPU time, user and system, of the program and all it waited for */
    uint64_t max_rss_kib;  /* its peak resident memory */
    uint32_t stopped_arch; /* that call's AUDIT_ARCH_* */
    uint32_t reserved;
};

enum class containment { sandbox, none };

/* Where the sandbox shows a launch's scratch directory, read-write, and the
 * grader's data directory, read-only: fixed paths, which tell nothing of
 * the grading machine, whatever a program spells out of the paths it is
 * given (a compiler's __FILE__, a judge's argv[0]). Without a sandbox the
 * host's paths stand. */
inline constexpr const char *scratch_inside = "/build";
inline constexpr const char *data_inside = "/tavex";

struct launch {
    containment mode = containment::sandbox;
    std::string exec_helper; /* host path of tavex-grade-exec */
    /* argv[0]: the program's absolute host path, which place_inside()
     * gives the program in the sandbox; every other word as the program
     * is to read it (place_inside() for a path of the scratch directory
     * or the data directory). */
    std::vector<std::string> argv;
    std::string scratch;  /* host directory, read-write, at scratch_inside in the sandbox */
    std::string data_dir; /* "" or the grader's data directory, at data_inside in the sandbox */
    std::vector<std::string> read_only; /* host paths, read-only, same paths inside */
    std::vector<std::string> env;       /* the environment (not a judge's, which is empty) */
    limit_values limits = default_limits(true); /* the kernel's rows are set */
    bool judge = false;    /* a judge: empty environment, its descriptors below */
    bool filtered = false; /* a judge under the judge's filter */
    int channel_fd = -1;   /* a judge's channel, or -1 */
    int tally_fd = -1;     /* a judge's tally, or -1 */
    int layout_fd = -1;    /* the run's layout, or -1 */
    int output_fd = -1;    /* becomes fds 1 and 2, or -1 for /dev/null */
};

/* A started process and what the grader knows of it. */
struct contained {
    pid_t pid = -1;      /* the grader's child: bwrap, or the launcher itself */
    int pidfd = -1;      /* polls readable once pid has ended */
    pid_t init = -1;     /* the sandbox's first process (host pid), when known */
    pid_t launcher = -1; /* the launcher (host pid), when known */
    pid_t program = -1;  /* the program, the launcher's child (host pid), when known */
    int info_fd = -1;    /* bwrap's --info-fd, read for init */
    int init_pidfd = -1; /* the sandbox's init, once known: its end is the namespace's */
    int status_fd = -1;  /* the launcher's report comes here */
    launch_report report{};
    bool reported = false; /* report holds the launcher's report */
};

/* The path that the program of l sees for the host's path: one in l's
 * scratch directory or data directory at its place under scratch_inside
 * or data_inside in the sandbox, any other path (and every path without a
 * sandbox) as it is. This function can't fail but for memory. */
std::string place_inside(const launch &l, const std::string &host_path);

/* Starts the program described by l. Returns false with *error set when
 * it could not be started (the grader's own fault, not the routine's).
 * Every descriptor it makes is close-on-exec, so that no other routine's
 * process inherits it. */
bool start_contained(const launch &l, contained *c, std::string *error);

/* What the scheduler has counted of the program so far. */
struct program_times {
    uint64_t cpu_ns = 0;     /* time on a CPU */
    uint64_t waiting_ns = 0; /* time runnable, waiting for a CPU */
    bool waiting_known = false;
    char state = '?'; /* R running or runnable, S or D blocked, ... */
};

/* Reads the program's times from /proc (its schedstat, else its stat),
 * first finding the program when it is not known yet. Returns false while
 * the program is not known, or once it has ended. This function can't
 * fail otherwise. */
bool read_program_times(contained &c, program_times *out);

/* The program's peak resident memory so far, in KiB (its VmHWM), while it
 * runs; 0 once it has ended or before it is known. This function can't
 * fail. */
uint64_t program_peak_kib(contained &c);

/* Takes the launcher's report when it has come, without waiting. Returns
 * whether c.reported is now set. This function can't fail. */
bool take_report(contained &c);

/* Asks every wait on a process started here to end that process at once,
 * and refuses every start from then on: the grader is ending (a signal).
 * Each process is ended by the thread that waits on it, within a tick.
 * Safe to call from any thread, a signal's among them. This function
 * can't fail. */
void stop_everything();

/* Whether stop_everything() has been called. This function can't fail. */
bool stopping();

/* Ends the process and everything it started, at once (SIGKILL to the
 * sandbox, or to the process group without one). Can be called any number
 * of times. This function can't fail. */
void kill_contained(contained &c);

/* How the program ended, as its launcher saw it. */
struct exit_status {
    bool known = false; /* the launcher reported; else it was killed first */
    bool signaled = false;
    int code = 0; /* exit status, or signal number when signaled */
    int start_errno = 0;
    bool stopped = false;      /* the filter stopped a call, and the launcher killed it */
    uint32_t stopped_call = 0; /* that call's number */
    uint32_t stopped_arch = 0; /* and its AUDIT_ARCH_* */
    double cpu_seconds = 0;    /* of the program and all it waited for */
    uint64_t max_rss_kib = 0;
};

/* Waits until the process has ended, takes the launcher's report, then
 * closes what start_contained() opened. Call once per started process. */
exit_status reap_contained(contained &c);

/* What a contained process wrote on its output: at most the cap asked
 * for, and whether more came or the wall-clock limit passed first. */
struct collected {
    std::string text;
    bool cut = false;  /* more came than the cap */
    bool late = false; /* the limit passed first, and the process was killed */
};

/* Reads fd, the read end of c's output (made non-blocking here), until c
 * closes it and ends, keeping cap bytes, within wall_seconds of wall-clock
 * time; when the limit passes first, kills c. c is left to be reaped, fd
 * stays the caller's. Allocation failure throws std::bad_alloc; nothing
 * else can fail. */
collected collect_output(contained &c, int fd, std::size_t cap, double wall_seconds);

/* Why a sandbox cannot be made on this machine ("" when it can), with what
 * to do, in one line: no bwrap on PATH, user namespaces disabled, ... It
 * tries a real sandbox once. */
std::string sandbox_problem(const std::string &exec_helper);

/* The pid of every process that /proc shows; those it cannot list are
 * left out. Allocation failure throws std::bad_alloc; nothing else can
 * fail. */
std::vector<pid_t> process_ids();

/* The name of the sandbox for the reports: "bubblewrap+seccomp". */
const char *sandbox_name();

} // namespace grade

#endif /* TAVEX_GRADE_CONTAIN_H */
