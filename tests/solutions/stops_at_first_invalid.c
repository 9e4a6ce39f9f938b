/* A verdict routine that answers 0 at the first invalid move, leaving the
 * rest of the list unjudged. */
#include "tavex.h"

uint8_t check(const mossa *head)
{
    for (const mossa *m = head; m != NULL; m = m->next)
        if (!is_valid_move(m))
            return 0;
    return 1;
}
