// Shrinking a failing list (shrink.h), against routines played in the
// test: each gives a verdict per list or crashes, and a group case is
// judged as a judge judges one, stopping at a crash and naming its first
// wrong list. What each failing list shrinks to, and that the bounds hold.
#include "cases.h"
#include "report.h"
#include "shrink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using grade::case_result;
using grade::grade_case;
using grade::outcome;
using grade::wire_move;

// A routine played in the test: its verdict on a list, or none when it
// crashes on it.
using played = std::function<std::optional<int>(std::span<const wire_move>)>;

// The rule's verdict on every move, counted in 8 bits as a faulty routine
// counts them.
std::optional<int> counts_in_8_bits(const std::span<const wire_move> moves)
{
    uint8_t seen = 0;
    uint8_t valid = 0;
    for (const wire_move &m : moves) {
        ++seen;
        valid = static_cast<uint8_t>(valid + grade::expected_verdict(std::span(&m, 1)));
    }
    return seen == valid ? 1 : 0;
}

// The rule, but a knight that moves by any distances adding up to 3.
std::optional<int> knight_sum_three(const std::span<const wire_move> moves)
{
    for (const wire_move &m : moves) {
        const int dr = std::abs(int{m.from[0]} - int{m.to[0]});
        const int dc = std::abs(int{m.from[1]} - int{m.to[1]});
        const bool on = grade::expected_verdict(std::span(&m, 1)) == 1 ||
                        (std::strcmp(m.name, "cavallo") == 0 && dr + dc == 3 && m.from[0] >= 1 &&
                         m.from[0] <= 8 && m.from[1] >= 1 && m.from[1] <= 8 && m.to[0] >= 1 &&
                         m.to[0] <= 8 && m.to[1] >= 1 && m.to[1] <= 8);
        if (!on)
            return 0;
    }
    return 1;
}

// The rule, crashing on a list that holds a pawn.
std::optional<int> crashes_on_a_pawn(const std::span<const wire_move> moves)
{
    for (const wire_move &m : moves)
        if (std::strcmp(m.name, "pedone") == 0)
            return std::nullopt;
    return grade::expected_verdict(moves);
}

// A case judged by the routine as a judge does: list by list, stopping
// at a crash (SIGSEGV); the first wrong list is where it is decided.
case_result judged(const played &routine, const grade_case &c)
{
    case_result r;
    r.result = outcome::pass;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
        const std::optional<int> v = routine(grade::list_moves(c, i));
        if (!v) {
            r.result = outcome::crashed;
            r.detail = "SIGSEGV";
            r.at_list = static_cast<uint32_t>(i);
            r.verdict.reset();
            return r;
        }
        ++r.lists_judged;
        if (*v != c.expected[i] && r.wrong++ == 0) {
            r.result = outcome::wrong;
            r.at_list = static_cast<uint32_t>(i);
            r.verdict = *v;
        }
    }
    if (r.result == outcome::pass)
        r.verdict = c.expected.empty() ? 1 : c.expected[0];
    return r;
}

// A case of one list.
grade_case single(std::vector<wire_move> moves)
{
    grade_case c{grade::suite::extended, "a list", {}, {}, {}, false};
    c.lengths = {static_cast<uint32_t>(moves.size())};
    c.expected = {grade::expected_verdict(moves)};
    c.moves = std::move(moves);
    return c;
}

std::vector<wire_move> repeated(const wire_move &m, const std::size_t n)
{
    return std::vector<wire_move>(n, m);
}

struct shrink_case {
    const char *what;
    played routine;
    std::vector<wire_move> failing; // the list that failed
    outcome result;
    std::size_t moves;            // how many the shrunk list has
    std::vector<wire_move> shown; // the shrunk list, when known whole
    bool wraps_at_256;
};

class Shrinks : public testing::TestWithParam<int> {};

const std::vector<shrink_case> &shrink_cases()
{
    static const std::vector<shrink_case> table = [] {
        std::vector<wire_move> mixed;
        mixed.reserve(256);
        for (int i = 0; i < 256; ++i)
            mixed.push_back(i % 2 == 0 ? grade::make_move("torre", 1, 9, 1, 3)
                                       : grade::make_move("pedone", 2, 2, 4, 2));
        const wire_move knight = grade::make_move("cavallo", 3, 4, 6, 4);
        const std::vector<wire_move> five{
            grade::make_move("re", 4, 4, 5, 5), grade::make_move("torre", 1, 1, 1, 8), knight,
            grade::make_move("alfiere", 2, 2, 5, 5), grade::make_move("re", 8, 8, 7, 8)};
        const std::vector<wire_move> pawn_among{grade::make_move("re", 4, 4, 5, 5),
                                                grade::make_move("pedone", 5, 6, 6, 6),
                                                grade::make_move("torre", 1, 1, 1, 8)};
        const wire_move simplest_invalid = grade::make_move("re", 1, 1, 1, 1);
        return std::vector<shrink_case>{
            {"an 8-bit counter: 256 moves, all the simplest invalid one", counts_in_8_bits, mixed,
             outcome::wrong, 256, repeated(simplest_invalid, 256), true},
            {"a knight's mistake among valid moves: that move alone, moved to the corner",
             knight_sum_three,
             five,
             outcome::wrong,
             1,
             {grade::make_move("cavallo", 1, 1, 4, 1)},
             false},
            {"a crash on a valid list with a pawn: the simplest valid pawn alone, the verdict "
             "being part of the way it fails",
             crashes_on_a_pawn,
             pawn_among,
             outcome::crashed,
             1,
             {grade::make_move("pedone", 1, 1, 2, 1)},
             false},
        };
    }();
    return table;
}

