// The channel's bytes: case headers round trip in the little-endian layout
// of channel.h and are refused when they are none, a reply of one list or
// many arrives in any pieces, and bytes that are no reply are refused for
// good.
#include "grade/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using grade::case_header;
using grade::judge_reply;
using grade::reply_reader;
using grade::reply_status;

using header_bytes = std::array<unsigned char, grade::case_header_size>;
using bytes = std::vector<unsigned char>;

// The bytes of the case header h.
header_bytes encoded(const case_header &h)
{
    header_bytes out{};
    grade::encode_case_header(h, out.data());
    return out;
}

TEST(CaseHeader, IsMagicIndexNonceListsMovesAndPlacedLittleEndian)
{
    const header_bytes expected{'T',  'V',  'X',  'C',  0x04, 0x03, 0x02, 0x01,
                                0xc0, 0xb0, 0xa0, 0x00, 0x02, 0x01, 0x00, 0x00,
                                0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(encoded({0x01020304, 0x00a0b0c0, 0x0102, 0x11223344}), expected);
    header_bytes placed = expected;
    placed[20] = 0x78;
    placed[23] = 0x12;
    EXPECT_EQ(encoded({0x01020304, 0x00a0b0c0, 0x0102, 0x11223344, 0x12000078}), placed);
}

TEST(CaseHeader, RoundTripsUpToTheMostListsAndMoves)
{
    const std::array<std::array<uint32_t, 2>, 5> counts{
        {{1, 0},
         {1, 1},
         {7, 1000000},
         {grade::max_lists, 0},
         {grade::max_lists, grade::max_case_moves}}};
    for (const auto &[lists, moves] : counts) {
        for (const uint32_t placed : {0U, 1U, 0xffffffffU}) {
            case_header got{};
            ASSERT_TRUE(grade::decode_case_header(
                encoded({0xfffffffe, 0x80000001, lists, moves, placed}).data(), &got))
                << lists << " lists, " << moves << " moves, placed " << placed;
            EXPECT_EQ(got.index, 0xfffffffeU);
            EXPECT_EQ(got.nonce, 0x80000001U);
            EXPECT_EQ(got.lists, lists);
            EXPECT_EQ(got.moves, moves);
            EXPECT_EQ(got.placed, placed);
        }
    }
}

struct refused_header {
    const char *what;
    header_bytes bytes;
};

void PrintTo(const refused_header &r, std::ostream *const os) { *os << r.what; }

// The header of a good case with byte at set to b.
header_bytes with_byte(const std::size_t at, const unsigned char b)
{
    header_bytes h = encoded({1, 9, 2, 3});
    h.at(at) = b;
    return h;
}

class RefusedHeader : public testing::TestWithParam<refused_header> {};

TEST_P(RefusedHeader, IsNoCaseAndLeavesTheHeaderUntouched)
{
    case_header got{7, 7, 7, 7};
    EXPECT_FALSE(grade::decode_case_header(GetParam().bytes.data(), &got));
    EXPECT_EQ(got.index, 7U);
    EXPECT_EQ(got.nonce, 7U);
    EXPECT_EQ(got.lists, 7U);
    EXPECT_EQ(got.moves, 7U);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, RefusedHeader,
    testing::Values(refused_header{"bad_magic", with_byte(0, 'X')},
                    refused_header{"reply_magic", with_byte(3, 'V')},
                    refused_header{"no_list", encoded({1, 9, 0, 0})},
                    refused_header{"more_lists_than_max", encoded({1, 9, grade::max_lists + 1, 0})},
                    refused_header{"more_moves_than_max",
                                   encoded({1, 9, 1, grade::max_case_moves + 1})}),
    [](const testing::TestParamInfo<refused_header> &p) { return std::string(p.param.what); });

// One list's part of a reply.
struct list_reply {
    uint8_t verdict;
    uint8_t flags;
};

// A whole reply as a judge writes it: the reply header of the case h, then
// the verdict and flags of each of lists, in order. h.lists is written as
// given, whatever the number of lists.
bytes encode_reply(const case_header &h, const std::vector<list_reply> &lists)
{
    bytes out(grade::reply_header_size);
    grade::encode_reply_header(h, out.data());
    for (const list_reply &l : lists) {
        out.push_back(l.verdict);
        out.push_back(l.flags);
    }
    return out;
}

// n lists with verdicts and flags that differ from list to list, every
// flag among them.
std::vector<list_reply> varied_lists(const std::size_t n)
{
    constexpr uint8_t all_flags = grade::breach_bits | grade::called_rule_flag;
    std::vector<list_reply> lists;
    for (std::size_t i = 0; i < n; ++i)
        lists.push_back({static_cast<uint8_t>(255 - i % 256), static_cast<uint8_t>(i % 32)});
    lists.at(0) = {1, all_flags};
    return lists;
}

// How a reply fed chunk bytes at a time was read.
struct chunked_read {
    reply_status status = reply_status::incomplete;
    std::size_t taken = 0; // bytes the reader took in all
    std::size_t calls = 0;
};

// Feeds in to reader chunk bytes at a time (the rest, for the last), until
// it is no longer incomplete or in runs out. read_reply() stores each
// verdict and flag into *reply as its byte arrives, so every call for one
// reply is given the same reply; this one holds the whole reply once the
// status is complete.
chunked_read read_in_chunks(reply_reader &reader, const bytes &in, const std::size_t chunk,
                            judge_reply &reply)
{
    chunked_read result;
    while (result.taken < in.size() && result.status == reply_status::incomplete) {
        const std::size_t size = std::min(chunk, in.size() - result.taken);
        std::size_t used = size + 1;
        result.status = grade::read_reply(reader, in.data() + result.taken, size, &used, &reply);
        EXPECT_LE(used, size);
        result.taken += used;
        ++result.calls;
    }
    return result;
}

// Chunk sizes, whole_reply standing for the whole reply at once.
constexpr std::size_t whole_reply = 0;
const auto chunk_sizes = testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{5},
                                         std::size_t{16}, std::size_t{17}, whole_reply);

