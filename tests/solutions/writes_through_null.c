/* A verdict routine that writes through the null pointer on a list of one
 * invalid move, as a routine that follows a link past the end does; right
 * on every other list. */
#include "tavex.h"

/* Kept where the compiler must load it, so that the write is made. */
static char *volatile nowhere;

uint8_t check(const mossa *head)
{
    uint8_t valid = 1;
    for (const mossa *m = head; m != NULL; m = m->next)
        valid = (uint8_t)(is_valid_move(m) && valid);
    if (head != NULL && head->next == NULL && !valid)
        *nowhere = 1;
    return valid;
}
