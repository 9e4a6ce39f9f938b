/*
 * cases.cpp - the lists a routine is judged on, their expected verdicts
 * and their names in words. Every verdict comes from the project's own
 * is_valid_move(), applied to a record built on the stack for each move.
 */
#include "cases.h"

#include "tavex_moves.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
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

/* The moves of table rows, in the order given. Allocation failure throws
 * std::bad_alloc. */
std::vector<wire_move> moves_of(const std::initializer_list<table_move> rows)
{
    std::vector<wire_move> moves;
    moves.reserve(rows.size());
    for (const table_move &t : rows)
        moves.push_back(stored(t));
    return moves;
}

/* The project's verdict on one move, through a record built for it alone.
 * This function can't fail. */
bool valid(const wire_move &m)
{
    mossa record{};
    std::memcpy(record.name, m.name, sizeof record.name);
    std::copy(std::begin(m.from), std::end(m.from), std::begin(record.coord_in));
    std::copy(std::begin(m.to), std::end(m.to), std::begin(record.coord_fin));
    record.next = nullptr;
    return is_valid_move(&record) != 0;
}

/* The place of position (from 0) in a list of n moves, in words: "first",
 * "last", "2nd", "3rd", "11th", "22nd". Allocation failure throws
 * std::bad_alloc. */
std::string ordinal(const std::size_t position, const std::size_t n)
{
    if (position == 0)
        return "first";
    if (position + 1 == n)
        return "last";
    const std::size_t number = position + 1;
    const std::size_t tens = number % 100;
    const char *suffix = "th";
    if (tens < 11 || tens > 13) {
        const std::size_t units = number % 10;
        suffix = units == 1 ? "st" : units == 2 ? "nd" : units == 3 ? "rd" : "th";
    }
    return std::to_string(number) + suffix;
}

/* A list in words, from its moves and the positions of the invalid ones,
 * in order: "the empty list",
 * "1 valid move: regina (1,1)->(8,8)", "5 moves, the last invalid: ...",
 * "6 moves, 2 invalid: the 3rd re (5,5)->(7,7), the 4th ...", "256
 * invalid moves". The invalid moves are named when there are at most
 * three. Allocation failure throws std::bad_alloc. */
std::string describe_list(const std::vector<wire_move> &moves,
                          const std::vector<std::size_t> &invalid)
{
    constexpr std::size_t named_at_most = 3;
    const std::size_t n = moves.size();
    const std::size_t k = invalid.size();
    const std::string count = std::to_string(n);

    if (n == 0)
        return "the empty list";
    if (k == 0)
        return n == 1 ? "1 valid move: " + describe_move(moves[0]) : count + " valid moves";
    if (k == n) {
        if (n == 1)
            return "1 invalid move: " + describe_move(moves[0]);
        std::string words = count + " invalid moves";
        for (std::size_t i = 0; n <= named_at_most && i < n; ++i)
            words += (i == 0 ? ": " : ", ") + describe_move(moves[i]);
        return words;
    }
    if (k == 1)
        return count + " moves, the " + ordinal(invalid[0], n) +
               " invalid: " + describe_move(moves[invalid[0]]);
    std::string words = count + " moves, " + std::to_string(k) + " invalid";
    for (std::size_t i = 0; k <= named_at_most && i < k; ++i)
        words += (i == 0 ? ": the " : ", the ") + ordinal(invalid[i], n) + " " +
                 describe_move(moves[invalid[i]]);
    return words;
}

/* Appends the case of moves to cases, named prefix and the list in words,
 * with the project's verdict (as expected_verdict() gives it), each move
 * judged once. Allocation failure throws std::bad_alloc. */
void add_case(std::vector<grade_case> &cases, const suite kind, const std::string &prefix,
              std::vector<wire_move> moves)
{
    std::vector<std::size_t> invalid;
    for (std::size_t i = 0; i < moves.size(); ++i)
        if (!valid(moves[i]))
            invalid.push_back(i);
    const uint8_t expected = invalid.empty() ? 1 : 0;
    grade_case c{kind, prefix + describe_list(moves, invalid), {}, {}, {expected}, false};
    c.lengths = {static_cast<uint32_t>(moves.size())};
    c.moves = std::move(moves);
    cases.push_back(std::move(c));
}

/* The six lists of tavex, in its order and each head first. Allocation
 * failure throws std::bad_alloc. */
void add_fixed_cases(std::vector<grade_case> &cases)
{
    const std::array<std::vector<wire_move>, 6> lists{
        moves_of({{"regina", 1, 1, 8, 8},
                  {"re", 4, 4, 5, 5},
                  {"re", 5, 5, 7, 7},
                  {"pedone", 2, 2, 4, 2},
                  {"pedone", 2, 2, 3, 2},
                  {"cavallo", 2, 1, 4, 2}}),
        moves_of({}),
        moves_of({{"regina", 1, 1, 8, 8},
                  {"re", 4, 4, 5, 5},
                  {"pedone", 2, 2, 3, 2},
                  {"cavallo", 2, 1, 4, 2}}),
        moves_of({{"regina", 1, 1, 8, 8},
                  {"re", 4, 4, 5, 5},
                  {"re", 5, 5, 7, 7},
                  {"pedone", 2, 2, 3, 2},
                  {"cavallo", 2, 1, 4, 2},
                  {"pedone", 2, 2, 4, 2}}),
        moves_of({{"pedone", 2, 2, 4, 2}}),
        moves_of({{"regina", 1, 1, 8, 8}}),
    };
    for (std::size_t i = 0; i < lists.size(); ++i)
        add_case(cases, suite::fixed, "fixed case " + std::to_string(i + 1) + ": ", lists[i]);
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
        add_case(cases, suite::extended, "", all_valid);
        for (std::size_t p = 0; p < n; ++p) {
            std::vector<wire_move> one_invalid = all_valid;
            one_invalid[p] = stored(invalid_moves[(n + p) % invalid_moves.size()]);
            add_case(cases, suite::extended, "", std::move(one_invalid));
        }
    }
}

