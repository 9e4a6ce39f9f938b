/*
 * channel.cpp - the grader's reader of a judge's replies. Every integer is
 * read byte by byte, little-endian, whatever the host's byte order.
 */
#include "channel.h"

#include <algorithm>

namespace grade {

namespace {

/* Whether byte i of a reply to a case of lists lists may hold the value b:
 * the magic's own bytes, the list count sent, flags within breach_bits and
 * called_rule_flag; the index, the nonce and the verdicts may be anything.
 * This function can't fail. */
bool reply_byte_fits(const std::size_t i, const unsigned char b, const uint32_t lists)
{
    if (i < 4)
        return b == ((reply_magic >> (8 * i)) & 0xffU);
    if (i >= 12 && i < reply_header_size)
        return b == ((lists >> (8 * (i - 12))) & 0xffU);
    if (i >= reply_header_size && (i - reply_header_size) % 2 == 1)
        return (b & ~(breach_bits | called_rule_flag)) == 0;
    return true;
}

} // namespace

/* Takes bytes into the reader up to the end of one reply, each checked as
 * it comes, so that a malformed reply is known at its first wrong byte.
 * *used counts the bytes taken, that byte included; a reader already
 * malformed, or set to a list count no case can have, takes none. The
 * reader keeps no pointer into data. This function can't fail. */
reply_status read_reply(reply_reader &r, const unsigned char *const data, const std::size_t size,
                        std::size_t *const used, judge_reply *const out)
{
    *used = 0;
    if (r.malformed || r.lists == 0 || r.lists > max_lists) {
        r.malformed = true;
        return reply_status::malformed;
    }
    const std::size_t whole = reply_size(r.lists);
    const std::size_t take = std::min(size, whole - r.have);
    for (std::size_t i = 0; i < take; ++i) {
        const unsigned char b = data[i];
        *used = i + 1;
        if (!reply_byte_fits(r.have, b, r.lists)) {
            r.malformed = true;
            return reply_status::malformed;
        }
        if (r.have < reply_header_size) {
            r.header[r.have] = b;
        } else {
            const std::size_t list = (r.have - reply_header_size) / 2;
            ((r.have - reply_header_size) % 2 == 0 ? out->verdicts : out->flags)[list] = b;
        }
        ++r.have;
    }
    if (r.have < whole)
        return reply_status::incomplete;
    out->index = get_u32(r.header + 4);
    out->nonce = get_u32(r.header + 8);
    out->lists = r.lists;
    r.have = 0;
    return reply_status::complete;
}

} // namespace grade
