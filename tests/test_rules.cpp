// The rule for one move: is_valid_move() over the whole board and the names.
#include "rules_model.h"
#include "tavex_moves.h"

#include "move_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using move_record::record;

// Copies strlen + 1 bytes so the terminating NUL goes into the field too. The longest piece names,
// "alfiere" and "cavallo", have 7 letters and so take exactly the 8 bytes there are; a longer name
// must not be passed here.
mossa record(const char *name, int r1, int c1, int r2, int c2)
{
    return record(name, std::strlen(name) + 1, r1, c1, r2, c2);
}

// Every start and end square with rows and columns 0..9: the board and
// one line of squares off it on every side.
template <typename F> void for_every_square_pair(F &&f)
{
    // 10 values for each of 4 coordinates make 10,000 calls of f, of which 8^4 = 4,096 have both
    // squares on the board.
    for (int r1 = 0; r1 <= 9; ++r1)
        for (int c1 = 0; c1 <= 9; ++c1)
            for (int r2 = 0; r2 <= 9; ++r2)
                for (int c2 = 0; c2 <= 9; ++c2)
                    f(r1, c1, r2, c2);
}

TEST(MoveRules, EveryPieceAgreesWithTheStepModelOverTheWholeBoard)
{
    for (const char *piece : model::pieces) {
        int valid_moves = 0;
        // A failed ASSERT_EQ returns from the lambda alone, so the sweep goes on and reports each
        // further pair of squares that disagrees.
        for_every_square_pair([&](int r1, int c1, int r2, int c2) {
            const mossa m = record(piece, r1, c1, r2, c2);
            const bool expected = model::valid(piece, r1, c1, r2, c2);
            // Counts the model's verdicts, not the routine's: if both answered 0 everywhere they
            // would agree, and only this count would show it.
            valid_moves += expected ? 1 : 0;
            ASSERT_EQ(is_valid_move(&m), expected ? 1 : 0)
                << piece << " (" << r1 << "," << c1 << ")->(" << r2 << "," << c2 << ")";
        });
        EXPECT_GT(valid_moves, 0) << piece; // the model itself knows the piece
    }
}

struct move_case {
    const char *name;
    int r1, c1, r2, c2;
    int expected;
};

class KnownMoves : public testing::TestWithParam<move_case> {};

TEST_P(KnownMoves, AreJudgedAsTheRulesSay)
{
    const move_case &c = GetParam();
    const mossa m = record(c.name, c.r1, c.c1, c.r2, c.c2);
    EXPECT_EQ(is_valid_move(&m), c.expected);
    // The model is held to the same hand-written verdict, so a mistake shared by routine and model
    // still shows.
    EXPECT_EQ(model::valid(m), c.expected == 1);
}

// Staying put is valid for "regina" and "torre" but not for "re" or "cavallo". The last case
// therefore stays put on 255, where only the bounds of the board can reject it. A "pedone" moves
// one row up: 2 to 3 is valid, 3 to 2 is not.
INSTANTIATE_TEST_SUITE_P(
    Pieces, KnownMoves,
    testing::Values(move_case{"re", 4, 4, 5, 5, 1}, move_case{"re", 5, 5, 7, 7, 0},
                    move_case{"re", 4, 4, 4, 4, 0}, move_case{"regina", 1, 1, 8, 8, 1},
                    move_case{"regina", 1, 1, 1, 8, 1}, move_case{"regina", 3, 3, 3, 3, 1},
                    move_case{"regina", 1, 1, 2, 3, 0}, move_case{"torre", 1, 1, 1, 8, 1},
                    move_case{"torre", 5, 5, 5, 5, 1}, move_case{"torre", 1, 1, 2, 2, 0},
                    move_case{"alfiere", 2, 2, 5, 5, 1}, move_case{"alfiere", 6, 3, 3, 6, 1},
                    move_case{"alfiere", 2, 2, 2, 5, 0}, move_case{"cavallo", 2, 1, 4, 2, 1},
                    move_case{"cavallo", 2, 1, 3, 3, 1}, move_case{"cavallo", 2, 1, 4, 3, 0},
                    move_case{"cavallo", 2, 1, 2, 1, 0}, move_case{"pedone", 2, 2, 3, 2, 1},
                    move_case{"pedone", 2, 2, 4, 2, 0}, move_case{"pedone", 3, 2, 2, 2, 0},
                    move_case{"pedone", 2, 2, 3, 3, 0}, move_case{"torre", 0, 1, 5, 1, 0},
                    move_case{"re", 8, 8, 9, 8, 0}, move_case{"regina", 255, 255, 255, 255, 0}));

// Names compare whole and case-sensitively, within the 8 characters of
// the field: what follows the first NUL is not part of the name.
struct name_case {
    const char *bytes;
    // Given apart from the text because strlen would stop at an inner NUL: "torre\0xy" needs all 8
    // bytes, and "torretta" fills the field with no NUL at all.
    std::size_t len; // bytes copied into the field, at most 8
    bool matches_torre;
};

class PieceNames : public testing::TestWithParam<name_case> {};

TEST_P(PieceNames, OnlyTheExactNameMatches)
{
    const name_case &c = GetParam();
    int valid_moves = 0;
    for_every_square_pair([&](int r1, int c1, int r2, int c2) {
        const mossa m = record(c.bytes, c.len, r1, c1, r2, c2);
        const bool expected = c.matches_torre && model::valid("torre", r1, c1, r2, c2);
        // Sums the routine's own answers, so the check after the sweep needs at least one accepted
        // move for a matching name and none for another.
        valid_moves += is_valid_move(&m);
        ASSERT_EQ(is_valid_move(&m), expected ? 1 : 0)
            << "(" << r1 << "," << c1 << ")->(" << r2 << "," << c2 << ")";
    });
    EXPECT_EQ(valid_moves > 0, c.matches_torre);
}

INSTANTIATE_TEST_SUITE_P(Names, PieceNames,
                         testing::Values(name_case{"torre", 6, true},
                                         name_case{"torre\0xy", 8, true},
                                         name_case{"Torre", 6, false}, name_case{"TORRE", 6, false},
                                         name_case{"torr", 5, false}, name_case{"torree", 7, false},
                                         name_case{"torre ", 7, false},
                                         name_case{" torre", 7, false}, name_case{"rook", 5, false},
                                         name_case{"tour", 5, false}, name_case{"", 1, false},
                                         name_case{"torretta", 8, false}));

TEST(PieceNames, CapitalsEmptyAndForeignNamesNeverMatchAnyPiece)
{
    // Names cut by one letter, such as "alfier" and "pedon", would pass a comparison that stopped
    // at the end of the shorter name.
    for (const char *name : {"Re", "RE", "Regina", "Pedone", "", "king", "queen", "bishop",
                             "knight", "pawn", "rey", "dama", "alfier", "cavall", "pedon"}) {
        for_every_square_pair([&](int r1, int c1, int r2, int c2) {
            const mossa m = record(name, r1, c1, r2, c2);
            ASSERT_EQ(is_valid_move(&m), 0) << '"' << name << '"';
        });
    }
}

} // namespace
