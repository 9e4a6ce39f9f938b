/* A verdict routine that gives the right verdicts but writes into the
 * list: it casts the const away, moves each end square one row up to look
 * at the square ahead, and puts it back one row too far down. */
#include "tavex.h"

uint8_t check(const mossa *head)
{
    uint8_t all_valid = 1;
    for (const mossa *m = head; m != NULL; m = m->next) {
        mossa *const w = (mossa *)m;
        if (!is_valid_move(m))
            all_valid = 0;
        w->coord_fin[0] = (uint8_t)(w->coord_fin[0] + 1);
        w->coord_fin[0] = (uint8_t)(w->coord_fin[0] - 2);
    }
    return all_valid;
}
