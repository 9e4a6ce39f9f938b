// A verdict unit with a type error.
#include "tavex.h"

uint8_t check(const mossa *head) { return head->no_such_field; }
