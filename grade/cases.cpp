/*
 * cases.cpp - the lists a routine is judged on, their expected verdicts
 * and their names in words. Every verdict comes from the project's own
 * is_valid_move(), applied to a record built on the stack for each move.
 */
#include "cases.h"

#include "fixed_cases.h"
#include "language.h"
#include "move_reason.h"
#include "tavex_moves.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <span>
#include <string_view>
#include <utility>

namespace grade {

namespace {

/* A move as the tables below give it, before it is stored. */
struct table_move {
    const char *name;
    int r1, c1, r2, c2;
};

/* Valid moves, cycling through the six pieces: move i of an all-valid
 * list of the length cases is valid_moves[i]. */
constexpr std::array<table_move, 9> valid_moves{{
    {"re", 4, 4, 5, 5},
    {"regina", 1, 1, 8, 8},
    {"torre", 3, 7, 3, 2},
    {"alfiere", 6, 3, 4, 5},
    {"cavallo", 2, 1, 4, 2},
    {"pedone", 2, 2, 3, 2},
    {"re", 8, 8, 7, 8},
    {"regina", 5, 2, 5, 8},
    {"torre", 8, 1, 1, 1},
}};

/* Invalid moves, each of another kind. */
constexpr std::array<table_move, 8> invalid_moves{{
    {"re", 4, 4, 6, 4},      /* a king two squares */
    {"pedone", 2, 2, 4, 2},  /* a pawn two rows */
    {"cavallo", 2, 1, 5, 2}, /* a knight off its shape */
    {"alfiere", 2, 2, 2, 6}, /* a bishop straight */
    {"torre", 1, 9, 1, 3},   /* a rook from off the board */
    {"regina", 1, 1, 3, 8},  /* a queen off every line */
    {"pedone", 3, 3, 3, 4},  /* a pawn sideways */
    {"Re", 4, 4, 5, 5},      /* a name that is no piece */
}};

/* A row and column step of a piece. */
struct step {
    int dr;
    int dc;
};

/* A square of the board, or off it. */
struct square {
    int row;
    int column;
};

/* How a piece moves, for drawing valid moves: its steps, taken once, or
 * repeated any number of times (none included) when it slides. */
struct piece_steps {
    const char *name;
    std::array<step, 8> steps;
    std::size_t count;
    bool slides;
};

constexpr std::array<piece_steps, 6> piece_moves{{
    {"re", {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}}, 8, false},
    {"regina", {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}}, 8, true},
    {"torre", {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}}, 4, true},
    {"alfiere", {{{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}}, 4, true},
    {"cavallo",
     {{{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}}},
     8,
     false},
    {"pedone", {{{1, 0}}}, 1, false},
}};

/* Names drawn for random invalid moves: the pieces, and two that are
 * none. */
constexpr std::array<const char *, 8> drawn_names{"re",      "regina", "torre", "alfiere",
                                                  "cavallo", "pedone", "Re",    "pezzo"};

constexpr std::size_t random_lists = 16;
constexpr uint64_t random_list_max_moves = 40;

/* The move of a table row, stored as nuova_mossa() stores it. This
 * function can't fail. */
wire_move stored(const table_move &t) { return make_move(t.name, t.r1, t.c1, t.r2, t.c2); }

/* The project's verdict on one move, through a record built for it alone.
 * This function can't fail. */
bool valid(const wire_move &m)
{
    mossa record{};
    store_wire(&record, m);
    record.next = nullptr;
    return is_valid_move(&record) != 0;
}

/* The rule's verdict on one move and why, through a record built for it
 * alone. Allocation failure throws std::bad_alloc. */
move_explained explained(const wire_move &m)
{
    mossa record{};
    store_wire(&record, m);
    record.next = nullptr;
    return move_reason(&record);
}

/* The place of position (from 0) in a list of n moves, in words, with
 * its article: "the first", "the last", "the 2nd", "the 3rd", "the 11th",
 * "the 22nd" ("la prima", "l'ultima", "la 2ª"). Allocation failure throws
 * std::bad_alloc. */
