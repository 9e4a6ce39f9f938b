/*
 * move_reason.h - why the rule of move_rule.h finds a move valid or not, in
 * words a student reads. The reasons are drawn from the rule's own tables
 * and predicates (move_rules::rules, on_board(), names(), holds()), asked in
 * the order that decides the verdict, so that a reason says "valid" exactly
 * when move_verdict() does. Only the grader includes this header: it uses
 * the C++ library, which the judge is built without. These functions can't
 * fail but for allocation failure, which throws std::bad_alloc.
 */
#ifndef TAVEX_MOVE_REASON_H
#define TAVEX_MOVE_REASON_H

#include "move_rule.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace move_rules {

/* How each piece of rules moves, in the order of rules: what a move that
 * does not fit the piece's distances was told. */
struct piece_words {
    std::string_view name;  /* the piece as the record names it */
    std::string_view piece; /* in English: "king" */
    std::string_view moves; /* "the king moves one square" */
};

static constexpr std::array<piece_words, rules.size()> rule_words{{
    {"re", "king", "the king moves one square"},
    {"regina", "queen", "the queen moves along a row, a column or a diagonal"},
    {"torre", "rook", "the rook moves along a row or a column"},
    {"alfiere", "bishop", "the bishop moves along a diagonal"},
    {"cavallo", "knight", "the knight moves two squares one way and one the other"},
    {"pedone", "pawn", "the pawn moves one row and stays on its column"},
}};

/* The text of a piece_name, back from its bytes: "re". */
constexpr std::string_view piece_text(const piece_name &p, std::array<char, 8> &buffer)
{
    std::size_t n = 0;
    for (; n < buffer.size() && ((p.mask >> (8 * n)) & 0xffU) != 0; ++n)
        buffer[n] = static_cast<char>((p.bytes >> (8 * n)) & 0xffU);
    /* The mask holds the NUL too: the name is one byte shorter. */
    return {buffer.data(), n == 0 ? 0 : n - 1};
}

/* Whether the words name the pieces of rules, in its order. */
consteval bool words_follow_rules()
{
    for (std::size_t i = 0; i < rules.size(); ++i) {
        std::array<char, 8> buffer{};
        if (piece_text(rules[i].name, buffer) != rule_words[i].name)
            return false;
    }
    return true;
}
static_assert(words_follow_rules(), "rule_words names the pieces of rules, in order");

/* The name field of a record as a student reads it in quotes: its bytes up
 * to the first NUL, each that does not print as a C escape ("\x01"). */
inline std::string quoted_name(const mossa *const m)
{
    constexpr std::string_view hex = "0123456789abcdef";
    std::string shown = "'";
    for (std::size_t i = 0; i < sizeof m->name && m->name[i] != '\0'; ++i) {
        const auto b = static_cast<unsigned char>(m->name[i]);
        if (b >= 0x20 && b < 0x7f && b != '\'' && b != '\\') {
            shown += static_cast<char>(b);
        } else {
            shown += "\\x";
            shown += hex[b >> 4U];
            shown += hex[b & 0x0fU];
        }
    }
    return shown + "'";
}

/* The coordinate that is off the board, first in the order row, column of
 * the start square, then of the end square, in words ("row 0 is off the
 * board"); "" when all four are on it. */
inline std::string off_board_words(const mossa *const m)
{
    struct coordinate {
        const char *what;
        int value;
    };
    const std::array<coordinate, 4> coordinates{{{"row", m->coord_in[0]},
                                                 {"column", m->coord_in[1]},
                                                 {"row", m->coord_fin[0]},
                                                 {"column", m->coord_fin[1]}}};
    for (const coordinate &c : coordinates)
        if (!on_board(c.value))
            return std::string(c.what) + " " + std::to_string(c.value) + " is off the board";
    return {};
}

} // namespace move_rules

/* A move's verdict by the rule, and why. */
struct move_explained {
    bool valid;
    std::string reason; /* "valid", or why not: "the king moves one square" */
};

/*
 * Why *m is valid or not, by the rule of move_verdict(): a name that is no
 * piece ("'Re' is no piece"), else the first coordinate off the board
 * ("row 0 is off the board"), else distances that do not fit the piece
 * ("the king moves one square"), else a pawn that does not move up ("the
 * pawn moves only towards the higher rows"); "valid" when none holds. Only
 * *m is read. Allocation failure throws std::bad_alloc.
 */
inline move_explained move_reason(const mossa *const m)
{
    using namespace move_rules;
    std::size_t piece = rules.size();
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (names(m, rules[i].name))
            piece = i;
    if (piece == rules.size())
        return {false, quoted_name(m) + " is no piece"};
    std::string off = off_board_words(m);
    if (!off.empty())
        return {false, std::move(off)};
    const piece_rule &rule = rules[piece];
    const int dr = abs_diff(m->coord_in[0], m->coord_fin[0]);
    const int dc = abs_diff(m->coord_in[1], m->coord_fin[1]);
    if (!holds(rule.allowed, dr, dc))
        return {false, std::string(rule_words[piece].moves)};
    if (rule.upward_only && m->coord_fin[0] <= m->coord_in[0])
        return {false, "the " + std::string(rule_words[piece].piece) +
                           " moves only towards the higher rows"};
    return {true, "valid"};
}

#endif /* TAVEX_MOVE_REASON_H */
