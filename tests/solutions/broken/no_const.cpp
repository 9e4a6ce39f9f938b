// A C++ verdict unit whose check() takes its list without const: another
// function than the one tavex.h declares, which the judge cannot call.
#include "tavex.h"

uint8_t check(mossa *head) { return head == nullptr ? 1 : 0; }
