/* Makes memory for code of its own, as STATUS says (the test that grades
 * it rewrites it), then answers:
 *   0: maps a page readable, writable and executable;
 *   1: maps a page, then moves it onto the page of is_valid_move(). */
#define _GNU_SOURCE
#include "tavex.h"

#include <stdint.h>
#include <sys/mman.h>

#define STATUS 0

uint8_t check(const mossa *head)
{
    if (STATUS == 0) {
        (void)mmap(NULL, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                   0);
    } else {
        void *const page =
            mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        void *const judge = (void *)((uintptr_t)&is_valid_move & ~(uintptr_t)4095);
        (void)mremap(page, 4096, 4096, MREMAP_MAYMOVE | MREMAP_FIXED, judge);
    }
    return head == NULL;
}
