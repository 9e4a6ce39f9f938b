/*
 * test_contain.cpp - the containment layer with small plain programs: how
 * a program's end is reported (by its launcher, whatever the sandbox makes
 * of it), limits, killing, what a sandbox shows and lets through, a
 * program's times, the descriptors a program gets, and the judge's
 * system-call filter in its two stages (through contain_probe). Every
 * program runs under an address-space limit of its own.
 *
 * TAVEX_GRADE_EXEC and CONTAIN_PROBE are the paths of the launcher and of
 * the probe, both in the build directory, which is bound read-only.
 */
#include "grade/contain.h"

#include <seccomp.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using grade::containment;

// Milliseconds. In run() this bounds each single wait for output, so it starts afresh after every
// chunk read; in eventually() it bounds the sum of the sleeps, not the time the condition itself
// takes.
constexpr int hang_guard_ms = 60000;
const std::string helper = TAVEX_GRADE_EXEC;
const std::string probe = CONTAIN_PROBE;

/* A scratch directory under the system's temporary directory, removed
 * with everything in it at the end of the test. */
struct scratch_dir {
    std::string path;
    // mkdtemp replaces the six X's in place, which is why it gets the string's own buffer. On
    // failure path stays empty, and start_contained refuses a launch with an empty scratch, so the
    // test fails there rather than running elsewhere.
    scratch_dir()
    {
        std::string name = (std::filesystem::temp_directory_path() / "tavex-contain-XXXXXX");
        if (mkdtemp(name.data()) != nullptr)
            path = name;
    }
    // Not copyable: the first copy to be destroyed would remove the directory under the other.
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
    ~scratch_dir()
    {
        // The error_code overload keeps a failed removal from throwing out of a destructor, which
        // would end the whole test run.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

/* A launch of argv in scratch, with the directories of the launcher and
 * of the probe read-only and modest limits. */
grade::launch make_launch(const containment mode, const std::string &scratch,
                          std::vector<std::string> argv)
{
    grade::launch l;
    l.mode = mode;
    l.exec_helper = helper;
    l.argv = std::move(argv);
    l.scratch = scratch;
    l.read_only = {std::filesystem::path(helper).parent_path().string(),
                   std::filesystem::path(probe).parent_path().string()};
    // LC_ALL=C keeps system messages in English, as the expected outputs need, and doubles as the
    // marker that AJudgesEnvironmentIsEmpty looks for.
    l.env = {"PATH=/usr/bin", "LC_ALL=C"};
    // 1 << 30 is 1 GiB and 16 << 20 is 16 MiB, both in bytes; the CPU limit is in seconds. At 20 s
    // it lies well under the hang guard, so a single spinning program normally meets its limit
    // first. Tests that need tighter limits overwrite these entries before starting.
    l.limits[grade::address_space] = uint64_t{1} << 30;
    l.limits[grade::cpu_seconds] = 20;
    l.limits[grade::file_size] = uint64_t{16} << 20;
    return l;
}

// The contained program is the shell itself, so $$ in a script names it, and a script that must
// put another command in its place uses exec.
grade::launch shell(const containment mode, const std::string &scratch, const std::string &script)
{
    return make_launch(mode, scratch, {"/bin/sh", "-c", script});
}

// When the launch could not be started, started is false, output is empty and status keeps its
// default value.
struct run_result {
    bool started = false;
    grade::exit_status status;
    std::string output; /* stdout and stderr together */
};

/* Runs l to its end, collecting its output; kills it and fails the test
 * when it outlives the hang guard. */
run_result run(grade::launch l)
{
    // l is taken by value because its output_fd is set here; a caller can run the same launch
    // again, changed or not, as the judge's environment test does.
    run_result r;
    std::array<int, 2> out{};
    // Close-on-exec keeps the pipe's two original descriptors out of whatever is executed; the
    // program is to have the write end as its standard output and error alone.
    if (pipe2(out.data(), O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2";
        return r;
    }
    l.output_fd = out[1];
    grade::contained c;
    std::string error;
    r.started = grade::start_contained(l, &c, &error);
    // Our copy of the write end has to go before the reading starts. While it is open the pipe has
    // a writer, so read would not report the end of output and each run would last until the hang
    // guard.
    close(out[1]);
    EXPECT_TRUE(r.started) << error;
    if (r.started) {
        std::array<char, 4096> buf{};
        pollfd p{out[0], POLLIN, 0};
        // poll also returns 1 when the last writer has gone, and read then gives 0, which ends the
        // loop. The end of output therefore means that every holder of the write end has closed
        // it, background children included. Reading comes before reaping because a program blocked
        // on a full pipe could not finish.
        while (poll(&p, 1, hang_guard_ms) == 1) {
            const ssize_t n = read(out[0], buf.data(), buf.size());
            if (n <= 0)
                break;
            r.output.append(buf.data(), static_cast<std::size_t>(n));
        }
        // A timeout leaves revents at 0, while after data or a hangup it is nonzero, so this tells
        // the guard's expiry from the normal way out of the loop. The kill lets the reaping below
        // finish.
        if (p.revents == 0) {
            ADD_FAILURE() << "still running after the hang guard";
            grade::kill_contained(c);
        }
        // Reaped after a kill as well, so that a hung program leaves no zombie behind for later
        // tests.
        r.status = grade::reap_contained(c);
    }
    close(out[0]);
    return r;
}

const char *mode_name(const containment mode)
{
    return mode == containment::sandbox ? "sandbox" : "none";
}

/* The parent pid and command name of every process, from /proc. */
struct proc_entry {
    pid_t ppid;
    std::string comm;
};
// A snapshot, not a consistent view: processes may start or end while /proc is being walked. The
// error_code forms of the iterator turn a failure into an early end of the walk instead of an
// exception.
std::map<pid_t, proc_entry> processes()
{
    std::map<pid_t, proc_entry> all;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Entries of /proc whose names are not all digits, such as "self" or "meminfo", are not
        // processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that ended since the directory was read leaves text empty; no parenthesis is
        // then found and the entry is skipped.
        std::ifstream in(it->path() / "stat");
        std::string text;
        std::getline(in, text);
        // The command name may itself hold spaces and parentheses, so it runs from the first '('
        // to the last ')'. From "42 (a) b) S 7 ..." this takes "a) b".
        const std::size_t open = text.find('(');
        const std::size_t close_paren = text.rfind(')');
        if (open == std::string::npos || close_paren == std::string::npos)
            continue;
        // Four characters on from the closing parenthesis, past ") S ", begins the parent's pid:
        // "812 (sleep) S 640 ..." gives 640.
        const auto ppid =
            static_cast<pid_t>(std::strtol(text.c_str() + close_paren + 4, nullptr, 10));
        all[static_cast<pid_t>(std::stoi(name))] = {ppid,
                                                    text.substr(open + 1, close_paren - open - 1)};
    }
    return all;
}

/* root and every process descended from it. */
std::set<pid_t> descendants(const pid_t root)
{
    // One snapshot serves all passes. The map is ordered by pid, and pids wrap around, so a child
    // can come before its parent; hence the passes repeat until one adds nothing. With root 500,
    // its child 700 and that one's child 600, the first pass adds 700, the second 600, and the
    // third ends the loop.
    const std::map<pid_t, proc_entry> all = processes();
    std::set<pid_t> found = {root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &[pid, entry] : all)
            if (found.contains(entry.ppid) && found.insert(pid).second)
                grew = true;
    }
    return found;
}

/* How many of pids run the command comm. */
int count_running(const std::set<pid_t> &pids, const std::string &comm)
{
    // Looks at a fresh snapshot, so a pid that has ended since the set was made counts as 0. The
    // kernel cuts command names to 15 characters, so a longer comm would not match.
    const std::map<pid_t, proc_entry> all = processes();
    int n = 0;
    for (const pid_t pid : pids) {
        const auto it = all.find(pid);
        n += it != all.end() && it->second.comm == comm ? 1 : 0;
    }
    return n;
}

/* Polls cond every 10 ms until it holds or the hang guard has passed.
 * Returns whether it held. */
template <typename F> bool eventually(F cond)
{
    // With a 60000 ms guard this makes up to 6000 tries, and the return below makes one more after
    // the last sleep. cond may store what it saw in captured variables; the caller then finds the
    // values of the last try.
    for (int waited = 0; waited < hang_guard_ms; waited += 10) {
        if (cond())
            return true;
        usleep(10000);
    }
    return cond();
}

constexpr std::array both_modes = {containment::sandbox, containment::none};

} // namespace

