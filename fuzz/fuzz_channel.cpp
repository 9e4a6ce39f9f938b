// Fuzz target: any bytes, fed in chunks of any sizes to one reply reader,
// as a judge's socket may deliver them. The reader must take no more than
// it is given, make progress while it is good, give back only replies that
// re-encode to exactly the bytes they were read from, call malformed only
// bytes that no reply begins with, and stay malformed once it is.
//
// Input: 1 byte          b: the reader expects replies of 1 + b % 8 lists,
//                        and (b / 8) % 16 chunk sizes follow
//        those bytes     chunk sizes, each taken modulo 20 (0 included),
//                        used in turn, over and over
//        the rest        the bytes the judge sent
// With no chunk size, or with only zeros, the bytes come in one chunk.
#include "grade/channel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

void require(const bool holds)
{
    if (!holds)
        __builtin_trap();
}

// Whether some reply to a case of lists lists begins with the bytes
// in[0, n), n <= reply_size(lists), as channel.h states a reply: "TVXV",
// an index, a nonce, the list count, then per list a verdict and flags
// within breach_bits and called_rule_flag.
bool could_begin_reply(const unsigned char *const in, const std::size_t n, const uint32_t lists)
{
    const std::array<unsigned char, 4> magic{'T', 'V', 'X', 'V'};
    for (std::size_t i = 0; i < n; ++i) {
        const bool fits = i < 4    ? in[i] == magic.at(i)
                          : i < 12 ? true
                          : i < grade::reply_header_size
                              ? in[i] == ((lists >> (8 * (i - 12))) & 0xffU)
                              : (i - grade::reply_header_size) % 2 == 0 ||
                                    (in[i] & ~(grade::breach_bits | grade::called_rule_flag)) == 0;
        if (!fits)
            return false;
    }
    return true;
}

// The bytes of the reply r, as a judge writes it.
std::vector<unsigned char> encode_reply(const grade::judge_reply &r)
{
    std::vector<unsigned char> out(grade::reply_header_size);
    grade::encode_reply_header({r.index, r.nonce, r.lists, 0}, out.data());
    for (uint32_t i = 0; i < r.lists; ++i) {
        out.push_back(r.verdicts[i]);
        out.push_back(r.flags[i]);
    }
    return out;
}

// Feeds a malformed reader the rest of the input, then a good reply: it
// takes nothing and stays malformed.
void require_stays_malformed(grade::reply_reader &reader, const unsigned char *const rest,
                             const std::size_t size)
{
    const auto good = std::make_unique<grade::judge_reply>();
    good->lists = reader.lists;
    const std::vector<unsigned char> good_bytes = encode_reply(*good);
    const auto reply = std::make_unique<grade::judge_reply>();
    for (const auto &[bytes, n] :
         {std::pair{rest, size}, std::pair{good_bytes.data(), good_bytes.size()}}) {
        std::size_t used = 1;
        require(grade::read_reply(reader, bytes, n, &used, reply.get()) ==
                    grade::reply_status::malformed &&
                used == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t lists = 1 + data[0] % 8U;
    const std::size_t sizes = std::min<std::size_t>((data[0] / 8U) % 16U, size - 1);
    const uint8_t *const chunk_sizes = data + 1;
    const unsigned char *const bytes = data + 1 + sizes;
    const std::size_t total = size - 1 - sizes;
    const bool chunked =
        std::any_of(chunk_sizes, chunk_sizes + sizes, [](const uint8_t s) { return s % 20U != 0; });
    const std::size_t whole = grade::reply_size(lists);

    grade::reply_reader reader;
    reader.lists = lists;
    // One reply object for every call of one reply: the reader stores each
    // verdict and flag into it as its byte arrives.
    auto reply = std::make_unique<grade::judge_reply>();
    std::size_t at = 0;       // bytes taken so far
    std::size_t reply_at = 0; // where the reply being read began
    for (std::size_t turn = 0; turn == 0 || at < total; ++turn) {
        const std::size_t wanted = chunked ? chunk_sizes[turn % sizes] % 20U : total;
        const std::size_t chunk = std::min(wanted, total - at);
        std::size_t used = chunk + 1;
        const grade::reply_status status =
            grade::read_reply(reader, bytes + at, chunk, &used, reply.get());
        require(used <= chunk);
        at += used;
        const std::size_t taken = at - reply_at; // of the reply being read
        require(taken <= whole);
        switch (status) {
        case grade::reply_status::incomplete:
            require(used == chunk && taken < whole);
            require(could_begin_reply(bytes + reply_at, taken, lists));
            break;
        case grade::reply_status::complete: {
            require(used > 0 && taken == whole && reply->lists == lists);
            require(could_begin_reply(bytes + reply_at, whole, lists));
            const std::vector<unsigned char> again = encode_reply(*reply);
            require(std::equal(again.begin(), again.end(), bytes + reply_at));
            reply_at = at;
            reply = std::make_unique<grade::judge_reply>();
            break;
        }
        case grade::reply_status::malformed:
            // At the first byte that no reply has there.
            require(used > 0 && !could_begin_reply(bytes + reply_at, taken, lists) &&
                    could_begin_reply(bytes + reply_at, taken - 1, lists));
            require_stays_malformed(reader, bytes + at, total - at);
            return 0;
        }
    }
    return 0;
}