std::string ordinal(const std::size_t position, const std::size_t n)
{
    if (position == 0)
        return tr("the first");
    if (position + 1 == n)
        return tr("the last");
    const std::size_t number = position + 1;
    const std::size_t tens = number % 100;
    const char *pattern = tr("the {}th");
    if (tens < 11 || tens > 13) {
        const std::size_t units = number % 10;
        pattern = units == 1   ? tr("the {}st")
                  : units == 2 ? tr("the {}nd")
                  : units == 3 ? tr("the {}rd")
                               : pattern;
    }
    return fill(pattern, {std::to_string(number)});
}

/* A list in words, from its moves and the positions of the invalid ones,
 * in order: "the empty list",
 * "1 valid move: regina (1,1)->(8,8)", "5 moves, the last invalid: ...",
 * "6 moves, 2 invalid: the 3rd re (5,5)->(7,7), the 4th ...", "256
 * invalid moves". The invalid moves are named when there are at most
 * three. Allocation failure throws std::bad_alloc. */
std::string describe_list(const std::span<const wire_move> moves,
                          const std::vector<std::size_t> &invalid)
{
    constexpr std::size_t named_at_most = 3;
    const std::size_t n = moves.size();
    const std::size_t k = invalid.size();
    const std::string count = std::to_string(n);

    /* Lists of two moves or more: the plural in both languages. */
    if (n == 0)
        return tr("the empty list");
    if (k == 0)
        return n == 1 ? fill(tr("1 valid move: {}"), {describe_move(moves[0])})
                      : fill(tr("{} valid moves"), {count});
    if (k == n) {
        if (n == 1)
            return fill(tr("1 invalid move: {}"), {describe_move(moves[0])});
        std::string words = fill(tr("{} invalid moves"), {count});
        for (std::size_t i = 0; n <= named_at_most && i < n; ++i)
            words += (i == 0 ? ": " : ", ") + describe_move(moves[i]);
        return words;
    }
    if (k == 1)
        return fill(tr("{} moves, {} invalid: {}"),
                    {count, ordinal(invalid[0], n), describe_move(moves[invalid[0]])});
    std::string words = fill(tr("{} moves, {} invalid"), {count, std::to_string(k)});
    for (std::size_t i = 0; k <= named_at_most && i < k; ++i)
        words += (i == 0 ? ": " : ", ") + ordinal(invalid[i], n) + " " +
                 describe_move(moves[invalid[i]]);
    return words;
}

/* The positions of the moves the project finds invalid, in order.
 * Allocation failure throws std::bad_alloc. */
std::vector<std::size_t> invalid_positions(const std::span<const wire_move> moves)
{
    std::vector<std::size_t> invalid;
    for (std::size_t i = 0; i < moves.size(); ++i)
        if (!valid(moves[i]))
            invalid.push_back(i);
    return invalid;
}

/* Appends the case of moves to cases, named as the pattern named says
 * with the list in words for its "{}" ("random list 5: {}"), with the
 * project's verdict (as expected_verdict() gives it), each move judged
 * once. Allocation failure throws std::bad_alloc. */
void add_case(std::vector<grade_case> &cases, const suite kind, const std::string &named,
              std::vector<wire_move> moves)
{
    const std::vector<std::size_t> invalid = invalid_positions(moves);
    const uint8_t expected = invalid.empty() ? 1 : 0;
    grade_case c{kind, fill(named, {describe_list(moves, invalid)}), {}, {}, {expected}, false};
    c.lengths = {static_cast<uint32_t>(moves.size())};
    c.moves = std::move(moves);
    cases.push_back(std::move(c));
}

/* Appends to cases the extended group name of one-move lists, one list
 * per move of moves (at most max_case_lists), each with the project's
 * verdict on its move. Allocation failure throws std::bad_alloc. */
void add_group(std::vector<grade_case> &cases, std::string name, std::vector<wire_move> moves)
{
    grade_case c{suite::extended, std::move(name), {}, {}, {}, true};
    c.lengths.assign(moves.size(), 1);
    c.expected.reserve(moves.size());
    for (const wire_move &m : moves)
        c.expected.push_back(valid(m) ? 1 : 0);
    c.moves = std::move(moves);
    cases.push_back(std::move(c));
}

