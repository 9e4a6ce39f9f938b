// The grader's cases: their expected verdicts against the step model of
// the rules, the six fixed lists of tavex, the lists each part of the
// extended suite promises, the same cases for the same seed, and the
// words that name them.
#include "grade/cases.h"
#include "rules_model.h"
#include "tavex_moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using grade::grade_case;
using grade::wire_move;

// The cases of a seed, made once per test program.
const std::vector<grade_case> &cases_of_seed(const uint64_t seed)
{
    static const std::vector<grade_case> one = grade::make_cases(1);
    static const std::vector<grade_case> two = grade::make_cases(2);
    return seed == 1 ? one : two;
}

mossa record_of(const wire_move &m)
{
    mossa r{};
    std::memcpy(r.name, m.name, sizeof r.name);
    std::memcpy(r.coord_in, m.from, sizeof r.coord_in);
    std::memcpy(r.coord_fin, m.to, sizeof r.coord_fin);
    return r;
}

bool model_valid(const wire_move &m) { return model::valid(record_of(m)); }

std::size_t invalid_count(const std::vector<wire_move> &moves)
{
    return static_cast<std::size_t>(
        std::ranges::count_if(moves, [](const wire_move &m) { return !model_valid(m); }));
}

bool same_moves(const std::vector<wire_move> &a, const std::vector<wire_move> &b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(wire_move)) == 0);
}

bool same_case(const grade_case &a, const grade_case &b)
{
    return a.kind == b.kind && a.name == b.name && a.expected == b.expected &&
           same_moves(a.moves, b.moves);
}

const grade_case *case_named(const std::vector<grade_case> &cases, const std::string &name)
{
    const auto found = std::ranges::find(cases, name, &grade_case::name);
    return found == cases.end() ? nullptr : &*found;
}

bool is_random(const grade_case &c) { return c.name.starts_with("random list "); }

TEST(Cases, ExpectVerdictsThatTheStepModelGivesMoveByMove)
{
    for (const grade_case &c : cases_of_seed(1))
        EXPECT_EQ(c.expected, invalid_count(c.moves) == 0 ? 1 : 0) << c.name;
}

TEST(Cases, HaveNamesOfTheirOwn)
{
    std::set<std::string> names;
    for (const grade_case &c : cases_of_seed(1))
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
}

// The moves of the six lists of tavex_main.cpp, head first.
struct given_move {
    const char *name;
    int r1, c1, r2, c2;
};
std::vector<given_move> tavex_list(const std::size_t i)
{
    const given_move queen{"regina", 1, 1, 8, 8};
    const given_move king{"re", 4, 4, 5, 5};
    const given_move far_king{"re", 5, 5, 7, 7};
    const given_move far_pawn{"pedone", 2, 2, 4, 2};
    const given_move pawn{"pedone", 2, 2, 3, 2};
    const given_move knight{"cavallo", 2, 1, 4, 2};
    const std::array<std::vector<given_move>, 6> lists{{
        {queen, king, far_king, far_pawn, pawn, knight},
        {},
        {queen, king, pawn, knight},
        {queen, king, far_king, pawn, knight, far_pawn},
        {far_pawn},
        {queen},
    }};
    return lists.at(i);
}

// A list as the driver builds it, from its last move to its first with
// nuova_mossa(), read back head first.
std::vector<wire_move> built_by_the_driver(const std::vector<given_move> &list)
{
    mossa *head = nullptr;
    for (auto g = list.rbegin(); g != list.rend(); ++g)
        head = nuova_mossa(g->name, g->r1, g->c1, g->r2, g->c2, head);
    std::vector<wire_move> moves;
    for (const mossa *m = head; m != nullptr; m = m->next) {
        wire_move w{};
        std::memcpy(w.name, m->name, sizeof w.name);
        std::memcpy(w.from, m->coord_in, sizeof w.from);
        std::memcpy(w.to, m->coord_fin, sizeof w.to);
        moves.push_back(w);
    }
    libera_lista(head);
    return moves;
}

class FixedCases : public testing::TestWithParam<std::size_t> {};

TEST_P(FixedCases, AreTheListsOfTavexInItsOrderWithItsVerdicts)
{
    const std::size_t i = GetParam();
    const std::array<uint8_t, 6> expected{0, 1, 1, 0, 0, 1};
    const grade_case &c = cases_of_seed(1).at(i);
    EXPECT_EQ(c.kind, grade::suite::fixed);
    EXPECT_TRUE(c.name.starts_with("fixed case " + std::to_string(i + 1) + ": ")) << c.name;
    EXPECT_EQ(c.expected, expected.at(i)) << c.name;
    EXPECT_TRUE(same_moves(c.moves, built_by_the_driver(tavex_list(i)))) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Tavex, FixedCases, testing::Range<std::size_t>(0, 6));

TEST(Cases, AfterTheSixFixedOnesAreAllExtended)
{
    const std::vector<grade_case> &cases = cases_of_seed(1);
    EXPECT_TRUE(std::all_of(cases.begin() + 6, cases.end(),
                            [](const grade_case &c) { return c.kind == grade::suite::extended; }));
}

