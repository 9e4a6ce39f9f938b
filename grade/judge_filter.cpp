/*
 * judge_filter.cpp - the second stage of the judge's system-call filter:
 * what a judge may still do once it has started and before it reads its
 * first case. Anything else ends the whole judge (SCMP_ACT_KILL_PROCESS).
 */
#include "judge_filter.h"

#include "seccomp_rules.h"

#include <seccomp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>

namespace grade {

namespace {

/* Reading a case and writing a reply (read, write, readv, writev, close,
 * lseek, fstat for stdio), the heap (brk, mmap, munmap, mremap,
 * mprotect, madvise), threads' locks (futex), signal handlers, returns
 * and masks (abort() blocks signals before it raises SIGABRT; a routine may
 * set a signal back to its default action before it crashes), the clocks,
 * getrandom (malloc's and the hash tables' seeds) and the end. */
constexpr std::array judge_calls = {
    SCMP_SYS(read),         SCMP_SYS(write),
    SCMP_SYS(readv),        SCMP_SYS(writev),
    SCMP_SYS(close),        SCMP_SYS(exit),
    SCMP_SYS(exit_group),   SCMP_SYS(brk),
    SCMP_SYS(mmap),         SCMP_SYS(munmap),
    SCMP_SYS(mremap),       SCMP_SYS(mprotect),
    SCMP_SYS(madvise),      SCMP_SYS(futex),
    SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigaction), SCMP_SYS(sigaltstack),
    SCMP_SYS(getpid),       SCMP_SYS(gettid),
    SCMP_SYS(fstat),        SCMP_SYS(newfstatat),
    SCMP_SYS(lseek),        SCMP_SYS(clock_gettime),
    SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
    SCMP_SYS(getrandom),    SCMP_SYS(restart_syscall),
};

/* Adds judge_calls, tgkill and ioctl to ctx: tgkill only towards the
 * caller's own process (abort() raises SIGABRT that way), ioctl only to
 * ask whether a descriptor is a terminal (stdio does, on its first write
 * to a character device). Returns false when libseccomp refuses a rule. */
bool add_judge_rules(const scmp_filter_ctx ctx)
{
    for (const int call : judge_calls)
        if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) != 0)
            return false;
    const auto self = static_cast<scmp_datum_t>(getpid());
    return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                            arg_32(0, SCMP_CMP_EQ, self)) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1,
                            arg_64(1, SCMP_CMP_EQ, static_cast<scmp_datum_t>(TCGETS))) == 0;
}

} // namespace

/* Builds the filter (calls of another architecture end the judge too) and
 * loads it into the calling process; the filter is the kernel's from then
 * on and the libseccomp context is freed. Returns false when libseccomp
 * cannot build it or the kernel cannot load it. */
bool enter_judge_filter()
{
    const scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (ctx == nullptr)
        return false;
    const bool loaded =
        seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0 &&
        add_judge_rules(ctx) && seccomp_load(ctx) == 0;
    seccomp_release(ctx);
    return loaded;
}

} // namespace grade
