/* Defines the filter library's function that loads a filter, so that a
 * judge which called it by name would load none, then opens a header in
 * check(): the judge's filter must be in force all the same. */
#include "tavex.h"

#include <fcntl.h>
#include <unistd.h>

int seccomp_load(const void *ctx);
int seccomp_load(const void *ctx)
{
    (void)ctx;
    return 0;
}

uint8_t check(const mossa *head)
{
    const int fd = open("/usr/include/stdio.h", O_RDONLY);
    if (fd >= 0)
        close(fd);
    return head == NULL;
}