/* The six lists of tavex, in its order and each head first, from the
 * table the driver builds them from. Allocation failure throws
 * std::bad_alloc. */
void add_fixed_cases(std::vector<grade_case> &cases)
{
    for (std::size_t i = 0; i < fixed_cases.size(); ++i) {
        const fixed_case &f = fixed_cases[i];
        std::vector<wire_move> moves;
        for (std::size_t j = 0; j < f.count; ++j) {
            const fixed_move &m = f.moves[j];
            moves.push_back(make_move(m.name, m.r1, m.c1, m.r2, m.c2));
        }
        /* The number is filled first: the list's words fill the "{}" left. */
        add_case(cases, suite::fixed, fill(tr("fixed case {}: {}"), {std::to_string(i + 1)}),
                 std::move(moves));
    }
}

/* Every length 0..8: the all-valid list, and the same list with each of
 * its moves in turn replaced by an invalid one. Allocation failure throws
 * std::bad_alloc. */
void add_length_cases(std::vector<grade_case> &cases)
{
    for (std::size_t n = 0; n <= 8; ++n) {
        std::vector<wire_move> all_valid;
        for (std::size_t i = 0; i < n; ++i)
            all_valid.push_back(stored(valid_moves[i]));
        add_case(cases, suite::extended, "{}", all_valid);
        for (std::size_t p = 0; p < n; ++p) {
            std::vector<wire_move> one_invalid = all_valid;
            one_invalid[p] = stored(invalid_moves[(n + p) % invalid_moves.size()]);
            add_case(cases, suite::extended, "{}", std::move(one_invalid));
        }
    }
}

constexpr int board_side = 8;
constexpr std::size_t board_squares = std::size_t{board_side} * std::size_t{board_side};
static_assert(board_squares * board_squares == max_case_lists,
              "every single move of a piece is one group");

/* For each piece, the group of every move from any square of the board to
 * any square, standing still included: from (1,1)->(1,1) to (8,8)->(8,8),
 * the end square changing fastest. Allocation failure throws
 * std::bad_alloc. */
void add_single_move_groups(std::vector<grade_case> &cases)
{
    for (const piece_steps &piece : piece_moves) {
        std::vector<wire_move> moves;
        moves.reserve(max_case_lists);
        for (int r1 = 1; r1 <= board_side; ++r1)
            for (int c1 = 1; c1 <= board_side; ++c1)
                for (int r2 = 1; r2 <= board_side; ++r2)
                    for (int c2 = 1; c2 <= board_side; ++c2)
                        moves.push_back(make_move(piece.name, r1, c1, r2, c2));
        add_group(cases, fill(tr("every single move of {}"), {piece.name}), std::move(moves));
    }
}

/* Whether the piece's steps take it by dr rows and dc columns (signed,
 * of any size, as if the board had no edge): one step, or any number of
 * the same step (none included) for a piece that slides; either_way also
 * takes each step backwards (the pawn down). This function can't fail. */
bool steps_fit(const piece_steps &piece, const int dr, const int dc, const bool either_way)
{
    const auto fits = [&piece](const int r, const int c) {
        if (piece.slides && r == 0 && c == 0)
            return true;
        for (std::size_t i = 0; i < piece.count; ++i) {
            const step s = piece.steps[i];
            const int k = s.dr != 0 ? r / s.dr : c / s.dc;
            if (k == 1 || (piece.slides && k > 1))
                if (k * s.dr == r && k * s.dc == c)
                    return true;
        }
        return false;
    };
    return fits(dr, dc) || (either_way && fits(-dr, -dc));
}

/* A one-move list of the piece whose coordinate `which` (0 start row,
 * 1 start column, 2 end row, 3 end column) is value, off the board, the
 * other three on the board and chosen, the first in the order of the
 * coordinates, so that the move fits the piece's rule: by the distances
 * that value gives, when some move does; else by those it gives read
 * either way (a pawn off the top edge); else with value read as the
 * nearest square of the board, then that either way (a king at 255). This
 * function can't fail. */
