/*
 * tavex_moves.cpp - lists of moves and the rule for one move.
 */
#include "tavex_moves.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int abs_diff(const int a, const int b) { return a > b ? a - b : b - a; }

/* A coordinate as the record stores it: 0..255 as given, anything below
 * as 0 and anything above as 255, so that an out-of-range int always lands
 * off the board instead of wrapping onto it (257 would otherwise be 1). */
static uint8_t stored_coord(const int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

/*
 * Create a move and put it in front of the list head (null for the empty
 * list). Returns the new record, which is the head of the lengthened list;
 * the caller owns the list and frees it with libera_lista(). The name is
 * cut to its first 7 characters and the rest of the field is NUL-filled.
 *
 * This function never returns null: when the heap is exhausted it says so
 * on standard error and ends the process with exit_out_of_memory.
 */
mossa *nuova_mossa(const char *const name, const int r1, const int c1, const int r2, const int c2,
                   mossa *const head)
{
    auto *const m = static_cast<mossa *>(std::malloc(sizeof(mossa)));
    if (m == nullptr) {
        /* Nothing is left to do should this write fail too: the status says it. */
        (void)std::fputs("tavex: memoria esaurita: impossibile allocare una mossa\n", stderr);
        std::exit(exit_out_of_memory);
    }
    std::strncpy(m->name, name, sizeof m->name);
    m->name[sizeof m->name - 1] = '\0';
    m->coord_in[0] = stored_coord(r1);
    m->coord_in[1] = stored_coord(c1);
    m->coord_fin[0] = stored_coord(r2);
    m->coord_fin[1] = stored_coord(c2);
    m->next = head;
    return m;
}

/*
 * Free every record of the list head (null allowed). The list must not be
 * used afterwards. This function can't fail.
 */
void libera_lista(mossa *head)
{
    while (head != nullptr) {
        mossa *const temp = head;
        head = head->next;
        std::free(temp);
    }
}

static bool on_board(const int coord) { return coord >= 1 && coord <= 8; }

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
static bool names(const mossa *const m, const piece_name p)
{
    uint64_t field = 0;
    std::memcpy(&field, m->name, sizeof field);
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
static distance_set all_if(const bool condition)
{
    return distance_set{0} - static_cast<distance_set>(condition);
}

static bool holds(const distance_set set, const int dr, const int dc)
{
    return ((set >> (8 * dr + dc)) & 1U) != 0;
}

/* The rules of the six pieces, in row and column distances. A move that
 * ends on its start square fits the queen, rook and bishop, not the king,
 * knight or pawn. */
static constexpr bool re_fits(int dr, int dc)
{
    return dr <= 1 && dc <= 1 && !(dr == 0 && dc == 0);
}
static constexpr bool regina_fits(int dr, int dc) { return dr == dc || dr == 0 || dc == 0; }
static constexpr bool torre_fits(int dr, int dc) { return dr == 0 || dc == 0; }
static constexpr bool alfiere_fits(int dr, int dc) { return dr == dc; }
static constexpr bool cavallo_fits(int dr, int dc)
{
    return (dr == 2 && dc == 1) || (dr == 1 && dc == 2);
}
/* The pawn steps one row up its own column, and only up: (2,2)->(3,2) is
 * valid, (2,2)->(4,2) and (3,2)->(2,2) are not. */
static constexpr bool pedone_fits(int dr, int dc) { return dr == 1 && dc == 0; }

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

/*
 * The rule for one move, judged on its own: no other pieces, captures,
 * colours or turns. Both squares must be on the board, and the distances
 * dr and dc must fit the rule of the piece that the record names; a name
 * that is no piece fits nothing.
 */
uint8_t is_valid_move(const mossa *const m)
{
    const int r1 = m->coord_in[0];
    const int c1 = m->coord_in[1];
    const int r2 = m->coord_fin[0];
    const int c2 = m->coord_fin[1];
    const int dr = abs_diff(r1, r2);
    const int dc = abs_diff(c1, c2);

    if (!on_board(r1) || !on_board(r2) || !on_board(c1) || !on_board(c2))
        return 0;

    /* Every name is compared and every rule masked in or out, so that no
     * branch hangs on which piece moves or where: the rule of the piece
     * named, if any, gives the distances allowed. */
    const distance_set upward = all_if(r2 > r1);
    distance_set allowed = 0;
    for (const piece_rule &rule : rules) {
        const distance_set direction = rule.upward_only ? upward : all_if(true);
        allowed |= rule.allowed & all_if(names(m, rule.name)) & direction;
    }
    return holds(allowed, dr, dc) ? 1 : 0;
}
