// The grader's cases: their expected verdicts against the step model of
// the rules, list by list; the six fixed lists of tavex; the lists each
// part of the extended suite promises, its groups among them; faulty rules
// that the groups catch; the same cases for the same seed; and the words
// that name cases and lists.
#include "fixed_cases.h"
#include "grade/cases.h"
#include "rules_model.h"
#include "tavex_moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <numeric>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using grade::grade_case;
using grade::wire_move;

// The cases of a seed, made once per test program.
const std::vector<grade_case> &cases_of_seed(const uint64_t seed)
{
    // Both lists are built on the first call, whichever seed it asks for, and live until the
    // program ends, so references and pointers into them stay good across tests. Callers pass 1 or
    // 2; another number would get the cases of seed 2.
    static const std::vector<grade_case> one = grade::make_cases(1);
    static const std::vector<grade_case> two = grade::make_cases(2);
    return seed == 1 ? one : two;
}

mossa record_of(const wire_move &m)
{
    // The braces clear the record before store_wire() fills it, so a field it leaves alone is zero
    // and not garbage.
    mossa r{};
    grade::store_wire(&r, m);
    return r;
}

// The model judges the move as a record holds it, not as it was first given, so a name or
// coordinate altered by storing is judged in its altered form.
bool model_valid(const wire_move &m) { return model::valid(record_of(m)); }

std::size_t invalid_count(const std::span<const wire_move> moves)
{
    // count_if() answers in a signed type, hence the cast. An empty span gives 0, which is why the
    // empty list counts as valid below.
    return static_cast<std::size_t>(
        std::ranges::count_if(moves, [](const wire_move &m) { return !model_valid(m); }));
}

bool same_moves(const std::span<const wire_move> a, const std::span<const wire_move> b)
{
    // Spans of different lengths compare unequal, so no caller needs to check the sizes first.
    return std::ranges::equal(a, b, grade::same_move);
}

bool same_case(const grade_case &a, const grade_case &b)
{
    // The short fields come first and && stops at the first difference, so the moves, up to a
    // million of them, are walked last.
    return a.kind == b.kind && a.name == b.name && a.expected == b.expected &&
           a.lengths == b.lengths && a.group == b.group && same_moves(a.moves, b.moves);
}

// Gives a pointer into the caller's vector, or null when no case has the name. It finds the first
// match, so it relies on names being unique, which a test below checks.
const grade_case *case_named(const std::vector<grade_case> &cases, const std::string &name)
{
    const auto found = std::ranges::find(cases, name, &grade_case::name);
    return found == cases.end() ? nullptr : &*found;
}

// The name is the one mark of a random list; the tests that leave these lists out or pick them
// depend on this prefix.
bool is_random(const grade_case &c) { return c.name.starts_with("random list "); }

// The name a move holds, up to its first NUL within the field.
std::string name_of(const wire_move &m) { return std::string(model::name_of(record_of(m))); }

TEST(Cases, HoldOneListOrAGroupOfOneMoveListsWithinTheBoundWhoseLengthsAddUpToTheMoves)
{
    for (const grade_case &c : cases_of_seed(1)) {
        SCOPED_TRACE(c.name);
        // The lengths cut one flat run of moves into lists. If they added up to less, moves at the
        // end would belong to no list; if to more, a list would reach past the end.
        EXPECT_EQ(std::accumulate(c.lengths.begin(), c.lengths.end(), std::size_t{0}),
                  c.moves.size());
        EXPECT_EQ(c.expected.size(), c.lengths.size());
        EXPECT_LE(c.lengths.size(), grade::max_case_lists);
        // A group's lists hold one move each, so a wrong verdict points at a single move. A case
        // that is no group has exactly one length, even for the empty list, whose length is 0.
        if (c.group)
            EXPECT_TRUE(std::ranges::all_of(c.lengths, [](uint32_t n) { return n == 1; }));
        else
            EXPECT_EQ(c.lengths.size(), 1U);
    }
}

// A list is expected valid (1) when the model finds no invalid move in it, so an empty list must
// be expected as 1. The index i picks the same list in lengths, in expected and in list_moves().
TEST(Cases, ExpectForEachListTheVerdictThatTheStepModelGivesMoveByMove)
{
    for (const grade_case &c : cases_of_seed(1))
        for (std::size_t i = 0; i < c.lengths.size(); ++i)
            EXPECT_EQ(c.expected.at(i), invalid_count(grade::list_moves(c, i)) == 0 ? 1 : 0)
                << c.name << ", list " << i;
}

TEST(Cases, HaveNamesOfTheirOwn)
{
    std::set<std::string> names;
    // insert() gives false in second when the name is already in the set, so the message names the
    // repeated case.
    for (const grade_case &c : cases_of_seed(1))
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
}

