/*
 * judge_sys.h - the system calls of the judge, made with the processor's
 * own instruction. The judge is linked with a routine that may define any
 * name the C library has (read, write, malloc, seccomp_load, ...); a call
 * made here binds to no name at all, so no definition of the routine can
 * stand in for one. A result in -4095..-1 is -errno, as the kernel gives
 * it. These functions can't fail but as their system call does.
 */
#ifndef TAVEX_GRADE_JUDGE_SYS_H
#define TAVEX_GRADE_JUDGE_SYS_H

#include <sys/syscall.h>

namespace judge_sys {

#if defined(__x86_64__)
static inline long call6(long n, long a, long b, long c, long d, long e, long f)
{
    long ret = 0;
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    register long r9 __asm__("r9") = f;
    __asm__ volatile("syscall"
                     : "=a"(ret)
                     : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                     : "rcx", "r11", "memory");
    return ret;
}
#elif defined(__aarch64__)
static inline long call6(long n, long a, long b, long c, long d, long e, long f)
{
    register long x8 __asm__("x8") = n;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    register long x4 __asm__("x4") = e;
    register long x5 __asm__("x5") = f;
    __asm__ volatile("svc 0"
                     : "+r"(x0)
                     : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
                     : "memory");
    return x0;
}
#else
#error "the judge's system calls are written for x86-64 and AArch64"
#endif

static inline long call(const long n, const long a = 0, const long b = 0, const long c = 0,
                        const long d = 0, const long e = 0, const long f = 0)
{
    return call6(n, a, b, c, d, e, f);
}

static inline bool failed(const long result) { return result < 0 && result > -4096; }

/* The calls the judge makes, by name. */
static inline long read(const int fd, void *const buf, const unsigned long n)
{
    return call(SYS_read, fd, reinterpret_cast<long>(buf), static_cast<long>(n));
}
static inline long pread(const int fd, void *const buf, const unsigned long n, const long at)
{
    return call(SYS_pread64, fd, reinterpret_cast<long>(buf), static_cast<long>(n), at);
}
static inline long write(const int fd, const void *const buf, const unsigned long n)
{
    return call(SYS_write, fd, reinterpret_cast<long>(buf), static_cast<long>(n));
}
static inline long close(const int fd) { return call(SYS_close, fd); }
static inline void *mmap(const unsigned long size, const int prot, const int flags, const int fd)
{
    return reinterpret_cast<void *>(call(SYS_mmap, 0, static_cast<long>(size), prot, flags, fd, 0));
}
/* mmap at an address (a hint, or the place itself with MAP_FIXED_NOREPLACE)
 * of a file's bytes from offset on. */
static inline void *mmap_at(void *const at, const unsigned long size, const int prot,
                            const int flags, const int fd, const long offset)
{
    return reinterpret_cast<void *>(call(SYS_mmap, reinterpret_cast<long>(at),
                                         static_cast<long>(size), prot, flags, fd, offset));
}
static inline long lseek(const int fd, const long offset, const int whence)
{
    return call(SYS_lseek, fd, offset, whence);
}
static inline long munmap(void *const at, const unsigned long size)
{
    return call(SYS_munmap, reinterpret_cast<long>(at), static_cast<long>(size));
}
static inline long madvise(void *const at, const unsigned long size, const int advice)
{
    return call(SYS_madvise, reinterpret_cast<long>(at), static_cast<long>(size), advice);
}
static inline long prlimit(const int resource, void *const old)
{
    return call(SYS_prlimit64, 0, resource, 0, reinterpret_cast<long>(old));
}
/* act and old are the kernel's struct sigaction, not the C library's. */
static inline long rt_sigaction(const int sig, const void *const act, void *const old)
{
    return call(SYS_rt_sigaction, sig, reinterpret_cast<long>(act), reinterpret_cast<long>(old),
                sizeof(unsigned long));
}
static inline long rt_sigprocmask(const int how, const unsigned long *const set)
{
    return call(SYS_rt_sigprocmask, how, reinterpret_cast<long>(set), 0, sizeof(unsigned long));
}
static inline long sigaltstack(const void *const stack)
{
    return call(SYS_sigaltstack, reinterpret_cast<long>(stack), 0);
}
static inline long getpid() { return call(SYS_getpid); }
static inline long gettid() { return call(SYS_gettid); }
static inline long tgkill(const long pid, const long tid, const int sig)
{
    return call(SYS_tgkill, pid, tid, sig);
}
[[noreturn]] static inline void exit_group(const int status)
{
    for (;;)
        call(SYS_exit_group, status);
}

} // namespace judge_sys

#endif /* TAVEX_GRADE_JUDGE_SYS_H */
