/*
 * channel.h - the exchange between the grader and a judge, over one stream
 * socket that the judge holds as file descriptor judge_channel_fd, and the
 * descriptors a judge is started with.
 *
 * Grader to judge, per case:  a case header (magic, case index, nonce, list
 * count, move count, placed; little-endian uint32 each), the length of each
 * list (uint32 each), then, when placed is 0, the moves of every list one
 * after the other, 12 bytes each (wire_move as it lies in memory). A case
 * of the run's own lies already in the run's layout (judge_layout_fd):
 * placed is then 1 + the layout's record where its first list starts, and
 * no move follows.
 * Judge to grader, per case:  a reply header (magic, case index, nonce,
 * list count; uint32 each), then two bytes per list: the verdict (the byte
 * check() returned) and its flags (breach bits, and called_rule when
 * is_valid_move() was called during that list).
 *
 * The nonce is drawn afresh for every case and only the judge's reader of
 * the case sees it before it is sent, so bytes that a routine writes into
 * the channel before it has been handed the case (from a constructor, or
 * in an earlier call of check) can never pass for the reply to it.
 * The judge runs someone else's code, so everything the grader reads from
 * it is checked: a reply is taken only whole, with its magic, the list
 * count sent and no flag beyond those above; anything else is malformed.
 *
 * The encoding helpers are inline and call nothing, for the judge, which
 * is built without the C and C++ libraries' help (judge_main.cpp). They
 * can't fail.
 */
#ifndef TAVEX_GRADE_CHANNEL_H
#define TAVEX_GRADE_CHANNEL_H

#include "wire.h"

#include <cstddef>
#include <cstdint>

namespace grade {

/* The descriptors of a judge: the channel and its tally (see
 * judge_tally). The launcher holds one more, on which it reports how the
 * program ended (launch_status_fd, see contain.h), and its child two
 * more until the judge's exec closes them: the judge's program, which it
 * execs, and the socket on which it tells the launcher the number of the
 * filter's listener (judge_filter.h). */
constexpr int judge_channel_fd = 3;
constexpr int judge_tally_fd = 5;
/* The run's layout: every list of the run's cases as records, linked as
 * they lie from layout_base on, sealed; handed to every judge of a run
 * that has one. */
constexpr int judge_layout_fd = 6;
constexpr int judge_exec_fd = 7;
constexpr int judge_notify_fd = 8;
constexpr int launch_status_fd = 9;

constexpr uint32_t case_magic = 0x43585654;  /* "TVXC" */
constexpr uint32_t reply_magic = 0x56585654; /* "TVXV" */
constexpr std::size_t case_header_size = 24;
constexpr std::size_t reply_header_size = 16;
constexpr uint32_t max_case_moves = uint32_t{1} << 24;
constexpr uint32_t max_lists = 4096;
/* Where a judge maps the records of a case of the layout: record r of the
 * layout lies at layout_base + r * sizeof(mossa), its next pointing
 * there too. Far above a judge's program, heap and stack, and below the
 * 47-bit user space of x86-64 and the 48-bit one of AArch64. */
constexpr std::uintptr_t layout_base = std::uintptr_t{0x2000} << 32;

/* The breaches of the contract of tavex.h that the judge's own
 * is_valid_move() sees, as bits of the flags of a list (model.h names
 * them), and the flag of a list during which check() called
 * is_valid_move() at all. */
constexpr uint8_t skipped_records_bit = 1;  /* some record was never judged */
constexpr uint8_t repeated_records_bit = 2; /* some record was judged more than once */
constexpr uint8_t out_of_order_bit = 4;     /* a record was judged before one that precedes it */
constexpr uint8_t wrote_list_bit = 8;       /* the list was not left as it was handed over */
constexpr uint8_t breach_bits = 0x0f;
constexpr uint8_t called_rule_flag = 0x10;

struct case_header {
    uint32_t index;
    uint32_t nonce;
    uint32_t lists;
    uint32_t moves;
    uint32_t placed = 0; /* 0: the moves follow; else 1 + the layout's first record */
};

/* Writes v at out[0, 4), least significant byte first. */
constexpr void put_u32(unsigned char *const out, const uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xffU);
}

/* The little-endian uint32 at in[0, 4). */
constexpr uint32_t get_u32(const unsigned char *const in)
{
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(in[i]) << (8 * i);
    return v;
}

