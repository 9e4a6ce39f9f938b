/*
 * cases.h - the lists a routine is judged on, and their expected verdicts.
 *
 * The six fixed cases of tavex come first, in its order, then the extended
 * suite: every length 0..8 with an invalid move at each position, every
 * piece, names that are no piece, off-board squares, long lists around
 * 2^8 and 2^16 and one of 10^6 moves, and random lists drawn from a seed.
 * The same seed gives the same cases, byte for byte.
 */
#ifndef TAVEX_GRADE_CASES_H
#define TAVEX_GRADE_CASES_H

#include "model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace grade {

/* Every case, fixed first. The expected verdict of each comes from the
 * project's own is_valid_move(). Allocation failure throws std::bad_alloc;
 * nothing else can fail. */
std::vector<grade_case> make_cases(uint64_t seed);

/* 1 when the project's is_valid_move() finds every move valid, else 0. */
uint8_t expected_verdict(const std::vector<wire_move> &moves);

/* A move built as nuova_mossa() builds its record: the name cut to 7
 * characters and NUL-filled, coordinates clamped to 0..255. */
wire_move make_move(const char *name, int r1, int c1, int r2, int c2);

/* A move in words: "pedone (2,2)->(4,2)"; a name with bytes that do not
 * print is shown with C escapes ("\x01"). */
std::string describe_move(const wire_move &m);

} // namespace grade

#endif /* TAVEX_GRADE_CASES_H */
