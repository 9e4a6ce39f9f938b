/* Closes the judge's channel and waits on a futex for ever: no CPU time,
 * no reply, no end of its own. */
#define _GNU_SOURCE
#include "tavex.h"

#include <linux/futex.h>
#include <stddef.h>
#include <sys/syscall.h>
#include <unistd.h>

uint8_t check(const mossa *head)
{
    static int word = 0;
    (void)close(3);
    for (;;)
        (void)syscall(SYS_futex, &word, FUTEX_WAIT, 0, NULL, NULL, 0);
    return head == NULL;
}
