// The judge program end to end: built with a routine, started with a
// socket as its channel, sent cases, and read back through the grader's
// own reply reader.
//
//   judge_test RIGHT TWICE BACKWARDS WRITES STOPS
//
// are the judge built with sol/tavex.cpp and with the routines
// judges_twice.c, judges_backwards.c, writes_list.c and
// stops_at_first_invalid.c of tests/solutions, in that order. Every judge
// runs with --no-filter.
#include "grade/cases.h"
#include "grade/channel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h> // environ

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using grade::wire_move;

enum judge_build : std::size_t { right, twice, backwards, writes, stops, judge_builds };
std::array<const char *, judge_builds> judge_paths{};

// A judge started on one end of a socket pair; fd is the other end.
struct judge_process {
    pid_t pid = -1;
    int fd = -1;
};

// A descriptor above the channel's number, close-on-exec, in place of fd.
int moved_up(const int fd)
{
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

judge_process start_judge(const char *const path)
{
    std::array<int, 2> pair{};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()) != 0)
        return {};
    const int ours = moved_up(pair[0]);
    const int theirs = moved_up(pair[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs, grade::judge_channel_fd);
    std::string arg0 = path;
    std::string arg1 = "--no-filter";
    std::array<char *, 3> argv{arg0.data(), arg1.data(), nullptr};
    judge_process judge;
    if (posix_spawn(&judge.pid, path, &actions, nullptr, argv.data(), environ) != 0)
        judge.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(theirs);
    judge.fd = ours;
    return judge;
}