/* The case header h into out[0, case_header_size). */
constexpr void encode_case_header(const case_header &h, unsigned char *const out)
{
    put_u32(out, case_magic);
    put_u32(out + 4, h.index);
    put_u32(out + 8, h.nonce);
    put_u32(out + 12, h.lists);
    put_u32(out + 16, h.moves);
    put_u32(out + 20, h.placed);
}

/* Reads a case header from in[0, case_header_size) into *out; false, with
 * *out untouched, when it is none: a wrong magic, no list or more than
 * max_lists, or more than max_case_moves moves. Whether a placed case
 * lies within the layout is the judge's to check. */
constexpr bool decode_case_header(const unsigned char *const in, case_header *const out)
{
    const case_header h{get_u32(in + 4), get_u32(in + 8), get_u32(in + 12), get_u32(in + 16),
                        get_u32(in + 20)};
    if (get_u32(in) != case_magic || h.lists == 0 || h.lists > max_lists ||
        h.moves > max_case_moves)
        return false;
    *out = h;
    return true;
}

/* The reply header for the case h into out[0, reply_header_size). */
constexpr void encode_reply_header(const case_header &h, unsigned char *const out)
{
    put_u32(out, reply_magic);
    put_u32(out + 4, h.index);
    put_u32(out + 8, h.nonce);
    put_u32(out + 12, h.lists);
}

/* What the judge's handler of SIGSEGV notes of the fault that ends it,
 * right before it dies of the same signal: a stack that ran out (SIGSEGV
 * at an address within the stack's reach). The grader words an outcome
 * with it, never decides one: the outcome is the signal the judge died
 * of, and a routine that writes here only mislabels its own end. A system
 * call that the filter stops is named by the launcher, never from here. */
enum judge_fault_kind : uint32_t {
    judge_fault_none = 0,
    judge_fault_stack = 1, /* SIGSEGV: the stack ran out */
};

struct judge_fault {
    uint32_t kind; /* a judge_fault_kind */
    /* 1 + the position, in the list being judged, of the deepest of its
     * records the stack held (the move the routine had reached); 0 when it
     * held none */
    uint32_t move;
    uint64_t stack_bytes; /* from the faulting address to the stack's top */
};

/* What the judge keeps where the grader can read it after the judge has
 * ended, however it ended: memory that both share. Before it
 * calls check() on list i of a case the judge writes i into progress, and
 * after, the verdict into verdicts[i]; so when a group ends in a crash, an
 * exit or a time-out, the grader knows the list it stopped on. The judge
 * writes judge_end before it ends of its own accord (its channel broke,
 * its heap ran out), and fault when it dies of a fault its handler knows
 * (see judge_fault). The routine can write here too: what the tally says
 * only places or words an outcome that is already the routine's, never
 * makes one pass and never blames the grader. */
struct judge_tally {
    uint32_t case_index;
    uint32_t progress;
    uint32_t judge_end;
    uint32_t reserved;
    judge_fault fault;
    uint8_t verdicts[max_lists];
};

enum judge_end_code : uint32_t {
    judge_end_none = 0,
    judge_end_channel = 1, /* the channel carried something that is no case, or a
                            * placed case the layout does not hold */
    judge_end_memory = 2,  /* the heap could not hold a case */
};

/* The grader's side: a reader of one reply, which may arrive in any
 * pieces. Set lists to the number of lists of the case sent, then feed it
 * bytes. */
struct judge_reply {
    uint32_t index = 0;
    uint32_t nonce = 0;
    uint32_t lists = 0;
    uint8_t verdicts[max_lists] = {};
    uint8_t flags[max_lists] = {};
};

struct reply_reader {
    uint32_t lists = 1;                        /* lists of the case sent */
    std::size_t have = 0;                      /* bytes of the reply taken */
    unsigned char header[reply_header_size]{}; /* its header, once taken */
    bool malformed = false;
};

enum class reply_status { incomplete, complete, malformed };

/* Takes bytes from data[0, size) up to the end of one reply at most, each
 * checked as it comes, and sets *used to how many it took. complete: *out
 * holds the reply and the reader is ready for the next; incomplete: every
 * byte was taken and more are needed; malformed: the bytes are no reply,
 * and the reader stays malformed. This function can't fail otherwise. */
reply_status read_reply(reply_reader &r, const unsigned char *data, std::size_t size,
                        std::size_t *used, judge_reply *out);

/* The whole size of a reply to a case of lists lists. */
constexpr std::size_t reply_size(const uint32_t lists)
{
    return reply_header_size + 2 * std::size_t{lists};
}

} // namespace grade

#endif /* TAVEX_GRADE_CHANNEL_H */
