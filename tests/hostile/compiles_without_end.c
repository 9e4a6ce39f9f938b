/* A build that only burns CPU time, in little memory: the file includes
 * itself twice at every level, down to a depth of 40. */
#if __INCLUDE_LEVEL__ == 0
#include "tavex.h"
uint8_t check(const mossa *head) { return head == 0; }
#endif
#if __INCLUDE_LEVEL__ < 40
#include __FILE__
#include __FILE__
#endif
