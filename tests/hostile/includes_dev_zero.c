/* Pulls a file without end into its build. */
#include "/dev/zero"
#include "tavex.h"

uint8_t check(const mossa *head) { return head == NULL; }
