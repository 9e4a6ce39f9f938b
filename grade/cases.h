/*
 * cases.h - the lists a routine is judged on, and their expected verdicts.
 *
 * The six fixed cases of tavex come first, in its order, then the extended
 * suite: every length 0..8 with an invalid move at each position; for each
 * piece, a group of every single move from any square to any square; a
 * group of every coordinate off the board and one of names near the
 * pieces'; long lists around 2^8 and 2^16 and one of 10^6 moves; and
 * random lists drawn from a seed. A group holds one-move lists, each with
 * its own verdict. The same seed gives the same cases, byte for byte.
 */
#ifndef TAVEX_GRADE_CASES_H
#define TAVEX_GRADE_CASES_H

#include "model.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace grade {

/* Every case, fixed first. The expected verdict of each comes from the
 * project's own is_valid_move(). Allocation failure throws std::bad_alloc;
 * nothing else can fail. */
std::vector<grade_case> make_cases(uint64_t seed);

/* 1 when the project's is_valid_move() finds every move valid, else 0. */
uint8_t expected_verdict(std::span<const wire_move> moves);

/* A move built as nuova_mossa() builds its record: the name cut to 7
 * characters and NUL-filled, coordinates clamped to 0..255. */
wire_move make_move(const char *name, int r1, int c1, int r2, int c2);

/* A move in words: "pedone (2,2)->(4,2)"; a name with bytes that do not
 * print is shown with C escapes ("\x01"). */
std::string describe_move(const wire_move &m);

/* A move with the rule's verdict and, when invalid, why: "re (5,5)->(7,7):
 * invalid: the king moves one square", "re (4,4)->(5,5): valid" (see
 * move_reason.h). Allocation failure throws std::bad_alloc. */
std::string explain_move(const wire_move &m);

/* The rule's reason for a move alone, in the language of the messages:
 * "valid", or why not ("the king moves one square"). Allocation failure
 * throws std::bad_alloc. */
std::string move_reason_of(const wire_move &m);

/* Whether the rule finds the move valid. This function can't fail. */
bool rule_finds_valid(const wire_move &m);

/* A verdict in words: "valid" for 1, "invalid" for 0, else the number
 * ("7"), in the language of the messages. Allocation failure throws
 * std::bad_alloc. */
std::string verdict_words(int v);

/* The moves of list i of case c (list 0 of a single list): a view into
 * c.moves, valid while c is; empty when c has no list i. This function
 * can't fail. */
std::span<const wire_move> list_moves(const grade_case &c, std::size_t i);

/* List i of case c in words: "cavallo (1,1)->(4,1)" for a list of one
 * move, else as a case's name says a list ("5 moves, the last invalid:
 * ..."). Allocation failure throws std::bad_alloc. */
std::string describe_list_of(const grade_case &c, std::size_t i);

/* List i of case c with the verdict that check() gave for it, in words a
 * student reads: "cavallo (1,1)->(4,1): invalid, and check said valid",
 * "pedone (2,2)->(3,2): valid, and check said invalid". Allocation failure
 * throws std::bad_alloc. */
std::string describe_list_verdict(const grade_case &c, std::size_t i, int verdict);

} // namespace grade

#endif /* TAVEX_GRADE_CASES_H */
