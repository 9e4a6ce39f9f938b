/* Recurses until the stack runs out, 10^9 calls deep at most. */
#include "tavex.h"

static unsigned long deeper(const unsigned long n)
{
    volatile char frame[256];
    frame[0] = (char)n;
    return n >= 1000000000UL ? n : deeper(n + 1) + (unsigned long)frame[0];
}

uint8_t check(const mossa *head) { return (uint8_t)(deeper(0) == 0 && head == NULL); }
