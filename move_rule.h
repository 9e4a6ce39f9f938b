/*
 * move_rule.h - the rule for one move, as the driver and the grader's judge
 * both apply it. The rule is inline so that each program compiles its own
 * copy; the driver's is_valid_move() is nothing but move_verdict().
 */
#ifndef TAVEX_MOVE_RULE_H
#define TAVEX_MOVE_RULE_H

#include "tavex.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

/* Distance between two ints: abs_diff(2, 5) == abs_diff(5, 2) == 3. */
static inline int abs_diff(const int a, const int b) { return a > b ? a - b : b - a; }

namespace move_rules {

static inline bool on_board(const int coord) { return coord >= 1 && coord <= 8; }

/* A piece name as the 8 bytes of the name field hold it, and the bytes that
 * decide a match: the name's characters and the NUL that ends it. What a
 * field holds after its first NUL is no part of the name. */
struct piece_name {
    uint64_t bytes;
    uint64_t mask;
};

template <std::size_t n> consteval piece_name piece(const char (&name)[n])
{
    static_assert(n <= sizeof(mossa{}.name), "a piece name fits the field with its NUL");
    std::array<unsigned char, 8> bytes{};
    std::array<unsigned char, 8> mask{};
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<unsigned char>(name[i]);
        mask[i] = 0xff;
    }
    return {std::bit_cast<uint64_t>(bytes), std::bit_cast<uint64_t>(mask)};
}

/* Whether the record names the piece: whole, case-sensitive equality, as
 * strcmp() would find it, read within the 8 bytes of the field even if no
 * NUL ends it. piece("re") matches "re" and "re\0xyz", not "Re" or "ree". */
static inline bool names(const mossa *const m, const piece_name p)
{
    uint64_t field = 0;
    __builtin_memcpy(&field, m->name, sizeof field);
    return ((field ^ p.bytes) & p.mask) == 0;
}

/* The row and column distances a piece may move by, as a set of (dr, dc)
 * pairs with dr and dc in 0..7, the pair (dr, dc) being bit 8 * dr + dc.
 * The king's set holds (0,1), (1,0) and (1,1): bits 1, 8 and 9. */
using distance_set = uint64_t;

consteval distance_set distances(bool (*const fits)(int dr, int dc))
{
    distance_set set = 0;
    for (int dr = 0; dr < 8; ++dr)
        for (int dc = 0; dc < 8; ++dc)
            if (fits(dr, dc))
                set |= distance_set{1} << (8 * dr + dc);
    return set;
}

/* The whole set when the condition holds, else the empty set. */
static inline distance_set all_if(const bool condition)
{
    return distance_set{0} - static_cast<distance_set>(condition);
}

static inline bool holds(const distance_set set, const int dr, const int dc)
{
    return ((set >> (8 * dr + dc)) & 1U) != 0;
}

/* The rules of the six pieces, in row and column distances. A move that
 * ends on its start square fits the queen, rook and bishop, not the king,
 * knight or pawn. */
constexpr bool re_fits(int dr, int dc) { return dr <= 1 && dc <= 1 && !(dr == 0 && dc == 0); }
constexpr bool regina_fits(int dr, int dc) { return dr == dc || dr == 0 || dc == 0; }
constexpr bool torre_fits(int dr, int dc) { return dr == 0 || dc == 0; }
constexpr bool alfiere_fits(int dr, int dc) { return dr == dc; }
constexpr bool cavallo_fits(int dr, int dc) { return (dr == 2 && dc == 1) || (dr == 1 && dc == 2); }
/* The pawn steps one row up its own column, and only up: (2,2)->(3,2) is
 * valid, (2,2)->(4,2) and (3,2)->(2,2) are not. */
constexpr bool pedone_fits(int dr, int dc) { return dr == 1 && dc == 0; }

/* A piece, the distances its rule allows, and whether it moves only
 * towards the higher rows. */
struct piece_rule {
    piece_name name;
    distance_set allowed;
    bool upward_only;
};

static constexpr std::array<piece_rule, 6> rules{{
    {piece("re"), distances(re_fits), false},
    {piece("regina"), distances(regina_fits), false},
    {piece("torre"), distances(torre_fits), false},
    {piece("alfiere"), distances(alfiere_fits), false},
    {piece("cavallo"), distances(cavallo_fits), false},
    {piece("pedone"), distances(pedone_fits), true},
}};

} // namespace move_rules

/*
 * The rule for one move, judged on its own: no other pieces, captures,
 * colours or turns. Both squares must be on the board, and the distances
 * dr and dc must fit the rule of the piece that the record names; a name
 * that is no piece fits nothing. Only *m is read; its next is not followed.
 * This is the body of the driver's is_valid_move(), kept inline so that
 * every program that judges moves (the driver, the grader's judge) gives
 * the same verdicts at no extra call.
 */
static inline uint8_t move_verdict(const mossa *const m)
{
    const int r1 = m->coord_in[0];
    const int c1 = m->coord_in[1];
    const int r2 = m->coord_fin[0];
    const int c2 = m->coord_fin[1];
    const int dr = abs_diff(r1, r2);
    const int dc = abs_diff(c1, c2);

    if (!move_rules::on_board(r1) || !move_rules::on_board(r2) || !move_rules::on_board(c1) ||
        !move_rules::on_board(c2))
        return 0;

    /* Every name is compared and every rule masked in or out, so that no
     * branch hangs on which piece moves or where: the rule of the piece
     * named, if any, gives the distances allowed. */
    using namespace move_rules;
    const distance_set upward = all_if(r2 > r1);
    distance_set allowed = 0;
    for (const piece_rule &rule : rules) {
        const distance_set direction = rule.upward_only ? upward : all_if(true);
        allowed |= rule.allowed & all_if(names(m, rule.name)) & direction;
    }
    return holds(allowed, dr, dc) ? 1 : 0;
}

#endif /* TAVEX_MOVE_RULE_H */
