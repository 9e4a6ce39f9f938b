/*
 * channel.h - the exchange between the grader and a judge, over one stream
 * socket that the judge holds as file descriptor judge_channel_fd.
 *
 * Grader to judge, per case:  a case header (magic, case index, move count,
 * nonce, each a little-endian uint32) and then the moves, 12 bytes each
 * (wire_move as it lies in memory).
 * Judge to grader, per case:  one reply of reply_size bytes: magic, case
 * index and nonce (little-endian uint32 each), verdict (the byte check()
 * returned), contract (breach bits), two zero bytes.
 *
 * The nonce is drawn afresh for every case and only the judge's reader of
 * the case sees it before it is sent, so bytes that a routine writes into
 * the channel before it has been handed the case (from a constructor, or
 * in an earlier call of check) can never pass for the reply to it.
 * The judge runs someone else's code, so everything the grader reads from
 * it is checked: a reply is taken only whole, with its magic, its zero
 * bytes and no breach bit beyond all_breaches; anything else is malformed.
 */
#ifndef TAVEX_GRADE_CHANNEL_H
#define TAVEX_GRADE_CHANNEL_H

#include "model.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace grade {

constexpr int judge_channel_fd = 3;
constexpr uint32_t case_magic = 0x43585654;  /* "TVXC" */
constexpr uint32_t reply_magic = 0x56585654; /* "TVXV" */
constexpr std::size_t case_header_size = 16;
constexpr std::size_t reply_size = 16;
constexpr uint32_t max_case_moves = uint32_t{1} << 24;

struct case_header {
    uint32_t index;
    uint32_t moves;
    uint32_t nonce;
};

struct judge_reply {
    uint32_t index;
    uint32_t nonce; /* the nonce of the case header it answers */
    uint8_t verdict;
    uint8_t contract;
};

/* The grader's side. */
std::array<unsigned char, case_header_size> encode_case_header(const case_header &header);

/* Reads replies from a stream of bytes that may arrive in any pieces. */
struct reply_reader {
    std::array<unsigned char, reply_size> buf{};
    std::size_t have = 0;
};
enum class reply_status { incomplete, complete, malformed };
/* Takes bytes from data[0, size) up to the end of one reply at most, and
 * sets *used to how many it took. complete: *out holds the reply and the
 * reader is ready for the next; incomplete: every byte was taken and more
 * are needed; malformed: the bytes are no reply, and the reader stays
 * malformed. This function can't fail otherwise. */
reply_status read_reply(reply_reader &r, const unsigned char *data, std::size_t size,
                        std::size_t *used, judge_reply *out);

/* The judge's side. */
/* false when the header is no case header (magic, or more than
 * max_case_moves moves). */
bool decode_case_header(const unsigned char *in, case_header *out);
std::array<unsigned char, reply_size> encode_reply(const judge_reply &reply);

} // namespace grade

#endif /* TAVEX_GRADE_CHANNEL_H */
