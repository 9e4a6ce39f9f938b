/*
 * judge_filter.cpp - the rules of the judge's two filter stages (see
 * judge_filter.h), built with libseccomp. Used by the launcher, which loads
 * the start stage, and by the grader, which exports the final stage; never
 * linked into a judge.
 */
#include "judge_filter.h"

#include "seccomp_rules.h"

#include <linux/seccomp.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace grade {

namespace {

/* The final stage's calls allowed whatever their arguments: reading a case
 * and writing a reply (read, write, readv, writev, close, lseek, fstat for
 * stdio), the heap (brk, mmap, munmap, mremap, mprotect, madvise), threads'
 * locks (futex), signal handlers, returns and masks (abort() blocks signals
 * before it raises SIGABRT; a routine may set a signal back to its default
 * action before it crashes), the clocks, getrandom (malloc's and the hash
 * tables' seeds) and the end. */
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

/* What a static program's start-up adds, whatever the arguments: the C
 * library's thread set-up, and the path of the program (which finds no
 * /proc in the sandbox); and the read of the final stage. */
constexpr std::array start_calls = {
    SCMP_SYS(arch_prctl), SCMP_SYS(set_tid_address), SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),       SCMP_SYS(readlink),        SCMP_SYS(pread64),
};

/* prctl() options of the start: the judge asks whether it is filtered,
 * and loading a filter needs no_new_privs. */
constexpr std::array start_prctl_options = {PR_GET_SECCOMP, PR_SET_NO_NEW_PRIVS};

/* Adds the final stage's rules to ctx: judge_calls; tgkill only towards
 * the judge itself and never with SIGSYS (abort() raises SIGABRT that
 * way; a SIGSYS is then the filter's alone); ioctl only to ask whether a
 * descriptor is a terminal (stdio does, on its first write to a character
 * device). Returns false when libseccomp refuses a rule. */
bool add_final_rules(const scmp_filter_ctx ctx)
{
    for (const int call : judge_calls)
        if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) != 0)
            return false;
    return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 2,
                            arg_32(0, SCMP_CMP_EQ, judge_pid),
                            arg_32(2, SCMP_CMP_NE, SIGSYS)) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1,
                            arg_64(1, SCMP_CMP_EQ, static_cast<scmp_datum_t>(TCGETS))) == 0;
}

/* Adds what the start stage allows beyond the final one: start_calls, the
 * prctl() options, prlimit64() that only reads the caller's own limits,
 * seccomp() that loads a filter, and execve() of exec_path alone. Returns
 * false when libseccomp refuses a rule. */
bool add_start_rules(const scmp_filter_ctx ctx, const char *const exec_path)
{
    for (const int call : start_calls)
        if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) != 0)
            return false;
    for (const int option : start_prctl_options)
        if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1,
                             arg_32(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(option))) != 0)
            return false;
    return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, arg_32(0, SCMP_CMP_EQ, 0),
                            arg_64(2, SCMP_CMP_EQ, 0)) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(seccomp), 1,
                            arg_32(0, SCMP_CMP_EQ, SECCOMP_SET_MODE_FILTER)) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(execve), 1,
                            arg_64(0, SCMP_CMP_EQ, reinterpret_cast<scmp_datum_t>(exec_path))) == 0;
}

/* A filter that ends the process on any call not allowed, and on any call
 * of another architecture; null when libseccomp cannot make one. */
scmp_filter_ctx new_filter()
{
    const scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (ctx != nullptr &&
        seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) != 0) {
        seccomp_release(ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace

int load_start_filter(const char *const exec_path)
{
    const scmp_filter_ctx ctx = new_filter();
    if (ctx == nullptr)
        return EINVAL;
    int err = EINVAL;
    if (add_final_rules(ctx) && add_start_rules(ctx, exec_path))
        err = -seccomp_load(ctx);
    seccomp_release(ctx);
    return err;
}

int write_final_filter(const int fd)
{
    const scmp_filter_ctx ctx = new_filter();
    if (ctx == nullptr)
        return EINVAL;
    int err = EINVAL;
    if (add_final_rules(ctx))
        err = -seccomp_export_bpf(ctx, fd);
    seccomp_release(ctx);
    return err;
}

} // namespace grade
