// The program end to end: one build of the driver, run as a user runs it,
// against the report it must print.
//
//   driver_test PROGRAM [FAILING_CASE...]
//
// runs PROGRAM (with an argument, which it must ignore) and expects on
// standard output the report in which exactly the cases FAILING_CASE
// (1..6) fail, nothing on standard error, and the score as exit status;
// the same report, line by line, when standard output is a pipe; the end
// by SIGPIPE when the pipe's reader has gone; and, when standard output is
// /dev/full, no score but exit status 74 and one line on standard error.
//
//   driver_test --crashes-in-case N PROGRAM [FAILING_CASE...]
//
// runs PROGRAM, whose verdict routine crashes with SIGSEGV on case N, with
// standard output a pipe, and expects exactly the report lines of the cases
// before N to have come down the pipe, then the end by SIGSEGV; and the
// exit status 74 on /dev/full as above, since the first line fails there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h> // environ

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

const char *program = nullptr;
std::set<int> failing;
int crashes_in_case = 0; // the case whose verdict crashes PROGRAM, 0 for none

// The exit status of a run whose report could not be written.
constexpr int exit_report_unwritten = 74;

// The expected verdict of each case, in case order.
constexpr std::array<int, 6> expected_verdicts{0, 1, 1, 0, 0, 1};

// The report line of case n (1..6) in a run in which exactly the cases in
// fails fail: a failing case shows the other verdict.
std::string expected_line(const int n, const std::set<int> &fails)
{
    const int expected = expected_verdicts[static_cast<std::size_t>(n - 1)];
    const bool fails_here = fails.contains(n);
    return "Test " + std::to_string(n) + ": \"" +
           std::to_string(fails_here ? 1 - expected : expected) + "\" [atteso: \"" +
           std::to_string(expected) + "\"] => " + (fails_here ? "errore" : "OK") + "\n";
}

// The report of a run in which exactly the cases in fails fail.
std::string expected_report(const std::set<int> &fails)
{
    std::string report;
    for (int n = 1; n <= 6; ++n)
        report += expected_line(n, fails);
    return report + "Punteggio: " + std::to_string(6 - static_cast<int>(fails.size())) + "/6\n";
}

// Where a run's standard output goes.
enum class output {
    file,        // an anonymous temporary file
    pipe,        // a pipe, read to its end while the program runs
    closed_pipe, // a pipe whose read end is closed: no reader at all
    full_device, // /dev/full, on which every write fails (ENOSPC)
};

struct run_result {
    std::string out; // what reached the file or the pipe
    std::string err;
    int status = -1; // exit status, or -1 when the process did not exit
    int signal = 0;  // the signal that ended the process, or 0
};

std::string contents(std::FILE *const f)
{
    std::string text;
    std::rewind(f);
    for (int ch = std::fgetc(f); ch != EOF; ch = std::fgetc(f))
        text += static_cast<char>(ch);
    (void)std::fclose(f);
    return text;
}

// Everything that comes down the pipe fd until its last writer closes it.
std::string drain(const int fd)
{
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n > 0)
            text.append(buffer.data(), static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    return text;
}

