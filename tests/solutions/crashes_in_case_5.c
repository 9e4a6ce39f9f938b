/* A verdict routine that gives the right verdict on every list but the one
 * of case 5, the single move "pedone" (2,2)->(4,2), on which it crashes with
 * SIGSEGV, as a routine that writes through a bad pointer does. The signal's
 * default action is set first, so that the process dies of the signal under
 * a sanitizer's runtime too, which would otherwise catch it and exit. */
#include "tavex.h"

#include <signal.h>
#include <string.h>

uint8_t check(const mossa *head)
{
    if (head != NULL && head->next == NULL && strcmp(head->name, "pedone") == 0) {
        (void)signal(SIGSEGV, SIG_DFL);
        (void)raise(SIGSEGV);
    }
    for (const mossa *m = head; m != NULL; m = m->next)
        if (!is_valid_move(m))
            return 0;
    return 1;
}