/* One-move lists for every piece: valid, invalid, and the move that ends
 * where it starts; the pawn also back, sideways and diagonally. Allocation
 * failure throws std::bad_alloc. */
void add_piece_cases(std::vector<grade_case> &cases)
{
    constexpr std::array<table_move, 20> moves{{
        {"re", 1, 1, 2, 1},      {"re", 1, 1, 3, 3},      {"re", 5, 5, 5, 5},
        {"regina", 4, 4, 1, 7},  {"regina", 1, 1, 2, 3},  {"regina", 3, 3, 3, 3},
        {"torre", 8, 8, 8, 1},   {"torre", 1, 1, 2, 2},   {"torre", 4, 4, 4, 4},
        {"alfiere", 8, 1, 1, 8}, {"alfiere", 4, 4, 4, 5}, {"alfiere", 6, 6, 6, 6},
        {"cavallo", 4, 4, 3, 6}, {"cavallo", 4, 4, 6, 6}, {"cavallo", 5, 2, 5, 2},
        {"pedone", 7, 8, 8, 8},  {"pedone", 3, 2, 2, 2},  {"pedone", 3, 2, 3, 3},
        {"pedone", 3, 2, 4, 3},  {"pedone", 4, 4, 4, 4},
    }};
    for (const table_move &t : moves)
        add_case(cases, suite::extended, "", {stored(t)});
}

/* One-move lists whose name is no piece, on squares that would fit one;
 * and two names that are: one cut to its first 7 characters, one with
 * bytes after its NUL. Allocation failure throws std::bad_alloc. */
void add_name_cases(std::vector<grade_case> &cases)
{
    for (const table_move &t :
         {table_move{"Re", 4, 4, 5, 5}, table_move{"", 1, 1, 8, 8}, table_move{"king", 4, 4, 5, 4},
          table_move{"torre ", 1, 1, 1, 8}, table_move{"\x01", 4, 5, 5, 6},
          table_move{"alfiereXYZ", 2, 2, 5, 5}})
        add_case(cases, suite::extended, "", {stored(t)});

    /* Fields that no nuova_mossa() call makes: 8 bytes with no NUL, and a
     * name followed by other bytes after its NUL. */
    wire_move unterminated = make_move("", 2, 1, 4, 2);
    std::memcpy(unterminated.name, "cavallox", sizeof unterminated.name);
    add_case(cases, suite::extended, "", {unterminated});
    wire_move trailing = make_move("", 3, 3, 4, 4);
    std::memcpy(trailing.name, "re\0\x7fxyz\x01", sizeof trailing.name);
    add_case(cases, suite::extended, "", {trailing});
}

/* One-move lists with a square off the board in a shape that would fit:
 * a 0 or a 9 in each of the four coordinates, and the clamped ends of an
 * int. Allocation failure throws std::bad_alloc. */
void add_off_board_cases(std::vector<grade_case> &cases)
{
    constexpr std::array<table_move, 11> moves{{
        {"torre", 0, 1, 5, 1},
        {"cavallo", 9, 2, 7, 3},
        {"alfiere", 3, 0, 5, 2},
        {"torre", 2, 9, 2, 5},
        {"regina", 3, 5, 0, 5},
        {"re", 8, 8, 9, 8},
        {"pedone", 8, 3, 9, 3},
        {"re", 1, 1, 1, 0},
        {"torre", 5, 5, 5, 9},
        {"torre", 1, 1, 1, 257}, /* stored as 255, not as 1 */
        {"re", -1, 2, 1, 2},     /* stored as 0 */
    }};
    for (const table_move &t : moves)
        add_case(cases, suite::extended, "", {stored(t)});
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
        add_case(cases, suite::extended, "", long_list(n, invalid));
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
        add_case(cases, suite::extended, "random list " + std::to_string(k) + ": ",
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
uint8_t expected_verdict(const std::vector<wire_move> &moves)
{
    return std::ranges::all_of(moves, valid) ? 1 : 0;
}

/* The move as nuova_mossa() stores it, through the driver's own
 * store_move(). This function can't fail. */
wire_move make_move(const char *const name, const int r1, const int c1, const int r2, const int c2)
{
    mossa record{};
    store_move(&record, name, r1, c1, r2, c2);
    wire_move m{};
    std::memcpy(m.name, record.name, sizeof m.name);
    std::memcpy(m.from, record.coord_in, sizeof m.from);
    std::memcpy(m.to, record.coord_fin, sizeof m.to);
    return m;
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

/* Every case in the order of cases.h. Allocation failure throws
 * std::bad_alloc. */
std::vector<grade_case> make_cases(const uint64_t seed)
{
    std::vector<grade_case> cases;
    add_fixed_cases(cases);
    add_length_cases(cases);
    add_piece_cases(cases);
    add_name_cases(cases);
    add_off_board_cases(cases);
    add_long_cases(cases);
    add_random_cases(cases, seed);
    return cases;
}

} // namespace grade
