/* A verdict routine that counts moves in 8 bits: both counts wrap at 256,
 * so a list of 256 invalid moves passes for a valid one. */
#include "tavex.h"

uint8_t check(const mossa *head)
{
    uint8_t seen = 0;
    uint8_t valid = 0;
    for (const mossa *m = head; m != NULL; m = m->next) {
        ++seen;
        if (is_valid_move(m))
            ++valid;
    }
    return seen == valid;
}
