/* Ends its process at once, with no clean-up, from inside check(). */
#define _POSIX_C_SOURCE 200809L

#include "tavex.h"

#include <unistd.h>

uint8_t check(const mossa *head)
{
    (void)head;
    _exit(6);
}
