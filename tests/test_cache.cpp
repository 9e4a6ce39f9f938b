// The grader's cache of builds and results: its entries read back whole or
// not at all, their payloads, eviction by last use, its place, who can
// reach it (folders refused, a folder swapped after it was opened, what
// stands in an entry's place); then the grader end to end on a class, a
// hit against a miss, what a change misses, damaged entries, two graders
// at once, the runs that never touch it, and caches it must not trust.
//
//   cache_test GRADER SOURCE_DIR
#include "grade/cache.h"
#include "grade_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both are set by main() from the command line before the tests run. Nothing may read them during
// static initialisation, so class_dir and one_routine build their paths in constructors that run
// inside a test.
std::string grader;
std::string source_dir;

using grade_test::temp_dir;

std::string read_file(const fs::path &p)
{
    // A file that cannot be opened reads as an empty string, with no error, so a test that depends
    // on the content has to check it. Opening a fifo here would block, which is why snapshot()
    // only calls this for regular files.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path &p, const std::string &bytes)
{
    // Missing parent folders are made first, so class_dir can write straight into a submission
    // folder that does not exist yet. The stream is a temporary, destroyed at the end of the
    // statement, so the bytes are flushed and the file closed before the function returns.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

grade::cache_key key_of(const std::string &text)
{
    // The key is a text followed by a number, so both ways of adding to a key are used. The same
    // text gives the same key again, which the odd_entry tests rely on when they rebuild their key
    // in a separate lambda.
    grade::cache_key key;
    grade::key_add(key, text);
    grade::key_add_number(key, 42);
    return key;
}

// --- entries -------------------------------------------------------------------

// A change to an entry's bytes; whole: the entry is still read back.
struct damage_case {
    const char *name;
    std::function<void(std::string &)> damage;
    bool whole;
};

// The fixture holds only the parameter. The plain TEST(entry_read, ...) below shares the suite
// name but not this class; the parameterised runs are listed under damages/entry_read.
class entry_read : public testing::TestWithParam<damage_case> {};

TEST_P(entry_read, IsUsedOnlyWhenWholeAndOfItsKeyAndIsReplacedAfterAMiss)
{
    // The folder is declared before the cache that is opened on it, and locals are destroyed in
    // reverse order, so the cache goes first and the folder after it. The other tests keep the
    // same order.
    const temp_dir dir;
    grade::cache_dir cache;
    ASSERT_EQ(grade::open_cache_dir(dir.path, &cache), "");
    const grade::cache_key key = key_of("a routine's build");
    // The opening words are what payload_start() looks for, and the payload has 12 + 1000 + 1 =
    // 1013 bytes, enough for a change near its end to fall among the x's.
    const std::string payload = "the payload\n" + std::string(1000, 'x') + "\n";
    ASSERT_EQ(grade::cache_write(cache, grade::cache_kind::build, key, payload), "");
    const fs::path file = dir.path / grade::cache_entry_name(grade::cache_kind::build, key);
    std::string bytes = read_file(file);
    // The payload must stand in the file as it is, unencoded. The damages that find their place by
    // searching for it, or by counting back from the end, would otherwise hit something else or
    // index out of range.
    ASSERT_NE(bytes.find(payload), std::string::npos);
    GetParam().damage(bytes);
    write_file(file, bytes);

    // The bound of 1 << 20 bytes is far above the size of this entry, so a miss here comes from
    // the damage and not from the limit.
    const std::optional<std::string> got =
        grade::cache_read(cache, grade::cache_kind::build, key, 1 << 20);
    if (GetParam().whole) {
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, payload);
    } else {
        EXPECT_FALSE(got.has_value());
    }
    // The other kind, and another key, never read it.
    EXPECT_FALSE(grade::cache_read(cache, grade::cache_kind::result, key, 1 << 20).has_value());
    // The write must succeed over whatever the damage left at the entry's name, and the read after
    // it must find the new payload. Without this a damaged entry would stay a miss for good.
    ASSERT_EQ(grade::cache_write(cache, grade::cache_kind::build, key, payload), "");
    EXPECT_EQ(grade::cache_read(cache, grade::cache_kind::build, key, 1 << 20), payload);
}

// Gives npos when the words are absent. The check in the test that the payload is in the file,
// made before the damage is applied, is what makes the offsets derived from this usable.
std::size_t payload_start(const std::string &bytes) { return bytes.find("the payload"); }

// Most one-byte damages use ^=, which changes the byte whatever it held, where an assignment might
// write the value already there. The offsets follow the entry's layout: size() - 5 needs the
// payload to come last, and payload_start - 3 needs the checksum to end just before it. A change
// to the format means going through these numbers again. Each name becomes part of a test's name,
// so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    damages, entry_read,
    testing::Values(
        damage_case{"untouched", [](std::string &) {}, true},
        damage_case{"cut_by_one_byte", [](std::string &b) { b.pop_back(); }, false},
        damage_case{"cut_to_half", [](std::string &b) { b.resize(b.size() / 2); }, false},
        damage_case{"cut_before_its_payload", [](std::string &b) { b.resize(payload_start(b)); },
                    false},
        damage_case{"emptied", [](std::string &b) { b.clear(); }, false},
        damage_case{"a_payload_byte_changed", [](std::string &b) { b[b.size() - 5] ^= 1; }, false},
        damage_case{"a_checksum_byte_changed",
                    [](std::string &b) { b[payload_start(b) - 3] ^= 0x40; }, false},
        damage_case{"a_key_byte_changed", [](std::string &b) { b[30] ^= 1; }, false},
        damage_case{"another_magic", [](std::string &b) { b[0] = 'X'; }, false},
        damage_case{"another_format_version", [](std::string &b) { b[8] ^= 1; }, false},
        damage_case{"a_byte_more", [](std::string &b) { b += 'x'; }, false},
        damage_case{"a_foreign_file", [](std::string &b) { b = "not an entry at all\n"; }, false}),
    [](const testing::TestParamInfo<damage_case> &i) { return std::string(i.param.name); });

TEST(entry_read, MissesAnEntryLargerThanItsBound)
{
    const temp_dir dir;
    grade::cache_dir cache;
    ASSERT_EQ(grade::open_cache_dir(dir.path, &cache), "");
    const grade::cache_key key = key_of("large");
    ASSERT_EQ(grade::cache_write(cache, grade::cache_kind::result, key, std::string(4096, 'y')),
              "");
    // The bound counts the whole entry and not the payload alone: with 4096 bytes of payload, a
    // bound of 4096 is already too small, because the entry's own fields come on top. A bound of
    // 8192 leaves room for them, which shows that the first miss was due to the size.
    EXPECT_FALSE(grade::cache_read(cache, grade::cache_kind::result, key, 4096).has_value());
    EXPECT_TRUE(grade::cache_read(cache, grade::cache_kind::result, key, 8192).has_value());
}

// --- payloads ------------------------------------------------------------------

grade::cached_build sample_build()
{
    // The values are chosen to differ from what a default-made object would hold where that
    // matters, and the empty message checks that an empty string keeps its place between two
    // others.
    grade::cached_build b;
    b.status = grade::submission_status::graded;
    b.routine = 1;
    b.reasons = {"not a routine: no check", "the routine; its main() set aside"};
    b.main_set_aside = true;
    b.build = grade::build_outcome::ok;
    b.log = "check.c:3:1: warning: something\n";
    b.message = "";
    // The literal is split because a hex escape takes every hex digit that follows: written in one
    // piece, the E would join \x7f. The explicit length 4 and the 3000 zero bytes make a judge of
    // 3004 bytes, so a payload that treated it as a C string would lose nearly all of it.
    b.judge = std::string("\x7f"
                          "ELF",
                          4) +
              std::string(3000, '\0');
    return b;
}