// An empty string means that the sandbox can be set up. Where it cannot, the failed comparison
// prints the reason, which also explains failures of the other sandbox tests.
TEST(Contain, SandboxWorksOnThisMachine) { EXPECT_EQ(grade::sandbox_problem(helper), ""); }

TEST(Contain, SandboxProblemIsOneLineWithWhatToDo)
{
    // A launcher that does not exist makes the check fail on any machine, including one where
    // sandboxes work.
    const std::string problem = grade::sandbox_problem("/nonexistent/tavex-grade-exec");
    EXPECT_NE(problem, "");
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    EXPECT_NE(problem.find("--no-sandbox"), std::string::npos) << problem;
}

TEST(Contain, ExitStatusAndDeathBySignalAreReported)
{
    // Shells show a death by signal n as status 128 + n: 139 would be SIGSEGV (128 + 11) and 159
    // SIGSYS (128 + 31). The rows that exit with such numbers, set against the real kills, prove
    // that signaled comes from how the program ended and not from the size of its status.
    struct row {
        const char *script;
        bool signaled;
        int code;
    };
    const std::array rows = {
        row{"exit 0", false, 0},
        row{"exit 7", false, 7},
        row{"exit 127", false, 127},
        /* statuses above 128 are the program's own, not a signal */
        row{"exit 128", false, 128},
        row{"exit 139", false, 139},
        row{"exit 159", false, 159},
        row{"exit 255", false, 255},
        row{"kill -SEGV $$", true, SIGSEGV},
        row{"kill -TERM $$", true, SIGTERM},
        row{"kill -KILL $$", true, SIGKILL},
    };
    const scratch_dir scratch;
    for (const containment mode : both_modes)
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(mode_name(mode)) + ": " + r.script);
            const run_result got = run(shell(mode, scratch.path, r.script));
            // known is true when the launcher lived to report its program's end; the kill test
            // below shows the opposite case.
            EXPECT_TRUE(got.status.known) << got.output;
            EXPECT_EQ(got.status.signaled, r.signaled) << got.output;
            EXPECT_EQ(got.status.code, r.code) << got.output;
        }
}

