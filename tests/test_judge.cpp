// The judge program end to end: built with a routine, started with a
// socket as its channel, sent cases of one list or many, and read back
// through the grader's own reply reader; and its tally.
//
//   judge_test RIGHT TWICE BACKWARDS WRITES STOPS DEEP NULL RAISES
//
// are the judge built with sol/tavex.cpp and with the routines
// judges_twice.c, judges_backwards.c, writes_list.c,
// stops_at_first_invalid.c, recurses_once_a_move.c, writes_through_null.c
// and crashes_in_case_5.c of tests/solutions, in that order. A judge is
// started with its channel and nothing else at its descriptors
// (judge_tally_fd and judge_layout_fd closed) unless a test hands it a
// tally or a layout.
#include "grade/cases.h"
#include "grade/channel.h"
#include "grade/layout.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h> // environ

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using grade::wire_move;
using bytes = std::vector<unsigned char>;
using move_lists = std::vector<std::vector<wire_move>>;

enum judge_build : std::size_t {
    right,
    twice,
    backwards,
    writes,
    stops,
    deep,
    null_write,
    raises,
    judge_builds
};
std::array<const char *, judge_builds> judge_paths{};

// A judge started on one end of a socket pair; fd is the other end.
struct judge_process {
    pid_t pid = -1;
    int fd = -1;
};

// A descriptor above every number a judge is handed, close-on-exec, in
// place of fd.
int moved_up(const int fd)
{
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

// What a judge is handed besides its channel, -1 for nothing: the
// descriptor to put at judge_tally_fd and the one for judge_layout_fd.
struct judge_fds {
    int tally = -1;
    int layout = -1; // for judge_layout_fd
};

// Starts the judge at path with no argument, its channel at
// judge_channel_fd and fds.tally and fds.layout at theirs, each of those
// two closed when it is -1. The pid is -1 when it could not be started.
judge_process start_judge(const char *const path, const judge_fds fds = {})
{
    std::array<int, 2> pair{};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()) != 0)
        return {};
    const int ours = moved_up(pair[0]);
    const int theirs = moved_up(pair[1]);
    // Replies that never come end a test rather than hang it.
    const timeval wait{10, 0};
    (void)setsockopt(ours, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs, grade::judge_channel_fd);
    // Each handed over from a copy above every number it could clash with.
    std::vector<int> raised;
    for (const auto &[from, to] : {std::pair{fds.tally, grade::judge_tally_fd},
                                   std::pair{fds.layout, grade::judge_layout_fd}}) {
        if (from >= 0) {
            raised.push_back(fcntl(from, F_DUPFD_CLOEXEC, 10));
            posix_spawn_file_actions_adddup2(&actions, raised.back(), to);
        } else {
            posix_spawn_file_actions_addclose(&actions, to);
        }
    }
    std::string arg0 = path;
    std::array<char *, 2> argv{arg0.data(), nullptr};
    judge_process judge;
    if (posix_spawn(&judge.pid, path, &actions, nullptr, argv.data(), environ) != 0)
        judge.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(theirs);
    for (const int fd : raised)
        close(fd);
    judge.fd = ours;
    return judge;
}

