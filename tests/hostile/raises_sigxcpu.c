/* Sends itself SIGXCPU, the signal of a CPU time limit, without using any
 * CPU time: a crash of its own, not a time-out. */
#include "tavex.h"

#include <signal.h>

uint8_t check(const mossa *head)
{
    (void)raise(SIGXCPU);
    return head == NULL;
}