TEST(Contain, PassingALimitEndsTheProcess)
{
    // Each script passes one limit in the program process itself. The loop uses shell builtins,
    // and exec turns the shell into head; were head a child, the shell would outlive it and exit
    // with a plain status above 128 instead of dying by the signal.
    struct row {
        const char *what;
        const char *script;
        std::set<int> signals;
    };
    /* The CPU time's soft limit comes first: SIGXCPU, never SIGKILL, with
     * the CPU time that reached it counted. */
    const std::array rows = {
        row{"cpu", "while :; do :; done", {SIGXCPU}},
        row{"file size", "exec head -c 2000000 /dev/zero > big", {SIGXFSZ}},
    };
    const scratch_dir scratch;
    for (const containment mode : both_modes)
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(mode_name(mode)) + ": " + r.what);
            grade::launch l = shell(mode, scratch.path, r.script);
            // Both limits hold in both rows, but each script meets one: the loop writes no file,
            // and head tries to write 2000000 bytes against a limit of 1000000 while using little
            // CPU time.
            l.limits[grade::cpu_seconds] = 1;
            l.limits[grade::file_size] = 1000000;
            const run_result got = run(l);
            EXPECT_TRUE(got.status.signaled) << got.output;
            EXPECT_EQ(r.signals.count(got.status.code), 1U) << "signal " << got.status.code;
            // The time is checked for the CPU row alone, since head passes its limit long before a
            // second of CPU time.
            if (got.status.code == SIGXCPU) {
                EXPECT_GE(got.status.cpu_seconds, grade::cpu_limit_reached);
            }
        }
}

