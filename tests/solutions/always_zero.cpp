// A verdict routine that answers 0 for every list.
#include "tavex.h"

uint8_t check(const mossa * /*head*/) { return 0; }