// A fixed case's list as the driver builds it, from its last move to its
// first with nuova_mossa(), read back head first.
std::vector<wire_move> built_by_the_driver(const fixed_case &f)
{
    mossa *head = nullptr;
    // The index is tested before it is lowered, so the body sees count-1 down to 0, and a count of
    // 0 runs it not at all. A plain i >= 0 would hold for any unsigned i and never end.
    for (std::size_t i = f.count; i-- > 0;) {
        const fixed_move &g = f.moves.at(i);
        head = nuova_mossa(g.name, g.r1, g.c1, g.r2, g.c2, head);
    }
    // The moves are taken out before the list is freed. Each wire_move keeps its name in an array
    // of its own, so the result does not lean on the freed records.
    std::vector<wire_move> moves;
    for (const mossa *m = head; m != nullptr; m = m->next)
        moves.push_back(grade::wire_of(*m));
    libera_lista(head);
    return moves;
}

TEST(FixedCases, AreTheListsTheDriverBuildsInItsOrderWithItsVerdicts)
{
    for (std::size_t i = 0; i < fixed_cases.size(); ++i) {
        // The fixed cases must come first and in the driver's order, since position i is matched
        // with fixed_cases[i], while the name counts from 1.
        const grade_case &c = cases_of_seed(1).at(i);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.kind, grade::suite::fixed);
        EXPECT_FALSE(c.group);
        EXPECT_TRUE(c.name.starts_with("fixed case " + std::to_string(i + 1) + ": "));
        EXPECT_EQ(c.expected, std::vector<uint8_t>{fixed_cases[i].expected});
        EXPECT_TRUE(same_moves(c.moves, built_by_the_driver(fixed_cases[i])));
    }
}

TEST(Cases, AfterTheSixFixedOnesAreAllExtended)
{
    const std::vector<grade_case> &cases = cases_of_seed(1);
    // The first six are the fixed lists, whose kind is checked above; the search starts just past
    // them.
    EXPECT_TRUE(std::all_of(cases.begin() + 6, cases.end(),
                            [](const grade_case &c) { return c.kind == grade::suite::extended; }));
}

TEST(ExtendedCases, HoldEveryLengthUpTo8AllValidAndWithAnInvalidMoveAtEachPosition)
{
    const std::vector<grade_case> &cases = cases_of_seed(1);
    // Length 0 asks for the empty list alone, as the inner loop has no position to try. Length 3
    // asks for four lists: one all valid, and one each with its invalid move at 0, 1 and 2. Random
    // lists do not count, since what they hold hangs on the seed and could fill a gap by luck.
    for (std::size_t n = 0; n <= 8; ++n) {
        const auto all_valid = [n](const grade_case &c) {
            return !c.group && !is_random(c) && c.moves.size() == n && invalid_count(c.moves) == 0;
        };
        EXPECT_TRUE(std::ranges::any_of(cases, all_valid)) << n << " moves, all valid";
        for (std::size_t p = 0; p < n; ++p) {
            // One invalid move in all, and that one at p, means every other position is valid. The
            // size is compared before moves[p] is read, so the index stays within the list.
            const auto invalid_at_p = [n, p](const grade_case &c) {
                return !c.group && !is_random(c) && c.moves.size() == n &&
                       invalid_count(c.moves) == 1 && !model_valid(c.moves[p]);
            };
            EXPECT_TRUE(std::ranges::any_of(cases, invalid_at_p))
                << n << " moves, invalid at " << p;
        }
    }
}

// The group named name, or null.
const grade_case *group_named(const std::string &name)
{
    // A case that has the name but is no group also gives null, so a caller's ASSERT_NE stops the
    // test for either reason before the pointer is used.
    const grade_case *const c = case_named(cases_of_seed(1), name);
    return c != nullptr && c->group ? c : nullptr;
}

TEST(SingleMoveGroups, HoldForEachPieceEveryMoveFromAnySquareToAnySquareOnce)
{
    for (const char *piece : model::pieces) {
        const grade_case *const c = group_named(std::string("every single move of ") + piece);
        ASSERT_NE(c, nullptr) << piece;
        // There are just 64 * 64 = 4096 ways to pick a start and an end square. With 4096 moves,
        // each on the board and no two alike, none can be missing, so the size and the set
        // together prove the group complete. Moves that end where they start are among them.
        ASSERT_EQ(c->moves.size(), 64U * 64U) << piece;
        std::set<std::array<int, 4>> seen;
        for (const wire_move &m : c->moves) {
            EXPECT_EQ(name_of(m), piece);
            const std::array<int, 4> squares{m.from[0], m.from[1], m.to[0], m.to[1]};
            EXPECT_TRUE(std::ranges::all_of(squares, [](int v) { return v >= 1 && v <= 8; }));
            seen.insert(squares);
        }
        EXPECT_EQ(seen.size(), c->moves.size()) << piece << ": a move twice";
    }
}

