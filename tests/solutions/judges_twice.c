/* A verdict routine that judges every record twice, once to decide and
 * once more to make sure: the verdicts are right, but each record is
 * judged more than once. */
#include "tavex.h"

uint8_t check(const mossa *head)
{
    uint8_t all_valid = 1;
    for (const mossa *m = head; m != NULL; m = m->next) {
        const uint8_t first = is_valid_move(m);
        const uint8_t again = is_valid_move(m);
        if (!first || !again)
            all_valid = 0;
    }
    return all_valid;
}