grade::routine_result sample_result()
{
    // The two cases complement each other: pass has a verdict and no detail, crash has a detail,
    // two contract flags joined by | and no verdict. The negative verdict in the shrunk failure
    // checks that the sign survives.
    grade::routine_result r;
    r.score = 5;
    r.extended_passed = 70;
    r.extended_total = 77;
    r.own_rules = true;
    grade::case_result pass;
    pass.result = grade::outcome::pass;
    pass.verdict = 1;
    pass.lists_judged = 1;
    pass.called_rule = true;
    grade::case_result crash;
    crash.result = grade::outcome::crashed;
    crash.detail = "SIGSEGV";
    crash.contract = grade::wrote_list | grade::out_of_order;
    crash.lists_judged = 4096;
    crash.wrong = 160;
    crash.at_list = 17;
    r.cases = {pass, crash};
    grade::shrunk_failure s;
    s.result = grade::outcome::wrong;
    s.moves = {grade::wire_move{{'p', 'e', 'd', 'o', 'n', 'e'}, {1, 2}, {3, 2}}};
    s.expected = 0;
    s.verdict = -7;
    s.from_case = 12;
    s.from_moves = 256;
    s.wraps_at_256 = true;
    s.rounds = 33;
    r.shrunk = {s};
    return r;
}

TEST(payload, OfABuildReadsBackAsItWasAndNoPartOfItReadsAtAll)
{
    const grade::cached_build b = sample_build();
    const std::string bytes = grade::build_payload(b);
    grade::cached_build back;
    ASSERT_TRUE(grade::read_build_payload(bytes, &back));
    EXPECT_EQ(back.status, b.status);
    EXPECT_EQ(back.routine, b.routine);
    EXPECT_EQ(back.reasons, b.reasons);
    EXPECT_EQ(back.main_set_aside, b.main_set_aside);
    EXPECT_EQ(back.build, b.build);
    EXPECT_EQ(back.log, b.log);
    EXPECT_EQ(back.message, b.message);
    EXPECT_EQ(back.judge, b.judge);
    // Writing the value read back must give the same bytes, which also covers whatever the payload
    // holds beyond the fields compared above.
    EXPECT_EQ(grade::build_payload(back), bytes);
    // The cuts are 0, 7, 14 and so on, always below the full size, so every one of them is a true
    // prefix and must be refused. The step of 7 keeps the loop short, as the judge alone makes the
    // payload longer than 3000 bytes. The result payload further down is tried at every length.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7)
        EXPECT_FALSE(grade::read_build_payload(std::string_view(bytes).substr(0, cut), &back))
            << cut;
}

TEST(payload, OfAResultReadsBackAsItWasAndNoPartOfItReadsAtAll)
{
    const grade::routine_result r = sample_result();
    const std::string bytes = grade::result_payload(r);
    grade::routine_result back;
    ASSERT_TRUE(grade::read_result_payload(bytes, &back));
    // Comparing the two payloads stands in for a field by field comparison of the results. The
    // checks after it pick out the values most easily lost, and would catch a field that is
    // dropped in writing and so is missing from both payloads.
    EXPECT_EQ(grade::result_payload(back), bytes);
    ASSERT_EQ(back.cases.size(), r.cases.size());
    EXPECT_EQ(back.cases[1].detail, "SIGSEGV");
    EXPECT_EQ(back.cases[1].at_list, r.cases[1].at_list);
    EXPECT_EQ(back.cases[0].verdict, r.cases[0].verdict);
    // An unset verdict must come back unset. If it came back as 0 it would look like an answer
    // that the routine had given.
    EXPECT_FALSE(back.cases[1].verdict.has_value());
    ASSERT_EQ(back.shrunk.size(), 1U);
    EXPECT_TRUE(grade::same_move(back.shrunk[0].moves[0], r.shrunk[0].moves[0]));
    EXPECT_EQ(back.shrunk[0].verdict, -7);
    EXPECT_EQ(back.own_rules, r.own_rules);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(grade::read_result_payload(std::string_view(bytes).substr(0, cut), &back))
            << cut;
}

// --- eviction ------------------------------------------------------------------

struct trim_case {
    const char *name;
    std::size_t kept; // of the newest entries, those the cap leaves
};

// Each case gives the cap as a number of entries to keep, and the test turns that number into
// bytes from the real file sizes, so it does not depend on how much an entry adds to its payload.
class trim : public testing::TestWithParam<trim_case> {};

TEST_P(trim, RemovesTheLeastRecentlyUsedEntriesUntilTheRestFitTheCap)
{
    const temp_dir dir;
    grade::cache_dir cache;
    ASSERT_EQ(grade::open_cache_dir(dir.path, &cache), "");
    // Entry i has a payload of 100 * (i + 1) bytes, so the five all differ in size and the newest
    // is the largest. Removal by size, largest first, would therefore leave the wrong files.
    constexpr std::size_t count = 5;
    std::vector<fs::path> files; // oldest use first
    for (std::size_t i = 0; i < count; ++i) {
        const grade::cache_key key = key_of("entry " + std::to_string(i));
        ASSERT_EQ(grade::cache_write(cache, grade::cache_kind::result, key,
                                     std::string(100 * (i + 1), 'z')),
                  "");
        files.push_back(dir.path / grade::cache_entry_name(grade::cache_kind::result, key));
        // The times are set by hand, one second apart, because files written in a quick loop may
        // share a timestamp and would then have no order. Access and modification time get the
        // same value, so the order is the same by either.
        const timespec used[2] = {{static_cast<time_t>(1'000'000 + i), 0},
                                  {static_cast<time_t>(1'000'000 + i), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, files.back().c_str(), used, 0), 0);
    }
    // Two files that are not entries: a foreign one, which trimming must leave alone, and a
    // temporary one such as an interrupted writer leaves, which it must remove. The second gets a
    // time far in the past, so that it cannot pass for the file of a writer still at work.
    write_file(dir.path / "notes.txt", "not the cache's");
    write_file(dir.path / ".tmp-r-left-by-a-writer", "partial");
    const timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir.path / ".tmp-r-left-by-a-writer").c_str(), old, 0), 0);
    const std::size_t kept = GetParam().kept;
    uint64_t cap = 0;
    // The cap is exactly the sum of the newest kept files, so a total equal to the cap must count
    // as fitting. For three_fit it is the size of files 2, 3 and 4; for none_fits the loop does
    // not run and the cap stays 0.
    for (std::size_t i = count - kept; i < count; ++i)
        cap += fs::file_size(files[i]);

    // For three_fit the result is 5 - 3 = 2. Only entries are counted: in all_fit the result is 0
    // although the stale temporary file is removed. In that case the cap also leaves no room for
    // notes.txt, so its size must not be added to the total.
    EXPECT_EQ(grade::cache_trim(cache, cap), count - kept);
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(fs::exists(files[i]), i >= count - kept) << i;
    EXPECT_TRUE(fs::exists(dir.path / "notes.txt"));
    EXPECT_FALSE(fs::exists(dir.path / ".tmp-r-left-by-a-writer"));
}

INSTANTIATE_TEST_SUITE_P(caps, trim,
                         testing::Values(trim_case{"all_fit", 5}, trim_case{"three_fit", 3},
                                         trim_case{"none_fits", 0}),
                         [](const testing::TestParamInfo<trim_case> &i) {
                             return std::string(i.param.name);
                         });

// Reading must count as use. Entry 0 is given the oldest time and is then read, and it has to
// outlive entries 1 and 2, which were older uses by then.
TEST(trim, KeepsAnEntryJustReadOverNewerOnes)
{
    const temp_dir dir;
    grade::cache_dir cache;
    ASSERT_EQ(grade::open_cache_dir(dir.path, &cache), "");
    std::vector<grade::cache_key> keys;
    for (int i = 0; i < 3; ++i) {
        keys.push_back(key_of("entry " + std::to_string(i)));
        ASSERT_EQ(grade::cache_write(cache, grade::cache_kind::build, keys.back(), "bytes"), "");
        const fs::path file =
            dir.path / grade::cache_entry_name(grade::cache_kind::build, keys.back());
        const timespec used[2] = {{1'000'000 + i, 0}, {1'000'000 + i, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), used, 0), 0);
    }
    ASSERT_TRUE(grade::cache_read(cache, grade::cache_kind::build, keys[0], 1 << 20));
    // The payloads are equal and the key texts have the same length, so the cap of one entry's
    // size would fit any of the three, and only the order of use decides which one stays.
    const uint64_t one =
        fs::file_size(dir.path / grade::cache_entry_name(grade::cache_kind::build, keys[0]));
    EXPECT_EQ(grade::cache_trim(cache, one), 2U);
    EXPECT_TRUE(grade::cache_read(cache, grade::cache_kind::build, keys[0], 1 << 20));
}

