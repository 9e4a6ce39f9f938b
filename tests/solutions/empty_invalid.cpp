// A verdict routine that takes the empty list for an invalid one.
#include "tavex.h"

uint8_t check(const mossa *head)
{
    if (head == nullptr)
        return 0;
    for (const mossa *m = head; m != nullptr; m = m->next)
        if (is_valid_move(m) == 0)
            return 0;
    return 1;
}
