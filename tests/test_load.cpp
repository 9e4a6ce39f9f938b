// A grade depends on the routine alone: honest routines, fast and slow
// (10 to 100 times slower per move than the project's own), graded on two
// CPUs beside as many busy processes, with the default number of jobs,
// pass every case, and two runs with the same seed give the same report
// byte for byte.
//
//   load_test GRADER SOURCE_DIR
//
// The test confines itself to two CPUs (sched_setaffinity), which the
// grader and the busy processes inherit. The busy processes are bounded
// themselves (a CPU limit of their own) and ended by their pids.
#include "grade_run.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

std::string grader;
std::string source_dir;
std::size_t cpus = 0;

using nlohmann::json;

// The routines that must pass everything: the project's own and honest
// routines slower per move.
const char *const honest[] = {
    "sol/tavex.cpp",
    "tests/hostile/honest_cxx.cpp",
    "tests/solutions/slow_throws.cpp",
    "tests/solutions/slow_strings.cpp",
    "tests/solutions/slow_rule_map.cpp",
};

// Processes that only use CPU time, as many as the test has CPUs, each
// bounded to a minute of CPU time of its own; ended by the destructor.
struct busy_processes {
    std::vector<pid_t> pids;
    explicit busy_processes(const std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                const rlimit cpu{60, 61};
                (void)setrlimit(RLIMIT_CPU, &cpu);
                volatile unsigned long spins = 0;
                for (;;)
                    spins = spins + 1;
            }
            if (pid > 0)
                pids.push_back(pid);
        }
    }
    busy_processes(const busy_processes &) = delete;
    busy_processes &operator=(const busy_processes &) = delete;
    ~busy_processes()
    {
        for (const pid_t pid : pids) {
            (void)kill(pid, SIGKILL);
            (void)waitpid(pid, nullptr, 0);
        }
    }
};

TEST(Load, HonestRoutinesPassEveryCaseOnTwoBusyCpusAndTheSameSeedGivesTheSameReport)
{
    ASSERT_GE(cpus, 1U);
    std::vector<std::string> args{"--format", "json", "--seed", "42"};
    for (const char *const r : honest)
        args.push_back(source_dir + "/" + r);
    const busy_processes busy(cpus);
    ASSERT_EQ(busy.pids.size(), cpus);
    const grade_test::ran first = grade_test::run(grader, args);
    const grade_test::ran second = grade_test::run(grader, args);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, second.out) << "the same seed, another report";
    const json report = json::parse(first.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    ASSERT_EQ(report["routines"].size(), std::size(honest));
    for (const json &r : report["routines"]) {
        SCOPED_TRACE(r["path"].get<std::string>());
        EXPECT_EQ(r["build"]["outcome"], "ok") << r["build"]["log"];
        EXPECT_EQ(r["score"], 6);
        EXPECT_EQ(r["extended"]["passed"], r["extended"]["total"]);
        for (const json &c : r["cases"])
            EXPECT_EQ(c["outcome"], "pass") << c.dump();
    }
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: %s GRADER SOURCE_DIR\n", argv[0]);
        return 2;
    }
    grader = argv[1];
    source_dir = argv[2];
    // Two CPUs of those the test may run on.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 2;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++cpus;
        }
    if (sched_setaffinity(0, sizeof two, &two) != 0)
        return 2;
    // A bound of the test's own on everything it starts.
    const rlimit as{rlim_t{8} << 30, rlim_t{8} << 30};
    if (setrlimit(RLIMIT_AS, &as) != 0)
        return 2;
    return RUN_ALL_TESTS();
}