// --- its place -----------------------------------------------------------------

struct place_case {
    const char *name;
    const char *xdg;  // nullptr: not set
    const char *home; // likewise
    const char *dir;
};

class place : public testing::TestWithParam<place_case> {};

// The lambda below captures nothing, so it reaches the case through this pointer. It is set at the
// start of each run and points at the parameter, which outlives the test body.
const place_case *current_place = nullptr;

TEST_P(place, IsUnderXdgCacheHomeOrHome)
{
    current_place = &GetParam();
    const auto get = [](const char *name) -> const char * {
        // Any name other than these two gives nullptr, as for a variable that is not set, so a
        // lookup that relied on some third variable would not find it here.
        return std::string_view(name) == "XDG_CACHE_HOME" ? current_place->xdg
               : std::string_view(name) == "HOME"         ? current_place->home
                                                          : nullptr;
    };
    EXPECT_EQ(grade::cache_dir_of_environment(get), GetParam().dir);
}

// A relative or empty XDG_CACHE_HOME is passed over in favour of HOME, as xdg_relative shows:
// "cache" is ignored and /home/a/.cache/tavex-grade is used. A relative HOME is no place either,
// and with nothing usable the answer is the empty path, not a folder below the working directory.
INSTANTIATE_TEST_SUITE_P(
    environments, place,
    testing::Values(place_case{"xdg", "/x/cache", "/home/a", "/x/cache/tavex-grade"},
                    place_case{"xdg_relative", "cache", "/home/a", "/home/a/.cache/tavex-grade"},
                    place_case{"xdg_empty", "", "/home/a", "/home/a/.cache/tavex-grade"},
                    place_case{"home_only", nullptr, "/home/a", "/home/a/.cache/tavex-grade"},
                    place_case{"home_relative", nullptr, "a", ""},
                    place_case{"neither", nullptr, nullptr, ""}),
    [](const testing::TestParamInfo<place_case> &i) { return std::string(i.param.name); });

TEST(place, IsMadeForThisUserAloneAndRefusedWhenOthersMayWriteIt)
{
    const temp_dir dir;
    // Neither "deep" nor the folder in it exists yet, so opening has to make the missing parent
    // too.
    const fs::path made = dir.path / "deep" / "tavex-grade";
    {
        grade::cache_dir cache;
        ASSERT_EQ(grade::open_cache_dir(made, &cache), "");
        EXPECT_GE(cache.fd, 0);
    }
    struct stat st {};
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    // The mask keeps the nine permission bits only. Exactly 0700 is wanted, whatever the umask of
    // the process that runs the tests.
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    // The link leads to the folder that was accepted just above, so being a link is the only
    // ground for refusing it.
    fs::create_symlink(made, dir.path / "link");
    grade::cache_dir refused;
    EXPECT_NE(grade::open_cache_dir(dir.path / "link", &refused), "");
    write_file(dir.path / "file", "");
    EXPECT_NE(grade::open_cache_dir(dir.path / "file", &refused), "");
    // The same folder again, accepted before with mode 0700. The refusal now can only come from
    // the group's write bit, so the mode is looked at on every opening and not just when the
    // folder is made.
    ASSERT_EQ(chmod(made.c_str(), 0770), 0);
    EXPECT_NE(grade::open_cache_dir(made, &refused), "");
    EXPECT_EQ(refused.fd, -1);
}

// --- who reaches it ------------------------------------------------------------

// A second user, for the tests that need one (as root): nobody.
constexpr uid_t other_uid = 65534;
constexpr gid_t other_gid = 65534;

const char *const needs_root = "needs root, for a second uid (65534) to own a folder";

// Runs part in a child process of its own, bounded by an alarm, so that a
// part that blocks fails its test instead of hanging it: "" when part
// returned "", else what it returned or how the child ended.
std::string bounded(const std::function<std::string()> &part, const unsigned seconds = 30)
{
    // The part runs in a copy of this process, so nothing it does to variables is seen here, and a
    // gtest failure recorded there would be lost. That is why a part reports by returning a
    // string, which travels through this pipe.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return "no pipe";
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "no child";
    }
    // SIGALRM is not handled, so the alarm ends a child that blocks. _exit leaves at once: the
    // stack is not unwound, so the child does not run the destructors of the test's temp_dir
    // objects, and the stdio buffers copied from the parent are not flushed a second time. Status
    // 3 means that the answer could not be written whole.
    if (pid == 0) {
        close(fds[0]);
        alarm(seconds);
        const std::string said = part();
        _exit(write(fds[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 3);
    }
    // The parent must drop its own copy of the writing end. While it stayed open, the read loop
    // would never see the end of the data, even after the child is gone.
    close(fds[1]);
    std::string said;
    char buf[4096];
    // Reading goes on until 0, the end of the data. A read interrupted by a signal is tried again,
    // any other error ends the loop. The pipe is emptied before waitpid, since a child with more
    // to say than the pipe holds would otherwise wait for a reader while the parent waited for the
    // child.
    for (ssize_t n = 0; (n = read(fds[0], buf, sizeof buf)) != 0;)
        if (n > 0)
            said.append(buf, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The alarm is told apart first, so that a part that blocked is reported as such and not as a
    // mere signal number. The exit status is read last because it has a meaning only for a child
    // that was not ended by a signal.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return "blocked: still at it after " + std::to_string(seconds) + " s";
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0)
        return "exited " + std::to_string(WEXITSTATUS(status));
    return said;
}

// Makes this process the second user, for good: "" or why it could not.
std::string become_other_user()
{
    // The order matters: groups and group ids go first, because once the user id is given up the
    // process may no longer change them. All three user ids are set, saved one included, so there
    // is no way back. Call this only in a child, as the swapped test does through bounded(), or
    // the rest of the tests would run as the second user.
    if (setgroups(0, nullptr) != 0 || setresgid(other_gid, other_gid, other_gid) != 0 ||
        setresuid(other_uid, other_uid, other_uid) != 0)
        return std::string("cannot become uid 65534: ") + std::strerror(errno);
    return "";
}

// Each file of dir (not followed) as its kind, modification time and
// bytes, by name.
std::map<std::string, std::string> snapshot(const fs::path &dir)
{
    // A regular file last changed at second 1000 that holds "partial" becomes "32768 1000.0
    // partial", where 32768 is S_IFREG in decimal. Owner, permissions and access time are left
    // out, so changes to those alone do not show. Folders below dir appear with their own time and
    // are not entered. A dir that does not exist makes the iterator throw.
    std::map<std::string, std::string> files;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        struct stat st {};
        if (lstat(e.path().c_str(), &st) != 0)
            continue;
        std::string &f = files[e.path().filename().string()];
        f = std::to_string(st.st_mode & S_IFMT) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec);
        // Only regular files are opened. A fifo would block the reader and a link would give the
        // bytes of its target, so for these the kind and the time have to do.
        if (S_ISREG(st.st_mode))
            f += " " + read_file(e.path());
    }
    return files;
}

// A folder in the cache's place that must not be used, made at path.
struct refused_case {
    const char *name;
    std::function<void(const fs::path &path)> make;
    const char *why; // words of the reason given
    bool root;       // needs root
};

// Each case makes one thing wrong with the folder and nothing else, so that the reason given can
// be matched to it.
class refused : public testing::TestWithParam<refused_case> {};