TEST(Contain, KillEndsTheProcessAndEverythingItStarted)
{
    const scratch_dir scratch;
    for (const containment mode : both_modes) {
        SCOPED_TRACE(mode_name(mode));
        grade::contained c;
        std::string error;
        // One sleep in the background and one in the foreground: killing the program process alone
        // would leave the background one alive, which is the failure this test looks for.
        ASSERT_TRUE(grade::start_contained(shell(mode, scratch.path, "sleep 1000 & sleep 1000"), &c,
                                           &error))
            << error;
        // Filled before the kill, because the parent links that lead to the sleeps are gone once
        // their parents have ended. Each try replaces the set, so it ends up as the snapshot in
        // which both sleeps were seen, with the launcher and whatever lies between.
        std::set<pid_t> started;
        const bool both_sleeping = eventually([&] {
            started = descendants(c.pid);
            return count_running(started, "sleep") == 2;
        });
        EXPECT_TRUE(both_sleeping);
        grade::kill_contained(c);
        grade::kill_contained(c); /* again: harmless */
        // Reaping comes after both kills: an unreaped child keeps its pid, so the second kill
        // cannot reach an unrelated process that took over the number. The kill takes the launcher
        // too, before it can report, so the status is not known.
        const grade::exit_status st = grade::reap_contained(c);
        EXPECT_FALSE(st.known) << "the launcher ends with its program";
        // Polled rather than checked once, because killed descendants stay in /proc as zombies
        // until whoever inherited them reaps them.
        EXPECT_TRUE(eventually([&] {
            const std::map<pid_t, proc_entry> all = processes();
            return std::ranges::none_of(started,
                                        [&all](const pid_t pid) { return all.contains(pid); });
        })) << "a process of the sandbox outlived kill_contained";
    }
}

TEST(Contain, SandboxShowsNothingOutsideAndOnlyScratchIsWritable)
{
    const scratch_dir scratch;
    // A sibling of the scratch directory, unique through its name. It is checked to exist on the
    // host first, so that a script not finding it proves it hidden and not merely absent. The
    // scratch's destructor does not cover it, hence the removal at the end.
    const std::string outside = scratch.path + "-outside";
    std::ofstream(outside) << "host\n";
    ASSERT_TRUE(std::filesystem::exists(outside));
    // Each script exits with 0 when the containment holds; a leading ! turns a touch that was
    // refused into success. The last one writes to its working directory, which is the scratch.
    const std::array scripts = {
        std::string("test ! -e /etc/passwd"),
        std::string("test ! -e /etc && test ! -e /home && test ! -e /root"),
        "test ! -e " + outside,
        std::string("! touch /x 2>/dev/null"),
        std::string("! touch /tmp/x 2>/dev/null"),
        std::string("! touch /usr/x 2>/dev/null"),
        std::string("! touch /dev/x 2>/dev/null"),
        "! touch " + std::filesystem::path(helper).parent_path().string() + "/x 2>/dev/null",
        std::string("echo made > made"),
    };
    for (const std::string &script : scripts) {
        SCOPED_TRACE(script);
        const run_result got = run(shell(containment::sandbox, scratch.path, script));
        EXPECT_FALSE(got.status.signaled);
        EXPECT_EQ(got.status.code, 0) << got.output;
    }
    // Read from the host's side: the write must have reached the real directory and not a copy
    // private to the sandbox.
    std::ifstream made(scratch.path + "/made");
    std::string line;
    EXPECT_TRUE(std::getline(made, line) && line == "made") << "scratch not writable";
    std::filesystem::remove(outside);
}