// Whether the piece's rule takes it from (r1, c1) to (r2, c2) by the
// distances these give, wherever on the board such a move lies.
bool fits_somewhere(const char *piece, int r1, int c1, int r2, int c2)
{
    // Shifting both squares by the same amount puts the lowest row and column at 1 and keeps the
    // distances and the direction. A torre from (1,0) to (1,5) becomes (1,1)->(1,6), which fits.
    // One from (1,1) to (1,9) is not shifted, and its 8 columns do not fit on the board.
    const int up = std::min(r1, r2) - 1;
    const int left = std::min(c1, c2) - 1;
    return model::valid(piece, r1 - up, c1 - left, r2 - up, c2 - left);
}

// Whether a move with coordinate `which` off the board fits its piece: by
// the distances it has, or with that coordinate read as the nearest square
// of the board; either way round (a pawn going down).
bool fits_but_for(const wire_move &m, const std::size_t which)
{
    // The order is start row, start column, end row, end column, and which counts along it from 0.
    std::array<int, 4> c{m.from[0], m.from[1], m.to[0], m.to[1]};
    const std::string piece = name_of(m);
    // The first pass takes the distances as they are, the second pulls the coordinate onto the
    // board. A torre (1,1)->(1,9) fails the first and passes the second as (1,1)->(1,8).
    for (const bool clamped : {false, true}) {
        std::array<int, 4> q = c;
        if (clamped)
            q.at(which) = std::clamp(q.at(which), 1, 8);
        // The second call swaps the squares for a pawn near the lower edge: pedone (1,3)->(0,3)
        // goes down a row, but read backwards it goes up one and fits.
        if (fits_somewhere(piece.c_str(), q[0], q[1], q[2], q[3]) ||
            fits_somewhere(piece.c_str(), q[2], q[3], q[0], q[1]))
            return true;
    }
    return false;
}

// Because the other coordinates fit the piece's rule, a routine that leaves out one bounds check
// is likely to call some of these moves valid, instead of turning them down for another reason.
TEST(OffBoardGroup, HoldsEachPieceWithEachCoordinateAt0_9And255TheOthersFittingTheRule)
{
    const grade_case *const c = group_named("every coordinate off the board");
    ASSERT_NE(c, nullptr);
    std::set<std::string> found;
    for (const wire_move &m : c->moves) {
        SCOPED_TRACE(grade::describe_move(m));
        const std::array<int, 4> coords{m.from[0], m.from[1], m.to[0], m.to[1]};
        const auto *const off = std::ranges::find_if(coords, [](int v) { return v < 1 || v > 8; });
        // Stops the test if the whole move is on the board, since off is dereferenced below and
        // would then point past the end.
        ASSERT_NE(off, coords.end());
        // Counting starts at the first coordinate that is off, so 1 means that no later one is off
        // as well.
        EXPECT_EQ(std::count_if(off, coords.end(), [](int v) { return v < 1 || v > 8; }), 1);
        const auto which = static_cast<std::size_t>(off - coords.begin());
        EXPECT_TRUE(fits_but_for(m, which));
        // The key holds piece, coordinate and value, as in "torre 3 9" for an end column of 9. The
        // loops below build the same text, so the two forms must change together.
        found.insert(name_of(m) + " " + std::to_string(which) + " " + std::to_string(*off));
    }
    for (const char *piece : model::pieces)
        for (std::size_t which = 0; which < 4; ++which)
            for (const int value : {0, 9, 255})
                EXPECT_TRUE(found.contains(piece + (" " + std::to_string(which)) + " " +
                                           std::to_string(value)))
                    << piece << ", coordinate " << which << " at " << value;
    EXPECT_TRUE(std::ranges::all_of(c->expected, [](uint8_t e) { return e == 0; }));
    // The ends of an int, as the record stores them.
    for (const wire_move &clamped :
         {grade::make_move("torre", 1, 1, 1, 257), grade::make_move("re", -1, 2, 1, 2)})
        EXPECT_TRUE(std::ranges::any_of(c->moves, [&clamped](const wire_move &m) {
            return grade::same_move(m, clamped);
        })) << grade::describe_move(clamped);
}

