/*
 * judge_filter.cpp - the rules of the judge's filter (see judge_filter.h),
 * built with libseccomp. Used by the launcher alone, which loads it into
 * the judge's process; never linked into a judge.
 */
#include "judge_filter.h"

#include "channel.h"
#include "seccomp_rules.h"

#include <asm/prctl.h>
#include <fcntl.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace grade {

namespace {

/* The calls allowed whatever their arguments: reading a case and writing
 * a reply (read, write, readv, writev, close, lseek, fstat for stdio;
 * pread64 for reading the run's layout back, at its own offset in a file
 * that every judge of the run shares), the heap (brk, munmap, madvise;
 * mmap, mprotect and mremap are checked below), threads' locks (futex),
 * signal returns, masks and the alternate stack (abort() blocks signals
 * before it raises SIGABRT; the judge's handler of SIGSEGV runs on a stack
 * of its own), the clocks, getrandom (malloc's and the hash tables'
 * seeds), the end, and the thread's own records that start-up sets. */
constexpr std::array judge_calls = {
    SCMP_SYS(read),
    SCMP_SYS(pread64),
    SCMP_SYS(write),
    SCMP_SYS(readv),
    SCMP_SYS(writev),
    SCMP_SYS(close),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
    SCMP_SYS(brk),
    SCMP_SYS(munmap),
    SCMP_SYS(madvise),
    SCMP_SYS(futex),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(getpid),
    SCMP_SYS(gettid),
    SCMP_SYS(fstat),
    SCMP_SYS(newfstatat),
    SCMP_SYS(lseek),
    SCMP_SYS(clock_gettime),
    SCMP_SYS(clock_getres),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(getrandom),
    SCMP_SYS(restart_syscall),
    SCMP_SYS(set_tid_address),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),
};

/* Signals that stop a process: a judge stopped would sit outside every
 * measure of its time. With SIGSYS, the signals a judge may not send
 * itself. */
constexpr std::array refused_signals = {SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGSYS};

/* Whether sig is one of refused_signals. This function can't fail. */
constexpr bool refused(const int sig)
{
    return std::ranges::any_of(refused_signals, [sig](const int r) { return r == sig; });
}

/* The highest signal number (SIGRTMAX of the kernel). */
constexpr int last_signal = 64;

/* Adds the rules to ctx: judge_calls; memory mapped or protected only
 * without PROT_EXEC, and moved only where the kernel chooses (no
 * MREMAP_FIXED, no MREMAP_DONTUNMAP), so that the code that runs is the
 * program's as it was loaded; a signal's handler set for any signal but
 * SIGSYS; tgkill only towards the judge itself and never with a refused
 * signal (abort() raises SIGABRT that way); ioctl only to ask whether a
 * descriptor is a terminal (stdio does, on its first write to a character
 * device); start-up's own calls with start-up's arguments; and the exec,
 * bound to its descriptor. Returns false when libseccomp refuses a
 * rule. */
bool add_rules(const scmp_filter_ctx ctx)
{
    for (const int call : judge_calls)
        if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) != 0)
            return false;
    for (const int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
        if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 1,
                             arg_32(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) != 0)
            return false;
    for (int sig = 1; sig <= last_signal; ++sig)
        if (!refused(sig) &&
            seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 2,
                             arg_32(0, SCMP_CMP_EQ, judge_pid),
                             arg_32(2, SCMP_CMP_EQ, static_cast<scmp_datum_t>(sig))) != 0)
            return false;
#if defined(__x86_64__)
    if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(arch_prctl), 1,
                         arg_32(0, SCMP_CMP_EQ, ARCH_SET_FS)) != 0)
        return false;
#endif
    return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(mremap), 1,
                            arg_32(3, SCMP_CMP_MASKED_EQ, MREMAP_FIXED | MREMAP_DONTUNMAP, 0)) ==
               0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(rt_sigaction), 1,
                            arg_32(0, SCMP_CMP_NE, SIGSYS)) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1,
                            arg_64(1, SCMP_CMP_EQ, static_cast<scmp_datum_t>(TCGETS))) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 3, arg_32(0, SCMP_CMP_EQ, 0),
                            arg_32(1, SCMP_CMP_EQ, RLIMIT_STACK), arg_64(2, SCMP_CMP_EQ, 0)) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOENT), SCMP_SYS(readlink), 0) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(execveat), 2,
                            arg_32(0, SCMP_CMP_EQ, judge_exec_fd),
                            arg_32(4, SCMP_CMP_EQ, AT_EMPTY_PATH)) == 0;
}

} // namespace

int load_judge_filter(int *const listener)
{
    const scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_NOTIFY);
    if (ctx == nullptr)
        return EINVAL;
    int err = EINVAL;
    if (seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_NOTIFY) == 0 && add_rules(ctx))
        err = -seccomp_load(ctx);
    if (err == 0) {
        *listener = seccomp_notify_fd(ctx);
        if (*listener < 0)
            err = EINVAL;
    }
    /* Released only when the load failed: after it, freeing the context
     * could make calls that the filter does not allow, and the exec that
     * follows drops it. */
    if (err != 0)
        seccomp_release(ctx);
    return err;
}

} // namespace grade
