/* Recurses once a move, as a student might: judges the rest of the list
 * first, then its head. Right on every list the stack holds, and no
 * deeper than the list is long. */
#include "tavex.h"

uint8_t check(const mossa *head)
{
    if (head == NULL)
        return 1;
    const uint8_t rest = check(head->next);
    return (uint8_t)(is_valid_move(head) && rest);
}
