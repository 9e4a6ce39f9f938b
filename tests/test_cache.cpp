// The grader's cache of builds and results: its entries read back whole or
// not at all, their payloads, eviction by last use, its place; then the
// grader end to end on a class, a hit against a miss, what a change
// misses, damaged entries, two graders at once, and the runs that never
// touch it.
//
//   cache_test GRADER SOURCE_DIR
#include "grade/cache.h"
#include "grade_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string grader;
std::string source_dir;

using grade_test::temp_dir;

std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path &p, const std::string &bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

grade::cache_key key_of(const std::string &text)
{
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

class entry_read : public testing::TestWithParam<damage_case> {};

TEST_P(entry_read, IsUsedOnlyWhenWholeAndOfItsKeyAndIsReplacedAfterAMiss)
{
    const temp_dir dir;
    const grade::cache_key key = key_of("a routine's build");
    const std::string payload = "the payload\n" + std::string(1000, 'x') + "\n";
    ASSERT_EQ(grade::cache_write(dir.path, grade::cache_kind::build, key, payload), "");
    const fs::path file = dir.path / grade::cache_entry_name(grade::cache_kind::build, key);
    std::string bytes = read_file(file);
    ASSERT_NE(bytes.find(payload), std::string::npos);
    GetParam().damage(bytes);
    write_file(file, bytes);

    const std::optional<std::string> got =
        grade::cache_read(dir.path, grade::cache_kind::build, key, 1 << 20);
    if (GetParam().whole) {
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, payload);
    } else {
        EXPECT_FALSE(got.has_value());
    }
    // The other kind, and another key, never read it.
    EXPECT_FALSE(grade::cache_read(dir.path, grade::cache_kind::result, key, 1 << 20).has_value());
    ASSERT_EQ(grade::cache_write(dir.path, grade::cache_kind::build, key, payload), "");
    EXPECT_EQ(grade::cache_read(dir.path, grade::cache_kind::build, key, 1 << 20), payload);
}

std::size_t payload_start(const std::string &bytes) { return bytes.find("the payload"); }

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
    const grade::cache_key key = key_of("large");
    ASSERT_EQ(grade::cache_write(dir.path, grade::cache_kind::result, key, std::string(4096, 'y')),
              "");
    EXPECT_FALSE(grade::cache_read(dir.path, grade::cache_kind::result, key, 4096).has_value());
    EXPECT_TRUE(grade::cache_read(dir.path, grade::cache_kind::result, key, 8192).has_value());
}

// --- payloads ------------------------------------------------------------------

grade::cached_build sample_build()
{
    grade::cached_build b;
    b.status = grade::submission_status::graded;
    b.routine = 1;
    b.reasons = {"not a routine: no check", "the routine; its main() set aside"};
    b.main_set_aside = true;
    b.build = grade::build_outcome::ok;
    b.log = "check.c:3:1: warning: something\n";
    b.message = "";
    b.judge = std::string("\x7f"
                          "ELF",
                          4) +
              std::string(3000, '\0');
    return b;
}

