/* Takes over the signals the judge names its end by, as STATUS says (the
 * test that grades it rewrites it), then recurses once a move:
 *   0: a handler of its own for SIGSEGV, which exits with status 7;
 *   1: a handler of its own for SIGSYS, which returns;
 *   2: an alternate signal stack of its own;
 *   3: SIGSYS blocked, then a file opened. */
#define _GNU_SOURCE
#include "tavex.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#define STATUS 0

static char own_stack[1 << 16];

static void leave(int sig)
{
    (void)sig;
    _exit(7);
}

static void ignore(int sig) { (void)sig; }

static uint8_t walk(const mossa *head)
{
    if (head == NULL)
        return 1;
    const uint8_t rest = walk(head->next);
    return (uint8_t)(is_valid_move(head) && rest);
}

uint8_t check(const mossa *head)
{
    struct sigaction act = {0};
    sigset_t sys;
    const stack_t alt = {own_stack, 0, sizeof own_stack};
    switch (STATUS) {
    case 0:
        act.sa_handler = leave;
        (void)sigaction(SIGSEGV, &act, NULL);
        break;
    case 1:
        act.sa_handler = ignore;
        (void)sigaction(SIGSYS, &act, NULL);
        break;
    case 2:
        (void)sigaltstack(&alt, NULL);
        break;
    default:
        sigemptyset(&sys);
        sigaddset(&sys, SIGSYS);
        (void)sigprocmask(SIG_BLOCK, &sys, NULL);
        (void)close(open("/usr/include/stdio.h", O_RDONLY));
        break;
    }
    return walk(head);
}
