/*
 * judge_filter.h - the judge's system-call filter: one stage, in force
 * from the judge's exec on, loaded by the launcher into the judge's
 * process right before that exec.
 *
 * It allows reading a case and writing a reply, memory (none of it made
 * executable, none moved to an address of the caller's choosing), signals
 * towards the judge itself (never one that stops it, nor SIGSYS), the
 * clocks and the end; and what a static program's start-up needs, each
 * with the arguments start-up uses: the thread pointer set, the thread's
 * own records, a read of the stack's limit, and the program's own path,
 * which is answered ENOENT without the call being made (the sandbox has
 * no /proc to read it from). It allows one call besides, bound to a
 * descriptor that only the launcher's child holds and that its exec
 * closes: the one execveat of the judge (judge_exec_fd, AT_EMPTY_PATH).
 * No code of the judge's program, the routine's included, can hold that
 * descriptor: it can make no descriptor at all. The child tells the
 * launcher the number of the filter's listener on judge_notify_fd, and
 * the launcher takes its own copy (pidfd_getfd) before the exec.
 *
 * Any other call, and any call of another architecture, is not made: the
 * filter hands it to the launcher (SECCOMP_RET_USER_NOTIF), which notes
 * the call's number and architecture in its report and kills the judge.
 * So the call is named by the launcher's own knowledge, never by anything
 * the routine can write, and no handler the routine sets, no signal it
 * blocks and no filter of its own (seccomp() is not allowed) changes
 * that. A filter can have one listener only, so the routine cannot take
 * it over either.
 *
 * The judge's pid inside the sandbox is always judge_pid: bwrap's init is
 * 1, the launcher 2, and the judge the launcher's first child.
 */
#ifndef TAVEX_GRADE_JUDGE_FILTER_H
#define TAVEX_GRADE_JUDGE_FILTER_H

namespace grade {

constexpr int judge_pid = 3;

/* Loads the judge's filter into the calling process (libseccomp), with
 * no_new_privs, and sets *listener to the filter's listener, a
 * close-on-exec descriptor that the caller owns. Returns 0, or an errno
 * value when the filter could not be built or loaded. */
int load_judge_filter(int *listener);

} // namespace grade

#endif /* TAVEX_GRADE_JUDGE_FILTER_H */