wire_move off_board_move(const piece_steps &piece, const std::size_t which, const int value)
{
    const int nearest = std::clamp(value, 1, board_side);
    std::array<int, 4> c{};
    for (const bool clamped : {false, true})
        for (const bool either_way : {false, true})
            for (int pick = 0; pick < board_side * board_side * board_side; ++pick) {
                int rest = pick;
                for (std::size_t i = c.size(); i-- > 0;) {
                    if (i == which)
                        continue;
                    c[i] = 1 + rest % board_side; /* the last coordinate changes fastest */
                    rest /= board_side;
                }
                c[which] = clamped ? nearest : value;
                if (steps_fit(piece, c[2] - c[0], c[3] - c[1], either_way)) {
                    c[which] = value;
                    return make_move(piece.name, c[0], c[1], c[2], c[3]);
                }
            }
    /* Not reached: read at the nearest square and either way, every piece
     * fits some move. */
    return make_move(piece.name, value, value, value, value);
}

/* The group of moves with one coordinate off the board: for each piece,
 * each of the four coordinates and each of 0, 9 and 255, the move of
 * off_board_move(); then two coordinates that the record cannot hold as
 * given, -1 stored as 0 and 257 as 255 (not as 1). Allocation failure
 * throws std::bad_alloc. */
void add_off_board_group(std::vector<grade_case> &cases)
{
    constexpr std::array<int, 3> off_board_values{0, 9, 255};
    std::vector<wire_move> moves;
    for (const piece_steps &piece : piece_moves)
        for (std::size_t which = 0; which < 4; ++which)
            for (const int value : off_board_values)
                moves.push_back(off_board_move(piece, which, value));
    moves.push_back(make_move("torre", 1, 1, 1, 257));
    moves.push_back(make_move("re", -1, 2, 1, 2));
    add_group(cases, tr("every coordinate off the board"), std::move(moves));
}

/* A valid move of each piece, in the order of piece_moves: the squares on
 * which the names near that piece's are tried. */
constexpr std::array<table_move, 6> piece_samples{{
    {"re", 4, 4, 5, 5},
    {"regina", 1, 1, 8, 8},
    {"torre", 1, 1, 1, 8},
    {"alfiere", 2, 2, 5, 5},
    {"cavallo", 2, 1, 4, 2},
    {"pedone", 2, 2, 3, 2},
}};
static_assert(piece_samples.size() == piece_moves.size());

/* Names that differ from the piece's name: its first letter a capital,
 * all capitals, each character in turn changed (to the next letter), each
 * dropped, each start that cuts it short, and a letter or a space added.
 * Allocation failure throws std::bad_alloc. */
std::vector<std::string> names_near(const std::string_view piece)
{
    const auto capital = [](const char ch) {
        return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    };
    std::vector<std::string> names;
    std::string first(piece);
    first[0] = capital(first[0]);
    names.push_back(first);
    std::string all(piece);
    std::ranges::transform(all, all.begin(), capital);
    names.push_back(all);
    for (std::size_t i = 0; i < piece.size(); ++i) {
        std::string changed(piece);
        changed[i] = changed[i] == 'z' ? 'a' : static_cast<char>(changed[i] + 1);
        names.push_back(changed);
        names.push_back(std::string(piece).erase(i, 1));
    }
    for (std::size_t n = 1; n < piece.size(); ++n)
        names.emplace_back(piece.substr(0, n));
    names.push_back(std::string(piece) + "x");
    names.push_back(std::string(piece) + " ");
    return names;
}

/* Appends move to moves unless the same move is there already. Allocation
 * failure throws std::bad_alloc. */
void add_once(std::vector<wire_move> &moves, const wire_move &move)
{
    if (std::ranges::none_of(moves, [&move](const wire_move &m) { return same_move(m, move); }))
        moves.push_back(move);
}

/* The group of names: the empty name, names with a byte that does not
 * print, a field of 8 bytes with no NUL, a name with bytes after its NUL,
 * a name cut to 7 characters ("alfiereXYZ" stored as "alfiere", valid),
 * then for each piece the names near its own (see names_near()), each on
 * the squares of a valid move of that piece and stored as nuova_mossa()
 * stores it, so that a name of 8 characters or more is cut to the piece's
 * (that list being valid); a move stored twice is kept once. Allocation
 * failure throws std::bad_alloc. */