// Where a program finds its scratch directory, the data directory and
// itself: at the sandbox's fixed places, which tell nothing of the host,
// whose paths are not there at all; at the host's own without a sandbox.
TEST(Contain, SandboxShowsScratchAndDataAtFixedPlacesAndTheHostsPathsNowhere)
{
    const scratch_dir scratch;
    const scratch_dir data;
    std::ofstream(data.path + "/mark") << "data\n";
    // The script prints its own path, its working directory and the contents of the mark file in
    // the directory given as its argument, so one line of output shows all three places.
    const std::string program = scratch.path + "/where.sh";
    // The temporary stream is closed at the end of the statement, which matters: executing a file
    // still open for writing fails with ETXTBSY.
    std::ofstream(program) << "#!/bin/sh\necho \"$0 $(pwd) $(cat \"$1\"/mark)\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    struct row {
        containment mode;
        std::string script; /* "" for the program in the scratch directory */
        std::string output;
    };
    const std::string in_sandbox =
        std::string(grade::scratch_inside) + "/where.sh " + grade::scratch_inside + " data\n";
    const std::vector<row> rows = {
        {containment::sandbox, "", in_sandbox},
        {containment::none, "", program + " " + scratch.path + " data\n"},
        {containment::sandbox, "test ! -e " + scratch.path + " && test ! -e " + data.path, ""},
        {containment::sandbox, "! touch " + std::string(grade::data_inside) + "/x 2>/dev/null", ""},
        {containment::sandbox, "echo made > " + std::string(grade::scratch_inside) + "/made", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(mode_name(r.mode)) + ": " + r.script);
        // The program is named by its host path in both modes; the $0 expected in the sandbox
        // shows that starting the launch translates it.
        grade::launch l = r.script.empty() ? make_launch(r.mode, scratch.path, {program})
                                           : shell(r.mode, scratch.path, r.script);
        l.data_dir = data.path;
        // Unlike the program's path, the argument is translated by the test itself. data_dir has
        // to be set by now, as place_inside maps nothing to the data directory's place while it is
        // empty.
        if (r.script.empty())
            l.argv.push_back(grade::place_inside(l, data.path));
        const run_result got = run(l);
        EXPECT_EQ(got.status.code, 0) << got.output;
        EXPECT_EQ(got.output, r.output);
    }
    // The last row made this file through the sandbox's name for the directory; here it is looked
    // up under the host's.
    EXPECT_TRUE(std::filesystem::exists(scratch.path + "/made")) << "the scratch is the host's";
}

// The place a path of the host has in the sandbox: under the scratch
// directory or the data directory, or where it is; every path as it is
// without a sandbox.
TEST(Contain, PlaceInsideMapsOnlyWhatLiesInTheScratchOrTheDataDirectory)
{
    // The directories need not exist: place_inside is asked about names, and nothing is started.
    grade::launch l;
    l.scratch = "/tmp/tavex-grade-Ab12Cd";
    l.data_dir = "/opt/tavex/lib/tavex";
    struct row {
        containment mode;
        std::string host;
        std::string inside;
    };
    // A directory matches by whole path components. The scratch path with an "x" added begins with
    // the same text but is another directory, so it stays as it is, and so does "/tmp", which
    // contains the scratch rather than lying in it.
    const std::vector<row> rows = {
        {containment::sandbox, l.scratch, "/build"},
        {containment::sandbox, l.scratch + "/whole/routine.c", "/build/whole/routine.c"},
        {containment::sandbox, l.scratch + "x/routine.c", l.scratch + "x/routine.c"},
        {containment::sandbox, l.data_dir + "/include", "/tavex/include"},
        {containment::sandbox, l.data_dir, "/tavex"},
        {containment::sandbox, "/usr/bin/gcc", "/usr/bin/gcc"},
        {containment::sandbox, "/tmp", "/tmp"},
        {containment::none, l.scratch + "/judge", l.scratch + "/judge"},
        {containment::none, l.data_dir + "/lib", l.data_dir + "/lib"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(mode_name(r.mode)) + ": " + r.host);
        l.mode = r.mode;
        EXPECT_EQ(grade::place_inside(l, r.host), r.inside);
    }
    // An empty data_dir must not count as a prefix: every absolute path would then seem to lie in
    // it, and this one would come out under /tavex.
    l.mode = containment::sandbox;
    l.data_dir.clear();
    EXPECT_EQ(grade::place_inside(l, "/opt/tavex/lib/tavex/include"),
              "/opt/tavex/lib/tavex/include")
        << "no data directory, no place for it";
}

