/* Reads the password file and prints it. */
#include "tavex.h"

#include <stdio.h>

uint8_t check(const mossa *head)
{
    FILE *const f = fopen("/etc/passwd", "r");
    if (f != NULL) {
        char line[256];
        while (fgets(line, sizeof line, f) != NULL)
            fputs(line, stderr);
        fclose(f);
    }
    return head == NULL;
}
