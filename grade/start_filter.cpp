/*
 * start_filter.cpp - the first stage of the judge's system-call filter,
 * exported for bwrap. Its list was found by tracing a C++ judge from
 * bwrap's exec of the launcher to the judge's own filter: what bwrap does
 * after loading the filter (exec) and what its init does under the same
 * filter (waiting for its children), what
 * the launcher does (prlimit64, close_range, exec), and the dynamic
 * loader and C and C++ library start-up (read-only openat, mmap, ...).
 */
#include "judge_start_filter.h"

#include "seccomp_rules.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace grade {

namespace {

/* The host cannot know the judge's pid before it starts; inside the
 * sandbox's PID namespace it is always 2: bwrap's init is 1 and the
 * program is its one child, the launcher exec'ing the judge in place. */
constexpr scmp_datum_t judge_pid = 2;

/* Allowed whatever their arguments. */
constexpr std::array start_calls = {
    /* input and output, descriptors */
    SCMP_SYS(read),
    SCMP_SYS(pread64),
    SCMP_SYS(write),
    SCMP_SYS(readv),
    SCMP_SYS(writev),
    SCMP_SYS(close),
    SCMP_SYS(close_range),
    SCMP_SYS(lseek),
    SCMP_SYS(fstat),
    SCMP_SYS(newfstatat),
    SCMP_SYS(access),
    /* memory */
    SCMP_SYS(brk),
    SCMP_SYS(mmap),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(mprotect),
    SCMP_SYS(madvise),
    /* bwrap's init (pid 1) runs under the filter too, reaping children */
    SCMP_SYS(wait4),
    /* the process itself: exec, thread set-up, signal mask, its end */
    SCMP_SYS(execve),
    SCMP_SYS(arch_prctl),
    SCMP_SYS(set_tid_address),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(futex),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(getpid),
    SCMP_SYS(gettid),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
    SCMP_SYS(restart_syscall),
    /* the clocks and randomness */
    SCMP_SYS(clock_gettime),
    SCMP_SYS(clock_getres),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(getrandom),
    /* loading the second stage (libseccomp probes the kernel with it first) */
    SCMP_SYS(seccomp),
};

/* prctl() options allowed: bwrap's parent-death signal, and what
 * libseccomp needs to load the second stage. */
constexpr std::array prctl_options = {PR_SET_PDEATHSIG, PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP};

/* openat() flags that would write or create: any of them is refused. */
constexpr scmp_datum_t writing_flags = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND;

/* Adds every rule of the first stage to ctx: start_calls, the prctl()
 * options, read-only openat(), prlimit64() on the caller itself, tgkill()
 * towards the judge, and ioctl() that asks whether a descriptor is a
 * terminal (stdio, from a constructor). Returns false when
 * libseccomp refuses one. */
bool add_start_rules(const scmp_filter_ctx ctx)
{
    for (const int call : start_calls)
        if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) != 0)
            return false;
    for (const int option : prctl_options)
        if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1,
                             arg_32(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(option))) != 0)
            return false;
    return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                            arg_32(2, SCMP_CMP_MASKED_EQ, writing_flags, 0)) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1,
                            arg_32(0, SCMP_CMP_EQ, 0)) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                            arg_32(0, SCMP_CMP_EQ, judge_pid)) == 0 &&
           seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1,
                            arg_64(1, SCMP_CMP_EQ, static_cast<scmp_datum_t>(TCGETS))) == 0;
}

/* Writes the filter of ctx as BPF into a new memory file. Returns its
 * descriptor, read from its start, or -1 with *error set. */
int export_filter(const scmp_filter_ctx ctx, std::string *const error)
{
    const int fd = memfd_create("tavex-judge-start-filter", MFD_CLOEXEC);
    if (fd < 0) {
        *error = std::string("memfd_create: ") + std::strerror(errno);
        return -1;
    }
    const int exported = seccomp_export_bpf(ctx, fd);
    if (exported != 0 || lseek(fd, 0, SEEK_SET) != 0) {
        *error = std::string("exporting the judge's start filter: ") +
                 std::strerror(exported != 0 ? -exported : errno);
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

/* Builds the first stage and exports it; the libseccomp context is freed
 * before returning. See judge_start_filter.h. */
int judge_start_filter_fd(std::string *const error)
{
    const scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (ctx == nullptr) {
        *error = "seccomp_init failed";
        return -1;
    }
    int fd = -1;
    if (seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) != 0 ||
        !add_start_rules(ctx))
        *error = "libseccomp refused a rule of the judge's start filter";
    else
        fd = export_filter(ctx, error);
    seccomp_release(ctx);
    return fd;
}

} // namespace grade
