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
#include <sys/mman.h>
#include <sys/prctl.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace grade {

namespace {

/* The final stage's calls allowed whatever their arguments: reading a case
 * and writing a reply (read, write, readv, writev, close, lseek, fstat for
 * stdio; pread64 for reading the run's layout back, at its own offset in a
 * file that every judge of the run shares), the heap (brk, munmap, madvise; mmap, mprotect and
 * mremap are checked below), threads' locks (futex), signal returns and masks (abort() blocks
 * signals before it raises SIGABRT; a SIGSYS blocked is still raised by the filter, at its default
 * action), the clocks, getrandom (malloc's and the hash tables' seeds) and the end. */
constexpr std::array judge_calls = {
    SCMP_SYS(read),         SCMP_SYS(pread64),        SCMP_SYS(write),
    SCMP_SYS(readv),        SCMP_SYS(writev),         SCMP_SYS(close),
    SCMP_SYS(exit),         SCMP_SYS(exit_group),     SCMP_SYS(brk),
    SCMP_SYS(munmap),       SCMP_SYS(madvise),        SCMP_SYS(futex),
    SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(getpid),
    SCMP_SYS(gettid),       SCMP_SYS(fstat),          SCMP_SYS(newfstatat),
    SCMP_SYS(lseek),        SCMP_SYS(clock_gettime),  SCMP_SYS(clock_getres),
    SCMP_SYS(gettimeofday), SCMP_SYS(getrandom),      SCMP_SYS(restart_syscall),
};

/* What a static program's start-up adds, whatever the arguments: the C
 * library's thread set-up, and the path of the program (which finds no
 * /proc in the sandbox). */
constexpr std::array start_calls = {
    SCMP_SYS(arch_prctl), SCMP_SYS(set_tid_address), SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),       SCMP_SYS(readlink),
};

/* prctl() options of the start: the judge asks whether it is filtered,
 * and loading a filter needs no_new_privs. */
constexpr std::array start_prctl_options = {PR_GET_SECCOMP, PR_SET_NO_NEW_PRIVS};

/* Adds the final stage's rules to ctx: judge_calls; memory mapped or
 * protected only without PROT_EXEC, and moved only where the kernel
 * chooses (no MREMAP_FIXED, no MREMAP_DONTUNMAP), so that the code that
 * runs is the program's as it was loaded and the judge's handlers stay
 * its own; a signal's handler set for any signal but SIGSYS, and the
 * alternate signal stack only read, so that the judge's handler of SIGSYS
 * (installed at its start) stays; tgkill only towards the judge itself
 * and never with SIGSYS (abort() raises SIGABRT that way; a SIGSYS is then
 * the filter's alone); ioctl only to ask whether a descriptor is a
 * terminal (stdio does, on its first write to a character device).
 * Returns false when libseccomp refuses a rule. */
bool add_final_rules(const scmp_filter_ctx ctx)
{
    for (const int call : judge_calls)
        if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) != 0)
            return false;
    for (const int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
        if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 1,
                             arg_32(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) != 0)
            return false;
    return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(mremap), 1,
                            arg_32(3, SCMP_CMP_MASKED_EQ, MREMAP_FIXED | MREMAP_DONTUNMAP, 0)) ==
               0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(rt_sigaction), 1,
                            arg_32(0, SCMP_CMP_NE, SIGSYS)) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(sigaltstack), 1,
                            arg_64(0, SCMP_CMP_EQ, 0)) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 2,
                            arg_32(0, SCMP_CMP_EQ, judge_pid),
                            arg_32(2, SCMP_CMP_NE, SIGSYS)) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1,
                            arg_64(1, SCMP_CMP_EQ, static_cast<scmp_datum_t>(TCGETS))) == 0;
}

/* Adds what the start stage allows beyond the final one: start_calls, the
 * prctl() options, prlimit64() that only reads the caller's own limits,
 * seccomp() that loads a filter, the judge's own handler of SIGSYS and its
 * alternate signal stack (set before it loads the final stage), and
 * execve() of exec_path alone. Returns false when libseccomp refuses a
 * rule. */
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
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(rt_sigaction), 1,
                            arg_32(0, SCMP_CMP_EQ, SIGSYS)) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(sigaltstack), 1,
                            arg_64(0, SCMP_CMP_NE, 0)) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(execve), 1,
                            arg_64(0, SCMP_CMP_EQ, reinterpret_cast<scmp_datum_t>(exec_path))) == 0;
}

/* A filter that stops any call not allowed, and any call of another
 * architecture, with SIGSYS (SECCOMP_RET_TRAP: the call is not made, and
 * the signal carries its number and architecture); null when libseccomp
 * cannot make one. The judge's handler notes the call and dies of SIGSYS;
 * before it is installed, and whenever SIGSYS is blocked, the signal's
 * default action ends the process. */
scmp_filter_ctx new_filter()
{
    const scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_TRAP);
    if (ctx != nullptr && seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_TRAP) != 0) {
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
