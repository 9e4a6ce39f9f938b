// A verdict routine that judges only the first move of a list.
#include "tavex.h"

uint8_t check(const mossa *head) { return head == nullptr ? 1 : is_valid_move(head); }