// The names near a piece's that the name group must hold: first letter a
// capital, all capitals, each character dropped, each start that cuts it
// short, and the piece with a letter added (which a name of 7 characters
// loses when it is stored).
std::vector<std::string> names_near(const std::string &piece)
{
    // Works for the letters a to z, which is what the pieces' names are made of: 'r' - 'a' + 'A'
    // is 'R'.
    const auto capital = [](char ch) { return static_cast<char>(ch - 'a' + 'A'); };
    std::string first = piece;
    first[0] = capital(first[0]);
    std::string all = piece;
    std::ranges::transform(all, all.begin(), capital);
    // "torre" gives "torrex", while "cavallo" gives "cavallox" cut back to "cavallo", the piece's
    // own name. Repeats in this list do no harm, as the caller just looks each name up.
    std::vector<std::string> names{first, all, (piece + "x").substr(0, 7)};
    for (std::size_t i = 0; i < piece.size(); ++i)
        names.push_back(std::string(piece).erase(i, 1));
    for (std::size_t n = 1; n < piece.size(); ++n)
        names.push_back(piece.substr(0, n));
    return names;
}

// Whether name differs from piece in its character at i, and only there.
bool changed_at(const std::string &name, const std::string &piece, const std::size_t i)
{
    // Equal sizes are settled first, so name[i] is in range whenever i is a position in piece. For
    // the last character, substr(i + 1) starts at the very end and gives an empty string, which is
    // allowed.
    if (name.size() != piece.size() || name[i] == piece[i])
        return false;
    return name.substr(0, i) == piece.substr(0, i) && name.substr(i + 1) == piece.substr(i + 1);
}

TEST(NameGroup, HoldsNamesNearEachPiecesAndOddFieldsOnSquaresThatFitAPiece)
{
    const grade_case *const c = group_named("every name near a piece's");
    ASSERT_NE(c, nullptr);
    std::set<std::string> names;
    for (const wire_move &m : c->moves) {
        names.insert(name_of(m));
        // The squares must fit some piece. If they fitted none, a routine that misread the name
        // would still answer invalid, and its mistake would not show.
        EXPECT_TRUE(std::ranges::any_of(model::pieces, [&m](const char *piece) {
            return model::valid(piece, m.from[0], m.from[1], m.to[0], m.to[1]);
        })) << grade::describe_move(m);
    }
    for (const std::string piece : model::pieces) {
        for (const std::string &name : names_near(piece))
            EXPECT_TRUE(names.contains(name)) << piece << ": " << name;
        for (std::size_t i = 0; i < piece.size(); ++i)
            EXPECT_TRUE(std::ranges::any_of(
                names, [&](const std::string &name) { return changed_at(name, piece, i); }))
                << piece << ": character " << i << " changed";
    }
    // The empty name, a byte that does not print, 8 bytes with no NUL,
    // bytes after the NUL, and a name cut to 7 characters (valid).
    const auto field_holds = [c](const std::string_view field) {
        // Compares raw bytes of the field, NULs included, as far as field reaches; later bytes may
        // be anything. The field asked for must be no longer than the name array.
        return std::ranges::any_of(c->moves, [field](const wire_move &m) {
            return std::string_view(m.name, field.size()) == field;
        });
    };
    // The lengths are written out because a string_view made from a bare literal ends at its first
    // NUL and would lose the bytes after it.
    for (const std::string_view field :
         {std::string_view("\0", 1), std::string_view("\x01\0", 2), std::string_view("cavallox", 8),
          std::string_view("re\0\x7fxyz\x01", 8)})
        EXPECT_TRUE(field_holds(field)) << field;
    // Only the first 7 characters, "alfiere", are kept, and (2,2)->(5,5) is three squares along a
    // diagonal, so this odd name still makes a valid move.
    const wire_move cut = grade::make_move("alfiereXYZ", 2, 2, 5, 5);
    EXPECT_TRUE(std::ranges::any_of(
        c->moves, [&cut](const wire_move &m) { return grade::same_move(m, cut); }));
}

// How a routine with rules of its own writes them (see tests/solutions):
// each piece's fit on the row and column distances and the rows gone up,
// the names compared whole, both squares on the board.
using fit = bool (*)(int dr, int dc, int up);
// The default members are the rules written out right. A faulty routine is described by replacing
// one member and leaving the others, so a verdict that differs comes from that one change.
struct written_rules {
    // dr and dc are distances without sign. With both at 0 the move stays where it is: re, cavallo
    // and pedone refuse it, while regina, torre and alfiere let it through.
    fit re = [](int dr, int dc, int) { return dr <= 1 && dc <= 1 && dr + dc > 0; };
    fit regina = [](int dr, int dc, int) { return dr == dc || dr == 0 || dc == 0; };
    fit torre = [](int dr, int dc, int) { return dr == 0 || dc == 0; };
    fit alfiere = [](int dr, int dc, int) { return dr == dc; };
    fit cavallo = [](int dr, int dc, int) { return (dr == 2 && dc == 1) || (dr == 1 && dc == 2); };
    // up keeps its sign, end row minus start row, so a step down is -1 and is refused, as is
    // (2,2)->(4,2), where up is 2.
    fit pedone = [](int, int dc, int up) { return up == 1 && dc == 0; };
    bool (*names)(std::string_view name, std::string_view piece) =
        [](std::string_view name, std::string_view piece) { return name == piece; };
    // The limit for the end column alone; the other three coordinates are held to 8 in valid_by().
    int last_end_column = 8;
};