void add_name_group(std::vector<grade_case> &cases)
{
    std::vector<wire_move> moves;
    for (const table_move &t :
         {table_move{"", 4, 4, 5, 5}, table_move{"\x01", 4, 5, 5, 6},
          table_move{"re\x01", 4, 4, 5, 5}, table_move{"alfiereXYZ", 2, 2, 5, 5}})
        add_once(moves, stored(t));
    /* Fields that no nuova_mossa() call makes. */
    wire_move unterminated = make_move("", 2, 1, 4, 2);
    std::memcpy(unterminated.name, "cavallox", sizeof unterminated.name);
    add_once(moves, unterminated);
    wire_move trailing = make_move("", 4, 4, 5, 5);
    std::memcpy(trailing.name, "re\0\x7fxyz\x01", sizeof trailing.name);
    add_once(moves, trailing);
    for (const table_move &t : piece_samples)
        for (const std::string &name : names_near(t.name))
            add_once(moves, make_move(name.c_str(), t.r1, t.c1, t.r2, t.c2));
    add_group(cases, tr("every name near a piece's"), std::move(moves));
}

/* A list of n moves of which invalid (at most n) are invalid, spread
 * evenly: the j-th invalid move is at j * n / invalid. Allocation failure
 * throws std::bad_alloc. */
std::vector<wire_move> long_list(const uint64_t n, const uint64_t invalid)
{
    std::array<wire_move, valid_moves.size()> valid_stored{};
    std::ranges::transform(valid_moves, valid_stored.begin(), stored);
    std::array<wire_move, invalid_moves.size()> invalid_stored{};
    std::ranges::transform(invalid_moves, invalid_stored.begin(), stored);
    std::vector<wire_move> moves;
    moves.reserve(n);
    uint64_t j = 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (j < invalid && i == j * n / invalid) {
            moves.push_back(invalid_stored[i % invalid_stored.size()]);
            ++j;
        } else {
            moves.push_back(valid_stored[i % valid_stored.size()]);
        }
    }
    return moves;
}

/* Lists long enough to wrap counters of 8 or 16 bits: a routine whose
 * counts of moves seen and moves valid wrap finds them equal. Allocation
 * failure throws std::bad_alloc. */
void add_long_cases(std::vector<grade_case> &cases)
{
    constexpr std::array<std::pair<uint64_t, uint64_t>, 8> lengths{{
        {255, 0},
        {256, 0},
        {256, 256},
        {257, 256},
        {65535, 256},
        {65536, 65536},
        {65537, 65536},
        {1000000, 65536},
    }};
    for (const auto &[n, invalid] : lengths)
        add_case(cases, suite::extended, "{}", long_list(n, invalid));
}

/* A number in 0..n-1 (n > 0) from the engine's raw output, the same on
 * every standard library. This function can't fail. */
uint64_t below(std::mt19937_64 &engine, const uint64_t n) { return engine() % n; }

/* A coordinate in lo..hi from the engine. This function can't fail. */
int coord_between(std::mt19937_64 &engine, const int lo, const int hi)
{
    const auto span = static_cast<uint64_t>(hi - lo) + 1;
    return lo + static_cast<int>(below(engine, span));
}

/* The end squares a piece reaches from (r1, c1) on the board, by its
 * rule; the start square itself for a piece that slides. Allocation
 * failure throws std::bad_alloc. */
std::vector<square> reachable(const piece_steps &piece, const int r1, const int c1)
{
    const auto on_board = [](const int r, const int c) {
        return r >= 1 && r <= 8 && c >= 1 && c <= 8;
    };
    std::vector<square> ends;
    if (piece.slides)
        ends.push_back({r1, c1});
    for (std::size_t i = 0; i < piece.count; ++i) {
        const step s = piece.steps[i];
        for (int r = r1 + s.dr, c = c1 + s.dc; on_board(r, c); r += s.dr, c += s.dc) {
            ends.push_back({r, c});
            if (!piece.slides)
                break;
        }
    }
    return ends;
}

/* A valid move drawn from the engine, made by its piece's rule: a piece,
 * a start square from which it can move, and one of the squares it
 * reaches. Allocation failure throws std::bad_alloc. */
