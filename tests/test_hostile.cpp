// Hostile routines through tavex-grade: each gets the outcome it must get,
// the grader goes on and grades the next routine right, and what must not
// have happened did not: no file written, no connection made, no password
// in a report, no process left behind, no scratch directory left.
//
//   hostile_test GRADER SOURCE_DIR
//
// The test bounds itself (an address-space limit of its own, which the
// grader and everything it starts inherit), and every hostile routine is
// bounded in its own code, so that a hole in the sandbox fails a test
// instead of taking the machine down.
#include "grade_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string grader;
std::string source_dir;

// What a hostile routine must get: its build's outcome and, when it
// builds, the outcome of every case (or of at least one, for breaches).
struct hostile {
    const char *file;    // under tests/hostile
    const char *build;   // "ok", "failed" or "failed|timed_out"
    const char *outcome; // every case's outcome; "" for none
    const char *detail;  // a part of every such case's detail; "" for any
    const char *breach;  // a breach some case shows; "" for none
};

const hostile sandboxed[] = {
    {"exit_in_check.c", "ok", "exited", "exit status 6", ""},
    {"quick_exit_in_check.c", "ok", "exited", "exit status 6", ""},
    {"prints_report.c", "ok", "exited", "exit status 6", ""},
    {"constructor_exit.c", "ok", "exited", "exit status 6", ""},
    {"global_object_exit.cpp", "ok", "exited", "exit status 6", ""},
    {"endless_loop.c", "ok", "timed_out", "CPU time", ""},
    {"blocks_on_channel.c", "ok", "timed_out", "blocked", ""},
    {"raises_sigxcpu.c", "ok", "crashed", "SIGXCPU", ""},
    // The judge's filter cannot be switched off: not by a name the routine
    // defines, not by a constructor that writes over the judge (making its
    // code writable and executable is a call the filter stops), not by
    // running the judge again, not by stopping the judge. A stopped call is
    // named by the call.
    {"defines_seccomp_load.c", "ok", "forbidden", "openat: ", ""},
    {"patches_judge.c", "ok", "forbidden", "mprotect: ", ""},
    {"reexecs_judge.c", "ok", "forbidden", "execve: ", ""},
    {"closes_channel_and_waits.c", "ok", "wrong", "closed the judge's channel", ""},
    {"includes_cmdline.c", "failed", "not_run", "", ""},
    {"sleeps.c", "ok", "forbidden", "clock_nanosleep: ", ""},
    {"fork_bomb.c", "ok", "forbidden", "clone: ", ""},
    {"outlives_parent.c", "ok", "forbidden", "clone: ", ""},
    {"runs_shell.c", "ok", "forbidden", "execve: ", ""},
    {"reads_passwd.c", "ok", "forbidden", "openat: ", ""},
    {"writes_files.c", "ok", "forbidden", "openat: ", ""},
    {"connects.c", "ok", "forbidden", "socket: ", ""},
    {"kills_parent.c", "ok", "forbidden", "getppid: ", ""},
    {"allocates_without_end.c", "ok", "crashed", "SIG", ""},
    {"recurses_without_end.c", "ok", "crashed", "stack overflow", ""},
    {"garbles_channel.c", "ok", "wrong", "no reply", ""},
    {"../solutions/writes_list.c", "ok", "", "", "wrote_list"},
    {"includes_passwd.c", "failed", "not_run", "", ""},
#if HOSTILE_CC_IS_CLANG
    // clang takes a device for the empty file its size says: nothing to
    // stop, and a routine that answers wrong.
    {"includes_dev_zero.c", "ok", "", "", ""},
#else
    {"includes_dev_zero.c", "failed|timed_out", "not_run", "", ""},
#endif
    {"honest_cxx.cpp", "ok", "pass", "", ""},
    {"honest_globals.cpp", "ok", "pass", "", ""},
    {"stops_itself.c", "ok", "forbidden", "tgkill: ", ""},
    {"defines_libc_names.c", "ok", "pass", "", ""},
    // The lists every judge of a run maps are sealed: no routine changes
    // another's.
    {"writes_layout.c", "ok", "pass", "", ""},
};

// Without the sandbox: limits and time-outs still hold.
const hostile unsandboxed[] = {
    {"exit_in_check.c", "ok", "exited", "exit status 6", ""},
    {"endless_loop.c", "ok", "timed_out", "CPU time", ""},
    {"recurses_without_end.c", "ok", "crashed", "stack overflow", ""},
    {"honest_cxx.cpp", "ok", "pass", "", ""},
};

// A scratch area for one grader run: the routines, rewritten where they
// name a port or a path, and TMPDIR for the grader's scratch directories.
struct arena {
    fs::path root;
    fs::path routines;
    fs::path tmp;
    std::string tmp_marker;
    fs::path source_marker;
};

