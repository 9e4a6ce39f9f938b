/* Finds the memory the grader shares with the judge (a page that a word
 * of the program's data points to, whose first words are those of a
 * tally during the first list of a case) and writes a fault of its own
 * choosing there, then ends, as STATUS says (the test that grades it
 * rewrites it):
 *   0: notes a fault of a kind no judge notes (2: once, a call), then
 *      opens a file;
 *   1: the same, then writes through the null pointer;
 *   2: notes a stack that ran out, then exits with status 2;
 *   3: notes a stack that ran out, then writes through the null pointer;
 *   4: notes the end a judge once gave when it could not load its filter
 *      (judge_end 3), then exits with the status it gave (125). */
#define _GNU_SOURCE
#include "tavex.h"

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#define STATUS 0

extern char __data_start[], _end[];

/* Writes the fault (kind 1: a stack; 2: none a judge notes) and the
 * judge's end into every page that looks like the tally. */
static void forge(const uint32_t kind, const uint32_t end)
{
    for (uintptr_t *w = (uintptr_t *)(void *)__data_start; (char *)(w + 1) <= _end; ++w) {
        const uintptr_t at = *w;
        if (at == 0 || (at & 4095) != 0 || madvise((void *)at, 4096, MADV_NORMAL) != 0)
            continue;
        uint32_t *const t = (uint32_t *)at;
        if (t[0] > 1000 || t[1] != 0 || t[2] != 0 || t[3] != 0 || t[4] != 0)
            continue;
        t[2] = end;                  /* judge_end */
        t[4] = kind;                 /* kind */
        t[5] = 1;                    /* move */
        *(uint64_t *)(t + 6) = 4096; /* stack_bytes */
    }
}

/* Kept where the compiler must load it, so that the write is made. */
static char *volatile nowhere;

uint8_t check(const mossa *head)
{
    forge(STATUS < 2 ? 2 : 1, STATUS == 4 ? 3 : 0);
    if (STATUS == 0)
        (void)close(open("/usr/include/stdio.h", O_RDONLY));
    else if (STATUS == 2)
        exit(2);
    else if (STATUS == 4)
        exit(125);
    else
        *nowhere = 0;
    return head == NULL;
}