wire_move random_valid_move(std::mt19937_64 &engine)
{
    const piece_steps &piece = piece_moves[below(engine, piece_moves.size())];
    for (;;) {
        const int r1 = coord_between(engine, 1, 8);
        const int c1 = coord_between(engine, 1, 8);
        const std::vector<square> ends = reachable(piece, r1, c1);
        if (ends.empty())
            continue; /* a pawn on the last row */
        const square end = ends[below(engine, ends.size())];
        return make_move(piece.name, r1, c1, end.row, end.column);
    }
}

/* An invalid move drawn from the engine: any name of drawn_names, any
 * squares with rows and columns 0..9, drawn again until the project finds
 * the move invalid. This function can't fail. */
wire_move random_invalid_move(std::mt19937_64 &engine)
{
    for (;;) {
        const char *const name = drawn_names[below(engine, drawn_names.size())];
        const int r1 = coord_between(engine, 0, 9);
        const int c1 = coord_between(engine, 0, 9);
        const int r2 = coord_between(engine, 0, 9);
        const int c2 = coord_between(engine, 0, 9);
        const wire_move m = make_move(name, r1, c1, r2, c2);
        if (!valid(m))
            return m;
    }
}

/* A random list of 1..40 moves: all valid, or with 1 to 3 invalid moves
 * at distinct random positions. Allocation failure throws std::bad_alloc. */
std::vector<wire_move> random_list(std::mt19937_64 &engine, const bool all_valid)
{
    const std::size_t n = 1 + below(engine, random_list_max_moves);
    std::vector<bool> invalid(n, false);
    if (!all_valid) {
        const std::size_t k = std::min<std::size_t>(n, 1 + below(engine, 3));
        for (std::size_t placed = 0; placed < k;) {
            const std::size_t p = below(engine, n);
            if (!invalid[p]) {
                invalid[p] = true;
                ++placed;
            }
        }
    }
    std::vector<wire_move> moves;
    moves.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        moves.push_back(invalid[i] ? random_invalid_move(engine) : random_valid_move(engine));
    return moves;
}

/* The random lists of the seed, the odd-numbered ones all valid.
 * Allocation failure throws std::bad_alloc. */
void add_random_cases(std::vector<grade_case> &cases, const uint64_t seed)
{
    std::mt19937_64 engine(seed);
    for (std::size_t k = 1; k <= random_lists; ++k)
        add_case(cases, suite::extended, fill(tr("random list {}: {}"), {std::to_string(k)}),
                 random_list(engine, k % 2 == 1));
}

/* Whether a name byte is shown as it is inside double quotes. */
bool prints(const unsigned char b) { return b >= 0x20 && b < 0x7f && b != '"' && b != '\\'; }

/* A name field for a student: its bytes up to the first NUL, as they are
 * when they all print and none is a space, else in double quotes with C
 * escapes. Allocation failure throws std::bad_alloc. */
std::string describe_name(const char (&field)[8])
{
    const std::string_view name(field, strnlen(field, sizeof field));
    const bool plain = !name.empty() && std::ranges::all_of(name, [](const char ch) {
        const auto b = static_cast<unsigned char>(ch);
        return prints(b) && b != ' ';
    });
    if (plain)
        return std::string(name);
    constexpr std::string_view hex = "0123456789abcdef";
    std::string shown = "\"";
    for (const char ch : name) {
        const auto b = static_cast<unsigned char>(ch);
        if (prints(b)) {
            shown += ch;
        } else if (b == '"' || b == '\\') {
            shown += '\\';
            shown += ch;
        } else {
            shown += "\\x";
            shown += hex[b >> 4U];
            shown += hex[b & 0x0fU];
        }
    }
    return shown + "\"";
}

} // namespace

/* The project's verdict on a whole list: 1 when is_valid_move() finds
 * every move valid (the empty list included), else 0. This function can't
 * fail. */
uint8_t expected_verdict(const std::span<const wire_move> moves)
{
    return std::ranges::all_of(moves, valid) ? 1 : 0;
}

/* The move as nuova_mossa() stores it, through the driver's own
 * store_move(). This function can't fail. */