TEST_P(Shrinks, AFailingListToASmallestOneThatFailsTheSameWay)
{
    const shrink_case &t = shrink_cases()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(t.what);
    const std::vector<grade_case> cases{single(t.failing)};
    const std::vector<case_result> results{judged(t.routine, cases[0])};
    ASSERT_EQ(results[0].result, t.result);
    std::size_t rounds = 0;
    const grade::case_judge judge = [&](const grade_case &c) {
        ++rounds;
        return judged(t.routine, c);
    };
    const std::vector<grade::shrunk_failure> shrunk = grade::shrink_failures(cases, results, judge);
    ASSERT_EQ(shrunk.size(), 1U);
    const grade::shrunk_failure &f = shrunk[0];
    EXPECT_EQ(f.result, t.result);
    EXPECT_EQ(f.rounds, rounds);
    EXPECT_EQ(f.from_moves, t.failing.size());
    ASSERT_EQ(f.moves.size(), t.moves);
    EXPECT_EQ(f.expected, grade::expected_verdict(f.moves)) << "the rule's verdict";
    EXPECT_EQ(f.wraps_at_256, t.wraps_at_256);
    for (std::size_t i = 0; i < t.shown.size(); ++i)
        EXPECT_EQ(grade::describe_move(f.moves[i]), grade::describe_move(t.shown[i])) << i;
    // It still fails that way, judged again.
    const case_result again = judged(t.routine, single(f.moves));
    EXPECT_EQ(again.result, t.result);
}

INSTANTIATE_TEST_SUITE_P(Routines, Shrinks, testing::Range(0, 3));

// A routine that overflows its stack on any list of 5,000 moves or more
// keeps a long list however it is shrunk: the grader keeps its first moves
// and counts the rest, and the words still give its length.
TEST(Shrinking, KeepsTheFirstMovesOfAListThatStaysLongAndCountsTheOthers)
{
    const played overflows = [](const std::span<const wire_move> moves) -> std::optional<int> {
        if (moves.size() >= 5000)
            return std::nullopt;
        return grade::expected_verdict(moves);
    };
    std::vector<wire_move> failing;
    failing.reserve(10'000);
    for (int i = 0; i < 10'000; ++i)
        failing.push_back(i % 2 == 0 ? grade::make_move("torre", 1, 1, 1, 8)
                                     : grade::make_move("re", 4, 4, 5, 5));
    const std::vector<grade_case> cases{single(failing)};
    const std::vector<case_result> results{judged(overflows, cases[0])};
    const std::vector<grade::shrunk_failure> shrunk = grade::shrink_failures(
        cases, results, [&](const grade_case &c) { return judged(overflows, c); });
    ASSERT_EQ(shrunk.size(), 1U);
    const grade::shrunk_failure &f = shrunk[0];
    const std::size_t length = grade::shrunk_length(f);
    EXPECT_GE(length, 5000U);
    EXPECT_LE(length, failing.size());
    ASSERT_EQ(f.moves.size(), grade::shrunk_moves_kept);
    EXPECT_EQ(f.dropped, length - grade::shrunk_moves_kept);
    bool kept_alike = true;
    for (const wire_move &m : f.moves)
        kept_alike = kept_alike && grade::same_move(m, f.moves.front());
    EXPECT_EQ(grade::shrunk_alike(f), kept_alike && f.dropped_alike);
    EXPECT_NE(grade::shrunk_words(f).find(std::to_string(length) + " "), std::string::npos)
        << grade::shrunk_words(f);
}

TEST(Shrinking, AsksNothingBeyondItsBoundsAndNothingForARoutineThatFailsNoWay)
{
    const shrink_case &t = shrink_cases()[1];
    const std::vector<grade_case> cases{single(t.failing)};
    const std::vector<case_result> results{judged(t.routine, cases[0])};
    std::size_t rounds = 0;
    const grade::case_judge judge = [&](const grade_case &c) {
        ++rounds;
        return judged(t.routine, c);
    };
    grade::shrink_bounds none;
    none.rounds = 0;
    const std::vector<grade::shrunk_failure> kept =
        grade::shrink_failures(cases, results, judge, none);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(rounds, 0U);
    EXPECT_EQ(kept[0].moves.size(), t.failing.size()) << "unshrunk, as found";

    case_result passed;
    passed.result = outcome::pass;
    EXPECT_TRUE(grade::shrink_failures(cases, {passed}, judge).empty());
    EXPECT_EQ(rounds, 0U);
}

} // namespace
