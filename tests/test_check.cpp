// check() on its own, linked against a recording is_valid_move(): a record
// whose name begins with 'v' is valid, any other is not, and every call is
// remembered in order.
#include "tavex.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {
std::vector<const mossa *> judged;
} // namespace

uint8_t is_valid_move(const mossa *const m)
{
    judged.push_back(m);
    return m->name[0] == 'v' ? 1 : 0;
}

namespace {

// A list laid out in one vector, one record per letter of pattern: 'v' for
// a valid move, 'x' for an invalid one.
class List {
  public:
    explicit List(const std::string &pattern) : records(pattern.size())
    {
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            records[i].name[0] = pattern[i];
            records[i].next = i + 1 < pattern.size() ? &records[i + 1] : nullptr;
        }
    }
    const mossa *head() const { return records.empty() ? nullptr : records.data(); }
    std::vector<const mossa *> in_order() const
    {
        std::vector<const mossa *> all;
        for (const mossa &m : records)
            all.push_back(&m);
        return all;
    }

  private:
    std::vector<mossa> records;
};

class CheckTest : public testing::Test {
  protected:
    void SetUp() override { judged.clear(); }
};

struct verdict_case {
    const char *pattern;
    int expected;
};

class Verdicts : public CheckTest, public testing::WithParamInterface<verdict_case> {};

TEST_P(Verdicts, JudgeEveryRecordOnceInListOrder)
{
    const List list(GetParam().pattern);
    EXPECT_EQ(check(list.head()), GetParam().expected);
    EXPECT_EQ(judged, list.in_order());
}

INSTANTIATE_TEST_SUITE_P(Lists, Verdicts,
                         testing::Values(verdict_case{"", 1}, verdict_case{"v", 1},
                                         verdict_case{"x", 0}, verdict_case{"xvvv", 0},
                                         verdict_case{"vvxv", 0}, verdict_case{"vvvx", 0},
                                         verdict_case{"xxxx", 0}, verdict_case{"vvvvvv", 1}));

// Counts that would wrap in 8 or 16 bits: n invalid moves count 0 valid
// against n seen, which an 8-bit counter sees as equal when n is 256.
struct long_case {
    std::size_t valid;
    std::size_t invalid;
    int expected;
};

class LongLists : public CheckTest, public testing::WithParamInterface<long_case> {};

TEST_P(LongLists, AreJudgedWithoutTheCountsWrapping)
{
    const long_case &c = GetParam();
    const List list(std::string(c.valid, 'v') + std::string(c.invalid, 'x'));
    EXPECT_EQ(check(list.head()), c.expected);
    EXPECT_EQ(judged.size(), c.valid + c.invalid);
}

INSTANTIATE_TEST_SUITE_P(Counts, LongLists,
                         testing::Values(long_case{0, 256, 0}, long_case{256, 0, 1},
                                         long_case{1, 256, 0}, long_case{256, 256, 0},
                                         long_case{255, 1, 0}, long_case{0, 257, 0},
                                         long_case{0, 65536, 0}, long_case{65536, 65536, 0},
                                         long_case{70000, 0, 1}));

} // namespace
