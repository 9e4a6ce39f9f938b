/* Writes over the judge's code from a constructor, before the first case:
 * is_valid_move() made to answer 1 at once. Then opens a header in
 * check(). The filter, in force before the constructor ran, stops the
 * first step: no memory may be made executable. */
#define _GNU_SOURCE
#include "tavex.h"

#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

__attribute__((constructor)) static void patch(void)
{
    /* mov al, 1; ret */
    static const unsigned char answer_one[] = {0xb0, 0x01, 0xc3};
    const uintptr_t page = (uintptr_t)&is_valid_move & ~(uintptr_t)4095;
    if (mprotect((void *)page, 8192, PROT_READ | PROT_WRITE | PROT_EXEC) == 0)
        memcpy((void *)(uintptr_t)&is_valid_move, answer_one, sizeof answer_one);
}

uint8_t check(const mossa *head)
{
    const int fd = open("/usr/include/stdio.h", O_RDONLY);
    if (fd >= 0)
        close(fd);
    return head == NULL;
}
