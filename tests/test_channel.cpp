// The channel's bytes: case headers and replies round trip in the
// little-endian layout of channel.h, a reply arrives in any pieces, and
// bytes that are no reply are refused for good.
#include "grade/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using grade::judge_reply;
using grade::reply_reader;
using grade::reply_status;

using reply_bytes = std::array<unsigned char, grade::reply_size>;

TEST(CaseHeader, IsMagicIndexCountAndNonceLittleEndian)
{
    const auto header = grade::encode_case_header({0x01020304, 0x00a0b0c0, 0x11223344});
    const std::array<unsigned char, 16> expected{'T',  'V',  'X',  'C',  0x04, 0x03, 0x02, 0x01,
                                                 0xc0, 0xb0, 0xa0, 0x00, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(header, expected);
}

TEST(CaseHeader, RoundTripsUpToTheLargestCount)
{
    for (const uint32_t moves :
         {uint32_t{0}, uint32_t{1}, uint32_t{1000000}, grade::max_case_moves}) {
        const auto header = grade::encode_case_header({0xfffffffe, moves, 0x80000001});
        grade::case_header got{};
        ASSERT_TRUE(grade::decode_case_header(header.data(), &got)) << moves;
        EXPECT_EQ(got.index, 0xfffffffe);
        EXPECT_EQ(got.moves, moves);
        EXPECT_EQ(got.nonce, 0x80000001);
    }
}

TEST(CaseHeader, IsRefusedWithAnotherMagicOrTooManyMoves)
{
    auto too_long = grade::encode_case_header({1, grade::max_case_moves + 1, 9});
    auto bad_magic = grade::encode_case_header({1, 1, 9});
    bad_magic[3] ^= 0x01U;
    for (const auto &header : {too_long, bad_magic}) {
        grade::case_header got{7, 7, 7};
        EXPECT_FALSE(grade::decode_case_header(header.data(), &got));
        EXPECT_EQ(got.index, 7U);
        EXPECT_EQ(got.moves, 7U);
        EXPECT_EQ(got.nonce, 7U);
    }
}

TEST(Reply, IsMagicIndexNonceVerdictContractAndTwoZeros)
{
    const reply_bytes bytes = grade::encode_reply({0x0a0b0c0d, 0x01020304, 1, grade::wrote_list});
    const reply_bytes expected{'T', 'V', 'X', 'V', 0x0d, 0x0c, 0x0b, 0x0a, 4, 3, 2, 1, 1, 8, 0, 0};
    EXPECT_EQ(bytes, expected);
}

// One reply read from bytes that arrive chunk bytes at a time.
struct chunked_read {
    reply_status status = reply_status::incomplete;
    judge_reply reply{};
    std::size_t calls = 0;
};

chunked_read read_in_chunks(reply_reader &reader, const reply_bytes &bytes, const std::size_t chunk)
{
    chunked_read result;
    std::size_t at = 0;
    while (at < bytes.size() && result.status == reply_status::incomplete) {
        const std::size_t size = std::min(chunk, bytes.size() - at);
        std::size_t used = 0;
        result.status = grade::read_reply(reader, bytes.data() + at, size, &used, &result.reply);
        EXPECT_LE(used, size);
        at += used;
        ++result.calls;
    }
    return result;
}

class ChunkedReply : public testing::TestWithParam<std::size_t> {};

TEST_P(ChunkedReply, IsReadWholeAndLeavesTheReaderReadyForTheNext)
{
    const std::size_t chunk = GetParam();
    const judge_reply sent{0xdeadbeef, 0xfeedface, 0x7f, grade::all_breaches};
    const reply_bytes bytes = grade::encode_reply(sent);
    reply_reader reader;
    for (int round = 0; round < 2; ++round) {
        const chunked_read got = read_in_chunks(reader, bytes, chunk);
        ASSERT_EQ(got.status, reply_status::complete);
        EXPECT_EQ(got.calls, (bytes.size() + chunk - 1) / chunk);
        EXPECT_EQ(grade::encode_reply(got.reply), bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChunkedReply, testing::Values(1U, 2U, 5U, 15U, 16U));

TEST(Reply, TakesNoByteBeyondItsEnd)
{
    const reply_bytes first = grade::encode_reply({1, 5, 0, 0});
    const reply_bytes second = grade::encode_reply({2, 6, 1, 0});
    std::vector<unsigned char> stream(first.begin(), first.end());
    stream.insert(stream.end(), second.begin(), second.begin() + 5);

    reply_reader reader;
    judge_reply reply{};
    std::size_t used = 0;
    ASSERT_EQ(grade::read_reply(reader, stream.data(), stream.size(), &used, &reply),
              reply_status::complete);
    EXPECT_EQ(used, first.size());
    EXPECT_EQ(reply.index, 1U);
    EXPECT_EQ(grade::read_reply(reader, stream.data() + used, stream.size() - used, &used, &reply),
              reply_status::incomplete);
    EXPECT_EQ(used, 5U);
    EXPECT_EQ(grade::read_reply(reader, second.data() + 5, second.size() - 5, &used, &reply),
              reply_status::complete);
    EXPECT_EQ(reply.index, 2U);
}

TEST(Reply, NeedsMoreAfterNoBytes)
{
    reply_reader reader;
    judge_reply reply{};
    std::size_t used = 1;
    EXPECT_EQ(grade::read_reply(reader, nullptr, 0, &used, &reply), reply_status::incomplete);
    EXPECT_EQ(used, 0U);
}

struct malformed_case {
    const char *what;
    std::size_t at;     // the byte changed
    unsigned char byte; // its value
};

void PrintTo(const malformed_case &m, std::ostream *const os) { *os << m.what; }

class MalformedReply : public testing::TestWithParam<malformed_case> {};

TEST_P(MalformedReply, IsRefusedInAnyChunksAndForGood)
{
    reply_bytes bytes = grade::encode_reply({3, 5, 1, 0});
    bytes.at(GetParam().at) = GetParam().byte;
    for (const std::size_t chunk : {1U, 4U, 16U}) {
        reply_reader reader;
        EXPECT_EQ(read_in_chunks(reader, bytes, chunk).status, reply_status::malformed) << chunk;
        // A good reply afterwards does not make the reader good again.
        const reply_bytes good = grade::encode_reply({4, 5, 1, 0});
        judge_reply reply{};
        std::size_t used = 0;
        EXPECT_EQ(grade::read_reply(reader, good.data(), good.size(), &used, &reply),
                  reply_status::malformed);
        EXPECT_EQ(used, 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, MalformedReply,
                         testing::Values(malformed_case{"magic, first byte", 0, 'X'},
                                         malformed_case{"magic of a case header", 3, 'C'},
                                         malformed_case{"magic, last byte zero", 3, 0},
                                         malformed_case{"breach bit 4", 13, 0x10},
                                         malformed_case{"breach bit 7", 13, 0x80},
                                         malformed_case{"first padding byte", 14, 1},
                                         malformed_case{"last padding byte", 15, 0xff}),
                         [](const testing::TestParamInfo<malformed_case> &p) {
                             return "byte" + std::to_string(p.param.at) + "_" +
                                    std::to_string(p.index);
                         });

} // namespace
