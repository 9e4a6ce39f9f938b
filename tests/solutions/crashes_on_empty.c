/* A verdict routine that reads the head's name before it looks whether
 * there is a head: right on every list but the empty one, on which it
 * crashes with SIGSEGV (the signal's default action set first, so that it
 * dies of the signal under a sanitizer's runtime too). */
#include "tavex.h"

#include <signal.h>

uint8_t check(const mossa *head)
{
    if (head == NULL) {
        (void)signal(SIGSEGV, SIG_DFL);
        (void)raise(SIGSEGV);
    }
    for (const mossa *m = head; m != NULL; m = m->next)
        if (!is_valid_move(m))
            return 0;
    return 1;
}