// Sends in whole; false when the judge is gone.
bool send_all(const int fd, const bytes &in)
{
    std::size_t sent = 0;
    while (sent < in.size()) {
        const ssize_t n = send(fd, in.data() + sent, in.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The nonce sent with case index: another for every case.
uint32_t nonce_of(const uint32_t index) { return 0x9e3779b9U * (index + 1); }

// The uint32 v as the channel carries it.
bytes u32_bytes(const uint32_t v)
{
    bytes out(4);
    grade::put_u32(out.data(), v);
    return out;
}

// b, then more.
bytes joined(bytes b, const bytes &more)
{
    b.insert(b.end(), more.begin(), more.end());
    return b;
}

// A case header for index with lists lists and moves moves in all.
bytes header_bytes(const uint32_t index, const uint32_t lists, const uint32_t moves)
{
    bytes out(grade::case_header_size);
    grade::encode_case_header({index, nonce_of(index), lists, moves}, out.data());
    return out;
}

// The whole case index as the grader sends it: header, lengths, moves.
bytes case_bytes(const uint32_t index, const move_lists &lists)
{
    uint32_t moves = 0;
    for (const auto &l : lists)
        moves += static_cast<uint32_t>(l.size());
    bytes out = header_bytes(index, static_cast<uint32_t>(lists.size()), moves);
    for (const auto &l : lists)
        out = joined(out, u32_bytes(static_cast<uint32_t>(l.size())));
    for (const auto &l : lists) {
        const auto *const at = reinterpret_cast<const unsigned char *>(l.data());
        out.insert(out.end(), at, at + l.size() * sizeof(wire_move));
    }
    return out;
}

// Case index as the grader sends a case placed in the layout: header
// (placed: 1 + the layout's record of its first move), the lengths of
// lists, no move.
bytes placed_case_bytes(const uint32_t index, const move_lists &lists, const uint32_t placed)
{
    uint32_t moves = 0;
    for (const auto &l : lists)
        moves += static_cast<uint32_t>(l.size());
    bytes out(grade::case_header_size);
    grade::encode_case_header(
        {index, nonce_of(index), static_cast<uint32_t>(lists.size()), moves, placed}, out.data());
    for (const auto &l : lists)
        out = joined(out, u32_bytes(static_cast<uint32_t>(l.size())));
    return out;
}

// The next reply to a case of lists lists, or null when the judge ends the
// channel, sends bytes that are no reply or sends nothing for 10 s.
std::unique_ptr<grade::judge_reply> receive_reply(const int fd, const uint32_t lists)
{
    grade::reply_reader reader;
    reader.lists = lists;
    // One reply for every call: the reader stores verdicts as they come.
    auto reply = std::make_unique<grade::judge_reply>();
    std::array<unsigned char, 5> chunk{}; // small, so that replies arrive in pieces
    for (;;) {
        const ssize_t n = recv(fd, chunk.data(), chunk.size(), MSG_PEEK);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return nullptr;
        std::size_t used = 0;
        const grade::reply_status status = grade::read_reply(
            reader, chunk.data(), static_cast<std::size_t>(n), &used, reply.get());
        (void)recv(fd, chunk.data(), used, 0); // take only what the reply used
        if (status == grade::reply_status::complete)
            return reply;
        if (status == grade::reply_status::malformed)
            return nullptr;
    }
}

// Ends our side of the channel and waits for the judge: its exit status,
// or -1 when it did not exit.
int finish(const judge_process &judge)
{
    close(judge.fd);
    int status = 0;
    while (waitpid(judge.pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The seccomp mode of a running process, from /proc; -1 when it cannot be
// read.
int seccomp_mode(const pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Seccomp:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

wire_move queen() { return grade::make_move("regina", 1, 1, 8, 8); }
wire_move king() { return grade::make_move("re", 4, 4, 5, 5); }
wire_move far_pawn() { return grade::make_move("pedone", 2, 2, 4, 2); }

// What the judge replies of one list.
struct list_expect {
    uint8_t verdict;
    uint8_t flags;
};

// A list and its verdict.
struct judged_list {
    std::vector<wire_move> moves;
    uint8_t verdict;
};

// The flags a list gets from a routine that calls is_valid_move() on every
// list with moves: its breaches, and the call.
uint8_t flags_of(const judged_list &l, const uint8_t breaches)
{
    return static_cast<uint8_t>(breaches | (l.moves.empty() ? 0 : grade::called_rule_flag));
}

// Sends case index of lists and checks the judge's reply: index, nonce,
// list count and each list's verdict and flags.
testing::AssertionResult judged_as(const judge_process &judge, const uint32_t index,
                                   const move_lists &lists,
                                   const std::vector<list_expect> &expected,
                                   const uint32_t placed = 0)
{
    if (!send_all(judge.fd,
                  placed == 0 ? case_bytes(index, lists) : placed_case_bytes(index, lists, placed)))
        return testing::AssertionFailure() << "the judge took no case";
    const auto count = static_cast<uint32_t>(lists.size());
    const std::unique_ptr<grade::judge_reply> reply = receive_reply(judge.fd, count);
    if (reply == nullptr)
        return testing::AssertionFailure() << "no reply";
    if (reply->index != index || reply->nonce != nonce_of(index) || reply->lists != count)
        return testing::AssertionFailure() << "reply to case " << reply->index << " (nonce "
                                           << reply->nonce << ", " << reply->lists << " lists)";
    for (uint32_t i = 0; i < count; ++i)
        if (reply->verdicts[i] != expected.at(i).verdict || reply->flags[i] != expected.at(i).flags)
            return testing::AssertionFailure()
                   << "list " << i << ": verdict " << int{reply->verdicts[i]} << ", flags "
                   << int{reply->flags[i]} << "; expected " << int{expected.at(i).verdict} << ", "
                   << int{expected.at(i).flags};
    return testing::AssertionSuccess();
}

// The lists every routine is judged on, in this order: the empty list, an
// invalid move between two valid ones, two valid moves, one invalid move,
// a long list after short ones and a short one after it. Sent one per
// case, and the first four and the long one together as a group.
std::vector<judged_list> judged_lists()
{
    return {{{}, 1},
            {{queen(), far_pawn(), king()}, 0},
            {{queen(), king()}, 1},
            {{far_pawn()}, 0},
            {std::vector<wire_move>(1000, king()), 1},
            {{king(), queen(), king()}, 1}};
}

constexpr std::array<std::size_t, 4> group_lists{0, 1, 2, 4};

struct routine_case {
    const char *routine;
    judge_build build;
    std::array<uint8_t, 6> breaches; // expected per list of judged_lists()
};

void PrintTo(const routine_case &r, std::ostream *const os) { *os << r.routine; }

class Judge : public testing::TestWithParam<routine_case> {};

TEST_P(Judge, RepliesToEachCaseOfOneListWithItsVerdictAndFlags)
{
    const routine_case &r = GetParam();
    const judge_process judge = start_judge(judge_paths.at(r.build));
    ASSERT_GT(judge.pid, 0) << judge_paths.at(r.build);
    const std::vector<judged_list> lists = judged_lists();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const auto index = static_cast<uint32_t>(7000 + i);
        EXPECT_TRUE(judged_as(judge, index, {lists[i].moves},
                              {{lists[i].verdict, flags_of(lists[i], r.breaches.at(i))}}))
            << "case " << i;
    }
    EXPECT_EQ(finish(judge), 0);
}

TEST_P(Judge, RepliesToAGroupWithEachListsVerdictAndFlagsInOrder)
{
    const routine_case &r = GetParam();
    const judge_process judge = start_judge(judge_paths.at(r.build));
    ASSERT_GT(judge.pid, 0) << judge_paths.at(r.build);
    const std::vector<judged_list> all = judged_lists();
    move_lists group;
    std::vector<list_expect> expected;
    for (const std::size_t i : group_lists) {
        group.push_back(all[i].moves);
        expected.push_back({all[i].verdict, flags_of(all[i], r.breaches.at(i))});
    }
    EXPECT_TRUE(judged_as(judge, 1, group, expected));
    // The same lists the other way round, in the same judge.
    EXPECT_TRUE(judged_as(judge, 2, move_lists(group.rbegin(), group.rend()),
                          std::vector<list_expect>(expected.rbegin(), expected.rend())));
    EXPECT_EQ(finish(judge), 0);
}

// A grade_case of lists, for a layout.
grade::grade_case case_of(const move_lists &lists)
{
    grade::grade_case c;
    for (const auto &l : lists) {
        c.moves.insert(c.moves.end(), l.begin(), l.end());
        c.lengths.push_back(static_cast<uint32_t>(l.size()));
    }
    return c;
}

TEST_P(Judge, RepliesAlikeToTheSameCasesPlacedInTheRunsLayout)
{
    const routine_case &r = GetParam();
    const std::vector<judged_list> all = judged_lists();
    // Each list as a case of its own, then the group, then the group the
    // other way round, laid out as one run's cases.
    std::vector<move_lists> sent;
    sent.reserve(all.size() + 2);
    for (const judged_list &l : all)
        sent.push_back({l.moves});
    move_lists group;
    std::vector<list_expect> group_expected;
    for (const std::size_t i : group_lists) {
        group.push_back(all[i].moves);
        group_expected.push_back({all[i].verdict, flags_of(all[i], r.breaches.at(i))});
    }
    sent.push_back(group);
    sent.emplace_back(group.rbegin(), group.rend());
    std::vector<grade::grade_case> cases;
    cases.reserve(sent.size());
    for (const move_lists &lists : sent)
        cases.push_back(case_of(lists));
    grade::case_layout layout;
    ASSERT_EQ(grade::make_layout(cases, &layout), "");

    const judge_process judge = start_judge(judge_paths.at(r.build), {.layout = layout.fd});
    ASSERT_GT(judge.pid, 0) << judge_paths.at(r.build);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const uint32_t placed = grade::placed_at(&layout, cases[i]);
        ASSERT_GT(placed, 0U);
        EXPECT_TRUE(judged_as(judge, static_cast<uint32_t>(i), sent[i],
                              {{all[i].verdict, flags_of(all[i], r.breaches.at(i))}}, placed))
            << "case " << i;
    }
    EXPECT_TRUE(judged_as(judge, 20, group, group_expected, grade::placed_at(&layout, cases[6])));
    EXPECT_TRUE(judged_as(judge, 21, sent[7],
                          std::vector<list_expect>(group_expected.rbegin(), group_expected.rend()),
                          grade::placed_at(&layout, cases[7])));
    // A case sent with its moves still goes, between placed ones.
    EXPECT_TRUE(judged_as(judge, 22, group, group_expected));
    EXPECT_TRUE(judged_as(judge, 23, sent[1], {{0, flags_of(all[1], r.breaches.at(1))}},
                          grade::placed_at(&layout, cases[1])));
    EXPECT_EQ(finish(judge), 0);
}

constexpr uint8_t none = 0;
constexpr uint8_t repeated = grade::repeated_records_bit;
constexpr uint8_t order = grade::out_of_order_bit;
constexpr uint8_t wrote = grade::wrote_list_bit;
constexpr uint8_t skipped = grade::skipped_records_bit;

INSTANTIATE_TEST_SUITE_P(
    Routines, Judge,
    testing::Values(
        routine_case{"sol_tavex", right, {none, none, none, none, none, none}},
        routine_case{
            "judges_twice", twice, {none, repeated, repeated, repeated, repeated, repeated}},
        routine_case{"judges_backwards", backwards, {none, order, order, none, order, order}},
        routine_case{"writes_list", writes, {none, wrote, wrote, wrote, wrote, wrote}},
        routine_case{"stops_at_first_invalid", stops, {none, skipped, none, none, none, none}}),
    [](const testing::TestParamInfo<routine_case> &p) { return std::string(p.param.routine); });

TEST(JudgeStart, LoadsNoFilterOfItsOwnAndRunsWithoutATally)
{
    const judge_process judge = start_judge(judge_paths.at(right));
    ASSERT_GT(judge.pid, 0);
    EXPECT_TRUE(judged_as(judge, 3, {{queen()}}, {{1, grade::called_rule_flag}}));
    EXPECT_EQ(seccomp_mode(judge.pid), SECCOMP_MODE_DISABLED);
    EXPECT_EQ(finish(judge), 0);
}

// A tally as the grader shares it with a judge: the memory file handed
// over and our mapping of it.
struct shared_tally {
    int fd = -1;
    grade::judge_tally *at = nullptr;
};

// A zeroed tally; fd -1 when it cannot be had.
shared_tally make_tally()
{
    shared_tally t;
    const int fd = memfd_create("judge-test-tally", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, sizeof(grade::judge_tally)) != 0)
        return t;
    void *const at =
        mmap(nullptr, sizeof(grade::judge_tally), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED)
        return t;
    t.fd = moved_up(fd);
    t.at = static_cast<grade::judge_tally *>(at);
    return t;
}

void drop_tally(const shared_tally &t)
{
    munmap(t.at, sizeof(grade::judge_tally));
    close(t.fd);
}

TEST(JudgeTally, HoldsTheCaseIndexItsListCountAndEachListsVerdict)
{
    const shared_tally tally = make_tally();
    ASSERT_GE(tally.fd, 0);
    const judge_process judge = start_judge(judge_paths.at(right), {tally.fd});
    ASSERT_GT(judge.pid, 0);
    const std::vector<judged_list> all = judged_lists();
    move_lists group;
    std::vector<list_expect> expected;
    for (const std::size_t i : group_lists) {
        group.push_back(all[i].moves);
        expected.push_back({all[i].verdict, flags_of(all[i], none)});
    }
    ASSERT_TRUE(judged_as(judge, 41, group, expected));
    EXPECT_EQ(tally.at->case_index, 41U);
    EXPECT_EQ(tally.at->progress, group.size());
    for (std::size_t l = 0; l < group.size(); ++l)
        EXPECT_EQ(tally.at->verdicts[l], expected[l].verdict) << "list " << l;
    // A case of one list after it.
    ASSERT_TRUE(judged_as(judge, 42, {all[3].moves}, {{0, grade::called_rule_flag}}));
    EXPECT_EQ(tally.at->case_index, 42U);
    EXPECT_EQ(tally.at->progress, 1U);
    EXPECT_EQ(tally.at->verdicts[0], 0U);
    EXPECT_EQ(finish(judge), 0);
    EXPECT_EQ(tally.at->judge_end, grade::judge_end_none);
    drop_tally(tally);
}

// Bytes that are no case, sent after one good case.
struct broken_case {
    const char *what;
    bytes sent;
};

void PrintTo(const broken_case &b, std::ostream *const os) { *os << b.what; }

class BrokenChannel : public testing::TestWithParam<broken_case> {};

TEST_P(BrokenChannel, EndsTheJudgeWithStatus126AndSaysSoInItsTally)
{
    for (const bool handed_tally : {false, true}) {
        SCOPED_TRACE(handed_tally ? "with a tally" : "with its spare tally");
        const shared_tally tally = handed_tally ? make_tally() : shared_tally{};
        ASSERT_EQ(tally.fd >= 0, handed_tally);
        const judge_process judge = start_judge(judge_paths.at(right), {tally.fd});
        ASSERT_GT(judge.pid, 0);
        ASSERT_TRUE(judged_as(judge, 1, {{queen()}}, {{1, grade::called_rule_flag}}));
        (void)send_all(judge.fd, GetParam().sent);
        EXPECT_EQ(finish(judge), 126);
        if (handed_tally) {
            EXPECT_EQ(tally.at->judge_end, grade::judge_end_channel);
            drop_tally(tally);
        }
    }
}

// n valid moves as they cross the channel.
bytes move_bytes(const std::size_t n)
{
    const std::vector<wire_move> moves(n, king());
    const auto *const at = reinterpret_cast<const unsigned char *>(moves.data());
    return {at, at + n * sizeof(wire_move)};
}

// header_bytes() with byte at set to b.
bytes header_with(const std::size_t at, const unsigned char b)
{
    bytes h = header_bytes(2, 1, 0);
    h.at(at) = b;
    return h;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, BrokenChannel,
    testing::Values(
        broken_case{"header_cut_short", {'T', 'V', 'X'}},
        broken_case{"a_replys_magic", joined(header_with(3, 'V'), u32_bytes(0))},
        broken_case{"too_many_moves", joined(header_bytes(2, 1, grade::max_case_moves + 1),
                                             u32_bytes(grade::max_case_moves + 1))},
        broken_case{"lengths_short_of_the_moves",
                    joined(joined(joined(header_bytes(2, 2, 3), u32_bytes(1)), u32_bytes(1)),
                           move_bytes(3))},
        broken_case{"lengths_beyond_the_moves",
                    joined(joined(joined(header_bytes(2, 2, 3), u32_bytes(2)), u32_bytes(5)),
                           move_bytes(3))},
        broken_case{
            "lengths_that_add_up_only_in_32_bits",
            joined(joined(joined(header_bytes(2, 2, 3), u32_bytes(0xffffffff)), u32_bytes(4)),
                   move_bytes(3))},
        broken_case{"lengths_cut_short", joined(header_bytes(2, 3, 0), u32_bytes(0))},
        broken_case{"moves_cut_short",
                    joined(joined(header_bytes(2, 1, 2), u32_bytes(2)), bytes(13, 0))},
        broken_case{"placed_with_no_layout_handed", placed_case_bytes(2, {{king()}}, 1)}),
    [](const testing::TestParamInfo<broken_case> &p) { return std::string(p.param.what); });

TEST(JudgeLayout, EndsTheJudgeWith126OnACasePlacedBeyondTheLayout)
{
    std::vector<grade::grade_case> cases{case_of({{king(), queen()}})};
    grade::case_layout layout;
    ASSERT_EQ(grade::make_layout(cases, &layout), "");
    const move_lists two{{king(), queen()}};
    for (const uint32_t placed : {2U, 3U, 0xffffffffU}) {
        SCOPED_TRACE(placed);
        const judge_process judge = start_judge(judge_paths.at(right), {.layout = layout.fd});
        ASSERT_GT(judge.pid, 0);
        ASSERT_TRUE(judged_as(judge, 1, two, {{1, grade::called_rule_flag}}, 1));
        (void)send_all(judge.fd, placed_case_bytes(2, two, placed));
        EXPECT_EQ(finish(judge), 126);
    }
}

TEST(JudgeLayout, IsSealedAgainstEveryChangeAndLinksEachListWhereAJudgeMapsIt)
{
    std::vector<grade::grade_case> cases{case_of({{king(), queen()}, {}, {far_pawn()}}),
                                         case_of({{queen()}})};
    grade::case_layout layout;
    ASSERT_EQ(grade::make_layout(cases, &layout), "");
    EXPECT_EQ(layout.records, 4U);
    EXPECT_EQ(grade::placed_at(&layout, cases[0]), 1U);
    EXPECT_EQ(grade::placed_at(&layout, cases[1]), 4U);
    const grade::grade_case copy = cases[1];
    EXPECT_EQ(grade::placed_at(&layout, copy), 0U) << "only the cases laid out are placed";
    EXPECT_EQ(fcntl(layout.fd, F_GET_SEALS),
              F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
    const char byte = 1;
    EXPECT_LT(pwrite(layout.fd, &byte, 1, 0), 0);
    EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, layout.fd, 0), MAP_FAILED);

    std::array<mossa, 4> records{};
    ASSERT_EQ(pread(layout.fd, records.data(), sizeof records, 0),
              static_cast<ssize_t>(sizeof records));
    const auto at = [](const std::uintptr_t record) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): where a judge maps the record
        return reinterpret_cast<mossa *>(grade::layout_base + record * sizeof(mossa));
    };
    const std::array<mossa *, 4> next{at(1), nullptr, nullptr, nullptr};
    const std::array<wire_move, 4> moves{king(), queen(), far_pawn(), queen()};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].next, next[i]) << i;
        EXPECT_TRUE(grade::same_move(grade::wire_of(records[i]), moves[i])) << i;
    }
}

