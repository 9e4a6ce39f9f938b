// Building and freeing lists of moves: nuova_mossa() and libera_lista().
#include "tavex_moves.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Builds lists with nuova_mossa(), inspects the stored fields and links, and releases each list
// through its head with libera_lista(). The helper below follows next from the head to null and
// copies the names, so its result does not depend on the list's lifetime. Two parameterised suites
// compare given names and coordinates with the exact bytes stored. Some tests also pass the moves
// to is_valid_move(), to show that a value cut or clamped in storage is judged as intended.
std::vector<std::string> names_in_order(const mossa *head)
{
    std::vector<std::string> names;
    for (const mossa *m = head; m != nullptr; m = m->next)
        names.emplace_back(m->name);
    return names;
}

TEST(NuovaMossa, OnTheEmptyListGivesOneMoveWithNullNext)
{
    mossa *const head = nuova_mossa("re", 4, 4, 5, 5, nullptr);
    // Fatal on failure, because the lines below dereference the pointer.
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->next, nullptr);
    EXPECT_STREQ(head->name, "re");
    // The start comes before the end. The values 4,4 and 5,5 cannot show two coordinates of one
    // pair exchanged; StoredCoordinates uses 3,4,5,6 for that.
    EXPECT_EQ(head->coord_in[0], 4);
    EXPECT_EQ(head->coord_in[1], 4);
    EXPECT_EQ(head->coord_fin[0], 5);
    EXPECT_EQ(head->coord_fin[1], 5);
    libera_lista(head);
}

TEST(NuovaMossa, PutsEachMoveInFrontSoTheListReadsInReverseOfTheCalls)
{
    mossa *head = nullptr;
    // The result must replace head at each call: the new move is the only way to reach the older
    // ones.
    head = nuova_mossa("pedone", 2, 2, 3, 2, head);
    mossa *const first_made = head;
    head = nuova_mossa("torre", 1, 1, 1, 8, head);
    head = nuova_mossa("cavallo", 2, 1, 4, 2, head);
    EXPECT_EQ(names_in_order(head), (std::vector<std::string>{"cavallo", "torre", "pedone"}));
    // Compares addresses, not contents: adding moves in front must leave the first one where it
    // was made.
    EXPECT_EQ(head->next->next, first_made);
    EXPECT_EQ(first_made->next, nullptr);
    libera_lista(head);
}

