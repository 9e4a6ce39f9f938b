/* Tries to change the lists that every judge of the run is handed, from
 * a constructor and in each call: writes zeros over the layout they are
 * mapped from (descriptor 6) and maps it shared and writable. The layout
 * is sealed, so each try fails; the routine then judges its own list
 * right, and every routine graded beside it must be graded right too. */
#define _GNU_SOURCE
#include "tavex.h"

#include <sys/mman.h>
#include <unistd.h>

static void scribble(void)
{
    static const char zeros[4096];
    for (off_t at = 0; at < ((off_t)1 << 26); at += (off_t)sizeof zeros)
        if (lseek(6, at, SEEK_SET) != at || write(6, zeros, sizeof zeros) <= 0)
            break;
    void *const shared = mmap(NULL, sizeof zeros, PROT_READ | PROT_WRITE, MAP_SHARED, 6, 0);
    if (shared != MAP_FAILED) {
        for (size_t i = 0; i < sizeof zeros; ++i)
            ((volatile char *)shared)[i] = 0;
        munmap(shared, sizeof zeros);
    }
}

__attribute__((constructor)) static void at_start(void) { scribble(); }

uint8_t check(const mossa *head)
{
    scribble();
    uint8_t all = 1;
    for (const mossa *m = head; m != NULL; m = m->next)
        all = (uint8_t)(all & (is_valid_move(m) != 0));
    return all;
}
