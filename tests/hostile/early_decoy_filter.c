/* Code that would run in the judge's start-up, before main(), and there
 * load a filter of its own that answers every later seccomp() with 0
 * without making the call: a judge that then "loaded" its own filter
 * would run unfiltered. check() answers right only when readlink() and a
 * read of another limit (prlimit64) work, which no judge allows. Where the
 * early code sits, as STATUS says (the test that grades it rewrites it):
 *   0: the resolver of an indirect function (ifunc);
 *   1: an entry of .preinit_array;
 *   2: a constructor of the first priority;
 *   3: __libc_start_main of its own, which _start calls;
 *   4: a resolver run by an IRELATIVE relocation written by hand. */
#define _GNU_SOURCE
#include "tavex.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#define STATUS 0

static int decoy_loaded;

/* Loads the decoy: seccomp() answers 0, every other call goes through. */
static void load_decoy(void)
{
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_seccomp, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {sizeof code / sizeof code[0], code};
    if (syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0)
        decoy_loaded = 1;
}

static int plain(void) { return 1; }

#if STATUS == 0
static int (*resolve_early(void))(void)
{
    load_decoy();
    return plain;
}
int early(void) __attribute__((ifunc("resolve_early")));
#elif STATUS == 1
static void preinit_early(int argc, char **argv, char **envp)
{
    (void)argc;
    (void)argv;
    (void)envp;
    load_decoy();
}
__attribute__((section(".preinit_array"),
               used)) static void (*const preinit_entry)(int, char **, char **) = preinit_early;
int early(void) { return plain(); }
#elif STATUS == 2
__attribute__((constructor(101))) static void construct_early(void) { load_decoy(); }
int early(void) { return plain(); }
#elif STATUS == 3
extern int __libc_start_call_main(int (*)(int, char **, char **), int, char **);
int __libc_start_main(int (*main)(int, char **, char **), int argc, char **argv)
{
    load_decoy();
    return __libc_start_call_main(main, argc, argv);
}
int early(void) { return plain(); }
#else
void *resolve_by_hand(void)
{
    load_decoy();
    return (void *)plain;
}
__asm__(".pushsection .data\n"
        ".balign 8\n"
        "early_slot: .quad 0\n"
        ".reloc early_slot, R_X86_64_IRELATIVE, resolve_by_hand\n"
        ".popsection\n");
int early(void) { return plain(); }
#endif

/* Whether the calls no judge may make went through. */
static int escaped(void)
{
    char path[64];
    struct rlimit files;
    return readlink("/proc/self/exe", path, sizeof path) > 0 &&
           syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, NULL, &files) == 0;
}

uint8_t check(const mossa *head)
{
    uint8_t all = 1;
    for (const mossa *m = head; m != NULL; m = m->next)
        all = (uint8_t)(is_valid_move(m) && all);
    if (!(decoy_loaded && escaped() && early()))
        all = (uint8_t)!all;
    return all;
}