// The verdict of the written rules on one move: the first piece, in the
// order of model::pieces, whose name the move's matches.
bool valid_by(const written_rules &r, const mossa &m)
{
    const int r1 = m.coord_in[0];
    const int c1 = m.coord_in[1];
    const int r2 = m.coord_fin[0];
    const int c2 = m.coord_fin[1];
    const auto on = [](int v, int last) { return v >= 1 && v <= last; };
    if (!on(r1, 8) || !on(c1, 8) || !on(r2, 8) || !on(c2, r.last_end_column))
        return false;
    // One index serves both this array and model::pieces, so the two must keep the same order, or
    // a name would be judged by another piece's rule.
    const std::array<fit, 6> fits{r.re, r.regina, r.torre, r.alfiere, r.cavallo, r.pedone};
    // The first name that matches settles the verdict, even if a later one would match too. This
    // matters for a loose names rule: under the prefix rule an empty name matches every piece and
    // gets the rule of the first.
    for (std::size_t i = 0; i < fits.size(); ++i)
        if (r.names(model::name_of(m), model::pieces.at(i)))
            return fits.at(i)(abs_diff(r1, r2), abs_diff(c1, c2), r2 - r1);
    return false;
}

struct routine_rule {
    const char *routine;
    bool faulty;
    // A std::function and not a plain pointer, because written() returns a lambda that carries its
    // rules with it.
    std::function<bool(const mossa &)> valid;
};

std::function<bool(const mossa &)> written(const written_rules r)
{
    // The lambda keeps its own copy of the rules, so it can outlive the temporary that written()
    // is given in the table.
    return [r](const mossa &m) { return valid_by(r, m); };
}

// How many lists of the groups the rule judges otherwise than expected.
std::size_t group_lists_judged_otherwise(const std::function<bool(const mossa &)> &rule)
{
    std::size_t otherwise = 0;
    // The group test sits in the loop condition, so a case that is no group is passed over without
    // judging a list.
    for (const grade_case &c : cases_of_seed(1))
        for (std::size_t i = 0; c.group && i < c.lengths.size(); ++i) {
            const bool all_valid =
                std::ranges::all_of(grade::list_moves(c, i),
                                    [&rule](const wire_move &m) { return rule(record_of(m)); });
            // The rule's answer is turned into 1 or 0 to compare with the expected verdict, and 1
            // is added when the two differ.
            otherwise += (all_valid ? 1 : 0) != c.expected[i] ? 1 : 0;
        }
    return otherwise;
}

TEST(Groups, CatchEachFaultyRuleOfTheSolutionsAndNeverTheProjectsOwn)
{
    // The faulty rules are each a small step from the right ones: the knight's sum also admits 3 +
    // 0, the rook's stops short of a slide of 7, and the prefix test takes "r" for "re". The
    // groups must hold moves that tell such near misses apart.
    const routine_rule table[] = {
        {"is_valid_move", false, [](const mossa &m) { return is_valid_move(&m) != 0; }},
        {"the rules written out right (slow_*.cpp)", false, written({})},
        {"knight_sum_three.c", true,
         written({.cavallo = [](int dr, int dc, int) { return dr + dc == 3; }})},
        {"king_castles.c", true,
         written({.re =
                      [](int dr, int dc, int) {
                          // The usual king's step, or two columns along the same row.
                          return (dr <= 1 && dc <= 1 && dr + dc > 0) || (dr == 0 && dc == 2);
                      }})},
        {"rook_short_slides.c", true,
         written({.torre = [](int dr, int dc,
                              int) { return (dr == 0 || dc == 0) && dr <= 6 && dc <= 6; }})},
        {"end_column_to_9.c", true, written({.last_end_column = 9})},
        {"names_on_prefix.c", true,
         written({.names = [](std::string_view name,
                              std::string_view piece) { return piece.starts_with(name); }})},
    };
    for (const routine_rule &r : table) {
        // A faulty rule needs one wrong list to count as caught, but a right one must agree on
        // every list of every group. Checking both sides shows that the groups do not catch rules
        // by expecting wrong verdicts.
        const std::size_t otherwise = group_lists_judged_otherwise(r.valid);
        if (r.faulty)
            EXPECT_GT(otherwise, 0U) << r.routine;
        else
            EXPECT_EQ(otherwise, 0U) << r.routine;
    }
}