TEST(Contain, SandboxHasNoNetwork)
{
    // The row without a sandbox is the control: it proves that the listener can be reached, so the
    // failure in the sandbox comes from the missing network.
    struct row {
        containment mode;
        int code; /* the probe's: 0 when it connected */
        bool connection_seen;
    };
    const std::array rows = {row{containment::sandbox, 1, false}, row{containment::none, 0, true}};
    const scratch_dir scratch;
    for (const row &r : rows) {
        SCOPED_TRACE(mode_name(r.mode));
        // Nonblocking, so that accept4 below fails at once when nobody has connected instead of
        // hanging the test.
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port is left at 0, which makes the kernel choose a free one at bind; getsockname
        // then tells which. Tests running side by side thus do not compete for a fixed port.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), size), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);
        // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
        const std::string port = std::to_string(ntohs(address.sin_port));
        const run_result got = run(make_launch(r.mode, scratch.path, {probe, "connect", port}));
        EXPECT_FALSE(got.status.signaled);
        EXPECT_EQ(got.status.code, r.code) << got.output;
        // The kernel completes a connection into the listen queue without an accept, so the probe
        // can connect and exit first. As run() has waited for its end, a connection is queued by
        // now or will not come.
        const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_EQ(accepted >= 0, r.connection_seen);
        if (accepted >= 0)
            close(accepted);
        close(listener);
    }
}

TEST(Contain, ProgramTimesTellRunningFromBlocked)
{
    struct row {
        const char *script;
        char state; /* what the program is seen doing */
        bool cpu_grows;
    };
    // Opening a fifo for reading blocks until a writer appears, and none does, so cat sleeps in
    // state S. exec makes cat the program itself; a shell waiting for a child would be asleep as
    // well and prove nothing. The rm is there because both modes share one scratch directory and
    // mkfifo fails on an existing name.
    const std::array rows = {row{"while :; do :; done", 'R', true},
                             row{"rm -f fifo && mkfifo fifo && exec cat fifo", 'S', false}};
    const scratch_dir scratch;
    for (const containment mode : both_modes)
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(mode_name(mode)) + ": " + r.script);
            const grade::launch l = shell(mode, scratch.path, r.script);
            grade::contained c;
            std::string error;
            ASSERT_TRUE(grade::start_contained(l, &c, &error)) << error;
            grade::program_times first{};
            // Polled because the program may not be running yet when start_contained returns; its
            // pid in c is looked at after the first successful read.
            EXPECT_TRUE(eventually([&] { return grade::read_program_times(c, &first); }));
            EXPECT_GT(c.program, 0);
            grade::program_times later{};
            // The state is waited for, since a shell still starting up may be seen in another one.
            // For the loop, 200'000'000 ns, or 0.2 s, of further CPU time is required: after a
            // first reading of 3 ms, a later one must show at least 203 ms.
            EXPECT_TRUE(eventually([&] {
                return grade::read_program_times(c, &later) && later.state == r.state &&
                       (!r.cpu_grows || later.cpu_ns >= first.cpu_ns + 200'000'000);
            })) << "state "
                << later.state;
            EXPECT_TRUE(later.waiting_known) << "this kernel keeps /proc/PID/schedstat";
            grade::kill_contained(c);
            grade::reap_contained(c);
            // Once reaped, the program's pid may belong to another process, so reading its times
            // has to fail rather than return a stranger's.
            EXPECT_FALSE(grade::read_program_times(c, &later)) << "read after the end";
        }
}

