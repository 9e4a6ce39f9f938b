// Fuzz target: any bytes, fed in chunks of any sizes to one reply reader,
// as a judge's socket may deliver them. The reader must take no more than
// it is given, make progress while it is good, give back only replies that
// re-encode to exactly the bytes they were read from, call malformed only
// bytes that no reply begins with, and stay malformed once it is.
//
// Input: 1 byte          n, taken modulo 16: how many chunk sizes follow
//        n bytes         chunk sizes, each taken modulo 20 (0 included),
//                        used in turn, over and over
//        the rest        the bytes the judge sent
// With no chunk size, or with only zeros, the bytes come in one chunk.
#include "grade/channel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace {

void require(const bool holds)
{
    if (!holds)
        __builtin_trap();
}

// Whether some reply begins with the bytes in[0, n), n <= reply_size, as
// channel.h states a reply: "TVXV", an index, a nonce, a verdict, breach
// bits within all_breaches, two zero bytes.
bool could_begin_reply(const unsigned char *const in, const std::size_t n)
{
    const std::array<unsigned char, 4> magic{'T', 'V', 'X', 'V'};
    for (std::size_t i = 0; i < n; ++i) {
        const bool fits = i < 4     ? in[i] == magic.at(i)
                          : i == 13 ? (in[i] & ~grade::all_breaches) == 0
                          : i >= 14 ? in[i] == 0
                                    : true;
        if (!fits)
            return false;
    }
    return true;
}

// Feeds the reader a malformed reader chunks of the rest, and a good
// reply: it takes nothing and stays malformed.
void require_stays_malformed(grade::reply_reader &reader, const unsigned char *const rest,
                             const std::size_t size)
{
    const auto good = grade::encode_reply({1, 1, 1, 0});
    grade::judge_reply reply{};
    for (const auto &[bytes, n] : {std::pair{rest, size}, std::pair{good.data(), good.size()}}) {
        std::size_t used = 1;
        require(grade::read_reply(reader, bytes, n, &used, &reply) ==
                    grade::reply_status::malformed &&
                used == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t sizes = std::min<std::size_t>(data[0] % 16U, size - 1);
    const uint8_t *const chunk_sizes = data + 1;
    const unsigned char *const bytes = data + 1 + sizes;
    const std::size_t total = size - 1 - sizes;
    const bool chunked =
        std::any_of(chunk_sizes, chunk_sizes + sizes, [](const uint8_t s) { return s % 20U != 0; });

    grade::reply_reader reader;
    std::size_t at = 0;       // bytes taken so far
    std::size_t reply_at = 0; // where the reply being read began
    for (std::size_t turn = 0; turn == 0 || at < total; ++turn) {
        const std::size_t wanted = chunked ? chunk_sizes[turn % sizes] % 20U : total;
        const std::size_t chunk = std::min(wanted, total - at);
        std::size_t used = chunk + 1;
        grade::judge_reply reply{};
        const grade::reply_status status =
            grade::read_reply(reader, bytes + at, chunk, &used, &reply);
        require(used <= chunk);
        at += used;
        const std::size_t taken = at - reply_at; // of the reply being read
        require(taken <= grade::reply_size);
        switch (status) {
        case grade::reply_status::incomplete:
            require(used == chunk && taken < grade::reply_size);
            require(could_begin_reply(bytes + reply_at, taken));
            break;
        case grade::reply_status::complete: {
            require(used > 0 && taken == grade::reply_size);
            const auto again = grade::encode_reply(reply);
            require(std::equal(again.begin(), again.end(), bytes + reply_at));
            reply_at = at;
            break;
        }
        case grade::reply_status::malformed:
            require(used > 0 && !could_begin_reply(bytes + reply_at, taken));
            require_stays_malformed(reader, bytes + at, total - at);
            return 0;
        }
    }
    return 0;
}