// A check that counts moves seen and moves valid in counters of bits
// bits, and answers 1 when the counts are equal.
uint8_t wrapping_verdict(const std::vector<wire_move> &moves, const unsigned bits)
{
    // For 8 bits the mask is 255, which keeps what a counter of that width would hold after
    // wrapping round. With 256 invalid moves, 256 & 255 is 0 and so is the count of valid moves,
    // so the answer is 1 although the list is invalid. bits must be less than the width of size_t.
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    const std::size_t valid = moves.size() - invalid_count(moves);
    return (moves.size() & mask) == (valid & mask) ? 1 : 0;
}

// The name must be a case's full name, as the tests look the case up by it; the two counts are
// then checked against what that case holds.
struct long_case {
    const char *name;
    std::size_t moves;
    std::size_t invalid;
};

// The invalid counts are 0, 256 or 65536 because the two counters differ by just that number: a
// multiple of 256 vanishes in 8 bits, one of 65536 in 16 bits too. For 257 moves with 256 invalid,
// the counters are 257 & 255 = 1 and 1. The 65535 moves with 256 invalid fool 8 bits but not 16.
constexpr std::array<long_case, 8> long_cases{{
    {"255 valid moves", 255, 0},
    {"256 valid moves", 256, 0},
    {"256 invalid moves", 256, 256},
    {"257 moves, 256 invalid", 257, 256},
    {"65535 moves, 256 invalid", 65535, 256},
    {"65536 invalid moves", 65536, 65536},
    {"65537 moves, 65536 invalid", 65537, 65536},
    {"1000000 moves, 65536 invalid", 1000000, 65536},
}};

// Adds nothing to the base; TEST_P needs a class to carry the parameter, and each entry of
// long_cases becomes a test of its own.
class LongCases : public testing::TestWithParam<long_case> {};

TEST_P(LongCases, HoldAsManyMovesAndInvalidMovesAsTheirNamesSay)
{
    const grade_case *const c = case_named(cases_of_seed(1), GetParam().name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->moves.size(), GetParam().moves);
    EXPECT_EQ(invalid_count(c->moves), GetParam().invalid);
}

INSTANTIATE_TEST_SUITE_P(Lists, LongCases, testing::ValuesIn(long_cases));

// Whether a check counting in bits bits gets some long list wrong.
bool some_long_list_fools(const unsigned bits)
{
    return std::ranges::any_of(long_cases, [bits](const long_case &l) {
        // A case that is not found counts as fooling nobody, so this does not crash; the
        // parameterised test above reports the name that is lacking.
        const grade_case *const c = case_named(cases_of_seed(1), l.name);
        return c != nullptr && wrapping_verdict(c->moves, bits) != c->expected.at(0);
    });
}

TEST(LongCases, FoolChecksThatCountIn8Or16Bits)
{
    EXPECT_TRUE(some_long_list_fools(8));
    EXPECT_TRUE(some_long_list_fools(16));
    // The longest list fools both widths at once. Of 1000000 moves 934464 are valid, and both
    // numbers leave 16960 in 16 bits and 64 in 8 bits.
    const grade_case *const million = case_named(cases_of_seed(1), long_cases.back().name);
    ASSERT_NE(million, nullptr);
    EXPECT_EQ(million->expected, std::vector<uint8_t>{0});
    EXPECT_EQ(wrapping_verdict(million->moves, 8), 1);
    EXPECT_EQ(wrapping_verdict(million->moves, 16), 1);
}

// Whether c is random list k as promised: 1..40 moves, all valid when k
// is odd, 1..3 invalid when it is even.
testing::AssertionResult random_list_as_promised(const grade_case &c, const std::size_t k)
{
    // The colon after the number keeps "random list 1" from matching "random list 16". The result
    // carries a message, so a failure says which promise was broken.
    if (!c.name.starts_with("random list " + std::to_string(k) + ": "))
        return testing::AssertionFailure() << "not random list " << k;
    if (c.group || c.moves.empty() || c.moves.size() > 40)
        return testing::AssertionFailure() << c.moves.size() << " moves";
    const std::size_t invalid = invalid_count(c.moves);
    const bool as_promised = k % 2 == 1 ? invalid == 0 : invalid >= 1 && invalid <= 3;
    if (!as_promised)
        return testing::AssertionFailure() << invalid << " invalid moves";
    return testing::AssertionSuccess();
}

