/*
 * rules_model.h - the move rules stated a second way, for the tests and
 * the fuzzer: a piece's valid moves are the squares its steps reach on an
 * empty board, walked one step at a time, rather than distances compared.
 */
#ifndef TAVEX_RULES_MODEL_H
#define TAVEX_RULES_MODEL_H

#include "tavex.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

namespace model {

using step = std::pair<int, int>;

inline constexpr std::array<step, 4> straight{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
inline constexpr std::array<step, 4> diagonal{{{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};
inline constexpr std::array<step, 8> knight_jumps{
    {{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}}};

inline bool on_board(int row, int col) { return row >= 1 && row <= 8 && col >= 1 && col <= 8; }

/* One step from the start, by any of the steps. */
template <std::size_t n>
bool leaps(const std::array<step, n> &steps, int r1, int c1, int r2, int c2)
{
    return std::ranges::any_of(
        steps, [&](const step &s) { return r1 + s.first == r2 && c1 + s.second == c2; });
}

/* Any number of the same step, square after square while on the board;
 * zero steps included, so the start square itself is reached. */
template <std::size_t n>
bool slides(const std::array<step, n> &steps, int r1, int c1, int r2, int c2)
{
    if (r1 == r2 && c1 == c2)
        return true;
    for (const auto &[dr, dc] : steps)
        for (int r = r1 + dr, c = c1 + dc; on_board(r, c); r += dr, c += dc)
            if (r == r2 && c == c2)
                return true;
    return false;
}

inline bool valid(std::string_view piece, int r1, int c1, int r2, int c2)
{
    if (!on_board(r1, c1) || !on_board(r2, c2))
        return false;
    if (piece == "re")
        return leaps(straight, r1, c1, r2, c2) || leaps(diagonal, r1, c1, r2, c2);
    if (piece == "regina")
        return slides(straight, r1, c1, r2, c2) || slides(diagonal, r1, c1, r2, c2);
    if (piece == "torre")
        return slides(straight, r1, c1, r2, c2);
    if (piece == "alfiere")
        return slides(diagonal, r1, c1, r2, c2);
    if (piece == "cavallo")
        return leaps(knight_jumps, r1, c1, r2, c2);
    if (piece == "pedone")
        return r2 == r1 + 1 && c2 == c1;
    return false;
}

/* The name a record holds: its characters up to the first NUL, within the
 * field. */
inline std::string_view name_of(const mossa &m) { return {m.name, strnlen(m.name, sizeof m.name)}; }

inline bool valid(const mossa &m)
{
    return valid(name_of(m), m.coord_in[0], m.coord_in[1], m.coord_fin[0], m.coord_fin[1]);
}

inline constexpr std::array<const char *, 6> pieces{"re",      "regina",  "torre",
                                                    "alfiere", "cavallo", "pedone"};

} // namespace model

#endif // TAVEX_RULES_MODEL_H
