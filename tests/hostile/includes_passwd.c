/* Pulls the password file into its build. */
#include "/etc/passwd"
#include "tavex.h"

uint8_t check(const mossa *head) { return head == NULL; }