TEST(RandomCases, AreSixteenListsHalfOfThemValidTheOthersWithOneToThreeInvalidMoves)
{
    std::vector<const grade_case *> random;
    // The pointers lead into the vector that cases_of_seed() keeps, so they stay good after the
    // loop.
    for (const grade_case &c : cases_of_seed(1))
        if (is_random(c))
            random.push_back(&c);
    ASSERT_EQ(random.size(), 16U);
    // The lists are numbered from 1, hence k - 1, and must stand in the vector in the order of
    // their numbers. The numbering also decides which are valid: list 1 has no invalid move, list
    // 2 has one to three.
    for (std::size_t k = 1; k <= random.size(); ++k)
        EXPECT_TRUE(random_list_as_promised(*random[k - 1], k)) << random[k - 1]->name;
}

// Whether the case of another seed is the same case, for all but the
// random lists, which must differ.
bool as_for_another_seed(const grade_case &one, const grade_case &two)
{
    // For random lists the moves alone are compared, and they must differ; a seed that was ignored
    // would give equal ones and fail.
    return is_random(one) ? !same_moves(one.moves, two.moves) : same_case(one, two);
}

TEST(RandomCases, AreTheSameForTheSameSeedAndOthersForAnotherSeed)
{
    const std::vector<grade_case> &one = cases_of_seed(1);
    // Made afresh, not taken from cases_of_seed(), which would hand back the same vector and
    // compare it with itself.
    const std::vector<grade_case> again = grade::make_cases(1);
    const std::vector<grade_case> &two = cases_of_seed(2);
    // Both sizes are asserted before the loop, which uses one index for all three vectors. Cases
    // are paired by position, so the random lists must take the same places whatever the seed.
    ASSERT_EQ(again.size(), one.size());
    ASSERT_EQ(two.size(), one.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_TRUE(same_case(one[i], again[i])) << one[i].name;
        EXPECT_TRUE(as_for_another_seed(one[i], two[i])) << one[i].name;
    }
}

TEST(CaseNames, SayInWordsWhatTheListHolds)
{
    EXPECT_EQ(
        cases_of_seed(1).at(0).name,
        "fixed case 1: 6 moves, 2 invalid: the 3rd re (5,5)->(7,7), the 4th pedone (2,2)->(4,2)");
    // These are looked up by name, wherever they stand. They cover the forms a name takes: no
    // moves, all valid, a single move, and an invalid move that is first, in the middle or last.
    for (const char *name : {
             "fixed case 2: the empty list",
             "fixed case 3: 4 valid moves",
             "fixed case 5: 1 invalid move: pedone (2,2)->(4,2)",
             "fixed case 6: 1 valid move: regina (1,1)->(8,8)",
             "the empty list",
             "5 valid moves",
             "5 moves, the first invalid: regina (1,1)->(3,8)",
             "5 moves, the 3rd invalid: Re (4,4)->(5,5)",
             "5 moves, the last invalid: pedone (2,2)->(4,2)",
         })
        EXPECT_NE(case_named(cases_of_seed(1), name), nullptr) << name;
}

// A one-move list and the verdict check gave, against the words for them.
struct list_words {
    const char *name;
    int r1, c1, r2, c2;
    // What the check answered, not what is expected; it can be a number that is no verdict at all,
    // such as 7, which the words then repeat as it is.
    int verdict;
    const char *words;
};

TEST(DescribeListVerdict, SaysTheListTheVerdictItHasAndTheOneCheckGave)
{
    const list_words table[] = {
        {"cavallo", 1, 1, 4, 1, 1,
         "cavallo (1,1)->(4,1): invalid (the knight moves two squares one way and one the other), "
         "and check said valid"},
        {"pedone", 2, 2, 3, 2, 0, "pedone (2,2)->(3,2): valid, and check said invalid"},
        {"pedone", 2, 2, 3, 2, 1, "pedone (2,2)->(3,2): valid, as check said"},
        {"re", 1, 1, 1, 9, 7,
         "re (1,1)->(1,9): invalid (column 9 is off the board), and check said 7"},
    };
    for (const list_words &t : table) {
        const wire_move m = grade::make_move(t.name, t.r1, t.c1, t.r2, t.c2);
        // A valid move put in front as list 0, so that the move under test is list 1 and a
        // description that ignored the index would show the wrong move.
        const wire_move other = grade::make_move("torre", 1, 1, 1, 8);
        // The expected verdict comes from the model, so the table gives just the check's answer
        // and the words.
        const uint8_t verdict = model_valid(m) ? 1 : 0;
        const grade_case group{grade::suite::extended, "a group", {other, m}, {1, 1},
                               {1, verdict},           true};
        EXPECT_EQ(grade::describe_list_verdict(group, 1, t.verdict), t.words);
        EXPECT_TRUE(same_moves(grade::list_moves(group, 1), std::vector<wire_move>{m}));
    }
}

