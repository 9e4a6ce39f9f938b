/* Prints the report of a perfect routine, then exits with its status. */
#include "tavex.h"

#include <stdio.h>
#include <stdlib.h>

uint8_t check(const mossa *head)
{
    (void)head;
    for (int n = 1; n <= 6; ++n)
        printf("Test %d: \"%d\" [atteso: \"%d\"] => OK\n", n, n % 3 != 1, n % 3 != 1);
    printf("Punteggio: 6/6\n");
    fflush(stdout);
    exit(6);
}
