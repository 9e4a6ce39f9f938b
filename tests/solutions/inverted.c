/* A verdict routine with its answer the wrong way round: 1 when some move
 * is invalid, 0 when all are valid. */
#include "tavex.h"

uint8_t check(const mossa *head)
{
    for (const mossa *m = head; m != NULL; m = m->next)
        if (!is_valid_move(m))
            return 1;
    return 0;
}
