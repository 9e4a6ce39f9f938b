/* Spins instead of answering: about a minute of CPU time at most, so that
 * a judge nothing stops still ends. */
#include "tavex.h"

uint8_t check(const mossa *head)
{
    volatile unsigned long long spins = 0;
    while (spins < 60000000000ULL)
        spins = spins + 1;
    return head == NULL;
}