TEST(ExtendedCases, HoldEveryLengthUpTo8AllValidAndWithAnInvalidMoveAtEachPosition)
{
    const std::vector<grade_case> &cases = cases_of_seed(1);
    for (std::size_t n = 0; n <= 8; ++n) {
        const auto all_valid = [n](const grade_case &c) {
            return !is_random(c) && c.moves.size() == n && invalid_count(c.moves) == 0;
        };
        EXPECT_TRUE(std::ranges::any_of(cases, all_valid)) << n << " moves, all valid";
        for (std::size_t p = 0; p < n; ++p) {
            const auto invalid_at_p = [n, p](const grade_case &c) {
                return !is_random(c) && c.moves.size() == n && invalid_count(c.moves) == 1 &&
                       !model_valid(c.moves[p]);
            };
            EXPECT_TRUE(std::ranges::any_of(cases, invalid_at_p))
                << n << " moves, invalid at " << p;
        }
    }
}

TEST(ExtendedCases, HoldAValidAndAnInvalidMoveOfEveryPieceAndItsMoveOntoItsStart)
{
    const std::vector<grade_case> &cases = cases_of_seed(1);
    for (const char *piece : model::pieces) {
        bool valid = false;
        bool invalid = false;
        bool standing = false;
        for (const grade_case &c : cases) {
            if (c.moves.size() != 1 || std::strncmp(c.moves[0].name, piece, 8) != 0)
                continue;
            const wire_move &m = c.moves[0];
            (c.expected != 0 ? valid : invalid) = true;
            standing = standing || (m.from[0] == m.to[0] && m.from[1] == m.to[1]);
        }
        EXPECT_TRUE(valid && invalid && standing) << piece;
    }
}

TEST(ExtendedCases, JudgeThePawnBackSidewaysAndDiagonallyAsInvalid)
{
    for (const char *name :
         {"1 invalid move: pedone (3,2)->(2,2)", "1 invalid move: pedone (3,2)->(3,3)",
          "1 invalid move: pedone (3,2)->(4,3)"})
        EXPECT_NE(case_named(cases_of_seed(1), name), nullptr) << name;
}

// A check that counts moves seen and moves valid in counters of bits
// bits, and answers 1 when the counts are equal.
uint8_t wrapping_verdict(const std::vector<wire_move> &moves, const unsigned bits)
{
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    const std::size_t valid = moves.size() - invalid_count(moves);
    return (moves.size() & mask) == (valid & mask) ? 1 : 0;
}

struct long_case {
    const char *name;
    std::size_t moves;
    std::size_t invalid;
};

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
        const grade_case *const c = case_named(cases_of_seed(1), l.name);
        return c != nullptr && wrapping_verdict(c->moves, bits) != c->expected;
    });
}

TEST(LongCases, FoolChecksThatCountIn8Or16Bits)
{
    EXPECT_TRUE(some_long_list_fools(8));
    EXPECT_TRUE(some_long_list_fools(16));
    const grade_case *const million = case_named(cases_of_seed(1), long_cases.back().name);
    ASSERT_NE(million, nullptr);
    EXPECT_EQ(million->expected, 0);
    EXPECT_EQ(wrapping_verdict(million->moves, 8), 1);
    EXPECT_EQ(wrapping_verdict(million->moves, 16), 1);
}

// Whether c is random list k as promised: 1..40 moves, all valid when k
// is odd, 1..3 invalid when it is even.
testing::AssertionResult random_list_as_promised(const grade_case &c, const std::size_t k)
{
    if (!c.name.starts_with("random list " + std::to_string(k) + ": "))
        return testing::AssertionFailure() << "not random list " << k;
    if (c.moves.empty() || c.moves.size() > 40)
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
    for (const grade_case &c : cases_of_seed(1))
        if (is_random(c))
            random.push_back(&c);
    ASSERT_EQ(random.size(), 16U);
    for (std::size_t k = 1; k <= random.size(); ++k)
        EXPECT_TRUE(random_list_as_promised(*random[k - 1], k)) << random[k - 1]->name;
}

// Whether the case of another seed is the same case, for all but the
// random lists, which must differ.
bool as_for_another_seed(const grade_case &one, const grade_case &two)
{
    return is_random(one) ? !same_moves(one.moves, two.moves) : same_case(one, two);
}

TEST(RandomCases, AreTheSameForTheSameSeedAndOthersForAnotherSeed)
{
    const std::vector<grade_case> &one = cases_of_seed(1);
    const std::vector<grade_case> again = grade::make_cases(1);
    const std::vector<grade_case> &two = cases_of_seed(2);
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
             "1 invalid move: \"torre \" (1,1)->(1,8)",
             "1 invalid move: \"\" (1,1)->(8,8)",
             "1 invalid move: \"\\x01\" (4,5)->(5,6)",
             "1 invalid move: cavallox (2,1)->(4,2)",
             "1 valid move: alfiere (2,2)->(5,5)",
             "1 invalid move: torre (1,1)->(1,255)",
         })
        EXPECT_NE(case_named(cases_of_seed(1), name), nullptr) << name;
}

class MakeMove : public testing::TestWithParam<given_move> {};

TEST_P(MakeMove, StoresTheMoveAsNuovaMossaDoes)
{
    const given_move &g = GetParam();
    const wire_move m = grade::make_move(g.name, g.r1, g.c1, g.r2, g.c2);
    EXPECT_TRUE(same_moves({m}, built_by_the_driver({g})));
}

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

wire_move field_move(const char (&field)[9], int r1, int c1, int r2, int c2)
{
    wire_move m = grade::make_move("", r1, c1, r2, c2);
    std::memcpy(m.name, field, sizeof m.name);
    return m;
}

TEST(DescribeMove, ShowsAPlainNameAsItIsAndAnyOtherInQuotesWithEscapes)
{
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
