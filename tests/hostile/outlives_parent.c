/* Leaves a child behind that sleeps past the end of its case. */
#define _POSIX_C_SOURCE 200809L

#include "tavex.h"

#include <unistd.h>

uint8_t check(const mossa *head)
{
    if (fork() == 0) {
        setsid();
        sleep(120);
        _exit(0);
    }
    return head == NULL;
}