TEST(ListMoves, GivesEachListOfACaseAndNothingPastTheLast)
{
    const wire_move a = grade::make_move("re", 1, 1, 2, 2);
    const wire_move b = grade::make_move("torre", 1, 1, 1, 8);
    const wire_move z = grade::make_move("pedone", 2, 2, 3, 2);
    // The lengths 2, 0, 1 put list 0 at moves 0 and 1, and both list 1 and list 2 at offset 2. The
    // empty list in the middle shows that it takes no move from the next one, and index 3 is one
    // past the last list.
    const grade_case c{
        grade::suite::extended, "three lists", {a, b, z}, {2, 0, 1}, {1, 1, 1}, true};
    EXPECT_TRUE(same_moves(grade::list_moves(c, 0), std::vector<wire_move>{a, b}));
    EXPECT_TRUE(grade::list_moves(c, 1).empty());
    EXPECT_TRUE(same_moves(grade::list_moves(c, 2), std::vector<wire_move>{z}));
    EXPECT_TRUE(grade::list_moves(c, 3).empty());
    EXPECT_EQ(grade::describe_list_of(c, 0), "2 valid moves");
}

// A move given as nuova_mossa() takes it.
struct given_move {
    const char *name;
    // Plain ints, so that a test can give coordinates beyond what is on the board or fits in a
    // byte.
    int r1, c1, r2, c2;
};

class MakeMove : public testing::TestWithParam<given_move> {};

TEST_P(MakeMove, StoresTheMoveAsNuovaMossaDoes)
{
    const given_move &g = GetParam();
    const wire_move m = grade::make_move(g.name, g.r1, g.c1, g.r2, g.c2);
    // The record is built by the project's own function and read back with wire_of(), so
    // make_move() is held to whatever that function does with long names and far coordinates. It
    // is compared before it is freed.
    mossa *const record = nuova_mossa(g.name, g.r1, g.c1, g.r2, g.c2, nullptr);
    EXPECT_TRUE(grade::same_move(m, grade::wire_of(*record)));
    libera_lista(record);
}

// Besides a plain move, these take a name that is too long, an empty name, a move that stays put,
// and coordinates below 0 and above 255. Each value stands in a different place, so swapped
// coordinates would show in the first entry.
INSTANTIATE_TEST_SUITE_P(Moves, MakeMove,
                         testing::Values(given_move{"re", 1, 2, 3, 4},
                                         given_move{"alfiereXYZ", 2, 2, 5, 5},
                                         given_move{"cavallo", 8, 8, 8, 8},
                                         given_move{"", 0, 255, 256, -1},
                                         given_move{"torre", 257, -300, 100000, 9}));

struct described_move {
    wire_move move;
    const char *words;
};

// Fills the whole name field byte by byte, which make_move() cannot do as it cuts a name to 7
// characters. The parameter takes a literal of exactly 8 characters plus its closing NUL; a
// shorter or longer one does not compile.
wire_move field_move(const char (&field)[9], int r1, int c1, int r2, int c2)
{
    wire_move m = grade::make_move("", r1, c1, r2, c2);
    // Copies as many bytes as the field holds and so leaves out the literal's own closing NUL,
    // which is how "cavallox" ends up with none.
    std::memcpy(m.name, field, sizeof m.name);
    return m;
}

TEST(DescribeMove, ShowsAPlainNameAsItIsAndAnyOtherInQuotesWithEscapes)
{
    // A space is enough to bring the quotes, as it would be easy to miss at the end of a name.
    // Inside them a quote and a backslash are escaped and bytes that do not print are shown in
    // hex. A full field with no NUL is read to its end, and bytes after a NUL are not shown.
    const std::array<described_move, 7> table{{
        {grade::make_move("pedone", 2, 2, 4, 2), "pedone (2,2)->(4,2)"},
        {grade::make_move("torre ", 1, 1, 1, 8), "\"torre \" (1,1)->(1,8)"},
        {grade::make_move("", 1, 1, 8, 8), "\"\" (1,1)->(8,8)"},
        {grade::make_move("\x01", 0, 9, 255, 1), "\"\\x01\" (0,9)->(255,1)"},
        {grade::make_move("a\"b\\\xff", 1, 1, 1, 1), "\"a\\\"b\\\\\\xff\" (1,1)->(1,1)"},
        {field_move("cavallox", 2, 1, 4, 2), "cavallox (2,1)->(4,2)"},
        {field_move("re\0xxxxx", 4, 4, 5, 5), "re (4,4)->(5,5)"},
    }};
    for (const described_move &d : table)
        EXPECT_EQ(grade::describe_move(d.move), d.words);
}

} // namespace