grade::routine_result sample_result()
{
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
    EXPECT_EQ(grade::build_payload(back), bytes);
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
    EXPECT_EQ(grade::result_payload(back), bytes);
    ASSERT_EQ(back.cases.size(), r.cases.size());
    EXPECT_EQ(back.cases[1].detail, "SIGSEGV");
    EXPECT_EQ(back.cases[1].at_list, r.cases[1].at_list);
    EXPECT_EQ(back.cases[0].verdict, r.cases[0].verdict);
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

class trim : public testing::TestWithParam<trim_case> {};

TEST_P(trim, RemovesTheLeastRecentlyUsedEntriesUntilTheRestFitTheCap)
{
    const temp_dir dir;
    constexpr std::size_t count = 5;
    std::vector<fs::path> files; // oldest use first
    for (std::size_t i = 0; i < count; ++i) {
        const grade::cache_key key = key_of("entry " + std::to_string(i));
        ASSERT_EQ(grade::cache_write(dir.path, grade::cache_kind::result, key,
                                     std::string(100 * (i + 1), 'z')),
                  "");
        files.push_back(dir.path / grade::cache_entry_name(grade::cache_kind::result, key));
        const timespec used[2] = {{static_cast<time_t>(1'000'000 + i), 0},
                                  {static_cast<time_t>(1'000'000 + i), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, files.back().c_str(), used, 0), 0);
    }
    write_file(dir.path / "notes.txt", "not the cache's");
    write_file(dir.path / ".tmp-r-left-by-a-writer", "partial");
    const timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir.path / ".tmp-r-left-by-a-writer").c_str(), old, 0), 0);
    const std::size_t kept = GetParam().kept;
    uint64_t cap = 0;
    for (std::size_t i = count - kept; i < count; ++i)
        cap += fs::file_size(files[i]);

    EXPECT_EQ(grade::cache_trim(dir.path, cap), count - kept);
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

TEST(trim, KeepsAnEntryJustReadOverNewerOnes)
{
    const temp_dir dir;
    std::vector<grade::cache_key> keys;
    for (int i = 0; i < 3; ++i) {
        keys.push_back(key_of("entry " + std::to_string(i)));
        ASSERT_EQ(grade::cache_write(dir.path, grade::cache_kind::build, keys.back(), "bytes"), "");
        const fs::path file =
            dir.path / grade::cache_entry_name(grade::cache_kind::build, keys.back());
        const timespec used[2] = {{1'000'000 + i, 0}, {1'000'000 + i, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), used, 0), 0);
    }
    ASSERT_TRUE(grade::cache_read(dir.path, grade::cache_kind::build, keys[0], 1 << 20));
    const uint64_t one =
        fs::file_size(dir.path / grade::cache_entry_name(grade::cache_kind::build, keys[0]));
    EXPECT_EQ(grade::cache_trim(dir.path, one), 2U);
    EXPECT_TRUE(grade::cache_read(dir.path, grade::cache_kind::build, keys[0], 1 << 20));
}

// --- its place -----------------------------------------------------------------

struct place_case {
    const char *name;
    const char *xdg;  // nullptr: not set
    const char *home; // likewise
    const char *dir;
};

class place : public testing::TestWithParam<place_case> {};

const place_case *current_place = nullptr;

TEST_P(place, IsUnderXdgCacheHomeOrHome)
{
    current_place = &GetParam();
    const auto get = [](const char *name) -> const char * {
        return std::string_view(name) == "XDG_CACHE_HOME" ? current_place->xdg
               : std::string_view(name) == "HOME"         ? current_place->home
                                                          : nullptr;
    };
    EXPECT_EQ(grade::cache_dir_of_environment(get), GetParam().dir);
}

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
    const fs::path made = dir.path / "deep" / "tavex-grade";
    ASSERT_EQ(grade::open_cache_dir(made), "");
    struct stat st {};
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    fs::create_symlink(made, dir.path / "link");
    EXPECT_NE(grade::open_cache_dir(dir.path / "link"), "");
    write_file(dir.path / "file", "");
    EXPECT_NE(grade::open_cache_dir(dir.path / "file"), "");
    ASSERT_EQ(chmod(made.c_str(), 0770), 0);
    EXPECT_NE(grade::open_cache_dir(made), "");
}

// --- the grader end to end -----------------------------------------------------