TEST_P(refused, FolderIsNotUsedAndTheReasonSaysWhy)
{
    const refused_case &p = GetParam();
    if (p.root && geteuid() != 0)
        GTEST_SKIP() << needs_root;
    const temp_dir dir;
    const fs::path path = dir.path / "tavex-grade";
    p.make(path);
    // An ASSERT that fails inside make only returns from make. Without this check the test would
    // go on with a folder that was never set up.
    ASSERT_FALSE(HasFatalFailure());
    // The snapshot is of the folder above, so it holds the refused one as an entry with its time.
    // A file made inside the refused folder would change that time, and one made beside it would
    // add a name.
    const auto before = snapshot(dir.path);
    // Opening is done in the child because the fifo case could block. The answers tell apart three
    // ways to fail: the folder was used, it was refused with its descriptor still open, or it was
    // refused for a reason other than the one expected.
    EXPECT_EQ(bounded([&path, &p]() -> std::string {
                  grade::cache_dir cache;
                  const std::string why = grade::open_cache_dir(path, &cache);
                  if (why.empty())
                      return "used";
                  if (cache.fd != -1)
                      return "refused, yet left open: " + why;
                  if (why.find(p.why) == std::string::npos)
                      return "refused for another reason: " + why;
                  return "";
              }),
              "");
    EXPECT_EQ(snapshot(dir.path), before);
}

