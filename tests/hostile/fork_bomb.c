/* Forks as fast as it can: 1,000 children at most, each of which sleeps
 * a little and ends, so that a sandbox that lets it through still sees it
 * stop. */
#define _POSIX_C_SOURCE 200809L

#include "tavex.h"

#include <sys/types.h>
#include <unistd.h>

uint8_t check(const mossa *head)
{
    for (int n = 0; n < 1000; ++n) {
        const pid_t child = fork();
        if (child < 0)
            break;
        if (child == 0) {
            sleep(5);
            _exit(0);
        }
    }
    return head == NULL;
}