struct name_case {
    const char *given;
    // Elements not listed are zero, so {'r', 'e'} means two letters and six NULs.
    std::array<char, 8> stored; // the whole field, NUL fill included
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter.
void PrintTo(const name_case &c, std::ostream *os) { *os << '"' << c.given << '"'; }

class StoredNames : public testing::TestWithParam<name_case> {};

TEST_P(StoredNames, KeepAtMostSevenCharactersAndFillTheRestWithNul)
{
    const name_case &c = GetParam();
    mossa *const m = nuova_mossa(c.given, 1, 1, 1, 1, nullptr);
    // memcmp also checks the bytes after the first NUL, which a string comparison would ignore.
    // The message uses strnlen so that a name stored without a NUL is still printed within its
    // field.
    EXPECT_EQ(std::memcmp(m->name, c.stored.data(), sizeof m->name), 0)
        << "stored \"" << std::string(m->name, strnlen(m->name, sizeof m->name)) << '"';
    libera_lista(m);
}

// The seven letters of "alfiere" and "cavallo" just fit with one NUL; "alfieres", with eight, is
// the shortest name here to be cut.
INSTANTIATE_TEST_SUITE_P(Names, StoredNames,
                         testing::Values(name_case{"re", {'r', 'e'}}, name_case{"", {}},
                                         name_case{"pedone", {'p', 'e', 'd', 'o', 'n', 'e'}},
                                         name_case{"alfiere", {'a', 'l', 'f', 'i', 'e', 'r', 'e'}},
                                         name_case{"cavallo", {'c', 'a', 'v', 'a', 'l', 'l', 'o'}},
                                         name_case{"alfieres", {'a', 'l', 'f', 'i', 'e', 'r', 'e'}},
                                         name_case{"cavallone del re",
                                                   {'c', 'a', 'v', 'a', 'l', 'l', 'o'}}));

TEST(StoredNames, ANameCutToSevenIsJudgedAsThePieceItBeginsWith)
{
    // Stored as "alfiere", whose diagonal from (2,2) to (5,5) is valid.
    mossa *const m = nuova_mossa("alfiereXYZ", 2, 2, 5, 5, nullptr);
    EXPECT_EQ(is_valid_move(m), 1);
    libera_lista(m);
}

struct coord_case {
    int given;
    uint8_t stored;
};

// The stored value is widened to int because a stream would write a uint8_t as a character, not a
// number.
void PrintTo(const coord_case &c, std::ostream *os)
{
    *os << c.given << " stored as " << int{c.stored};
}

class StoredCoordinates : public testing::TestWithParam<coord_case> {};

// Each of the four coordinates, in turn, takes the value under test while
// the other three stay on the board.
TEST_P(StoredCoordinates, KeepZeroTo255AndPutAnythingElseOffTheBoard)
{
    const coord_case &c = GetParam();
    for (int slot = 0; slot < 4; ++slot) {
        // Four different values, so a coordinate stored in another's place shows in the comparison
        // below.
        std::array<int, 4> coords{3, 4, 5, 6};
        coords[static_cast<std::size_t>(slot)] = c.given;
        mossa *const m = nuova_mossa("regina", coords[0], coords[1], coords[2], coords[3], nullptr);
        const std::array<uint8_t, 4> stored{m->coord_in[0], m->coord_in[1], m->coord_fin[0],
                                            m->coord_fin[1]};
        std::array<uint8_t, 4> expected{3, 4, 5, 6};
        expected[static_cast<std::size_t>(slot)] = c.stored;
        EXPECT_EQ(stored, expected) << "slot " << slot;
        const bool on_board = c.given >= 1 && c.given <= 8;
        // A value on the board is not judged here: with 1 in slot 0 the move is (1,4)->(5,6),
        // which the queen's own rule decides, not the way it was stored.
        if (!on_board) {
            EXPECT_EQ(is_valid_move(m), 0) << "slot " << slot;
        }
        libera_lista(m);
    }
}

// Values below 0 are stored as 0 and those above 255 as 255, both off the board. Keeping only the
// low 8 bits would instead turn 257 into 1, 263 into 7 and -255 into 1, all of them on it.
INSTANTIATE_TEST_SUITE_P(Coordinates, StoredCoordinates,
                         testing::Values(coord_case{1, 1}, coord_case{8, 8}, coord_case{0, 0},
                                         coord_case{9, 9}, coord_case{255, 255},
                                         coord_case{256, 255}, coord_case{257, 255},
                                         coord_case{263, 255}, coord_case{-1, 0},
                                         coord_case{-255, 0}, coord_case{INT_MAX, 255},
                                         coord_case{INT_MIN, 0}));

// A move that would be valid had its out-of-range coordinates wrapped to
// their low 8 bits: 257 -> 1, 264 -> 8, -255 -> 1.
TEST(StoredCoordinates, NoOutOfRangeCoordinateWrapsOntoTheBoard)
{
    // Each move has its bad value in a different coordinate. Wrapped, all four would be a rook
    // moving along row 1 between columns 1 and 8.
    mossa *head = nullptr;
    head = nuova_mossa("torre", 257, 1, 1, 8, head);
    head = nuova_mossa("torre", 1, 264, 1, 1, head);
    head = nuova_mossa("torre", 1, 1, -255, 8, head);
    head = nuova_mossa("torre", 1, 1, 1, 256 + 8, head);
    for (const mossa *m = head; m != nullptr; m = m->next)
        EXPECT_EQ(is_valid_move(m), 0);
    libera_lista(head);
}

TEST(LiberaLista, FreesListsOfAnyLengthTheEmptyOneIncluded)
{
    // The empty list is a null pointer, and freeing it must do nothing.
    libera_lista(nullptr);
    mossa *head = nullptr;
    for (int i = 0; i < 1000; ++i)
        head = nuova_mossa("re", 1, 1, 2, 2, head);
    // Counted before the release, since the moves cannot be read after it.
    EXPECT_EQ(names_in_order(head).size(), 1000U);
    libera_lista(head); // a leak or a double free shows under valgrind and ASan
}

} // namespace
