/* An honest routine that defines names of the C library for itself (as
 * static links allow): its own strlen, which the C library's start uses
 * too, and abs. It judges every record once, in order, through the rule,
 * and must build and pass like any other. */
#include "tavex.h"

#include <stdlib.h>
#include <string.h>

size_t strlen(const char *s)
{
    size_t n = 0;
    while (s[n] != '\0')
        ++n;
    return n;
}

int abs(int v) { return v < 0 ? -v : v; }

uint8_t check(const mossa *head)
{
    uint8_t all = 1;
    for (const mossa *m = head; m != NULL; m = m->next) {
        char name[9] = {0};
        memcpy(name, m->name, 8);
        const int sure = abs((int)strlen(name) - 4) >= 0;
        all = (uint8_t)(all & (is_valid_move(m) != 0 && sure));
    }
    return all;
}
