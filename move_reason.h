/*
 * move_reason.h - why the rule of move_rule.h finds a move valid or not, in
 * words a student reads. The reasons are drawn from the rule's own tables
 * and predicates (move_rules::rules, on_board(), names(), holds()), asked in
 * the order that decides the verdict, so that a reason says "valid" exactly
 * when move_verdict() does. Only the grader includes this header: it uses
 * the C++ library, which the judge is built without. These functions can't
 * fail but for allocation failure, which throws std::bad_alloc.
 *
 * The reasons are English, and each is also given as its pattern (a "{}"
 * for its one varying word: "row {} is off the board") and that word, so
 * that the grader shows it in the language of its messages through its
 * catalog (tr() of the pattern, the word filled in) without this header
 * knowing of gettext. reason_text() marks each pattern for the catalog.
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

/* english itself: marks a reason's pattern for the grader's catalog, where
 * xgettext finds it (--keyword=reason_text). This function can't fail. */
constexpr const char *reason_text(const char *const english) { return english; }

/* How each piece of rules moves, in the order of rules: what a move that
 * does not fit the piece's distances was told. */
struct piece_words {
    std::string_view name; /* the piece as the record names it */
    const char *moves;     /* "the king moves one square" */
    /* Of a piece that moves only up (upward_only): what a move down or
     * across was told; else "". */
    const char *upward;
};

static constexpr std::array<piece_words, rules.size()> rule_words{{
    {"re", reason_text("the king moves one square"), ""},
    {"regina", reason_text("the queen moves along a row, a column or a diagonal"), ""},
    {"torre", reason_text("the rook moves along a row or a column"), ""},
    {"alfiere", reason_text("the bishop moves along a diagonal"), ""},
    {"cavallo", reason_text("the knight moves two squares one way and one the other"), ""},
    {"pedone", reason_text("the pawn moves one row and stays on its column"),
     reason_text("the pawn moves only towards the higher rows")},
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

/* Whether a piece has words for a move that is not up exactly when it
 * moves only up. */
consteval bool upward_words_follow_rules()
{
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (rules[i].upward_only != (rule_words[i].upward[0] != '\0'))
            return false;
    return true;
}
static_assert(upward_words_follow_rules(), "a piece that moves only up says so, and only it");

/* The reason pattern with its "{}" replaced by word, in English. */
inline std::string filled(const std::string_view pattern, const std::string_view word)
{
    const std::size_t hole = pattern.find("{}");
    if (hole == std::string_view::npos)
        return std::string(pattern);
    return std::string(pattern.substr(0, hole)) + std::string(word) +
           std::string(pattern.substr(hole + 2));
}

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
 * the start square, then of the end square: the pattern of its words
 * ("row {} is off the board") and its value; a null pattern when all four
 * are on it. This function can't fail. */
inline std::pair<const char *, int> off_board(const mossa *const m)
{
    const char *const row = reason_text("row {} is off the board");
    const char *const column = reason_text("column {} is off the board");
    const std::array<std::pair<const char *, int>, 4> coordinates{{{row, m->coord_in[0]},
                                                                   {column, m->coord_in[1]},
                                                                   {row, m->coord_fin[0]},
                                                                   {column, m->coord_fin[1]}}};
    for (const auto &c : coordinates)
        if (!on_board(c.second))
            return c;
    return {nullptr, 0};
}

} // namespace move_rules

/* A move's verdict by the rule, and why: the reason in English, and the
 * same as its pattern and the word that fills it, for a translation. */
struct move_explained {
    bool valid;
    std::string reason;  /* "valid", or why not: "the king moves one square" */
    const char *pattern; /* "valid", "row {} is off the board": a literal */
    std::string word;    /* what fills the pattern's "{}": "0", "'Re'"; "" for none */
};

/* The explanation of pattern filled with word. */
inline move_explained explained_as(const bool valid, const char *const pattern, std::string word)
{
    return {valid, move_rules::filled(pattern, word), pattern, std::move(word)};
}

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
        return explained_as(false, reason_text("{} is no piece"), quoted_name(m));
    if (const auto [pattern, value] = off_board(m); pattern != nullptr)
        return explained_as(false, pattern, std::to_string(value));
    const piece_rule &rule = rules[piece];
    const int dr = abs_diff(m->coord_in[0], m->coord_fin[0]);
    const int dc = abs_diff(m->coord_in[1], m->coord_fin[1]);
    if (!holds(rule.allowed, dr, dc))
        return explained_as(false, rule_words[piece].moves, "");
    if (rule.upward_only && m->coord_fin[0] <= m->coord_in[0])
        return explained_as(false, rule_words[piece].upward, "");
    return explained_as(true, reason_text("valid"), "");
}

#endif /* TAVEX_MOVE_REASON_H */