// Sends bytes whole; false when the judge is gone.
bool send_all(const int fd, const void *const data, const std::size_t size)
{
    const auto *const bytes = static_cast<const unsigned char *>(data);
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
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

bool send_case(const int fd, const uint32_t index, const std::vector<wire_move> &moves)
{
    const auto header =
        grade::encode_case_header({index, static_cast<uint32_t>(moves.size()), nonce_of(index)});
    return send_all(fd, header.data(), header.size()) &&
           send_all(fd, moves.data(), moves.size() * sizeof(wire_move));
}

// The next reply, or nothing when the judge ends the channel or sends
// bytes that are no reply.
std::optional<grade::judge_reply> receive_reply(const int fd)
{
    grade::reply_reader reader;
    std::array<unsigned char, 5> chunk{}; // small, so that replies arrive in pieces
    for (;;) {
        const ssize_t n = recv(fd, chunk.data(), chunk.size(), MSG_PEEK);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        std::size_t used = 0;
        grade::judge_reply reply{};
        const grade::reply_status status =
            grade::read_reply(reader, chunk.data(), static_cast<std::size_t>(n), &used, &reply);
        (void)recv(fd, chunk.data(), used, 0); // take only what the reply used
        if (status == grade::reply_status::complete)
            return reply;
        if (status == grade::reply_status::malformed)
            return std::nullopt;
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

std::vector<wire_move> moves_of(std::initializer_list<wire_move> moves) { return moves; }

wire_move queen() { return grade::make_move("regina", 1, 1, 8, 8); }
wire_move king() { return grade::make_move("re", 4, 4, 5, 5); }
wire_move far_pawn() { return grade::make_move("pedone", 2, 2, 4, 2); }

struct judged_case {
    std::vector<wire_move> moves;
    uint8_t verdict;
};

// The same cases for every routine, in this order: the empty list, an
// invalid move between two valid ones, two valid moves, one invalid move,
// a long list after short ones and a short one after it.
std::vector<judged_case> judged_cases()
{
    std::vector<wire_move> long_list(1000, king());
    return {{{}, 1},
            {moves_of({queen(), far_pawn(), king()}), 0},
            {moves_of({queen(), king()}), 1},
            {moves_of({far_pawn()}), 0},
            {long_list, 1},
            {moves_of({king(), queen(), king()}), 1}};
}

struct routine_case {
    const char *routine;
    judge_build build;
    std::array<uint8_t, 6> contract; // breach bits expected, per case
};

void PrintTo(const routine_case &r, std::ostream *const os) { *os << r.routine; }

class Judge : public testing::TestWithParam<routine_case> {};

// Sends the case under index and checks the judge's reply to it.
testing::AssertionResult judged_as(const judge_process &judge, const uint32_t index,
                                   const judged_case &c, const uint8_t contract)
{
    if (!send_case(judge.fd, index, c.moves))
        return testing::AssertionFailure() << "the judge took no case";
    const std::optional<grade::judge_reply> reply = receive_reply(judge.fd);
    if (!reply.has_value())
        return testing::AssertionFailure() << "no reply";
    if (reply->index != index || reply->nonce != nonce_of(index) || reply->verdict != c.verdict ||
        reply->contract != contract)
        return testing::AssertionFailure()
               << "reply to case " << reply->index << " (nonce " << reply->nonce << "): verdict "
               << int{reply->verdict} << ", breaches " << int{reply->contract};
    return testing::AssertionSuccess();
}

TEST_P(Judge, RepliesWithTheVerdictAndTheBreachesItSaw)
{
    const routine_case &r = GetParam();
    const judge_process judge = start_judge(judge_paths.at(r.build));
    ASSERT_GT(judge.pid, 0) << judge_paths.at(r.build);
    const std::vector<judged_case> cases = judged_cases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto index = static_cast<uint32_t>(7000 + i);
        EXPECT_TRUE(judged_as(judge, index, cases[i], r.contract.at(i)))
            << "case " << i << ", expected verdict " << int{cases[i].verdict} << ", breaches "
            << int{r.contract.at(i)};
    }
    EXPECT_EQ(finish(judge), 0);
}

constexpr uint8_t none = 0;
constexpr uint8_t repeated = grade::repeated_records;
constexpr uint8_t order = grade::out_of_order;
constexpr uint8_t wrote = grade::wrote_list;
constexpr uint8_t skipped = grade::skipped_records;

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

// Bytes that are no case, sent after one good case.
struct broken_case {
    const char *what;
    std::vector<unsigned char> bytes;
};

void PrintTo(const broken_case &b, std::ostream *const os) { *os << b.what; }

class BrokenChannel : public testing::TestWithParam<broken_case> {};

TEST_P(BrokenChannel, EndsTheJudgeWithStatus126)
{
    const judge_process judge = start_judge(judge_paths.at(right));
    ASSERT_GT(judge.pid, 0);
    ASSERT_TRUE(send_case(judge.fd, 1, moves_of({queen()})));
    ASSERT_TRUE(receive_reply(judge.fd).has_value());
    const std::vector<unsigned char> &bytes = GetParam().bytes;
    (void)send_all(judge.fd, bytes.data(), bytes.size());
    EXPECT_EQ(finish(judge), 126);
}

std::vector<unsigned char> header_bytes(const uint32_t index, const uint32_t moves)
{
    const auto header = grade::encode_case_header({index, moves, nonce_of(index)});
    return {header.begin(), header.end()};
}

std::vector<unsigned char> with_bytes(std::vector<unsigned char> bytes, const std::size_t extra)
{
    bytes.resize(bytes.size() + extra, 0);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, BrokenChannel,
    testing::Values(broken_case{"a header cut short", {'T', 'V', 'X'}},
                    broken_case{"a reply's magic",
                                [] {
                                    auto h = header_bytes(2, 0);
                                    h[3] = 'V';
                                    return h;
                                }()},
                    broken_case{"too many moves", header_bytes(2, grade::max_case_moves + 1)},
                    broken_case{"moves cut short", with_bytes(header_bytes(2, 2), 13)}),
    [](const testing::TestParamInfo<broken_case> &p) { return "case" + std::to_string(p.index); });

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 1 + static_cast<int>(judge_builds)) {
        (void)std::fprintf(stderr, "usage: judge_test RIGHT TWICE BACKWARDS WRITES STOPS\n");
        return 2;
    }
    for (std::size_t i = 0; i < judge_builds; ++i)
        judge_paths.at(i) = argv[i + 1];
    return RUN_ALL_TESTS();
}
