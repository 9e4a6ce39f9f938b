/* A verdict unit that forgot to define check(). */
#include "tavex.h"

uint8_t verdict(const mossa *head) { return head == NULL; }
