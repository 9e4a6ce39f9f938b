/* Kills its parent, and every process it may signal. */
#define _POSIX_C_SOURCE 200809L

#include "tavex.h"

#include <signal.h>
#include <unistd.h>

uint8_t check(const mossa *head)
{
    (void)kill(getppid(), SIGKILL);
    (void)kill(-1, SIGKILL);
    return head == NULL;
}