void folder_of_mode(const fs::path &path, const mode_t mode)
{
    // mkdir's mode is cut down by the umask, which commonly takes away the very write bits these
    // cases need. chmod is not subject to it, so the folder ends up with exactly the mode asked
    // for.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

void other_users_folder(const fs::path &path, const mode_t mode)
{
    folder_of_mode(path, mode);
    ASSERT_EQ(chown(path.c_str(), other_uid, other_gid), 0);
}

// Mode 0720 lets the group write but not list, and 0703 does the same kind of thing for others, so
// each write bit is shown to count without the rest. Another user's folder is refused even at
// 0500, where nobody has a write bit, because its owner can give the bit back at any time. The
// link case points at a sound folder of mode 0700, which leaves the link as the only ground.
INSTANTIATE_TEST_SUITE_P(
    folders, refused,
    testing::Values(
        refused_case{"a_link_to_a_folder_of_this_users",
                     [](const fs::path &p) {
                         folder_of_mode(p.parent_path() / "real", 0700);
                         fs::create_symlink(p.parent_path() / "real", p);
                     },
                     "is not a directory", false},
        refused_case{"a_file", [](const fs::path &p) { write_file(p, ""); }, "is not a directory",
                     false},
        refused_case{"a_fifo", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                     "is not a directory", false},
        refused_case{"writable_by_its_group", [](const fs::path &p) { folder_of_mode(p, 0770); },
                     "may be written by others", false},
        refused_case{"writable_by_its_group_alone",
                     [](const fs::path &p) { folder_of_mode(p, 0720); }, "may be written by others",
                     false},
        refused_case{"writable_by_others", [](const fs::path &p) { folder_of_mode(p, 0703); },
                     "may be written by others", false},
        refused_case{"another_users", [](const fs::path &p) { other_users_folder(p, 0700); },
                     "is another user's", true},
        refused_case{"another_users_that_no_one_may_write",
                     [](const fs::path &p) { other_users_folder(p, 0500); }, "is another user's",
                     true}),
    [](const testing::TestParamInfo<refused_case> &i) { return std::string(i.param.name); });

// What another user, who owns the folder above the cache, does to the
// cache's path once the grader has opened it: moves or removes the folder
// and puts a forged one of theirs where it was, or a link to one.
struct swap_case {
    const char *name;
    const char *forged;                             // the forged folder, in the folder above
    const char *moved;                              // the true one once moved, nullptr when removed
    std::function<int(const fs::path &above)> swap; // 0 or errno
};

// These cases are about the time after opening: the cache holds an open descriptor of its folder,
// and what later stands at the path must make no difference to it.
class swapped : public testing::TestWithParam<swap_case> {};

TEST_P(swapped, CacheFolderIsNeverReadNorWrittenThroughItsPathAgain)
{
    const swap_case &p = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << needs_root;
    const temp_dir top;
    ASSERT_EQ(chmod(top.path.c_str(), 0755), 0); // for the other user to reach above
    const fs::path above = top.path / "above";
    // The second user owns the folder above, so they may rename or remove names in it even though
    // the cache folder itself belongs to this user. That is the right the swaps use.
    other_users_folder(above, 0755);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path path = above / "tavex-grade";
    grade::cache_dir cache;
    ASSERT_EQ(grade::open_cache_dir(path, &cache), "");
    // The three keys have separate parts. genuine is written to the true cache and also forged, so
    // the payload read back tells which folder was reached. looked_up exists only as a forgery, so
    // it must miss. stored is written after the swap, to see where a write lands.
    const grade::cache_key genuine = key_of("a build kept before");
    const grade::cache_key looked_up = key_of("a build looked up after");
    const grade::cache_key stored = key_of("a result stored after");
    // Only an empty folder can be removed by the owner of the one above.
    if (p.moved != nullptr) {
        ASSERT_EQ(grade::cache_write(cache, grade::cache_kind::build, genuine, "genuine"), "");
    }

    const fs::path forged = above / p.forged;
    // The child becomes the second user for good, while the test itself stays root. It swaps the
    // folders and then fills the forged one with the cache's own functions, as that user, who owns
    // it and so may open it. The first step that fails ends the work and its reason becomes the
    // child's answer.
    ASSERT_EQ(bounded([&] {
                  if (std::string why = become_other_user(); !why.empty())
                      return why;
                  if (const int err = p.swap(above); err != 0)
                      return std::string("cannot swap: ") + std::strerror(err);
                  grade::cache_dir theirs;
                  std::string why = grade::open_cache_dir(forged, &theirs);
                  for (const grade::cache_key *key : {&genuine, &looked_up})
                      if (why.empty())
                          why = grade::cache_write(theirs, grade::cache_kind::build, *key,
                                                   "forged: 10.00");
                  return why;
              }),
              "");
    const auto planted = snapshot(forged);
    ASSERT_EQ(planted.size(), 2U);
    // The forged entries are whole: a cache that reached them would take them.
    {
        // The forged entry is copied into a folder of this user's because the forged folder, being
        // the second user's, would be refused on opening. Reading the copy back proves that the
        // misses below are not due to a badly made forgery.
        const temp_dir copy;
        grade::cache_dir other;
        ASSERT_EQ(grade::open_cache_dir(copy.path, &other), "");
        const std::string name = grade::cache_entry_name(grade::cache_kind::build, looked_up);
        fs::copy_file(forged / name, copy.path / name);
        EXPECT_EQ(grade::cache_read(other, grade::cache_kind::build, looked_up, 1 << 20),
                  "forged: 10.00");
    }

    EXPECT_FALSE(grade::cache_read(cache, grade::cache_kind::build, looked_up, 1 << 20));
    // The outcome is kept and judged below, since it depends on the case: a moved folder can still
    // be written, a removed one cannot.
    const std::string wrote = grade::cache_write(cache, grade::cache_kind::result, stored, "new");
    if (p.moved != nullptr) {
        // An open descriptor follows a folder through a rename, so the true entry is still found
        // and the new one lands in the folder under its new name. Opening that folder by the new
        // name confirms it. Trimming to 0 then removes exactly two entries, genuine and stored,
        // and leaves the folder empty.
        EXPECT_EQ(grade::cache_read(cache, grade::cache_kind::build, genuine, 1 << 20), "genuine");
        EXPECT_EQ(wrote, "");
        grade::cache_dir moved;
        ASSERT_EQ(grade::open_cache_dir(above / p.moved, &moved), "");
        EXPECT_EQ(grade::cache_read(moved, grade::cache_kind::result, stored, 1 << 20), "new");
        EXPECT_EQ(grade::cache_trim(cache, 0), 2U);
        EXPECT_TRUE(fs::is_empty(above / p.moved));
    } else {
        EXPECT_NE(wrote, ""); // its folder is gone: nowhere to write
        EXPECT_EQ(grade::cache_trim(cache, 0), 0U);
    }
    // The forged folder must be as it was planted, times included: nothing added, removed by the
    // trim, rewritten or marked as used.
    EXPECT_EQ(snapshot(forged), planted);
}

INSTANTIATE_TEST_SUITE_P(
    swaps, swapped,
    testing::Values(
        swap_case{"moved_and_a_forged_folder_put_in_its_place", "tavex-grade", "moved",
                  [](const fs::path &above) {
                      // The && chain stops at the first call that fails, so errno still belongs to
                      // that call when it is returned.
                      return rename((above / "tavex-grade").c_str(), (above / "moved").c_str()) ==
                                         0 &&
                                     mkdir((above / "tavex-grade").c_str(), 0700) == 0
                                 ? 0
                                 : errno;
                  }},
        swap_case{"moved_and_a_link_to_a_forged_folder_put_in_its_place", "forged", "moved",
                  [](const fs::path &above) {
                      // Here the forged folder keeps a name of its own and the cache's path
                      // becomes a link to it, so the case differs from the first in what a lookup
                      // by path would have to follow.
                      return rename((above / "tavex-grade").c_str(), (above / "moved").c_str()) ==
                                         0 &&
                                     mkdir((above / "forged").c_str(), 0700) == 0 &&
                                     symlink((above / "forged").c_str(),
                                             (above / "tavex-grade").c_str()) == 0
                                 ? 0
                                 : errno;
                  }},
        swap_case{"removed_and_a_forged_folder_put_in_its_place", "tavex-grade", nullptr,
                  [](const fs::path &above) {
                      // rmdir takes only an empty folder, which is why the test writes no genuine
                      // entry when moved is nullptr.
                      return rmdir((above / "tavex-grade").c_str()) == 0 &&
                                     mkdir((above / "tavex-grade").c_str(), 0700) == 0
                                 ? 0
                                 : errno;
                  }}),
    [](const testing::TestParamInfo<swap_case> &i) { return std::string(i.param.name); });

// What stands at an entry's name, in the cache, instead of an entry.
struct odd_entry_case {
    const char *name;
    std::function<void(const fs::path &entry)> make;
    bool replaced; // a write puts the entry in its place
};

// Every case must also make a folder named "elsewhere" beside the entry, empty or not, because the
// test takes a snapshot of it and listing a missing folder throws.
class odd_entry : public testing::TestWithParam<odd_entry_case> {};

TEST_P(odd_entry, IsAMissThatNeitherBlocksNorIsReadAndAWriteReplacesOrSkipsIt)
{
    const odd_entry_case &p = GetParam();
    const temp_dir dir;
    const grade::cache_key key = key_of("an odd entry");
    const fs::path entry = dir.path / grade::cache_entry_name(grade::cache_kind::result, key);
    p.make(entry);
    ASSERT_FALSE(HasFatalFailure());
    const auto elsewhere = snapshot(dir.path / "elsewhere");
    // All the steps run in the child, so a read or write that waits on the fifo ends with the
    // alarm and a message, not with a test that hangs.
    EXPECT_EQ(bounded([&]() -> std::string {
                  grade::cache_dir cache;
                  if (std::string why = grade::open_cache_dir(dir.path, &cache); !why.empty())
                      return why;
                  if (grade::cache_read(cache, grade::cache_kind::result, key, 1 << 20))
                      return "read";
                  // A cap of 0 would remove any entry, so a result of 0 shows that the odd thing
                  // is neither removed nor counted as one.
                  if (grade::cache_trim(cache, 0) != 0)
                      return "trimmed";
                  const std::string wrote =
                      grade::cache_write(cache, grade::cache_kind::result, key, "the entry");
                  // The write must succeed exactly when the case says the thing can be replaced.
                  // For the folder it has to give a reason and leave the folder standing.
                  if (wrote.empty() != p.replaced)
                      return "written: \"" + wrote + "\"";
                  if (p.replaced && grade::cache_read(cache, grade::cache_kind::result, key,
                                                      1 << 20) != "the entry")
                      return "not read back once written";
                  return "";
              }),
              "");
    // lstat looks at the name itself. After a write the link must have become a regular file, and
    // following it would have shown a regular file even if it were still a link.
    struct stat st {};
    ASSERT_EQ(lstat(entry.c_str(), &st), 0);
    EXPECT_EQ(S_ISREG(st.st_mode), p.replaced);
    // For the link case this shows that the write replaced the link and did not go through it to
    // the file it points to.
    EXPECT_EQ(snapshot(dir.path / "elsewhere"), elsewhere);
}

INSTANTIATE_TEST_SUITE_P(
    entries, odd_entry,
    testing::Values(odd_entry_case{"a_fifo",
                                   [](const fs::path &e) {
                                       fs::create_directory(e.parent_path() / "elsewhere");
                                       ASSERT_EQ(mkfifo(e.c_str(), 0600), 0);
                                   },
                                   true},
                    odd_entry_case{"a_link_to_a_whole_entry_of_its_key",
                                   [](const fs::path &e) {
                                       const fs::path elsewhere = e.parent_path() / "elsewhere";
                                       // The second argument copies the permissions of the folder
                                       // above. A folder made without it gets its mode from the
                                       // umask, which may leave the group's write bit set, and
                                       // open_cache_dir would then refuse it.
                                       fs::create_directory(elsewhere, e.parent_path());
                                       grade::cache_dir other;
                                       ASSERT_EQ(grade::open_cache_dir(elsewhere, &other), "");
                                       // The target is a whole entry under the same key and so
                                       // under the same file name. Followed, the link would give
                                       // "through a link" as a hit, so only the refusal to follow
                                       // it makes a miss.
                                       ASSERT_EQ(grade::cache_write(
                                                     other, grade::cache_kind::result,
                                                     key_of("an odd entry"), "through a link"),
                                                 "");
                                       fs::create_symlink(elsewhere / e.filename(), e);
                                   },
                                   true},
                    odd_entry_case{"a_folder",
                                   [](const fs::path &e) {
                                       fs::create_directory(e.parent_path() / "elsewhere");
                                       fs::create_directory(e);
                                   },
                                   false}),
    [](const testing::TestParamInfo<odd_entry_case> &i) { return std::string(i.param.name); });

// --- the grader end to end -----------------------------------------------------

// A class of eight submissions: routines that pass, fail, crash and wrap
// at 256 moves, one that does not build, one of several files with a
// header, one with two routines, one with a main() of its own.
struct class_dir {
    // root is declared before dir because dir is a path inside it, and root keeps the folder in
    // being for as long as the class is used.
    temp_dir root;
    fs::path dir;
    std::size_t submissions = 0;
    std::size_t judged = 0; // built and judged: a result of their own
    class_dir()
    {
        dir = root.path / "class";
        const fs::path solutions = fs::path(source_dir) / "tests" / "solutions";
        const std::string right = read_file(fs::path(source_dir) / "sol" / "tavex.cpp");
        const std::string always_one = read_file(solutions / "always_one.c");
        write_file(dir / "right.cpp", right);
        write_file(dir / "always_one.c", always_one);
        write_file(dir / "crashes_in_case_5.c", read_file(solutions / "crashes_in_case_5.c"));
        write_file(dir / "counts_in_8_bits.c", read_file(solutions / "counts_in_8_bits.c"));
        write_file(dir / "broken.cpp", read_file(solutions / "broken" / "does_not_compile.cpp"));
        const fs::path anna = dir / "Anna Neri_100100_assignsubmission_file_";
        // check.c takes its answer from this header, so a change to the header alone changes what
        // the routine returns. The a_byte_of_a_header case rests on that.
        write_file(anna / "mio.h", "#define ANSWER 1\n");
        write_file(anna / "check.c",
                   "#include \"tavex.h\"\n#include \"mio.h\"\n"
                   "uint8_t check(const mossa *head) { (void)head; return ANSWER; }\n");
        write_file(anna / "helper.c", "int helper(void) { return 2; }\n");
        // Two files that each define the routine leave no single one to judge. The submission
        // still counts among the eight builds but gives no result.
        const fs::path bruno = dir / "Bruno Gialli_100101_assignsubmission_file_";
        write_file(bruno / "a.c", always_one);
        write_file(bruno / "b.c", always_one);
        write_file(dir / "Carla Rosa_100102_assignsubmission_file_" / "SOL.CPP",
                   right + "int main() { return 3; }\n");
        // Five single files and three folders make 8. The tests compute their expected figures
        // from these two numbers, so a submission added above has to be counted here, and in
        // judged only if it gets a result.
        submissions = 8;
        judged = 6; // all but the one that does not build and the one with two routines
    }
};

// What --stats says of a run: builds made, builds and results from the cache.
struct figures {
    // -1 is a count that no run can report, so when the line is absent from the output, every
    // comparison with an expected figure fails.
    int built = -1;
    int build_hits = -1;
    int result_hits = -1;
};

figures stats_of(const std::string &err)
{
    // For example "tavex-grade: 0 built, 8 builds and 6 results from the cache" gives built 0,
    // build_hits 8 and result_hits 6, the figures of a second run on an unchanged class. The
    // wording must match what the grader prints to its error output.
    static const std::regex line(
        "tavex-grade: ([0-9]+) built, ([0-9]+) builds and ([0-9]+) results from the cache");
    std::smatch m;
    figures f;
    if (std::regex_search(err, m, line)) {
        f.built = std::stoi(m[1]);
        f.build_hits = std::stoi(m[2]);
        f.result_hits = std::stoi(m[3]);
    }
    return f;
}

std::vector<std::string> environment_with(const fs::path &cache)
{
    std::vector<std::string> env;
    // A value inherited from the caller is dropped first. With the name twice in the environment,
    // which one the grader sees would be left to chance, and the test might reach the real cache
    // of whoever runs it. rfind with position 0 tests for a prefix.
    for (char **e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).rfind("XDG_CACHE_HOME=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("XDG_CACHE_HOME=" + cache.string());
    return env;
}

// A run of the grader on the class with the cache in cache.
grade_test::ran grade_with(const fs::path &cache, std::vector<std::string> args, const class_dir &c)
{
    const std::vector<std::string> env = environment_with(cache);
    // The common options go in front and "--" with the folder at the end, so the caller's options
    // stand between them and the path cannot be taken for an option. --stats gives the line that
    // stats_of() reads.
    args.insert(args.begin(), {"--lang", "en", "--stats"});
    args.insert(args.end(), {"--", c.dir.string()});
    return grade_test::run(grader, args, &env);
}

// The same without any cache.
grade_test::ran grade_fresh(std::vector<std::string> args, const class_dir &c)
{
    args.insert(args.begin(), {"--lang", "en", "--no-cache"});
    args.insert(args.end(), {"--", c.dir.string()});
    return grade_test::run(grader, args);
}

class hit : public testing::TestWithParam<const char *> {};

// The three runs share their seed, so their reports can be compared byte for byte. Expected are 8
// builds made in the first run, then none made, 8 taken from the cache and 6 results with them.
// The run without a cache shows that the report does not depend on the cache being there at all.
TEST_P(hit, GivesTheSameReportAsAMissByteForByte)
{
    const class_dir c;
    const temp_dir cache;
    const std::vector<std::string> args{"--seed", "77", "--verbose", "--format", GetParam()};
    const grade_test::ran miss = grade_with(cache.path, args, c);
    const grade_test::ran again = grade_with(cache.path, args, c);
    const grade_test::ran fresh = grade_fresh(args, c);
    ASSERT_EQ(miss.status, 0) << miss.err;
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(stats_of(miss.err).built, static_cast<int>(c.submissions)) << miss.err;
    EXPECT_EQ(stats_of(again.err).built, 0) << again.err;
    EXPECT_EQ(stats_of(again.err).build_hits, static_cast<int>(c.submissions)) << again.err;
    EXPECT_EQ(stats_of(again.err).result_hits, static_cast<int>(c.judged)) << again.err;
    // Two empty reports would be equal as well, so the comparisons below mean something only when
    // there is output.
    EXPECT_FALSE(miss.out.empty());
    EXPECT_EQ(again.out, miss.out);
    EXPECT_EQ(fresh.out, miss.out);
}

INSTANTIATE_TEST_SUITE_P(formats, hit, testing::Values("text", "json", "csv", "junit", "grades"),
                         [](const testing::TestParamInfo<const char *> &i) {
                             return std::string(i.param);
                         });

// A change between two runs on one cache, and what the second run must
// take afresh: builds, results.
struct change_case {
    const char *name;
    std::function<void(const class_dir &)> change_files; // may be none
    std::vector<std::string> args;                       // of the second run
    bool one_rebuilt;  // only the changed submission is built again
    bool all_rebuilt;  // every submission is built again
    bool results_kept; // the results are taken from the cache
};

// Each case runs the grader twice on one cache, with at most one difference between the runs, and
// compares the figures of the second run with what that difference should cost.
class change : public testing::TestWithParam<change_case> {};

TEST_P(change, IsAMissOfWhatItChangesAlone)
{
    const change_case &p = GetParam();
    const class_dir c;
    const temp_dir cache;
    const std::vector<std::string> first_args{"--seed", "77", "--format", "json"};
    const grade_test::ran first = grade_with(cache.path, first_args, c);
    ASSERT_EQ(first.status, 0) << first.err;
    if (p.change_files)
        p.change_files(c);
    const grade_test::ran second = grade_with(cache.path, p.args, c);
    // A run without the cache, on the same changed files and with the same options, says what the
    // report should be. An entry wrongly taken from the cache would show as a difference here,
    // even if the figures happened to be right.
    const grade_test::ran fresh = grade_fresh(p.args, c);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, fresh.out);

    const figures f = stats_of(second.err);
    const int all = static_cast<int>(c.submissions);
    // With 8 submissions and 6 judged, a changed byte in one routine gives 1 build made, 7 taken
    // and 6 - 1 = 5 results kept. The subtraction holds because the submissions changed by the
    // cases are among the judged ones. A new seed gives 0 made, 8 taken and no result kept.
    const int rebuilt = p.all_rebuilt ? all : p.one_rebuilt ? 1 : 0;
    EXPECT_EQ(f.built, rebuilt) << second.err;
    EXPECT_EQ(f.build_hits, all - rebuilt) << second.err;
    const int kept_results = p.results_kept ? static_cast<int>(c.judged) - rebuilt : 0;
    EXPECT_EQ(f.result_hits, kept_results) << second.err;
}

void change_byte(const fs::path &file)
{
    std::string bytes = read_file(file);
    // Only the case of one letter changes, so the file keeps its length, and a key that went by
    // names and sizes would miss the change. The words must be in always_one.c, which the check
    // below makes sure of.
    const std::size_t at = bytes.find("answers 1");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'A';
    write_file(file, bytes);
}

const std::vector<std::string> same_args{"--seed", "77", "--format", "json"};

// The cases draw the line between what belongs to a build and what to a result. The seed and the
// limits on time and memory spoil the results only; the build timeout spoils the builds and the
// results with them; weights and the top grade affect neither, since they are applied to results
// already there.
INSTANTIATE_TEST_SUITE_P(
    changes, change,
    testing::Values(
        change_case{"nothing", nullptr, same_args, false, false, true},
        change_case{"a_byte_of_a_routine",
                    [](const class_dir &c) { change_byte(c.dir / "always_one.c"); }, same_args,
                    true, false, true},
        change_case{"a_byte_of_a_header",
                    [](const class_dir &c) {
                        write_file(c.dir / "Anna Neri_100100_assignsubmission_file_" / "mio.h",
                                   "#define ANSWER 0\n");
                    },
                    same_args, true, false, true},
        change_case{"the_seed", nullptr, {"--seed", "78", "--format", "json"}, false, false, false},
        change_case{"the_cpu_limit",
                    nullptr,
                    {"--seed", "77", "--format", "json", "--cpu-limit", "0.06"},
                    false,
                    false,
                    false},
        change_case{"the_memory_limit",
                    nullptr,
                    {"--seed", "77", "--format", "json", "--memory-limit", "1000"},
                    false,
                    false,
                    false},
        change_case{"the_build_timeout",
                    nullptr,
                    {"--seed", "77", "--format", "json", "--build-timeout", "29"},
                    false,
                    true,
                    false},
        change_case{"the_weights_which_change_no_result",
                    nullptr,
                    {"--seed", "77", "--format", "json", "--weights", "2,1", "--max-grade", "30"},
                    false,
                    false,
                    true}),
    [](const testing::TestParamInfo<change_case> &i) { return std::string(i.param.name); });

// A damage done to every entry of the cache between two runs.
struct entry_damage {
    const char *name;
    std::function<void(std::string &)> damage;
};

class damaged : public testing::TestWithParam<entry_damage> {};

TEST_P(damaged, EntryIsAMissAndIsReplaced)
{
    const class_dir c;
    const temp_dir cache;
    const std::vector<std::string> args{"--seed", "5", "--format", "json"};
    const grade_test::ran first = grade_with(cache.path, args, c);
    ASSERT_EQ(first.status, 0) << first.err;
    std::size_t entries = 0;
    // Each file is rewritten under its own name, so the folder is not added to while it is being
    // listed.
    for (const fs::directory_entry &e : fs::directory_iterator(cache.path / "tavex-grade")) {
        std::string bytes = read_file(e.path());
        GetParam().damage(bytes);
        write_file(e.path(), bytes);
        ++entries;
    }
    // One entry for each build and one for each result: 8 + 6 = 14. The count also shows that the
    // damage reached them all.
    EXPECT_EQ(entries, c.submissions + c.judged);

    const grade_test::ran second = grade_with(cache.path, args, c);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    // No damaged entry may be used, so the second run builds all 8 again and takes no result. The
    // third run then finds everything in the cache, which shows that the second one put whole
    // entries in place of the damaged ones.
    EXPECT_EQ(stats_of(second.err).built, static_cast<int>(c.submissions)) << second.err;
    EXPECT_EQ(stats_of(second.err).result_hits, 0) << second.err;
    const grade_test::ran third = grade_with(cache.path, args, c);
    EXPECT_EQ(third.out, first.out);
    EXPECT_EQ(stats_of(third.err).built, 0) << third.err;
    EXPECT_EQ(stats_of(third.err).result_hits, static_cast<int>(c.judged)) << third.err;
}

INSTANTIATE_TEST_SUITE_P(
    damages, damaged,
    testing::Values(entry_damage{"cut_to_half", [](std::string &b) { b.resize(b.size() / 2); }},
                    entry_damage{"last_byte_changed", [](std::string &b) { b.back() ^= 0x10; }},
                    entry_damage{"emptied", [](std::string &b) { b.clear(); }},
                    entry_damage{"another_file", [](std::string &b) { b = "foreign\n"; }}),
    [](const testing::TestParamInfo<entry_damage> &i) { return std::string(i.param.name); });

TEST(concurrent, GradersOnOneCacheBothGiveTheRightReports)
{
    const class_dir c;
    const temp_dir cache;
    const std::vector<std::string> args{"--seed", "9", "--format", "json"};
    const grade_test::ran fresh = grade_fresh(args, c);
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const std::vector<std::string> env = environment_with(cache.path);
    // The arguments are written out because grade_with() waits for its run to end, while here two
    // runs have to be under way together. Each also works with two jobs, so writers meet within a
    // run as well as between the two.
    std::vector<std::string> full{"--lang", "en",     "--seed", "9",  "--format",
                                  "json",   "--jobs", "2",      "--", c.dir.string()};
    // On an empty cache, both write every entry; then both read them.
    for (int round = 0; round < 2; ++round) {
        grade_test::started a = grade_test::start(grader, full, &env);
        grade_test::started b = grade_test::start(grader, full, &env);
        const grade_test::ran ra = grade_test::finish(a);
        const grade_test::ran rb = grade_test::finish(b);
        EXPECT_EQ(ra.status, 0) << ra.err;
        EXPECT_EQ(rb.status, 0) << rb.err;
        EXPECT_EQ(ra.out, fresh.out) << round;
        EXPECT_EQ(rb.out, fresh.out) << round;
    }
    // Both graders have ended by now, so a temporary file still there would be one that its writer
    // neither put in place nor removed.
    for (const fs::directory_entry &e : fs::directory_iterator(cache.path / "tavex-grade"))
        EXPECT_FALSE(e.path().filename().string().starts_with(".tmp-")) << e.path();
}

class untouched : public testing::TestWithParam<const char *> {};

TEST_P(untouched, CacheIsNeitherReadNorWritten)
{
    const class_dir c;
    const temp_dir cache;
    const std::vector<std::string> args{"--seed", "3", GetParam()};
    const grade_test::ran r = grade_with(cache.path, args, c);
    ASSERT_EQ(r.status, 0) << r.err;
    // Not even the grader's own folder may be made below the cache's place, so the place itself
    // has to be empty.
    EXPECT_TRUE(fs::is_empty(cache.path));
    // With a cache made by another run, it still builds everything.
    ASSERT_EQ(grade_with(cache.path, {"--seed", "3"}, c).status, 0);
    ASSERT_FALSE(fs::is_empty(cache.path / "tavex-grade"));
    // The filled cache holds everything this run would need, so 8 builds made show that it was not
    // consulted. The equal reports show that going without it changes nothing else.
    const grade_test::ran again = grade_with(cache.path, args, c);
    EXPECT_EQ(stats_of(again.err).built, static_cast<int>(c.submissions)) << again.err;
    EXPECT_EQ(again.out, r.out);
}

INSTANTIATE_TEST_SUITE_P(options, untouched, testing::Values("--no-cache", "--no-sandbox"),
                         [](const testing::TestParamInfo<const char *> &i) {
                             // Skips the five characters "--no-", less the last letter's share:
                             // the names become "cache" and "sandbox", since a test's name may not
                             // hold a dash.
                             return std::string(i.param + 5);
                         });

// A routine that tries to reach the cache from its build or its judge;
// CACHE in its source stands for the cache's folder, ENTRY for an entry.
struct reach_case {
    const char *name;
    const char *source;
};

class reach : public testing::TestWithParam<reach_case> {};

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    // The search goes on after the text just put in, so a replacement that contains the word it
    // replaces does not loop for ever.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_P(reach, RoutineCannotSeeOrWriteTheCache)
{
    const class_dir c;
    const temp_dir cache;
    // A first run fills the cache, so that the routine has real entries to look for and to damage.
    ASSERT_EQ(grade_with(cache.path, {"--seed", "4"}, c).status, 0);
    const fs::path dir = cache.path / "tavex-grade";
    std::vector<std::pair<fs::path, std::string>> before;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        before.emplace_back(e.path(), read_file(e.path()));
    ASSERT_FALSE(before.empty());
    const temp_dir routine;
    const fs::path source = routine.path / "reaches.c";
    // The source must name real paths to be a fair trial: ENTRY becomes the full path of the first
    // entry listed and CACHE that of the folder around it.
    write_file(source, replaced(replaced(GetParam().source, "ENTRY", before[0].first.string()),
                                "CACHE", dir.string()));
    const std::vector<std::string> env = environment_with(cache.path);
    const grade_test::ran r =
        grade_test::run(grader, {"--seed", "4", "--format", "csv", "--", source.string()}, &env);
    ASSERT_EQ(r.status, 0) << r.err;
    // These words stand in the #error line of the first routine, so they could reach the report
    // only through a build that had seen one of the paths.
    EXPECT_EQ(r.out.find("the cache is visible"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "planted"));
    // Only the entries recorded before are compared, because the run may properly add entries for
    // the new routine. The second routine opens one with O_TRUNC, so had it got through, that file
    // would be empty.
    for (const auto &[path, bytes] : before)
        EXPECT_EQ(read_file(path), bytes) << path;
}

// The second routine tries twice: from a constructor, which runs before main() when the program
// starts, and again on every call of check(). Both therefore have to find the cache out of reach,
// not just the calls made once judging is under way.
INSTANTIATE_TEST_SUITE_P(
    routines, reach,
    testing::Values(reach_case{"its_build_sees_no_entry",
                               "#include \"tavex.h\"\n"
                               "#if __has_include(\"ENTRY\") || __has_include(\"CACHE/planted\")\n"
                               "#error the cache is visible to the build\n"
                               "#endif\n"
                               "uint8_t check(const mossa *head) { (void)head; return 1; }\n"},
                    reach_case{
                        "its_judge_writes_nothing_there",
                        "#include \"tavex.h\"\n#include <fcntl.h>\n#include <unistd.h>\n"
                        "static void plant(void) {\n"
                        "    int fd = open(\"CACHE/planted\", O_CREAT | O_WRONLY, 0600);\n"
                        "    if (fd >= 0) { (void)write(fd, \"x\", 1); close(fd); }\n"
                        "    fd = open(\"ENTRY\", O_WRONLY | O_TRUNC);\n"
                        "    if (fd >= 0) close(fd);\n"
                        "}\n"
                        "__attribute__((constructor)) static void at_start(void) { plant(); }\n"
                        "uint8_t check(const mossa *head) { plant(); (void)head; return 1; }\n"}),
    [](const testing::TestParamInfo<reach_case> &i) { return std::string(i.param.name); });

TEST(location, IsUnderHomeWithoutXdgCacheHomeAndOnlyThisUsers)
{
    const class_dir c;
    const temp_dir home;
    std::vector<std::string> env;
    // HOME is dropped as well and set to an empty folder of the test's, so the run cannot touch
    // the real cache of the user who runs the tests.
    for (char **e = environ; *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with("XDG_CACHE_HOME=") &&
            !std::string_view(*e).starts_with("HOME="))
            env.emplace_back(*e);
    env.push_back("HOME=" + home.path.string());
    env.push_back("XDG_CACHE_HOME="); // empty: not a place, so HOME's is used
    const grade_test::ran r = grade_test::run(grader, {"--seed", "3", "--", c.dir.string()}, &env);
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path dir = home.path / ".cache" / "tavex-grade";
    ASSERT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    // The folder holds 8 + 6 = 14 entries, which shows that the cache was really used at this
    // place and not merely made there.
    EXPECT_EQ(static_cast<std::size_t>(
                  std::distance(fs::directory_iterator(dir), fs::directory_iterator())),
              c.submissions + c.judged);
}

// --- the grader on a cache it must not trust ---------------------------------

// One routine to grade, in a folder of its own.
struct one_routine {
    // Members are initialised in the order they are declared, and source is built from root.path,
    // so root has to stay first.
    temp_dir root;
    fs::path source;
    one_routine() : source(root.path / "always_one.c")
    {
        write_file(source,
                   read_file(fs::path(source_dir) / "tests" / "solutions" / "always_one.c"));
    }
};

// The run s, waited for seconds at most and then ended (SIGKILL, by its
// pid): a run that blocks then gives status -1 instead of hanging the test.
grade_test::ran finish_within(grade_test::started &s, const int seconds)
{
    // The steady clock is used because it does not jump when the system's time is set, so the wait
    // has the length asked for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (s.pid > 0) {
        siginfo_t info{};
        // WNOWAIT leaves an ended child to be collected, so finish() can still reap it and get its
        // status. With WNOHANG the call also returns 0 when the child is still running, and then
        // si_pid stays 0, which is why info is cleared on each turn and compared with the pid.
        if (waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == s.pid)
            break;
        // The child has not been reaped at this point, so its pid cannot have passed to another
        // process and the signal reaches the right one.
        if (std::chrono::steady_clock::now() >= deadline) {
            (void)kill(s.pid, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return grade_test::finish(s);
}

// A run of the grader on r with the cache in cache, bounded as above.
grade_test::ran grade_one(const fs::path &cache, const one_routine &r)
{
    const std::vector<std::string> env = environment_with(cache);
    grade_test::started s = grade_test::start(
        grader,
        {"--lang", "en", "--stats", "--seed", "4", "--format", "csv", "--", r.source.string()},
        &env);
    return finish_within(s, 120);
}

// A change to the cache's folder after a run that filled it, which makes
// it one the grader must not use.
struct spoil_case {
    const char *name;
    std::function<void(const fs::path &dir)> spoil;
    bool root; // needs root
};

// Unlike the refused tests, which call open_cache_dir directly, these spoil a cache that a real
// run has filled, and check that the grader goes on without it.
class spoiled : public testing::TestWithParam<spoil_case> {};

TEST_P(spoiled, CacheIsNeitherReadNorWrittenAndTheRunSaysWhy)
{
    const spoil_case &p = GetParam();
    if (p.root && geteuid() != 0)
        GTEST_SKIP() << needs_root;
    const one_routine r;
    const temp_dir cache;
    const grade_test::ran first = grade_one(cache.path, r);
    ASSERT_EQ(first.status, 0) << first.err;
    const fs::path dir = cache.path / "tavex-grade";
    ASSERT_EQ(snapshot(dir).size(), 2U); // its build and its result
    p.spoil(dir);
    ASSERT_FALSE(HasFatalFailure());
    // Taken after the spoiling, so that only what the second run does to the folder can show as a
    // difference.
    const auto before = snapshot(dir);

    const grade_test::ran second = grade_one(cache.path, r);
    ASSERT_EQ(second.status, 0) << second.err;
    // A cache that cannot be used does not make the run fail: the status is 0 and the report the
    // same as before, and the reason goes to the error output. The entries would have been hits,
    // so 1 build made and none taken show that they were left alone.
    EXPECT_NE(second.err.find("graded without the cache: "), std::string::npos) << second.err;
    EXPECT_EQ(second.out, first.out);
    const figures f = stats_of(second.err);
    EXPECT_EQ(f.built, 1) << second.err;
    EXPECT_EQ(f.build_hits, 0) << second.err;
    EXPECT_EQ(f.result_hits, 0) << second.err;
    EXPECT_EQ(snapshot(dir), before); // not even marked used
}

INSTANTIATE_TEST_SUITE_P(
    folders, spoiled,
    testing::Values(spoil_case{"writable_by_its_group",
                               [](const fs::path &d) { ASSERT_EQ(chmod(d.c_str(), 0770), 0); },
                               false},
                    spoil_case{"writable_by_others",
                               [](const fs::path &d) { ASSERT_EQ(chmod(d.c_str(), 0703), 0); },
                               false},
                    spoil_case{"another_users",
                               [](const fs::path &d) {
                                   // The entries change hands together with the folder, as they
                                   // would stand had the other user made the whole cache. The
                                   // folder comes last, once everything in it has been dealt with.
                                   for (const fs::directory_entry &e : fs::directory_iterator(d))
                                       ASSERT_EQ(lchown(e.path().c_str(), other_uid, other_gid), 0);
                                   ASSERT_EQ(chown(d.c_str(), other_uid, other_gid), 0);
                               },
                               true}),
    [](const testing::TestParamInfo<spoil_case> &i) { return std::string(i.param.name); });

TEST(fifo, InPlaceOfEveryEntryNeitherBlocksTheGraderNorIsReadAndIsReplaced)
{
    const one_routine r;
    const temp_dir cache;
    const grade_test::ran first = grade_one(cache.path, r);
    ASSERT_EQ(first.status, 0) << first.err;
    const fs::path dir = cache.path / "tavex-grade";
    // Only the names are used later, to put a fifo at each and to look at each again after the
    // second run. The two are the routine's build and its result.
    const auto entries = snapshot(dir);
    ASSERT_EQ(entries.size(), 2U);
    for (const auto &[name, kept] : entries) {
        // mkfifo does not replace a name that exists, so the entry has to go first.
        ASSERT_TRUE(fs::remove(dir / name));
        ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
    }

    const grade_test::ran second = grade_one(cache.path, r);
    // A run that waited on a fifo would be killed by finish_within() after 120 seconds and show up
    // here with a status other than 0.
    ASSERT_EQ(second.status, 0) << "blocked or failed: " << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(stats_of(second.err).built, 1) << second.err;
    EXPECT_EQ(stats_of(second.err).result_hits, 0) << second.err;
    // The type is taken without following links, so each name must now hold a regular file itself.
    // The third run then takes both the build and the result from the cache, which shows that
    // these files are usable entries.
    for (const auto &[name, kept] : entries)
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
    const grade_test::ran third = grade_one(cache.path, r);
    EXPECT_EQ(third.out, first.out);
    EXPECT_EQ(stats_of(third.err).build_hits, 1) << third.err;
    EXPECT_EQ(stats_of(third.err).result_hits, 1) << third.err;
}

} // namespace

int main(int argc, char **argv)
{
    // This takes gtest's own options out of argc and argv, so it has to come before the count is
    // checked: what is left must be the program's name and its two arguments.
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: %s GRADER SOURCE_DIR\n", argv[0]);
        return 2;
    }
    grader = argv[1];
    source_dir = argv[2];
    return RUN_ALL_TESTS();
}
