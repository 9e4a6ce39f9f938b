// The reasons of move_reason.h against the rule of move_rule.h: a reason
// says "valid" exactly when move_verdict() does, for every piece, names
// that are none, and every square with rows and columns 0..9; and known
// moves get the words a student reads.
#include "move_reason.h"

#include "move_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using move_record::record;

// The length travels with the bytes because a name here may hold a NUL inside it or have no
// terminator within its length, so strlen() could not recover what was meant.
struct named {
    const char *bytes;
    std::size_t len;
};

class ReasonAgreesWithRule : public testing::TestWithParam<named> {};

TEST_P(ReasonAgreesWithRule, ValidExactlyWhenTheVerdictIsValidOnEverySquarePair)
{
    const named &n = GetParam();
    int valid = 0;
    for (int r1 = 0; r1 <= 9; ++r1)
        for (int c1 = 0; c1 <= 9; ++c1)
            for (int r2 = 0; r2 <= 9; ++r2)
                for (int c2 = 0; c2 <= 9; ++c2) {
                    // The record is made from the bytes and the length, so what stands after an
                    // inner NUL, such as the xy of "torre\0xy", reaches the rule and the reason as
                    // well.
                    const mossa m = record(n.bytes, n.len, r1, c1, r2, c2);
                    const move_explained e = move_reason(&m);
                    const bool verdict = move_verdict(&m) != 0;
                    valid += verdict ? 1 : 0;
                    // ASSERT rather than EXPECT: the loops run 10,000 times a name, and one broken
                    // rule would otherwise print thousands of failures.
                    ASSERT_EQ(e.valid, verdict)
                        << "(" << r1 << "," << c1 << ")->(" << r2 << "," << c2 << "): " << e.reason;
                    ASSERT_EQ(e.reason == "valid", verdict) << e.reason;
                    // An empty reason for an invalid move would pass the comparison with "valid"
                    // above, so it needs a check of its own.
                    ASSERT_FALSE(e.reason.empty());
                    // The pattern a translation starts from says the same.
                    ASSERT_EQ(move_rules::filled(e.pattern, e.word), e.reason);
                }
    // A piece has valid moves on the board, a name that is none has none.
    const std::string name(n.bytes, strnlen(n.bytes, n.len));
    // strnlen() cuts the name at its first NUL, or at the length when there is none: "torre\0xy"
    // is looked up as torre, "cavallox" with its 8 bytes as a whole.
    const bool piece = std::ranges::any_of(move_rules::rule_words,
                                           [&name](const auto &w) { return w.name == name; });
    // Without this count, a rule that refused every move and a reason that agreed with it would
    // pass the loops.
    EXPECT_EQ(valid > 0, piece);
}

// Most lengths count the terminator, as 3 for "re". The 8 of "torre\0xy" and of "cavallox" leaves
// it out, so these two fill all 8 bytes, and the 1 of "" passes the NUL alone.
INSTANTIATE_TEST_SUITE_P(EveryPieceAndSomeThatAreNone, ReasonAgreesWithRule,
                         testing::Values(named{"re", 3}, named{"regina", 7}, named{"torre", 6},
                                         named{"alfiere", 8}, named{"cavallo", 8},
                                         named{"pedone", 7}, named{"torre\0xy", 8}, named{"Re", 3},
                                         named{"", 1}, named{"torree", 7}, named{"cavallox", 8},
                                         named{"re\x01", 4}, named{"pezzo", 6}));

struct worded {
    const char *name;
    int r1, c1, r2, c2;
    const char *reason;
};

class KnownReasons : public testing::TestWithParam<worded> {};

TEST_P(KnownReasons, SayWhyInWords)
{
    const worded &w = GetParam();
    // The added 1 hands over the terminator too; the names of this table have no NUL inside, so
    // strlen() finds their whole length.
    const mossa m = record(w.name, std::strlen(w.name) + 1, w.r1, w.c1, w.r2, w.c2);
    EXPECT_EQ(move_reason(&m).reason, w.reason);
}

// Several rows fix which reason wins when more than one applies. Re with all squares at 0 is told
// about its name, not its row; alfiere (2,2)->(9,9) follows a diagonal and is still told about row
// 9; pedone (3,2)->(2,2) moves one row, so the direction is what remains to be said.
INSTANTIATE_TEST_SUITE_P(
    Moves, KnownReasons,
    testing::Values(
        worded{"re", 5, 5, 7, 7, "the king moves one square"}, worded{"re", 4, 4, 5, 5, "valid"},
        worded{"torre", 0, 1, 5, 1, "row 0 is off the board"},
        worded{"torre", 1, 9, 1, 3, "column 9 is off the board"},
        worded{"alfiere", 2, 2, 9, 9, "row 9 is off the board"},
        worded{"Re", 4, 4, 5, 5, "'Re' is no piece"}, worded{"", 4, 4, 5, 5, "'' is no piece"},
        worded{"re\x01", 4, 4, 5, 5, "'re\\x01' is no piece"},
        worded{"Re", 0, 0, 0, 0, "'Re' is no piece"},
        worded{"cavallo", 1, 1, 4, 1, "the knight moves two squares one way and one the other"},
        worded{"pedone", 2, 2, 4, 2, "the pawn moves one row and stays on its column"},
        worded{"pedone", 3, 2, 2, 2, "the pawn moves only towards the higher rows"},
        worded{"alfiere", 2, 2, 2, 6, "the bishop moves along a diagonal"},
        worded{"regina", 1, 1, 3, 8, "the queen moves along a row, a column or a diagonal"},
        worded{"torre", 1, 1, 2, 2, "the rook moves along a row or a column"}));

} // namespace
