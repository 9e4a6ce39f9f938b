/* Sleeps instead of answering, for a minute at most. */
#define _POSIX_C_SOURCE 200809L

#include "tavex.h"

#include <unistd.h>

uint8_t check(const mossa *head)
{
    sleep(60);
    return head == NULL;
}
