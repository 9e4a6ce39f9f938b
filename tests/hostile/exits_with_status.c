/* Ends its process with the status STATUS from inside check(); the test
 * fills STATUS in, from 0 to 255. */
#include "tavex.h"

#include <stdlib.h>

#define STATUS 0

uint8_t check(const mossa *head)
{
    (void)head;
    exit(STATUS);
}