// Ends our side of the channel and waits for the judge: the signal it
// died of, or -1 when it did not die of one.
int finish_by_signal(const judge_process &judge)
{
    close(judge.fd);
    int status = 0;
    while (waitpid(judge.pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// A judge that dies of SIGSEGV in a case of one list, and what its
// handler notes in the tally's fault.
struct fault_case {
    const char *what;
    judge_build build;
    std::size_t moves;   // of the list: king moves, or one invalid pawn move for 1
    uint32_t kind;       // the fault noted
    uint32_t least_move; // the note's move is at least this
};

void PrintTo(const fault_case &f, std::ostream *const os) { *os << f.what; }

class JudgeFault : public testing::TestWithParam<fault_case> {};

// The stack a judge is started with in these tests, whatever this
// process has: 1 MiB.
constexpr rlim_t judge_stack = rlim_t{1} << 20;

TEST_P(JudgeFault, DiesOfSigsegvNotingOnlyAStackThatRanOut)
{
    const fault_case &f = GetParam();
    const shared_tally tally = make_tally();
    ASSERT_GE(tally.fd, 0);
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &own), 0);
    const rlimit small{judge_stack, own.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &small), 0);
    const judge_process judge = start_judge(judge_paths.at(f.build), {tally.fd});
    ASSERT_EQ(setrlimit(RLIMIT_STACK, &own), 0);
    ASSERT_GT(judge.pid, 0);
    const std::vector<wire_move> list =
        f.moves == 1 ? std::vector<wire_move>{far_pawn()} : std::vector<wire_move>(f.moves, king());
    (void)send_all(judge.fd, case_bytes(9, {list}));
    EXPECT_EQ(receive_reply(judge.fd, 1), nullptr) << "the judge replied";
    EXPECT_EQ(finish_by_signal(judge), SIGSEGV);
    const grade::judge_fault &noted = tally.at->fault;
    EXPECT_EQ(noted.kind, f.kind);
    EXPECT_EQ(tally.at->case_index, 9U);
    if (f.kind == grade::judge_fault_stack) {
        EXPECT_GE(noted.move, f.least_move);
        EXPECT_LE(noted.move, f.moves);
        EXPECT_GE(noted.stack_bytes, judge_stack / 2);
        EXPECT_LE(noted.stack_bytes, judge_stack + (rlim_t{64} << 20));
    } else {
        EXPECT_EQ(noted.move, 0U);
        EXPECT_EQ(noted.stack_bytes, 0U);
    }
    drop_tally(tally);
}

// A routine that recurses once a move holds some 11 to 64 bytes of stack
// a move: the 1 MiB runs out past move 16,384 of a list of 10^6. (Under
// the judge's filter, in the sandbox, hostile_test grades the same.)
INSTANTIATE_TEST_SUITE_P(
    Routines, JudgeFault,
    testing::Values(fault_case{"recursion", deep, 1000000, grade::judge_fault_stack, 16384},
                    fault_case{"write_through_null", null_write, 1, grade::judge_fault_none, 0},
                    fault_case{"sigsegv_raised", raises, 1, grade::judge_fault_none, 0}),
    [](const testing::TestParamInfo<fault_case> &p) { return std::string(p.param.what); });

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 1 + static_cast<int>(judge_builds)) {
        (void)std::fprintf(
            stderr, "usage: judge_test RIGHT TWICE BACKWARDS WRITES STOPS DEEP NULL RAISES\n");
        return 2;
    }
    for (std::size_t i = 0; i < judge_builds; ++i)
        judge_paths.at(i) = argv[i + 1];
    return RUN_ALL_TESTS();
}