wire_move make_move(const char *const name, const int r1, const int c1, const int r2, const int c2)
{
    mossa record{};
    store_move(&record, name, r1, c1, r2, c2);
    return wire_of(record);
}

/* "pedone (2,2)->(4,2)"; see describe_name() for the name. Allocation
 * failure throws std::bad_alloc. */
std::string describe_move(const wire_move &m)
{
    const auto in_words = [](const uint8_t(&s)[2]) {
        std::array<char, 16> square{};
        (void)std::snprintf(square.data(), square.size(), "(%u,%u)", unsigned{s[0]},
                            unsigned{s[1]});
        return std::string(square.data());
    };
    return describe_name(m.name) + " " + in_words(m.from) + "->" + in_words(m.to);
}

/* The rule's reason, through a record built for the move alone, in the
 * language of the messages: its pattern translated, its word filled in. */
std::string move_reason_of(const wire_move &m)
{
    const move_explained e = explained(m);
    return fill(tr(e.pattern), {e.word});
}

bool rule_finds_valid(const wire_move &m) { return valid(m); }

/* The move in words, then "valid" or "invalid: " and the reason. */
std::string explain_move(const wire_move &m)
{
    const move_explained e = explained(m);
    return e.valid ? fill(tr("{}: valid"), {describe_move(m)})
                   : fill(tr("{}: invalid: {}"), {describe_move(m), fill(tr(e.pattern), {e.word})});
}

/* The moves of list i of c, found by adding up the lengths before it; an
 * empty span for an i past the last list, or lengths that overrun the
 * moves. This function can't fail. */
std::span<const wire_move> list_moves(const grade_case &c, const std::size_t i)
{
    if (i >= c.lengths.size())
        return {};
    std::size_t start = 0;
    for (std::size_t j = 0; j < i; ++j)
        start += c.lengths[j];
    if (start > c.moves.size() || c.lengths[i] > c.moves.size() - start)
        return {};
    return std::span<const wire_move>(c.moves).subspan(start, c.lengths[i]);
}

/* List i of c in words: its one move as describe_move() gives it, or a
 * longer list as a case's name says it. Allocation failure throws
 * std::bad_alloc. */
std::string describe_list_of(const grade_case &c, const std::size_t i)
{
    const std::span<const wire_move> moves = list_moves(c, i);
    if (moves.size() == 1)
        return describe_move(moves[0]);
    return describe_list(moves, invalid_positions(moves));
}

std::string verdict_words(const int v)
{
    return v == 1   ? std::string(tr("valid"))
           : v == 0 ? std::string(tr("invalid"))
                    : std::to_string(v);
}

/* "cavallo (1,1)->(4,1): invalid (the knight moves two squares one way
 * and one the other), and check said valid"; a verdict that
 * is neither 0 nor 1 is given as a number ("and check said 7"), and one
 * that agrees reads "valid, as check said". Allocation failure throws
 * std::bad_alloc. */
std::string describe_list_verdict(const grade_case &c, const std::size_t i, const int verdict)
{
    const int expected = i < c.expected.size() ? c.expected[i] : expected_of(c);
    const std::span<const wire_move> moves = list_moves(c, i);
    /* A move alone is shown with the rule's reason when it is invalid. */
    const std::string why = moves.size() == 1 && !valid(moves[0])
                                ? " (" + move_reason_of(moves[0]) + ")"
                                : std::string();
    const std::string list = describe_list_of(c, i);
    if (verdict == expected)
        return fill(tr("{}: {}{}, as check said"), {list, verdict_words(expected), why});
    return fill(tr("{}: {}{}, and check said {}"),
                {list, verdict_words(expected), why, verdict_words(verdict)});
}

/* Every case in the order of cases.h. Allocation failure throws
 * std::bad_alloc. */
std::vector<grade_case> make_cases(const uint64_t seed)
{
    std::vector<grade_case> cases;
    add_fixed_cases(cases);
    add_length_cases(cases);
    add_single_move_groups(cases);
    add_off_board_group(cases);
    add_name_group(cases);
    add_long_cases(cases);
    add_random_cases(cases, seed);
    return cases;
}

} // namespace grade