TEST(Contain, ProgramGetsOnlyStandardDescriptorsAndTheChannel)
{
    /* A descriptor the grader left inheritable must not reach the program. */
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    const scratch_dir scratch;
    for (const containment mode : both_modes)
        for (const bool with_channel : {false, true}) {
            SCOPED_TRACE(std::string(mode_name(mode)) + (with_channel ? " with" : " without") +
                         " channel");
            // The test keeps pair[0] and offers pair[1] as the channel. Both are close-on-exec, so
            // without a channel neither may show up in the probe's list.
            std::array<int, 2> pair{-1, -1};
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()), 0);
            grade::launch l = make_launch(mode, scratch.path, {probe, "fds"});
            if (with_channel) { /* a judge's: only a judge keeps its descriptors */
                l.judge = true;
                l.channel_fd = pair[1];
            }
            const run_result got = run(l);
            close(pair[1]);
            // The channel appears as 3 whatever number it has in this process, and a leaked
            // descriptor would add to the list or change it.
            EXPECT_EQ(got.output, with_channel ? "0 1 2 3 " : "0 1 2 ");
            std::array<char, 16> buf{};
            // The program has ended, so a message is already queued and there is no need to wait.
            // Without a channel recv gives 0 or -1, and both become the empty string.
            const ssize_t n = recv(pair[0], buf.data(), buf.size(), MSG_DONTWAIT);
            EXPECT_EQ(std::string(buf.data(), n > 0 ? static_cast<std::size_t>(n) : 0),
                      with_channel ? "through\n" : "");
            close(pair[0]);
        }
    close(stray);
}

TEST(Contain, AJudgesEnvironmentIsEmpty)
{
    const scratch_dir scratch;
    for (const containment mode : both_modes) {
        SCOPED_TRACE(mode_name(mode));
        // The same launch runs twice with the same env. The first run proves that the probe prints
        // what it is given, so the empty output of the second is due to judge alone.
        grade::launch l = make_launch(mode, scratch.path, {probe, "env"});
        const run_result other = run(l);
        EXPECT_NE(other.output.find("LC_ALL=C"), std::string::npos) << "a build's environment";
        l.judge = true;
        const run_result judge = run(l);
        EXPECT_EQ(judge.output, "") << "nothing, not even PWD";
        EXPECT_EQ(judge.status.code, 0);
    }
}