// A class of eight submissions: routines that pass, fail, crash and wrap
// at 256 moves, one that does not build, one of several files with a
// header, one with two routines, one with a main() of its own.
struct class_dir {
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
        write_file(anna / "mio.h", "#define ANSWER 1\n");
        write_file(anna / "check.c",
                   "#include \"tavex.h\"\n#include \"mio.h\"\n"
                   "uint8_t check(const mossa *head) { (void)head; return ANSWER; }\n");
        write_file(anna / "helper.c", "int helper(void) { return 2; }\n");
        const fs::path bruno = dir / "Bruno Gialli_100101_assignsubmission_file_";
        write_file(bruno / "a.c", always_one);
        write_file(bruno / "b.c", always_one);
        write_file(dir / "Carla Rosa_100102_assignsubmission_file_" / "SOL.CPP",
                   right + "int main() { return 3; }\n");
        submissions = 8;
        judged = 6; // all but the one that does not build and the one with two routines
    }
};

// What --stats says of a run: builds made, builds and results from the cache.
struct figures {
    int built = -1;
    int build_hits = -1;
    int result_hits = -1;
};

figures stats_of(const std::string &err)
{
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
    const grade_test::ran fresh = grade_fresh(p.args, c);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, fresh.out);

    const figures f = stats_of(second.err);
    const int all = static_cast<int>(c.submissions);
    const int rebuilt = p.all_rebuilt ? all : p.one_rebuilt ? 1 : 0;
    EXPECT_EQ(f.built, rebuilt) << second.err;
    EXPECT_EQ(f.build_hits, all - rebuilt) << second.err;
    const int kept_results = p.results_kept ? static_cast<int>(c.judged) - rebuilt : 0;
    EXPECT_EQ(f.result_hits, kept_results) << second.err;
}

void change_byte(const fs::path &file)
{
    std::string bytes = read_file(file);
    const std::size_t at = bytes.find("answers 1");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'A';
    write_file(file, bytes);
}

const std::vector<std::string> same_args{"--seed", "77", "--format", "json"};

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
    for (const fs::directory_entry &e : fs::directory_iterator(cache.path / "tavex-grade")) {
        std::string bytes = read_file(e.path());
        GetParam().damage(bytes);
        write_file(e.path(), bytes);
        ++entries;
    }
    EXPECT_EQ(entries, c.submissions + c.judged);

    const grade_test::ran second = grade_with(cache.path, args, c);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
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
    EXPECT_TRUE(fs::is_empty(cache.path));
    // With a cache made by another run, it still builds everything.
    ASSERT_EQ(grade_with(cache.path, {"--seed", "3"}, c).status, 0);
    ASSERT_FALSE(fs::is_empty(cache.path / "tavex-grade"));
    const grade_test::ran again = grade_with(cache.path, args, c);
    EXPECT_EQ(stats_of(again.err).built, static_cast<int>(c.submissions)) << again.err;
    EXPECT_EQ(again.out, r.out);
}

INSTANTIATE_TEST_SUITE_P(options, untouched, testing::Values("--no-cache", "--no-sandbox"),
                         [](const testing::TestParamInfo<const char *> &i) {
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
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_P(reach, RoutineCannotSeeOrWriteTheCache)
{
    const class_dir c;
    const temp_dir cache;
    ASSERT_EQ(grade_with(cache.path, {"--seed", "4"}, c).status, 0);
    const fs::path dir = cache.path / "tavex-grade";
    std::vector<std::pair<fs::path, std::string>> before;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        before.emplace_back(e.path(), read_file(e.path()));
    ASSERT_FALSE(before.empty());
    const temp_dir routine;
    const fs::path source = routine.path / "reaches.c";
    write_file(source, replaced(replaced(GetParam().source, "ENTRY", before[0].first.string()),
                                "CACHE", dir.string()));
    const std::vector<std::string> env = environment_with(cache.path);
    const grade_test::ran r =
        grade_test::run(grader, {"--seed", "4", "--format", "csv", "--", source.string()}, &env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("the cache is visible"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "planted"));
    for (const auto &[path, bytes] : before)
        EXPECT_EQ(read_file(path), bytes) << path;
}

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
    EXPECT_EQ(static_cast<std::size_t>(
                  std::distance(fs::directory_iterator(dir), fs::directory_iterator())),
              c.submissions + c.judged);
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
    return RUN_ALL_TESTS();
}
