/*
 * judge_filter.h - the judge's system-call filter, in two stages that differ
 * only by the calls of a program's start.
 *
 * The start stage is loaded by the launcher into the judge's process right
 * before it execs the judge: the final stage's calls, what the C library's
 * start-up in a static program makes (thread set-up, a look at its limits),
 * loading the final stage, and one execve: the launcher's own, of the
 * judge, bound to the address of the path it passes, which no later code
 * can know. The final stage is built by the grader, handed to the judge as
 * a BPF program and loaded by the judge itself before any code of the
 * routine runs: reading a case and writing a reply, memory (none of it
 * made executable, none moved to an address of the caller's choosing),
 * signals towards the judge itself (SIGSYS aside, which only the filter
 * sends; its handler and the alternate signal stack are the judge's,
 * set at its start), clocks and the end. Any other call, and any call of
 * another architecture, is not made: the filter raises SIGSYS
 * (SECCOMP_RET_TRAP), whose handler in the judge notes the call and ends
 * the whole judge with SIGSYS.
 *
 * The judge's pid inside the sandbox is always judge_pid: bwrap's init is
 * 1, the launcher 2, and the judge the launcher's first child.
 */
#ifndef TAVEX_GRADE_JUDGE_FILTER_H
#define TAVEX_GRADE_JUDGE_FILTER_H

namespace grade {

constexpr int judge_pid = 3;

/* Loads the start stage into the calling process (libseccomp), allowing
 * the one execve whose path is exactly the pointer exec_path. Returns 0,
 * or an errno value when it could not be built or loaded. */
int load_start_filter(const char *exec_path);

/* Writes the final stage as a BPF program to fd, from its current offset.
 * Returns 0, or an errno value when libseccomp could not build or export
 * it. */
int write_final_filter(int fd);

} // namespace grade

#endif /* TAVEX_GRADE_JUDGE_FILTER_H */
