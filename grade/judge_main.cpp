/*
 * judge_main.cpp - the judge: the program a graded routine is linked into.
 *
 *   judge [--no-filter]
 *
 * It reads cases from the channel (judge_channel_fd), builds each list as
 * one array of records, calls the routine's check() on it and writes back
 * one reply per case: the verdict, and the breaches of the contract of
 * tavex.h that its own is_valid_move() saw. It prints nothing.
 *
 * Exit status: 0 when the channel ended between two cases; 125 when it
 * would not start (an unknown argument, or the system-call filter could
 * not be loaded), before reading anything; 126 when the channel broke (a
 * header that is no case header, a case cut short, a read or a write
 * that failed); 71 when the heap could not hold a list.
 *
 * Every name of the judge but main() and is_valid_move() is internal, so
 * that a routine cannot define or interpose one of them by name.
 */
#include "channel.h"
#include "judge_filter.h"
#include "model.h"
#include "move_rule.h"
#include "tavex.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int exit_not_started = 125;
constexpr int exit_channel_broken = 126;
constexpr int exit_out_of_memory = 71;

/* The list of the case being judged, and what is_valid_move() has noted
 * of it. The three arrays hold capacity entries each and are reused from
 * case to case, grown when a list is longer than any before. */
struct judge_state {
    grade::wire_move *sent = nullptr; /* the moves as they came */
    mossa *records = nullptr;         /* the list handed to check() */
    unsigned char *judged = nullptr;  /* per record: 1 once judged */
    std::size_t capacity = 0;
    std::size_t count = 0;         /* records of the current list */
    std::size_t judged_beyond = 0; /* 1 + the highest index judged, 0 for none */
    uint8_t contract = 0;          /* breach bits */
};

constinit judge_state state;

/* Reads size bytes from the channel into buf, retrying after partial
 * reads and signals. Returns how many it read: size, or fewer when the
 * channel ended first; -1 when a read failed. */
ssize_t read_channel(unsigned char *const buf, const std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t r = read(grade::judge_channel_fd, buf + got, size - got);
        if (r > 0)
            got += static_cast<std::size_t>(r);
        else if (r == 0)
            break;
        else if (errno != EINTR)
            return -1;
    }
    return static_cast<ssize_t>(got);
}

/* Writes buf[0, size) whole to the channel, retrying after partial writes
 * and signals. Ends the judge with exit_channel_broken when a write
 * fails. */
void write_channel(const unsigned char *const buf, const std::size_t size)
{
    std::size_t put = 0;
    while (put < size) {
        const ssize_t w = write(grade::judge_channel_fd, buf + put, size - put);
        if (w > 0)
            put += static_cast<std::size_t>(w);
        else if (w < 0 && errno != EINTR)
            std::exit(exit_channel_broken);
    }
}

/* Makes room for n moves in every array, dropping what they held. Ends
 * the judge with exit_out_of_memory when the heap cannot hold them. */
void reserve_moves(const std::size_t n)
{
    if (n <= state.capacity)
        return;
    std::free(state.sent);
    std::free(state.records);
    std::free(state.judged);
    state.sent = static_cast<grade::wire_move *>(std::malloc(n * sizeof *state.sent));
    state.records = static_cast<mossa *>(std::malloc(n * sizeof *state.records));
    state.judged = static_cast<unsigned char *>(std::malloc(n));
    if (state.sent == nullptr || state.records == nullptr || state.judged == nullptr)
        std::exit(exit_out_of_memory);
    state.capacity = n;
}

/* Reads the next case into state.sent and returns its header. Ends the
 * judge with status 0 when the channel ends before a header, and with
 * exit_channel_broken on a header that is no case header or a case cut
 * short. */
grade::case_header read_case()
{
    std::array<unsigned char, grade::case_header_size> bytes{};
    const ssize_t got = read_channel(bytes.data(), bytes.size());
    if (got == 0)
        std::exit(0);
    grade::case_header header{};
    if (got != static_cast<ssize_t>(bytes.size()) ||
        !grade::decode_case_header(bytes.data(), &header))
        std::exit(exit_channel_broken);
    reserve_moves(header.moves);
    const std::size_t size = std::size_t{header.moves} * sizeof(grade::wire_move);
    if (read_channel(reinterpret_cast<unsigned char *>(state.sent), size) !=
        static_cast<ssize_t>(size))
        std::exit(exit_channel_broken);
    state.count = header.moves;
    return header;
}