// Run path with one argument and no input, its standard output sent to to,
// its standard error to an anonymous temporary file, and the signals at
// their default actions, unblocked, whatever this process inherited.
run_result run(const char *const path, const output to)
{
    std::FILE *const out = to == output::file ? std::tmpfile() : nullptr;
    std::FILE *const err = std::tmpfile();
    std::array<int, 2> ends{-1, -1}; // the pipe's read and write ends
    if (err == nullptr || (to == output::file && out == nullptr))
        std::abort();
    if ((to == output::pipe || to == output::closed_pipe) && pipe2(ends.data(), O_CLOEXEC) != 0)
        std::abort();
    if (to == output::closed_pipe) {
        (void)close(ends[0]);
        ends[0] = -1;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (to == output::file)
        posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    else if (to == output::full_device)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string arg0 = path;
    std::string arg1 = "--ignored-argument";
    std::array<char *, 3> argv{arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    run_result r;
    if (ends[1] >= 0)
        (void)close(ends[1]); // the program's copy is now the only writer
    if (ends[0] >= 0) {
        r.out = drain(ends[0]);
        (void)close(ends[0]);
    }
    int wstatus = 0;
    if (spawned == 0 && waitpid(pid, &wstatus, 0) == pid) {
        if (WIFEXITED(wstatus))
            r.status = WEXITSTATUS(wstatus);
        else if (WIFSIGNALED(wstatus))
            r.signal = WTERMSIG(wstatus);
    }
    if (out != nullptr)
        r.out = contents(out);
    r.err = contents(err);
    return r;
}

TEST(ExpectedReport, IsTheKnownReportOfRightAndConstantRoutines)
{
    EXPECT_EQ(expected_report({}), "Test 1: \"0\" [atteso: \"0\"] => OK\n"
                                   "Test 2: \"1\" [atteso: \"1\"] => OK\n"
                                   "Test 3: \"1\" [atteso: \"1\"] => OK\n"
                                   "Test 4: \"0\" [atteso: \"0\"] => OK\n"
                                   "Test 5: \"0\" [atteso: \"0\"] => OK\n"
                                   "Test 6: \"1\" [atteso: \"1\"] => OK\n"
                                   "Punteggio: 6/6\n");
    EXPECT_EQ(expected_report({1, 4, 5}), "Test 1: \"1\" [atteso: \"0\"] => errore\n"
                                          "Test 2: \"1\" [atteso: \"1\"] => OK\n"
                                          "Test 3: \"1\" [atteso: \"1\"] => OK\n"
                                          "Test 4: \"1\" [atteso: \"0\"] => errore\n"
                                          "Test 5: \"1\" [atteso: \"0\"] => errore\n"
                                          "Test 6: \"1\" [atteso: \"1\"] => OK\n"
                                          "Punteggio: 3/6\n");
}

// The tests of a program whose routine gives a verdict on every list.
class Program : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NE(program, nullptr);
        if (crashes_in_case != 0)
            GTEST_SKIP() << "the routine crashes in case " << crashes_in_case;
    }
};

TEST_F(Program, PrintsItsReportAndExitsWithItsScore)
{
    const run_result r = run(program, output::file);
    EXPECT_EQ(r.out, expected_report(failing));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 6 - static_cast<int>(failing.size()));
}

TEST_F(Program, SendsTheSameReportDownAPipe)
{
    const run_result r = run(program, output::pipe);
    EXPECT_EQ(r.out, expected_report(failing));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 6 - static_cast<int>(failing.size()));
}

TEST_F(Program, EndsBySigpipeWhenThePipeHasNoReader)
{
    const run_result r = run(program, output::closed_pipe);
    EXPECT_EQ(r.signal, SIGPIPE);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.err, "");
}

// A report that cannot be written is an error, whatever the routine: the
// first line already fails on /dev/full, before any case could crash.
TEST(UnwritableReport, IsAnErrorWithExitStatus74AndOneLineOnStandardError)
{
    ASSERT_NE(program, nullptr);
    const run_result r = run(program, output::full_device);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, exit_report_unwritten);
    const std::string_view said = "tavex: impossibile scrivere il rapporto: ";
    EXPECT_TRUE(r.err.starts_with(said)) << r.err;
    EXPECT_GT(r.err.size(), said.size() + 1) << "no reason given: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.err.ends_with('\n')) << r.err;
}

TEST(Crash, LeavesTheLinesOfTheCasesBeforeItInAPipe)
{
    ASSERT_NE(program, nullptr);
    if (crashes_in_case == 0)
        GTEST_SKIP() << "the routine does not crash";
    std::string lines;
    for (int n = 1; n < crashes_in_case; ++n)
        lines += expected_line(n, failing);
    const run_result r = run(program, output::pipe);
    EXPECT_EQ(r.out, lines);
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.err, "");
}

// A case number 1..6 in arg, or 0.
int case_number(const std::string_view arg)
{
    int n = 0;
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), n);
    return ec == std::errc{} && end == arg.data() + arg.size() && n >= 1 && n <= 6 ? n : 0;
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // A program that dies of a signal leaves no core file behind.
    const rlimit no_core{0, 0};
    (void)setrlimit(RLIMIT_CORE, &no_core);
    int first = 1;
    if (argc > 2 && std::string_view(argv[1]) == "--crashes-in-case") {
        crashes_in_case = case_number(argv[2]);
        if (crashes_in_case == 0) {
            (void)std::fprintf(stderr, "%s: no case %s\n", argv[0], argv[2]);
            return 2;
        }
        first = 3;
    }
    if (argc <= first) {
        (void)std::fprintf(stderr, "usage: %s [--crashes-in-case N] PROGRAM [FAILING_CASE...]\n",
                           argv[0]);
        return 2;
    }
    program = argv[first];
    for (int i = first + 1; i < argc; ++i) {
        const int n = case_number(argv[i]);
        if (n == 0) {
            (void)std::fprintf(stderr, "%s: no case %s\n", argv[0], argv[i]);
            return 2;
        }
        failing.insert(n);
    }
    return RUN_ALL_TESTS();
}