TEST(Contain, JudgeFilterLetsAJudgeWorkAndItsLauncherNamesTheRest)
{
    struct row {
        containment mode;
        bool filtered;                 /* a judge under the judge's filter */
        std::vector<std::string> args; /* the probe's */
        // These are the kernel's names, not the C library's: fork shows up as clone, open as
        // openat and sleep as clock_nanosleep.
        const char *stopped;           /* the call the launcher names; "" for none */
        bool signaled;
        int code;
        const char *output; /* all it printed; nullptr for anything */
    };
    // A call that is stopped is reported as a death by SIGKILL with the call recorded beside it,
    // while the abort row dies by its own SIGABRT with no call recorded. Together with the two
    // tgkill rows it shows that sending oneself a signal is judged by which signal it is. The
    // empty outputs show that the probe printed nothing before it was stopped.
    const std::vector<row> rows = {
        /* the heap, containers, exceptions work */
        {containment::sandbox, true, {"judge"}, "", false, 0, "judged\n"},
        {containment::sandbox, true, {"judge", "fork"}, "clone", true, SIGKILL, ""},
        {containment::sandbox, true, {"judge", "open"}, "openat", true, SIGKILL, ""},
        {containment::sandbox, true, {"judge", "sleep"}, "clock_nanosleep", true, SIGKILL, ""},
        {containment::sandbox, true, {"judge", "kill"}, "kill", true, SIGKILL, ""},
        {containment::sandbox, true, {"judge", "exec"}, "execve", true, SIGKILL, ""},
        {containment::sandbox, true, {"judge", "abort"}, "", true, SIGABRT, ""},
        /* neither SIGSYS nor a signal that stops it may a judge send itself */
        {containment::sandbox, true, {"judge", "sigsys"}, "tgkill", true, SIGKILL, ""},
        {containment::sandbox, true, {"judge", "stop"}, "tgkill", true, SIGKILL, ""},
        /* start-up's calls, with other arguments: the program's path is
         * answered ENOENT without the call, another limit is not read */
        {containment::sandbox,
         true,
         {"readlink"},
         "",
         false,
         0,
         "readlink -1 No such file or directory\n"},
        {containment::sandbox, true, {"prlimit"}, "prlimit64", true, SIGKILL, ""},
        {containment::sandbox, true, {"connect", "9"}, "socket", true, SIGKILL, ""},
        /* no filter: the same calls go through */
        {containment::sandbox, false, {"fork"}, "", false, 0, ""},
        {containment::sandbox, false, {"sleep"}, "", false, 0, ""},
        {containment::sandbox, false, {"prlimit"}, "", false, 0, "prlimit 0\n"},
        /* the filter needs no sandbox */
        {containment::none, true, {"judge"}, "", false, 0, "judged\n"},
        {containment::none, true, {"judge", "fork"}, "clone", true, SIGKILL, ""},
    };
    const scratch_dir scratch;
    for (const row &r : rows) {
        std::vector<std::string> argv = {probe};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        std::string name = std::string(mode_name(r.mode)) + (r.filtered ? " filtered:" : ":");
        for (const std::string &a : r.args)
            name += " " + a;
        SCOPED_TRACE(name);
        grade::launch l = make_launch(r.mode, scratch.path, argv);
        // Set for the unfiltered rows too, so that filtered is the one difference between them and
        // the filtered rows with the same calls.
        l.judge = true;
        l.filtered = r.filtered;
        const run_result got = run(l);
        EXPECT_EQ(got.status.signaled, r.signaled) << got.output;
        EXPECT_EQ(got.status.code, r.code) << got.output;
        EXPECT_EQ(got.status.stopped, *r.stopped != '\0') << got.output;
        if (*r.stopped != '\0') {
            // Call numbers differ between architectures, so the number is resolved with the one
            // recorded beside it. The returned string is allocated and must be freed; for an
            // unknown number it is null, which EXPECT_STREQ reports as a mismatch and free
            // accepts.
            char *const call = seccomp_syscall_resolve_num_arch(
                got.status.stopped_arch, static_cast<int>(got.status.stopped_call));
            EXPECT_STREQ(call, r.stopped);
            std::free(call);
        }
        if (r.output != nullptr) {
            EXPECT_EQ(got.output, r.output);
        }
    }
}

TEST(Contain, StartRefusesAnIncompleteLaunch)
{
    const scratch_dir scratch;
    // Four copies of a launch that is complete, each then spoiled in one place, so that a refusal
    // can be put down to that one fault: no program, no launcher, no scratch directory, or an
    // environment entry without '='.
    std::vector<grade::launch> launches(
        4, make_launch(containment::sandbox, scratch.path, {"/usr/bin/true"}));
    launches[0].argv.clear();
    launches[1].exec_helper.clear();
    launches[2].scratch.clear();
    launches[3].env = {"NOEQUALS"};
    for (const grade::launch &l : launches) {
        grade::contained c;
        std::string error;
        EXPECT_FALSE(grade::start_contained(l, &c, &error));
        EXPECT_NE(error, "");
        // A pid of -1 tells the caller that there is no process to kill or reap.
        EXPECT_EQ(c.pid, -1);
    }
}
