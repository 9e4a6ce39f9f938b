/*
 * channel.cpp - the bytes that cross the channel between the grader and a
 * judge: case headers one way, replies the other. Every integer is written
 * and read byte by byte, little-endian, whatever the host's byte order.
 */
#include "channel.h"

#include <algorithm>

namespace grade {

namespace {

/* Where each field of a reply lies. */
constexpr std::size_t reply_index_at = 4;
constexpr std::size_t reply_nonce_at = 8;
constexpr std::size_t reply_verdict_at = 12;
constexpr std::size_t reply_contract_at = 13;
constexpr std::size_t reply_padding_at = 14;

/* A reader's have beyond any count of bytes it can hold: the mark of a
 * reader that has seen a malformed reply and takes nothing more. */
constexpr std::size_t malformed_mark = reply_size + 1;

/* Writes v at out[0, 4), least significant byte first. This function
 * can't fail. */
void put_u32(unsigned char *const out, const uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xffU);
}

/* Reads the little-endian uint32 at in[0, 4). This function can't fail. */
uint32_t get_u32(const unsigned char *const in)
{
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(in[i]) << (8 * i);
    return v;
}

/* Whether byte i of a reply may hold the value b: the magic's own bytes,
 * breach bits within all_breaches, zeros in the padding; the index, the
 * nonce and the verdict may be anything. This function can't fail. */
bool reply_byte_fits(const std::size_t i, const unsigned char b)
{
    if (i < reply_index_at)
        return b == ((reply_magic >> (8 * i)) & 0xffU);
    if (i == reply_contract_at)
        return (b & ~all_breaches) == 0;
    if (i >= reply_padding_at)
        return b == 0;
    return true;
}

} // namespace

/* The header of a case: magic, index, move count, nonce. This function
 * can't fail. */
std::array<unsigned char, case_header_size> encode_case_header(const case_header &header)
{
    std::array<unsigned char, case_header_size> out{};
    put_u32(out.data(), case_magic);
    put_u32(out.data() + 4, header.index);
    put_u32(out.data() + 8, header.moves);
    put_u32(out.data() + 12, header.nonce);
    return out;
}

/* Reads a case header from in[0, case_header_size) into *out; false, with
 * *out untouched, when the magic is wrong or the count is over
 * max_case_moves. This function can't fail otherwise. */
bool decode_case_header(const unsigned char *const in, case_header *const out)
{
    const uint32_t count = get_u32(in + 8);
    if (get_u32(in) != case_magic || count > max_case_moves)
        return false;
    *out = {get_u32(in + 4), count, get_u32(in + 12)};
    return true;
}

/* The reply for one case: magic, index, nonce, verdict, breach bits, two
 * zeros.
 * The breach bits are sent as given. This function can't fail. */
std::array<unsigned char, reply_size> encode_reply(const judge_reply &reply)
{
    std::array<unsigned char, reply_size> out{};
    put_u32(out.data(), reply_magic);
    put_u32(out.data() + reply_index_at, reply.index);
    put_u32(out.data() + reply_nonce_at, reply.nonce);
    out[reply_verdict_at] = reply.verdict;
    out[reply_contract_at] = reply.contract;
    return out;
}

/* Takes bytes into the reader up to the end of one reply, each checked
 * as it comes, so that a malformed reply is known at its first wrong
 * byte. *used counts the bytes taken, that byte included; a reader
 * already malformed (or with a count it cannot hold) takes none. The
 * reader keeps no pointer into data. This function can't fail. */
reply_status read_reply(reply_reader &r, const unsigned char *const data, const std::size_t size,
                        std::size_t *const used, judge_reply *const out)
{
    *used = 0;
    if (r.have >= reply_size) {
        r.have = malformed_mark;
        return reply_status::malformed;
    }
    const std::size_t take = std::min(size, reply_size - r.have);
    for (std::size_t i = 0; i < take; ++i) {
        const unsigned char b = data[i];
        *used = i + 1;
        if (!reply_byte_fits(r.have, b)) {
            r.have = malformed_mark;
            return reply_status::malformed;
        }
        r.buf[r.have++] = b;
    }
    if (r.have < reply_size)
        return reply_status::incomplete;
    out->index = get_u32(&r.buf[reply_index_at]);
    out->nonce = get_u32(&r.buf[reply_nonce_at]);
    out->verdict = r.buf[reply_verdict_at];
    out->contract = r.buf[reply_contract_at];
    r.have = 0;
    return reply_status::complete;
}

} // namespace grade
