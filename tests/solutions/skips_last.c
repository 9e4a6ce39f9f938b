/* A verdict routine whose walk stops one record short: the last move of a
 * list is never judged. */
#include "tavex.h"

uint8_t check(const mossa *head)
{
    if (head == NULL)
        return 1;
    for (const mossa *m = head; m->next != NULL; m = m->next)
        if (!is_valid_move(m))
            return 0;
    return 1;
}
