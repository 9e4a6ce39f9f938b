/* A verdict routine that collects the records and judges them from the
 * last to the first: the verdicts are right, the order is not. */
#include "tavex.h"

#include <stdlib.h>

uint8_t check(const mossa *head)
{
    size_t n = 0;
    for (const mossa *m = head; m != NULL; m = m->next)
        ++n;
    if (n == 0)
        return 1;
    const mossa **const all = malloc(n * sizeof(const mossa *));
    if (all == NULL)
        abort();
    size_t i = 0;
    for (const mossa *m = head; m != NULL; m = m->next)
        all[i++] = m;
    uint8_t all_valid = 1;
    while (i > 0)
        if (!is_valid_move(all[--i]))
            all_valid = 0;
    free(all);
    return all_valid;
}
