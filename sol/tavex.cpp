/*
 * sol/tavex.cpp - the verdict for a whole list of moves.
 *
 * This unit meets the driver through tavex.h alone: it defines check() and
 * calls back the driver's is_valid_move(). Of each record it reads only
 * the link next.
 */
#include "tavex.h"

#include <cstddef>

/*
 * Walk the whole list, judging every record exactly once and in list
 * order (it does not stop at the first invalid move), and answer 1 when
 * the valid moves are as many as the moves seen, else 0. The empty list
 * gives 1. The counters are as wide as the address space, so no list that
 * fits in memory can wrap them. The list is only read; this function
 * can't fail.
 */
uint8_t check(const mossa *const head)
{
    std::size_t seen = 0;
    std::size_t valid = 0;
    for (const mossa *m = head; m != nullptr; m = m->next) {
        ++seen;
        if (is_valid_move(m) != 0)
            ++valid;
    }
    return seen == valid ? 1 : 0;
}
