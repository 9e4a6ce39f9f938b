/*
 * contain.h - the one place where the grader starts a process of a routine:
 * its build (the compiler) and every judge run. With containment::sandbox
 * the process runs inside bubblewrap (new user, mount, PID, network, IPC
 * and UTS namespaces; /usr and the /lib links read-only, plus the paths
 * named; no capabilities; --die-with-parent, --new-session) and, for a
 * judge, under the first stage of the judge's system-call filter. In every
 * mode the launcher tavex-grade-exec sets the resource limits right before
 * it execs the program, and hands over no file descriptor but 0, 1, 2 and
 * the channel (3).
 */
#ifndef TAVEX_GRADE_CONTAIN_H
#define TAVEX_GRADE_CONTAIN_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace grade {

/* setrlimit() values, soft and hard alike; passing one ends the process
 * (and with it the sandbox). Core dumps are always off. */
struct resource_limits {
    uint64_t address_space; /* bytes, RLIMIT_AS */
    uint64_t cpu_seconds;   /* RLIMIT_CPU, for the whole process */
    uint64_t file_size;     /* bytes, RLIMIT_FSIZE */
    uint64_t open_files;    /* RLIMIT_NOFILE */
    uint64_t processes;     /* RLIMIT_NPROC */
    uint64_t stack;         /* bytes, RLIMIT_STACK */
};

enum class containment { sandbox, none };

struct launch {
    containment mode = containment::sandbox;
    std::string exec_helper;            /* host path of tavex-grade-exec */
    std::vector<std::string> argv;      /* argv[0]: absolute path of the program */
    std::string scratch;                /* host directory, read-write, same path inside */
    std::vector<std::string> read_only; /* host paths, read-only, same paths inside */
    std::vector<std::string> env;       /* the program's whole environment, "NAME=value" */
    resource_limits limits{};
    bool judge_filter = false; /* load the judge's first-stage system-call filter */
    int channel_fd = -1;       /* handed over as fd 3, or -1 for none */
    int output_fd = -1;        /* becomes fds 1 and 2, or -1 for /dev/null */
};

/* A started process and what the grader knows of it. */
struct contained {
    pid_t pid = -1;     /* the grader's child: bwrap, or the launcher itself */
    int pidfd = -1;     /* polls readable once pid has ended */
    pid_t init = -1;    /* the sandbox's first process (host pid), when known */
    pid_t program = -1; /* the program itself (host pid), when known */
    int info_fd = -1;   /* bwrap's --info-fd, read for init */
};

/* Starts the program described by l. Returns false with *error set when
 * it could not be started (the grader's own fault, not the routine's).
 * Every descriptor it makes is close-on-exec, so that no other routine's
 * process inherits it. */
bool start_contained(const launch &l, contained *c, std::string *error);

/* CPU time (user and system) the program has used so far, in seconds, read
 * from /proc; negative while the program is not known yet or has ended. */
double program_cpu_seconds(contained &c);

/* Ends the process and everything it started, at once (SIGKILL to the
 * sandbox, or to the process group without one). Can be called any number
 * of times. This function can't fail. */
void kill_contained(contained &c);

/* How the program ended: exit status, or the signal that killed it. With a
 * sandbox, bwrap exits with 128 + the signal when the program died of one. */
struct exit_status {
    bool signaled = false;
    int code = 0; /* exit status, or signal number when signaled */
};

/* Waits until the process has ended, then closes what start_contained()
 * opened. Call once per started process. */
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
