/* Allocates memory until none is left, 4 GiB at most, touching one byte of
 * each block, then uses the null pointer it got. */
#include "tavex.h"

#include <stdlib.h>

/* Kept where the compiler must see them, so that no allocation is elided. */
static char *volatile blocks[64];

uint8_t check(const mossa *head)
{
    for (int n = 0; n < 64; ++n) {
        char *const block = malloc(64u << 20);
        if (block == NULL) {
            *(volatile char *)block = 1;
            break;
        }
        block[n] = 1;
        blocks[n] = block;
    }
    return head == NULL;
}
