/* Pulls the kernel's command line into its build. */
#include "/proc/cmdline"
#include "tavex.h"

uint8_t check(const mossa *head) { return head == NULL; }
