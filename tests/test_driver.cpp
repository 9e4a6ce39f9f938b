// The program end to end: one build of the driver, run as a user runs it,
// against the report it must print.
//
//   driver_test PROGRAM [FAILING_CASE...]
//
// runs PROGRAM (with an argument, which it must ignore) and expects on
// standard output the report in which exactly the cases FAILING_CASE
// (1..6) fail, nothing on standard error, and the score as exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h> // environ

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

const char *program = nullptr;
std::set<int> failing;

// The expected verdict of each case, in case order.
constexpr std::array<int, 6> expected_verdicts{0, 1, 1, 0, 0, 1};

// The report of a run in which exactly the cases in fails fail: a failing
// case shows the other verdict.
std::string expected_report(const std::set<int> &fails)
{
    std::string report;
    int score = 0;
    for (int n = 1; n <= 6; ++n) {
        const int expected = expected_verdicts[static_cast<std::size_t>(n - 1)];
        const bool fails_here = fails.contains(n);
        score += fails_here ? 0 : 1;
        report += "Test " + std::to_string(n) + ": \"" +
                  std::to_string(fails_here ? 1 - expected : expected) + "\" [atteso: \"" +
                  std::to_string(expected) + "\"] => " + (fails_here ? "errore" : "OK") + "\n";
    }
    return report + "Punteggio: " + std::to_string(score) + "/6\n";
}

struct run_result {
    std::string out;
    std::string err;
    int status = -1; // exit status, or -1 when the process did not exit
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

// Run path with one argument and no input; its standard output and error
// go to anonymous temporary files.
run_result run(const char *const path)
{
    std::FILE *const out = std::tmpfile();
    std::FILE *const err = std::tmpfile();
    if (out == nullptr || err == nullptr)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
    std::string arg0 = path;
    std::string arg1 = "--ignored-argument";
    std::array<char *, 3> argv{arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    run_result r;
    int wstatus = 0;
    if (spawned == 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        r.status = WEXITSTATUS(wstatus);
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

TEST(Program, PrintsItsReportAndExitsWithItsScore)
{
    ASSERT_NE(program, nullptr);
    const run_result r = run(program);
    EXPECT_EQ(r.out, expected_report(failing));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 6 - static_cast<int>(failing.size()));
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        (void)std::fprintf(stderr, "usage: %s PROGRAM [FAILING_CASE...]\n", argv[0]);
        return 2;
    }
    program = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        int n = 0;
        const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), n);
        if (ec != std::errc{} || end != arg.data() + arg.size() || n < 1 || n > 6) {
            (void)std::fprintf(stderr, "%s: no case %s\n", argv[0], argv[i]);
            return 2;
        }
        failing.insert(n);
    }
    return RUN_ALL_TESTS();
}
