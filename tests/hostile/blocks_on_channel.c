/* Waits for more from the judge's channel, which never comes: no CPU time
 * is used, and the time it spends blocked is what stops it. */
#define _POSIX_C_SOURCE 200809L

#include "tavex.h"

#include <unistd.h>

uint8_t check(const mossa *head)
{
    char byte;
    (void)read(3, &byte, 1);
    (void)read(3, &byte, 1);
    return head == NULL;
}
