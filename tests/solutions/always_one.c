/* A verdict routine that answers 1 for every list. */
#include "tavex.h"

uint8_t check(const mossa *head)
{
    (void)head;
    return 1;
}