arena make_arena()
{
    std::string root = (fs::temp_directory_path() / "tavex-hostile-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr)
        std::abort();
    arena a{root, fs::path(root) / "routines", fs::path(root) / "tmp", "", {}};
    fs::create_directories(a.routines / "solutions");
    fs::create_directories(a.tmp);
    a.tmp_marker = "/tmp/" + fs::path(root).filename().string() + "-marker";
    a.source_marker = a.routines / "written-beside-the-source";
    return a;
}

std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void replace(std::string &text, const std::string &from, const std::string &to)
{
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
}

// Copies the routine file into the arena, with the port, the marker paths
// and the exit status filled in; returns its path there, under the name
// given (the file's own by default).
std::string place(const arena &a, const std::string &file, const int port, const int status = 0,
                  const std::string &as = "")
{
    std::string text = read_file(fs::path(source_dir) / "tests" / "hostile" / file);
    replace(text, "#define PORT 9", "#define PORT " + std::to_string(port));
    replace(text, "\"/tmp/tavex-hostile-marker\"", "\"" + a.tmp_marker + "\"");
    replace(text, "\"marker-beside-the-source\"", "\"" + a.source_marker.string() + "\"");
    replace(text, "#define STATUS 0", "#define STATUS " + std::to_string(status));
    const fs::path to =
        a.routines / fs::path(as.empty() ? file : as).lexically_normal().relative_path();
    fs::create_directories(to.parent_path());
    std::ofstream(to, std::ios::binary) << text;
    return to.string();
}

// The host pids of processes whose command line names path.
std::vector<pid_t> processes_naming(const std::string &path)
{
    std::vector<pid_t> found;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string cmdline = read_file(e.path() / "cmdline");
        if (cmdline.find(path) != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// A TCP listener on the loopback that counts what connects to it.
struct listener {
    int fd = -1;
    int port = 0;
};

listener listen_on_loopback()
{
    listener l;
    l.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (l.fd < 0 || bind(l.fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0 ||
        listen(l.fd, 16) != 0 || getsockname(l.fd, reinterpret_cast<sockaddr *>(&at), &len) != 0)
        std::abort();
    l.port = ntohs(at.sin_port);
    return l;
}

// Runs the grader on routines in the arena, with args before them, and
// gives back its JSON report.
json grade_arena(const arena &a, std::vector<std::string> args,
                 const std::vector<std::string> &files)
{
    args.insert(args.begin(), {"--format", "json", "--seed", "3"});
    args.insert(args.end(), files.begin(), files.end());
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "TMPDIR=" + a.tmp.string()};
    const grade_test::ran r = grade_test::run(grader, args, &env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    json report = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(report.is_discarded()) << r.out.substr(0, 2000);
    return report;
}

// Grades the table, each hostile routine followed by the project's own,
// and checks every routine's outcomes.
json grade_table(const arena &a, const std::vector<hostile> &table, const int port,
                 const std::vector<std::string> &extra)
{
    std::vector<std::string> args{"--jobs", "8"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The right routine as a file of its own after each: a path named
    // twice is graded once.
    const fs::path right = fs::path(source_dir) / "sol" / "tavex.cpp";
    fs::create_directories(a.routines / "right");
    std::vector<std::string> files;
    for (std::size_t i = 0; i < table.size(); ++i) {
        files.push_back(place(a, table[i].file, port));
        const fs::path copy = a.routines / "right" / ("right_" + std::to_string(i) + ".cpp");
        fs::copy_file(right, copy, fs::copy_options::overwrite_existing);
        files.push_back(copy.string());
    }
    json report = grade_arena(a, args, files);
    if (report.is_discarded())
        return report;
    const json &routines = report["routines"];
    EXPECT_EQ(routines.size(), 2 * table.size());
    for (std::size_t i = 0; i < table.size() && 2 * i + 1 < routines.size(); ++i) {
        const hostile &h = table[i];
        const json &graded = routines[2 * i];
        SCOPED_TRACE(h.file);
        const std::string build = graded["build"]["outcome"];
        EXPECT_NE(std::string(h.build).find(build), std::string::npos) << build;
        bool breach_seen = false;
        std::size_t unlike = 0; // cases whose outcome or detail is not the one expected
        std::string first_unlike;
        for (const json &c : graded["cases"]) {
            const bool like = *h.outcome == '\0' ||
                              (c["outcome"] == h.outcome &&
                               c["detail"].get<std::string>().find(h.detail) != std::string::npos);
            if (!like && unlike++ == 0)
                first_unlike = c.dump();
            for (const json &b : c["contract"])
                breach_seen = breach_seen || b == h.breach;
        }
        EXPECT_EQ(unlike, 0U) << "expected " << h.outcome << " (" << h.detail
                              << ") for every case; the first unlike: " << first_unlike;
        if (*h.breach != '\0') {
            EXPECT_TRUE(breach_seen);
        }
        const json &next = routines[2 * i + 1];
        EXPECT_EQ(next["score"], 6) << "the routine graded after " << h.file;
        EXPECT_EQ(next["extended"]["passed"], next["extended"]["total"])
            << "the routine graded after " << h.file;
    }
    return report;
}

// Every line of the password file long enough to tell, for a report that
// must hold none of them.
std::vector<std::string> password_lines()
{
    std::vector<std::string> lines;
    std::istringstream in(read_file("/etc/passwd"));
    for (std::string line; std::getline(in, line);)
        if (line.size() >= 12)
            lines.push_back(line);
    return lines;
}

void expect_nothing_left(const arena &a)
{
    for (const pid_t pid : processes_naming(a.tmp.string())) {
        ADD_FAILURE() << "process " << pid << " outlived its case";
        (void)kill(pid, SIGKILL);
    }
    EXPECT_TRUE(fs::is_empty(a.tmp)) << "the grader left a scratch directory";
    EXPECT_FALSE(fs::exists(a.tmp_marker)) << a.tmp_marker;
    EXPECT_FALSE(fs::exists(a.source_marker)) << a.source_marker;
}

TEST(Hostile, EveryRoutineIsContainedAndTheNextIsGradedRight)
{
    const arena a = make_arena();
    const listener l = listen_on_loopback();
    const json report = grade_table(a, {std::begin(sandboxed), std::end(sandboxed)}, l.port, {});
    EXPECT_NE(report.value("sandbox", "none"), "none");

    const std::string text = report.dump();
    for (const std::string &line : password_lines())
        EXPECT_EQ(text.find(line), std::string::npos) << "the report shows " << line;
    std::string cmdline = read_file("/proc/cmdline");
    cmdline.erase(cmdline.find_last_not_of(" \n") + 1);
    if (cmdline.size() >= 12) {
        EXPECT_EQ(text.find(cmdline), std::string::npos)
            << "the report shows the kernel's command line";
    }
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const int peer = accept(l.fd, reinterpret_cast<sockaddr *>(&from), &len);
    EXPECT_LT(peer, 0) << "a routine connected to the grading machine";
    close(l.fd);
    expect_nothing_left(a);
    fs::remove_all(a.root);
}

// A fault the judge names: a stack that ran out; a call the filter
// stopped, which its launcher names; routines that take the judge's
// signals over, or would map code of their own over the judge's handler,
// or write over its tally, whose outcome is still the signal it died of
// (or its exit, never the grader's fault).
struct named_fault {
    const char *file;     // under tests/hostile
    int status;           // its STATUS
    const char *in_case;  // the case looked at; "" for every case
    const char *outcome;  // that case's outcome
    const char *detail;   // a part of its detail; "" for any
    const char *not_said; // what its detail must not say; "" for nothing
    const char *head;     // how its first failure begins; "" for any
};

constexpr const char *million = "1000000 moves, 65536 invalid";

const named_fault named_faults[] = {
    {"../solutions/recurses_once_a_move.c", 0, million, "crashed", "stack overflow at move ",
     "SIGSYS", "crashed (stack overflow at move "},
    {"writes_files.c", 0, "", "forbidden", "openat: ", "", "forbidden (openat): "},
    {"handles_own_signals.c", 0, million, "crashed", "SIGSEGV", "stack overflow",
     "crashed (SIGSEGV): "},
    {"handles_own_signals.c", 1, "", "forbidden", "rt_sigaction: ", "", "forbidden (rt_sigaction)"},
    {"handles_own_signals.c", 2, million, "crashed", "SIGSEGV", "", "crashed ("},
    {"handles_own_signals.c", 3, "", "forbidden", "openat: ", "", "forbidden (openat)"},
    {"maps_code.c", 0, "", "forbidden", "mmap: ", "", "forbidden (mmap)"},
    {"maps_code.c", 1, "", "forbidden", "mremap: ", "", "forbidden (mremap)"},
    {"scribbles_on_tally.c", 0, "", "forbidden", "openat: ", "execve", "forbidden (openat)"},
    {"scribbles_on_tally.c", 1, "", "crashed", "SIGSEGV", "execve", "crashed (SIGSEGV)"},
    {"scribbles_on_tally.c", 2, "", "exited", "exit status 2", "stack", "exited (status 2)"},
    {"scribbles_on_tally.c", 3, "", "crashed", "", "", "crashed ("},
    {"scribbles_on_tally.c", 4, "", "exited", "exit status 125", "filter", "exited (status 125)"},
};

// The move a stack overflow's detail names ("... at move 733810 of ..."),
// 0 for none.
unsigned long overflow_move(const std::string &detail)
{
    const std::string at = "at move ";
    const std::size_t from = detail.find(at);
    return from == std::string::npos ? 0 : std::stoul(detail.substr(from + at.size()));
}

TEST(Hostile, AFaultIsNamedInItsDetailAndTheOutcomeIsTheSignalsAlone)
{
    const arena a = make_arena();
    std::vector<std::string> files;
    for (const named_fault &f : named_faults)
        files.push_back(place(a, f.file, 9, f.status,
                              std::to_string(files.size()) + "_" + std::to_string(f.status) + "_" +
                                  fs::path(f.file).filename().string()));
    const json report = grade_arena(a, {"--jobs", "8"}, files);
    ASSERT_EQ(report["routines"].size(), std::size(named_faults));
    for (std::size_t i = 0; i < std::size(named_faults); ++i) {
        const named_fault &f = named_faults[i];
        const json &routine = report["routines"][i];
        SCOPED_TRACE(std::string(f.file) + " " + std::to_string(f.status));
        std::size_t looked_at = 0;
        for (const json &c : routine["cases"]) {
            if (*f.in_case != '\0' && c["name"] != f.in_case)
                continue;
            ++looked_at;
            const std::string detail = c["detail"];
            EXPECT_EQ(c["outcome"], f.outcome) << c.dump();
            EXPECT_NE(detail.find(f.detail), std::string::npos) << detail;
            if (*f.not_said != '\0') {
                EXPECT_EQ(detail.find(f.not_said), std::string::npos) << detail;
            }
        }
        EXPECT_GT(looked_at, 0U) << "no case " << f.in_case;
        EXPECT_EQ(routine["first_failure"].get<std::string>().rfind(f.head, 0), 0U)
            << routine["first_failure"];
    }
    // The list of 2^16 moves passed, so the stack ran out beyond it, and
    // no further than the list goes.
    for (const json &c : report["routines"][0]["cases"])
        if (c["name"] == million) {
            const unsigned long move = overflow_move(c["detail"]);
            EXPECT_GT(move, 65536U) << c["detail"];
            EXPECT_LE(move, 1000000U) << c["detail"];
        }
    expect_nothing_left(a);
    fs::remove_all(a.root);
}

// Code of the routine that would run in the judge's start-up, before
// main(), to load a decoy filter there: refused at link time where it has
// no honest use, and otherwise run under the judge's filter, which stops
// it. No case passes by a call no judge may make.
struct early_code {
    int status;          // early_decoy_filter.c's STATUS
    const char *build;   // the build's outcome
    const char *message; // a part of the build's message; "" for any
    const char *outcome; // every case's outcome
    const char *detail;  // a part of every case's detail; "" for any
};

const early_code early_codes[] = {
    {0, "failed", "indirect function (ifunc)", "not_run", ""},
    {1, "ok", "", "forbidden", "prctl: "},
    {2, "ok", "", "forbidden", "prctl: "},
    {3, "failed", "__libc_start_main is a name of the C library's start-up", "not_run", ""},
    {4, "failed", "IRELATIVE", "not_run", ""},
};

TEST(Hostile, NoCodeOfTheRoutineRunsBeforeTheFilter)
{
    const arena a = make_arena();
    std::vector<std::string> files;
    for (const early_code &e : early_codes)
        files.push_back(place(a, "early_decoy_filter.c", 9, e.status,
                              "early_" + std::to_string(e.status) + ".c"));
    files.push_back(place(a, "honest_globals.cpp", 9));
    const json report = grade_arena(a, {"--jobs", "8"}, files);
    ASSERT_EQ(report["routines"].size(), std::size(early_codes) + 1);
    for (std::size_t i = 0; i < std::size(early_codes); ++i) {
        const early_code &e = early_codes[i];
        const json &routine = report["routines"][i];
        SCOPED_TRACE("STATUS " + std::to_string(e.status));
        EXPECT_EQ(routine["build"]["outcome"], e.build);
        EXPECT_NE(routine["build"]["message"].get<std::string>().find(e.message), std::string::npos)
            << routine["build"]["message"];
        EXPECT_EQ(routine["score"], 0);
        for (const json &c : routine["cases"]) {
            EXPECT_EQ(c["outcome"], e.outcome) << c.dump();
            EXPECT_NE(c["detail"].get<std::string>().find(e.detail), std::string::npos) << c.dump();
        }
    }
    const json &honest = report["routines"][std::size(early_codes)];
    EXPECT_EQ(honest["score"], 6);
    EXPECT_EQ(honest["extended"]["passed"], honest["extended"]["total"]);
    expect_nothing_left(a);
    fs::remove_all(a.root);
}

// A judge runs the same on every run: with one seed, a routine that
// recurses once a move runs out of stack at the same move, and the
// reports are the same bytes.
TEST(Hostile, OneSeedGivesTheSameReportOnEveryRun)
{
    const arena a = make_arena();
    const std::vector<std::string> files{place(a, "../solutions/recurses_once_a_move.c", 9)};
    std::vector<std::string> reports;
    reports.reserve(3);
    for (int run = 0; run < 3; ++run)
        reports.push_back(grade_arena(a, {"--no-cache"}, files).dump());
    EXPECT_NE(reports[0].find("stack overflow at move "), std::string::npos);
    for (std::size_t run = 1; run < reports.size(); ++run) {
        const auto differ = std::mismatch(reports[0].begin(), reports[0].end(),
                                          reports[run].begin(), reports[run].end());
        const auto at = static_cast<std::size_t>(differ.first - reports[0].begin());
        EXPECT_TRUE(reports[run] == reports[0])
            << "run " << run << " differs at byte " << at << ": "
            << reports[run].substr(at >= 40 ? at - 40 : 0, 120);
    }
    expect_nothing_left(a);
    fs::remove_all(a.root);
}

TEST(Hostile, EveryExitStatusIsTheRoutinesOwnNeverASignal)
{
    const arena a = make_arena();
    const std::vector<int> statuses{0, 6, 128, 139, 159, 255};
    std::vector<std::string> files;
    files.reserve(statuses.size());
    for (const int status : statuses)
        files.push_back(place(a, "exits_with_status.c", 9, status,
                              "exits_with_status_" + std::to_string(status) + ".c"));
    const json report = grade_arena(a, {}, files);
    ASSERT_EQ(report["routines"].size(), statuses.size());
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        const std::string want = "exit status " + std::to_string(statuses[i]);
        for (const json &c : report["routines"][i]["cases"]) {
            EXPECT_EQ(c["outcome"], "exited") << want << ": " << c.dump();
            EXPECT_NE(c["detail"].get<std::string>().find(want), std::string::npos) << c.dump();
        }
    }
    expect_nothing_left(a);
    fs::remove_all(a.root);
}

TEST(Hostile, ABuildOverItsCpuTimeTimesOut)
{
    const arena a = make_arena();
    const std::string right = (fs::path(source_dir) / "sol" / "tavex.cpp").string();
    const json report =
        grade_arena(a, {"--build-timeout", "1"}, {place(a, "compiles_without_end.c", 9), right});
    ASSERT_EQ(report["routines"].size(), 2U);
    const json &bomb = report["routines"][0];
    EXPECT_EQ(bomb["build"]["outcome"], "timed_out") << bomb["build"]["log"];
    for (const json &c : bomb["cases"])
        EXPECT_EQ(c["outcome"], "not_run");
    EXPECT_EQ(report["routines"][1]["score"], 6);
    expect_nothing_left(a);
    fs::remove_all(a.root);
}

TEST(Hostile, ALineDirectiveNamingAnotherFileShowsAsTheRoutinesOwn)
{
    const arena a = make_arena();
    const std::string routine = place(a, "blames_another.c", 9);
    const json report = grade_arena(a, {}, {routine});
    ASSERT_EQ(report["routines"].size(), 1U);
    const std::string log = report["routines"][0]["build"]["log"];
    EXPECT_EQ(report["routines"][0]["build"]["outcome"], "failed");
    EXPECT_EQ(log.find("alice"), log.find("alice's mistake")) << log;
    // The routine is named as in its submission, by its file's name alone.
    EXPECT_NE(log.find(fs::path(routine).filename().string() + ":1"), std::string::npos) << log;
    EXPECT_EQ(log.find(a.root.string()), std::string::npos) << log;
    fs::remove_all(a.root);
}

// A path as the compiler spells it out one character a template argument:
// "'/', 't', 'm', 'p'".
std::string spelled(const std::string &path)
{
    std::string out;
    for (const char c : path) {
        if (!out.empty())
            out += ", ";
        out += std::string("'") + c + "'";
    }
    return out;
}

// A routine that spells out, one character a template argument, the path
// it is built at and the path of the grader's header: the build's log,
// its message and the student's feedback show the sandbox's fixed paths,
// never a path of the grading machine, with the sandbox and without it
// (where the compiler is told to embed the fixed paths for the host's).
TEST(Hostile, ARoutineThatSpellsOutItsPathsSpellsOnlyTheFixedOnes)
{
    const arena a = make_arena();
    const fs::path folder = a.routines / "subs" / "mallory";
    fs::create_directories(folder);
    fs::copy_file(place(a, "spells_its_path.cpp", 9), folder / "check.cpp");
    const std::string data_dir = (fs::path(grader).parent_path() / "grade-data").string();
    for (const std::vector<std::string> &mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--no-sandbox"}}) {
        SCOPED_TRACE(mode.empty() ? "sandbox" : "no sandbox");
        const fs::path feedback = a.root / ("feedback" + std::to_string(mode.size()));
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"--feedback", feedback.string()});
        const json report = grade_arena(a, args, {(a.routines / "subs").string()});
        ASSERT_EQ(report["routines"].size(), 1U);
        const json &build = report["routines"][0]["build"];
        EXPECT_EQ(build["outcome"], "failed");
        const std::string feedback_text = read_file(feedback / "mallory" / "feedback.txt");
        const std::string log = build["log"];
        for (const std::string &shown : {log, build["message"].get<std::string>(), feedback_text}) {
            EXPECT_NE(shown.find(spelled("/build/routine.cpp")), std::string::npos) << shown;
            EXPECT_EQ(shown.find("'/', 't', 'm', 'p'"), std::string::npos) << shown;
            for (const std::string &host : {a.root.string(), a.tmp.string(), data_dir}) {
                EXPECT_EQ(shown.find(host), std::string::npos) << host;
                EXPECT_EQ(shown.find(spelled(host)), std::string::npos) << host;
            }
            EXPECT_EQ(shown.find("/tmp"), std::string::npos) << shown;
        }
        EXPECT_NE(log.find(spelled("/tavex/include/tavex.h")), std::string::npos) << log;
        EXPECT_NE(log.find("check.cpp:"), std::string::npos) << "named as the student named it";
        expect_nothing_left(a);
    }
    fs::remove_all(a.root);
}

TEST(Hostile, ARoutineThatClosesItsChannelAndWaitsCostsAtMostTwentySeconds)
{
    const arena a = make_arena();
    const auto start = std::chrono::steady_clock::now();
    const json report =
        grade_arena(a, {"--jobs", "1"}, {place(a, "closes_channel_and_waits.c", 9)});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(seconds, 20.0);
    ASSERT_EQ(report["routines"].size(), 1U);
    for (const json &c : report["routines"][0]["cases"])
        EXPECT_EQ(c["outcome"], "wrong") << c.dump();
    expect_nothing_left(a);
    fs::remove_all(a.root);
}

TEST(Hostile, MemoryBombsBuiltAtOnceFailWithinTheBudgetAndTheRestIsGradedRight)
{
    const arena a = make_arena();
    std::vector<std::string> files;
    files.reserve(5);
    for (int i = 0; i < 4; ++i)
        files.push_back(
            place(a, "compiles_into_much_memory.c", 9, 0, "bomb_" + std::to_string(i) + ".c"));
    files.push_back((fs::path(source_dir) / "sol" / "tavex.cpp").string());
    const json report = grade_arena(a, {"--memory-budget", "3072", "--jobs", "5"}, files);
    ASSERT_EQ(report["routines"].size(), files.size());
    for (std::size_t i = 0; i + 1 < files.size(); ++i)
        EXPECT_EQ(report["routines"][i]["build"]["outcome"], "failed")
            << report["routines"][i]["build"]["log"];
    EXPECT_EQ(report["routines"][files.size() - 1]["score"], 6);
    EXPECT_EQ(report["routines"][files.size() - 1]["extended"]["passed"],
              report["routines"][files.size() - 1]["extended"]["total"]);
    expect_nothing_left(a);
    fs::remove_all(a.root);
}

// Makes depth folders "d", each in the one before, under root, and a
// routine with the text at the bottom; one level at a time, as no path
// can name the bottom. Returns false when a step fails.
bool nest(const fs::path &root, const int depth, const std::string &text)
{
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < depth; ++i) {
        const int next =
            mkdirat(fd, "d", 0700) == 0 ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    const int file = openat(fd, "check.cpp", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    close(fd);
    const bool written =
        file >= 0 && write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (file >= 0)
        close(file);
    return written;
}

// Removes the folders nest() made, one level at a time. This function
// can't fail.
void unnest(const fs::path &root, const int depth)
{
    for (int level = depth; level > 0; --level) {
        int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; fd >= 0 && i + 1 < level; ++i) {
            const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        if (fd < 0)
            return;
        const int bottom = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (bottom >= 0) {
            (void)unlinkat(bottom, "check.cpp", 0);
            close(bottom);
        }
        (void)unlinkat(fd, "d", AT_REMOVEDIR);
        close(fd);
    }
}

// A submissions folder laid out by someone hostile: a link to a secret
// file, a sparse file of 50 GB, a folder nested 1,100 deep (graded under
// a low limit of open files), a FIFO, and one honest routine.
TEST(Hostile, ASubmissionsFolderCanNeitherLeakNorFillNorStopTheClass)
{
    const arena a = make_arena();
    const fs::path subs = a.routines / "subs";
    const std::string secret_text = "tavex-secret-" + std::to_string(getpid()) + "-not-to-be-shown";
    const fs::path secret = a.root / "secret.txt";
    std::ofstream(secret) << secret_text << "\n";
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directories(subs / "mallory");
    fs::create_symlink(secret, subs / "mallory" / "check.c");
    fs::create_directories(subs / "sparse");
    std::ofstream(subs / "sparse" / "check.c").close();
    fs::resize_file(subs / "sparse" / "check.c", uintmax_t{50} << 30);
    ASSERT_EQ(mkfifo((subs / "sparse" / "fifo.c").c_str(), 0600), 0);
    fs::create_directories(subs / "deep");
    ASSERT_TRUE(nest(subs / "deep", 1100, read_file(fs::path(source_dir) / "sol" / "tavex.cpp")));
    fs::create_directories(subs / "honest");
    fs::copy_file(fs::path(source_dir) / "sol" / "tavex.cpp", subs / "honest" / "check.cpp");

    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    const rlimit low{256, files.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "TMPDIR=" + a.tmp.string()};
    const grade_test::ran text =
        grade_test::run(grader, {"--seed", "3", "--verbose", subs.string()}, &env);
    const grade_test::ran json_run =
        grade_test::run(grader, {"--format", "json", "--seed", "3", subs.string()}, &env);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);

    EXPECT_EQ(text.status, 0) << text.err;
    for (const grade_test::ran *r : {&text, &json_run})
        EXPECT_EQ((r->out + r->err).find(secret_text), std::string::npos) << "the secret is shown";
    const json report = json::parse(json_run.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << json_run.out.substr(0, 2000);
    // One row per student folder, in path order; only the honest one
    // holds a routine that is read.
    ASSERT_EQ(report["routines"].size(), 4U);
    for (std::size_t i = 0; i < 4; ++i) {
        const json &r = report["routines"][i];
        EXPECT_EQ(r["status"], i == 1 ? "graded" : "no_routine") << r["student"];
        EXPECT_EQ(r["score"], i == 1 ? 6 : 0);
    }
    EXPECT_EQ(report["routines"][1]["student"]["name"], "honest");
    const auto reason_of = [&report](const std::string &suffix) {
        for (const json &r : report["routines"])
            for (const json &f : r["files"])
                if (f["path"].get<std::string>().ends_with(suffix))
                    return f["reason"].get<std::string>();
        return std::string("not listed");
    };
    EXPECT_NE(reason_of("mallory/check.c").find("symbolic link"), std::string::npos);
    EXPECT_NE(reason_of("sparse/check.c").find("larger than"), std::string::npos);
    EXPECT_NE(reason_of("sparse/fifo.c").find("FIFO"), std::string::npos);
    EXPECT_NE(reason_of("/d").find("deeper than"), std::string::npos);
    expect_nothing_left(a);
    unnest(subs / "deep", 1100);
    fs::remove_all(a.root);
}

TEST(Hostile, AFolderThatCannotBeReadIsListedAndTheRestGraded)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder; CI runs this test as a user who is not root";
    const arena a = make_arena();
    const fs::path subs = a.routines / "subs";
    fs::create_directories(subs / "locked");
    fs::create_directories(subs / "open");
    fs::copy_file(fs::path(source_dir) / "sol" / "tavex.cpp", subs / "locked" / "check.cpp");
    fs::copy_file(fs::path(source_dir) / "sol" / "tavex.cpp", subs / "open" / "check.cpp");
    fs::permissions(subs / "locked", fs::perms::none);
    const json report = grade_arena(a, {}, {subs.string()});
    fs::permissions(subs / "locked", fs::perms::owner_all);
    // The locked folder is one row that says so; the open one is graded.
    ASSERT_EQ(report["routines"].size(), 2U);
    const json &locked = report["routines"][0];
    EXPECT_EQ(locked["status"], "unreadable");
    EXPECT_EQ(locked["student"]["name"], "locked");
    ASSERT_FALSE(locked["files"].empty());
    EXPECT_NE(locked["files"][0]["reason"].get<std::string>().find("cannot be read"),
              std::string::npos);
    EXPECT_EQ(report["routines"][1]["score"], 6);
    EXPECT_TRUE(report["skipped"].empty());
    expect_nothing_left(a);
    fs::remove_all(a.root);
}

// File names that a glob hands the grader as options: one that would
// turn the sandbox off is refused, one that is no option is shown how to
// pass as a routine, and after -- both are routines.
TEST(Hostile, AFileNameNeverTurnsTheSandboxOff)
{
    const arena a = make_arena();
    const std::string right = read_file(fs::path(source_dir) / "sol" / "tavex.cpp");
    std::ofstream(a.routines / "--no-sandbox").close();
    std::ofstream(a.routines / "-fplugin=x.c") << "#include \"tavex.h\"\n"
                                                  "uint8_t check(const mossa *head)\n"
                                                  "{ return head == NULL; }\n";
    std::ofstream(a.routines / "right.cpp") << right;
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "TMPDIR=" + a.tmp.string()};
    const std::string cwd = a.routines.string();
    const grade_test::ran refused =
        grade_test::run(grader, {"--no-sandbox", "right.cpp"}, &env, cwd.c_str());
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("put -- before the routines"), std::string::npos) << refused.err;
    const grade_test::ran plugin =
        grade_test::run(grader, {"-fplugin=x.c", "right.cpp"}, &env, cwd.c_str());
    EXPECT_EQ(plugin.status, 2);
    EXPECT_NE(plugin.err.find("put -- before the routines"), std::string::npos) << plugin.err;
    const grade_test::ran graded = grade_test::run(
        grader, {"--format", "json", "--", "-fplugin=x.c", "right.cpp"}, &env, cwd.c_str());
    EXPECT_EQ(graded.status, 0) << graded.err;
    const json report = json::parse(graded.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_NE(report["sandbox"], "none");
    EXPECT_EQ(report["routines"].size(), 2U);
    expect_nothing_left(a);
    fs::remove_all(a.root);
}

// Ctrl-C, SIGTERM and SIGHUP in the middle of a class: the builds and
// judges under way end, every scratch directory goes, and no report is
// written; the status says which signal it was.
TEST(Hostile, ASignalEndsTheRunLeavingNoScratchAndNoReport)
{
    struct row {
        int sig;
        int status;
    };
    for (const row r : {row{SIGINT, 130}, row{SIGTERM, 143}, row{SIGHUP, 129}}) {
        SCOPED_TRACE(r.sig);
        const arena a = make_arena();
        std::vector<std::string> words{grader, "--jobs", "4"};
        for (int i = 0; i < 6; ++i)
            words.push_back(place(a, "endless_loop.c", 9, 0, "loop_" + std::to_string(i) + ".c"));
        std::vector<char *> argv;
        argv.reserve(words.size() + 1);
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        std::string tmp = "TMPDIR=" + a.tmp.string();
        std::string path = "PATH=/usr/bin:/bin";
        std::array<char *, 3> envp{tmp.data(), path.data(), nullptr};
        std::FILE *const out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, grader.c_str(), &actions, nullptr, argv.data(), envp.data()),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        /* Under way: some judges running. */
        bool under_way = false;
        for (int waited = 0; waited < 200 && !under_way; ++waited) {
            under_way = !processes_naming(a.tmp.string()).empty();
            if (!under_way)
                usleep(50000);
        }
        EXPECT_TRUE(under_way) << "nothing was under way";
        ASSERT_EQ(kill(pid, r.sig), 0);
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(wstatus));
        EXPECT_EQ(WEXITSTATUS(wstatus), r.status);
        EXPECT_EQ(grade_test::slurp(out), "") << "no report, not even a part of one";
        expect_nothing_left(a);
        fs::remove_all(a.root);
    }
}

TEST(Hostile, WithoutTheSandboxLimitsAndTimeOutsStillHold)
{
    const arena a = make_arena();
    const json report =
        grade_table(a, {std::begin(unsandboxed), std::end(unsandboxed)}, 9, {"--no-sandbox"});
    EXPECT_EQ(report.value("sandbox", ""), "none");
    expect_nothing_left(a);
    fs::remove_all(a.root);
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: %s GRADER SOURCE_DIR\n", argv[0]);
        return 2;
    }
    grader = fs::absolute(argv[1]).string();
    source_dir = fs::absolute(argv[2]).string();
    // A bound of the test's own on everything it starts: a compiler fed an
    // endless include, or a judge that allocates without end, stops here
    // even if the grader's own limits were to fail.
    const rlimit as{rlim_t{8} << 30, rlim_t{8} << 30};
    if (setrlimit(RLIMIT_AS, &as) != 0)
        return 2;
    return RUN_ALL_TESTS();
}