std::string chunk_name(const std::size_t chunk)
{
    return chunk == whole_reply ? "whole" : "chunk" + std::to_string(chunk);
}

class ChunkedReply : public testing::TestWithParam<std::tuple<std::size_t, uint32_t>> {};

TEST_P(ChunkedReply, IsReadWholeAndLeavesTheReaderReadyForTheNext)
{
    const auto [chunk_param, lists] = GetParam();
    const std::vector<list_reply> sent = varied_lists(lists);
    reply_reader reader;
    reader.lists = lists;
    for (const uint32_t round : {0U, 1U}) {
        const case_header h{0xdeadbeef - round, 0xfeedface + round, lists, 0};
        const bytes in = encode_reply(h, sent);
        const std::size_t chunk = chunk_param == whole_reply ? in.size() : chunk_param;
        const auto reply = std::make_unique<judge_reply>();
        const chunked_read got = read_in_chunks(reader, in, chunk, *reply);
        ASSERT_EQ(got.status, reply_status::complete) << "round " << round;
        EXPECT_EQ(got.taken, in.size());
        EXPECT_EQ(got.calls, (in.size() + chunk - 1) / chunk);
        EXPECT_EQ(reply->index, h.index);
        EXPECT_EQ(reply->nonce, h.nonce);
        EXPECT_EQ(reply->lists, lists);
        for (uint32_t i = 0; i < lists; ++i) {
            ASSERT_EQ(reply->verdicts[i], sent[i].verdict) << "list " << i;
            ASSERT_EQ(reply->flags[i], sent[i].flags) << "list " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChunkedReply,
                         testing::Combine(chunk_sizes, testing::Values(1U, 3U, grade::max_lists)),
                         [](const auto &p) {
                             return chunk_name(std::get<0>(p.param)) + "_" +
                                    std::to_string(std::get<1>(p.param)) + "lists";
                         });

TEST(Reply, TakesNoByteBeyondItsEnd)
{
    const bytes first = encode_reply({1, 5, 3, 0}, {{1, 0}, {0, 1}, {1, 2}});
    const bytes second = encode_reply({2, 6, 3, 0}, {{0, 4}, {1, 8}, {0, 16}});
    bytes stream = first;
    stream.insert(stream.end(), second.begin(), second.begin() + 5);

    reply_reader reader;
    reader.lists = 3;
    const auto reply = std::make_unique<judge_reply>();
    std::size_t used = 0;
    ASSERT_EQ(grade::read_reply(reader, stream.data(), stream.size(), &used, reply.get()),
              reply_status::complete);
    EXPECT_EQ(used, first.size());
    EXPECT_EQ(reply->index, 1U);
    EXPECT_EQ(reply->flags[2], 2U);
    EXPECT_EQ(
        grade::read_reply(reader, stream.data() + used, stream.size() - used, &used, reply.get()),
        reply_status::incomplete);
    EXPECT_EQ(used, 5U);
    ASSERT_EQ(grade::read_reply(reader, second.data() + 5, second.size() - 5, &used, reply.get()),
              reply_status::complete);
    EXPECT_EQ(used, second.size() - 5);
    EXPECT_EQ(reply->index, 2U);
    EXPECT_EQ(reply->nonce, 6U);
    EXPECT_EQ(reply->verdicts[1], 1U);
    EXPECT_EQ(reply->flags[2], 16U);
}

TEST(Reply, NeedsMoreAfterNoBytes)
{
    reply_reader reader;
    const auto reply = std::make_unique<judge_reply>();
    std::size_t used = 1;
    EXPECT_EQ(grade::read_reply(reader, nullptr, 0, &used, reply.get()), reply_status::incomplete);
    EXPECT_EQ(used, 0U);
}

TEST(Reply, IsRefusedToAReaderOfAListCountNoCaseHas)
{
    for (const uint32_t lists : {0U, grade::max_lists + 1}) {
        const bytes in = encode_reply({1, 1, lists, 0}, varied_lists(lists == 0 ? 1 : lists));
        reply_reader reader;
        reader.lists = lists;
        const auto reply = std::make_unique<judge_reply>();
        std::size_t used = 1;
        EXPECT_EQ(grade::read_reply(reader, in.data(), in.size(), &used, reply.get()),
                  reply_status::malformed)
            << lists;
        EXPECT_EQ(used, 0U) << lists;
    }
}

// Byte i of the reply to a case of lists lists: the flags of list l.
constexpr std::size_t flags_at(const std::size_t l) { return grade::reply_header_size + 2 * l + 1; }

struct malformed_case {
    const char *what;
    uint32_t lists;       // of the case sent, and of the reply but for its count
    uint32_t reply_lists; // the count the reply states
    std::size_t at;       // the first wrong byte
    unsigned char byte;   // its value, when it is not the count's
};

void PrintTo(const malformed_case &m, std::ostream *const os) { *os << m.what; }

class MalformedReply : public testing::TestWithParam<std::tuple<malformed_case, std::size_t>> {};

TEST_P(MalformedReply, IsRefusedAtItsFirstWrongByteInAnyChunksAndForGood)
{
    const auto &[m, chunk_param] = GetParam();
    bytes in = encode_reply({3, 5, m.reply_lists, 0}, varied_lists(m.lists));
    if (m.reply_lists == m.lists)
        in.at(m.at) = m.byte;
    const std::size_t chunk = chunk_param == whole_reply ? in.size() : chunk_param;
    reply_reader reader;
    reader.lists = m.lists;
    const auto reply = std::make_unique<judge_reply>();
    const chunked_read got = read_in_chunks(reader, in, chunk, *reply);
    EXPECT_EQ(got.status, reply_status::malformed);
    EXPECT_EQ(got.taken, m.at + 1);
    // Neither the rest nor a good reply afterwards makes the reader good
    // again; it takes none of them.
    const bytes good = encode_reply({4, 5, m.lists, 0}, varied_lists(m.lists));
    for (const bytes &more :
         {bytes(in.begin() + static_cast<std::ptrdiff_t>(got.taken), in.end()), good}) {
        std::size_t used = 1;
        EXPECT_EQ(grade::read_reply(reader, more.data(), more.size(), &used, reply.get()),
                  reply_status::malformed);
        EXPECT_EQ(used, 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, MalformedReply,
    testing::Combine(
        testing::Values(malformed_case{"bad_magic_first_byte", 1, 1, 0, 'X'},
                        malformed_case{"case_magic", 3, 3, 3, 'C'},
                        malformed_case{"magic_last_byte_zero", 1, 1, 3, 0},
                        malformed_case{"fewer_lists_than_sent", 3, 2, 12, 0},
                        malformed_case{"more_lists_than_sent", 1, 2, 12, 0},
                        malformed_case{"list_count_off_in_its_second_byte", 3, 3 + 256, 13, 0},
                        malformed_case{"list_count_off_in_its_last_byte", 3, 3 + (1U << 24), 15, 0},
                        malformed_case{"flag_0x20_one_list", 1, 1, flags_at(0), 0x20},
                        malformed_case{"flag_0x80_first_of_three", 3, 3, flags_at(0), 0x80},
                        malformed_case{"flag_0x40_beside_good_bits_last_of_three", 3, 3,
                                       flags_at(2), 0x5f}),
        chunk_sizes),
    [](const auto &p) {
        return std::string(std::get<0>(p.param).what) + "_" + chunk_name(std::get<1>(p.param));
    });

} // namespace