/* Builds the list of the moves read, record i linked to record i + 1, and
 * clears what is_valid_move() notes. Returns the head, null for the empty
 * list. This function can't fail. */
const mossa *build_list()
{
    const std::size_t n = state.count;
    for (std::size_t i = 0; i < n; ++i) {
        mossa &r = state.records[i];
        const grade::wire_move &m = state.sent[i];
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.name, m.name, sizeof r.name);
        std::memcpy(r.coord_in, m.from, sizeof r.coord_in);
        std::memcpy(r.coord_fin, m.to, sizeof r.coord_fin);
        r.next = i + 1 < n ? &state.records[i + 1] : nullptr;
    }
    if (n > 0)
        std::memset(state.judged, 0, n);
    state.judged_beyond = 0;
    state.contract = 0;
    return n > 0 ? state.records : nullptr;
}

/* Notes that m was judged, when it is a record of the current list: a
 * record judged again, or judged for the first time after one that
 * follows it. A pointer anywhere else is not noted. This function can't
 * fail. */
void note_judged(const mossa *const m)
{
    const auto at = reinterpret_cast<std::uintptr_t>(m);
    const auto base = reinterpret_cast<std::uintptr_t>(state.records);
    if (at < base || at - base >= state.count * sizeof(mossa) || (at - base) % sizeof(mossa) != 0)
        return;
    const std::size_t i = (at - base) / sizeof(mossa);
    if (state.judged[i] != 0)
        state.contract |= grade::repeated_records;
    else if (state.judged_beyond > i + 1)
        state.contract |= grade::out_of_order;
    state.judged[i] = 1;
    if (state.judged_beyond < i + 1)
        state.judged_beyond = i + 1;
}

/* Whether record i is no longer what was sent: its name, its squares or
 * its link. This function can't fail. */
bool record_changed(const std::size_t i)
{
    const mossa &r = state.records[i];
    const grade::wire_move &m = state.sent[i];
    const mossa *const next = i + 1 < state.count ? &state.records[i + 1] : nullptr;
    return std::memcmp(r.name, m.name, sizeof r.name) != 0 ||
           std::memcmp(r.coord_in, m.from, sizeof r.coord_in) != 0 ||
           std::memcmp(r.coord_fin, m.to, sizeof r.coord_fin) != 0 || r.next != next;
}

/* The breach bits of the case just judged: those noted during check(),
 * and the records never judged or changed. This function can't fail. */
uint8_t contract_bits()
{
    uint8_t bits = state.contract;
    if (state.count > 0 && std::memchr(state.judged, 0, state.count) != nullptr)
        bits |= grade::skipped_records;
    for (std::size_t i = 0; i < state.count; ++i) {
        if (record_changed(i)) {
            bits |= grade::wrote_list;
            break;
        }
    }
    return bits;
}

/* Whether the arguments ask for the system-call filter: none does,
 * --no-filter alone does not. Ends the judge with exit_not_started on any
 * other arguments. */
bool wants_filter(const int argc, char **const argv)
{
    if (argc <= 1)
        return true;
    if (argc == 2 && std::strcmp(argv[1], "--no-filter") == 0)
        return false;
    std::exit(exit_not_started);
}

} // namespace

/* The judge's rule for one move, the driver's own (move_verdict()), with
 * a note of which record of the list was judged. m is never null. */
uint8_t is_valid_move(const mossa *const m)
{
    note_judged(m);
    return move_verdict(m);
}

/* Judges case after case until the channel ends; see the exit statuses
 * above. */
int main(const int argc, char **const argv)
{
    if (wants_filter(argc, argv) && !grade::enter_judge_filter())
        return exit_not_started;
    for (;;) {
        const grade::case_header header = read_case();
        const mossa *const head = build_list();
        const uint8_t verdict = check(head);
        const grade::judge_reply reply{header.index, header.nonce, verdict, contract_bits()};
        const std::array<unsigned char, grade::reply_size> bytes = grade::encode_reply(reply);
        write_channel(bytes.data(), bytes.size());
    }
}
