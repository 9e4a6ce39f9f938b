// tavex-grade end to end, on the routines of tests/solutions: what each
// scores and which case or breach catches it, the four formats read back
// by real parsers, the exit statuses, and a report that depends on the
// seed alone, not on the number of jobs.
//
//   grade_test GRADER SOURCE_DIR
#include "csv_read.h"
#include "grade_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <cstddef>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string grader;
std::string source_dir;

using nlohmann::json;

json grade_json(const std::vector<std::string> &args)
{
    std::vector<std::string> all{"--format", "json"};
    all.insert(all.end(), args.begin(), args.end());
    const grade_test::ran r = grade_test::run(grader, all);
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out);
}

// The routine of the report whose path ends in suffix.
const json *routine(const json &report, const std::string &suffix)
{
    for (const json &r : report["routines"]) {
        const std::string path = r["path"];
        if (path.size() >= suffix.size() && path.ends_with(suffix))
            return &r;
    }
    return nullptr;
}

bool failed(const json &c) { return c["outcome"] != "pass" || !c["contract"].empty(); }

// What a routine of tests/solutions scores and what catches it: an
// extended case whose outcome is `outcome` and whose name holds `name`,
// or a case with the breach `breach`.
struct caught {
    const char *path;
    int score;
    const char *outcome; // "" when a breach catches it
    const char *name;
    const char *breach; // "" when an outcome does
};

const caught solutions[] = {
    {"tests/solutions/always_one.c", 3, "wrong", "invalid", ""},
    {"tests/solutions/always_zero.cpp", 3, "wrong", "valid", ""},
    {"tests/solutions/inverted.c", 0, "wrong", "", ""},
    {"tests/solutions/head_only.cpp", 4, "wrong", "the last invalid", ""},
    {"tests/solutions/skips_last.c", 5, "wrong", "the last invalid", ""},
    {"tests/solutions/empty_invalid.cpp", 5, "wrong", "the empty list", ""},
    {"tests/solutions/stops_at_first_invalid.c", 6, "", "", "skipped_records"},
    {"tests/solutions/counts_in_8_bits.c", 6, "wrong", "256 invalid moves", ""},
    {"tests/solutions/crashes_in_case_5.c", 5, "crashed", "pedone", ""},
    {"tests/solutions/crashes_on_empty.c", 5, "crashed", "the empty list", ""},
    {"tests/solutions/judges_twice.c", 6, "", "", "repeated_records"},
    {"tests/solutions/judges_backwards.c", 6, "", "", "out_of_order"},
    {"tests/solutions/writes_list.c", 6, "", "", "wrote_list"},
    {"tests/solutions/replays_public_answers.c", 6, "wrong", "random list", ""},
};

// Routines with one mistake in a rule of their own, which the six fixed
// cases cannot show: each fails the group of single moves that holds its
// mistake, which names one move it got wrong in words.
struct one_deviation {
    const char *path;
    const char *group; // in the name of the group that catches it
    const char *words; // in the words of the group's first wrong list
};

const one_deviation deviations[] = {
    {"tests/solutions/knight_sum_three.c", "every single move of cavallo",
     "cavallo (1,1)->(1,4): invalid (the knight moves two squares one way and one the other), and "
     "check said valid"},
    {"tests/solutions/king_castles.c", "every single move of re",
     "re (1,1)->(1,3): invalid (the king moves one square), and check said valid"},
    {"tests/solutions/rook_short_slides.c", "every single move of torre",
     "torre (1,1)->(1,8): valid, and check said invalid"},
    {"tests/solutions/end_column_to_9.c", "off the board",
     " is off the board), and check said valid"},
    {"tests/solutions/names_on_prefix.c", "name", " is no piece), and check said valid"},
};

TEST(Solutions, AMistakeInOneRuleFailsTheSingleMovesWithAMoveNamed)
{
    std::vector<std::string> args{"--seed", "7"};
    for (const one_deviation &d : deviations)
        args.push_back(source_dir + "/" + d.path);
    const json report = grade_json(args);
    for (const one_deviation &d : deviations) {
        SCOPED_TRACE(d.path);
        const json *const r = routine(report, d.path);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ((*r)["score"], 6) << "the fixed cases cannot show it";
        EXPECT_LT((*r)["extended"]["passed"], (*r)["extended"]["total"]);
        // Rules of its own: one finding for the routine, no breach on a case.
        EXPECT_EQ((*r)["findings"], json::array({"own_rules"}));
        const json *group = nullptr;
        for (const json &c : (*r)["cases"]) {
            EXPECT_TRUE(c["contract"].empty()) << c["name"];
            if (c["outcome"] == "wrong" && c.contains("lists") &&
                c["name"].get<std::string>().find(d.group) != std::string::npos)
                group = &c;
        }
        ASSERT_NE(group, nullptr) << "no wrong group named " << d.group;
        EXPECT_GT((*group)["wrong"], 0);
        EXPECT_NE((*group)["first_wrong"]["words"].get<std::string>().find(d.words),
                  std::string::npos)
            << (*group)["first_wrong"];
    }
}

TEST(Solutions, TheRightRoutinePassesEveryCaseAndEveryFaultyOneIsCaught)
{
    // Each file directly in tests/solutions is a routine of its own; the
    // two in its folder broken/ would be one submission, so they are
    // named one by one.
    const std::string broken_dir = source_dir + "/tests/solutions/broken/";
    const json report =
        grade_json({"--seed", "7", source_dir + "/sol/tavex.cpp", source_dir + "/tests/solutions",
                    broken_dir + "no_check.c", broken_dir + "does_not_compile.cpp",
                    broken_dir + "no_const.cpp"});
    const json *const right = routine(report, "sol/tavex.cpp");
    ASSERT_NE(right, nullptr);
    EXPECT_EQ((*right)["build"]["outcome"], "ok");
    EXPECT_EQ((*right)["score"], 6);
    EXPECT_EQ((*right)["extended"]["passed"], (*right)["extended"]["total"]);
    for (const json &c : (*right)["cases"])
        EXPECT_FALSE(failed(c)) << c.dump();

    for (const caught &s : solutions) {
        SCOPED_TRACE(s.path);
        const json *const r = routine(report, s.path);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ((*r)["build"]["outcome"], "ok") << (*r)["build"]["log"];
        EXPECT_EQ((*r)["score"], s.score);
        bool seen = false;
        for (const json &c : (*r)["cases"]) {
            const std::string name = c["name"];
            if (*s.outcome != '\0')
                seen = seen || (c["suite"] == "extended" && c["outcome"] == s.outcome &&
                                name.find(s.name) != std::string::npos);
            else
                for (const json &b : c["contract"])
                    seen = seen || b == s.breach;
        }
        EXPECT_TRUE(seen);
        // Breaches are findings beside the verdicts: only a routine caught
        // by an outcome passes fewer extended cases than there are.
        if (*s.outcome != '\0') {
            EXPECT_LT((*r)["extended"]["passed"], (*r)["extended"]["total"]);
        }
    }

    // A file that does not build is still the routine, graded with the
    // compiler's messages; one that builds and defines no check() is no
    // routine: a row with nothing built or judged.
    const json *const none = routine(report, "broken/no_check.c");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ((*none)["status"], "no_routine");
    EXPECT_TRUE((*none)["build"].is_null());
    EXPECT_TRUE((*none)["language"].is_null());
    EXPECT_EQ((*none)["score"], 0);
    // What a student reads of a failed build: the compiler's first error
    // (not the "In function" before it), or a link that misses check() in
    // words; no path of this machine, in the message or the whole log.
    // (g++ sets its scene with "In function" first, clang does not).
    struct broken_build {
        const char *path;
        const char *message_holds;
    };
    for (const broken_build b :
         {broken_build{"broken/does_not_compile.cpp", "does_not_compile.cpp:4:49: error: "},
          broken_build{"broken/no_const.cpp", "check(mossa *) is defined, but the judge calls "
                                              "check(const mossa *)"}}) {
        SCOPED_TRACE(b.path);
        const json *const r = routine(report, b.path);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ((*r)["status"], "graded");
        EXPECT_EQ((*r)["build"]["outcome"], "failed");
        EXPECT_NE((*r)["build"]["log"], "");
        const std::string message = (*r)["build"]["message"];
        EXPECT_NE(message.find(b.message_holds), std::string::npos) << message;
        EXPECT_EQ(message.find("\n\n"), std::string::npos) << "one diagnostic: " << message;
        for (const std::string &text : {message, (*r)["build"]["log"].get<std::string>()})
            for (const std::string &machine : {source_dir, std::string("/tmp/"),
                                               std::string("/usr/"), std::string("grade-data")})
                EXPECT_EQ(text.find(machine), std::string::npos) << machine << " in " << text;
        EXPECT_EQ((*r)["score"], 0);
        for (const json &c : (*r)["cases"]) {
            EXPECT_EQ(c["outcome"], "not_run");
            EXPECT_TRUE(c["verdict"].is_null());
        }
    }
}

// What a faulty routine's failure shrinks to: the outcome, the detail, the
// rule's verdict and the routine's, how many moves, the one move they all
// are (or "" for any), and words the list's description holds.
struct shrinks_to {
    const char *path;
    const char *outcome;
    const char *detail;
    int expected;
    int verdict; // -1: none came back
    std::size_t moves;
    const char *every_move; // in words, "" when the moves may differ
    const char *words;
};

const shrinks_to shrinking[] = {
    {"tests/solutions/counts_in_8_bits.c", "wrong", "", 0, 1, 256, "re (1,1)->(1,1)",
     "256 invalid moves, all re (1,1)->(1,1) (the king moves one square): check said valid (a "
     "counter that wraps at 256?)"},
    {"tests/solutions/knight_sum_three.c", "wrong", "", 0, 1, 1, "cavallo (1,1)->(1,4)",
     "cavallo (1,1)->(1,4) alone: invalid (the knight moves two squares one way and one the "
     "other), and check said valid"},
    {"tests/solutions/crashes_on_empty.c", "crashed", "SIGSEGV", 1, -1, 0, "",
     "crashed (SIGSEGV) on the empty list"},
    {"tests/solutions/crashes_in_case_5.c", "crashed", "SIGSEGV", 0, -1, 1, "pedone (1,1)->(1,1)",
     "crashed (SIGSEGV) on pedone (1,1)->(1,1) alone (invalid: the pawn moves one row and stays "
     "on its column)"},
    {"tests/solutions/always_one.c", "wrong", "", 0, 1, 1, "re (1,1)->(1,1)",
     "re (1,1)->(1,1) alone: invalid (the king moves one square), and check said valid"},
};

// The routines of the shrinking tests, one argument each.
std::vector<std::string> shrinking_args()
{
    std::vector<std::string> args{"--seed", "2026", "--"};
    for (const shrinks_to &s : shrinking)
        args.push_back(source_dir + "/" + s.path);
    return args;
}

TEST(Shrinking, EachFaultyRoutineFailsOnASmallestListThatSaysEachMoveAndWhy)
{
    const json report = grade_json(shrinking_args());
    for (const shrinks_to &s : shrinking) {
        SCOPED_TRACE(s.path);
        const json *const r = routine(report, s.path);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ((*r)["shrunk"].size(), 1U) << (*r)["shrunk"];
        const json &f = (*r)["shrunk"][0];
        EXPECT_EQ(f["outcome"], s.outcome);
        EXPECT_EQ(f["detail"], s.detail);
        EXPECT_EQ(f["expected"], s.expected);
        if (s.verdict < 0)
            EXPECT_TRUE(f["verdict"].is_null());
        else
            EXPECT_EQ(f["verdict"], s.verdict);
        EXPECT_EQ(f["words"], s.words);
        ASSERT_EQ(f["moves"].size(), s.moves);
        EXPECT_LE(s.moves, f["from_moves"].get<std::size_t>());
        bool all_valid = true;
        for (const json &m : f["moves"]) {
            const std::string reason = m["reason"];
            EXPECT_EQ(m["valid"].get<bool>(), reason == "valid") << m;
            all_valid = all_valid && m["valid"].get<bool>();
            if (*s.every_move != '\0') {
                const std::string shown = m["name"].get<std::string>() + " (" +
                                          std::to_string(m["from"][0].get<int>()) + "," +
                                          std::to_string(m["from"][1].get<int>()) + ")->(" +
                                          std::to_string(m["to"][0].get<int>()) + "," +
                                          std::to_string(m["to"][1].get<int>()) + ")";
                EXPECT_EQ(shown, s.every_move);
            }
        }
        // The rule's own verdict on the list, never the routine's.
        EXPECT_EQ(all_valid ? 1 : 0, s.expected);
    }
}

TEST(Shrinking, EveryFormatShowsTheSmallestFailingList)
{
    const std::string path = source_dir + "/tests/solutions/knight_sum_three.c";
    const std::string words = shrinking[1].words;
    const std::vector<std::string> base{"--seed", "2026"};
    struct shown {
        std::vector<std::string> options;
        std::string expected_part;
    };
    const shown formats[] = {
        {{"--verbose"}, "smallest failing list: cavallo (1,1)->(1,4) alone: invalid"},
        {{"--format", "csv"}, words},
        {{"--format", "junit"}, "name=\"shrunk\" value=\"" + words + "\""},
    };
    for (const shown &f : formats) {
        std::vector<std::string> args = base;
        args.insert(args.end(), f.options.begin(), f.options.end());
        args.insert(args.end(), {"--", path});
        const grade_test::ran r = grade_test::run(grader, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(f.expected_part), std::string::npos) << f.expected_part << "\n"
                                                                  << r.out;
    }
}

TEST(Shrinking, TheSameSeedGivesTheSameShrunkListsByteForByte)
{
    std::vector<std::string> first{"--format", "json", "--jobs", "1"};
    std::vector<std::string> second{"--format", "json", "--jobs", "4"};
    for (const std::string &a : shrinking_args()) {
        first.push_back(a);
        second.push_back(a);
    }
    const grade_test::ran a = grade_test::run(grader, first);
    const grade_test::ran b = grade_test::run(grader, second);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_NE(a.out.find("\"shrunk\""), std::string::npos);
    EXPECT_EQ(a.out, b.out);
}

// The routines of the format tests: one right, one wrong, one that fails
// to build.
std::vector<std::string> three_routines()
{
    return {source_dir + "/sol/tavex.cpp", source_dir + "/tests/solutions/always_one.c",
            source_dir + "/tests/solutions/broken/does_not_compile.cpp"};
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(Formats, JsonHoldsTheFixedFieldsOfEveryRoutineAndCase)
{
    const json report = grade_json(with({"--seed", "11"}, three_routines()));
    EXPECT_EQ(report["seed"], 11);
    EXPECT_TRUE(report["sandbox"].is_string());
    ASSERT_EQ(report["routines"].size(), 3U);
    const std::set<std::string> outcomes{"pass",   "wrong",     "crashed", "timed_out",
                                         "exited", "forbidden", "not_run"};
    for (const json &r : report["routines"]) {
        EXPECT_TRUE(r["language"] == "c" || r["language"] == "c++");
        int fixed = 0;
        int extended = 0;
        for (const json &c : r["cases"]) {
            (c["suite"] == "fixed" ? fixed : extended) += 1;
            EXPECT_TRUE(outcomes.contains(c["outcome"].get<std::string>()));
            EXPECT_TRUE(c["expected"] == 0 || c["expected"] == 1);
            EXPECT_TRUE(c["verdict"].is_null() || c["verdict"].is_number_integer());
            EXPECT_TRUE(c["moves"].is_number_integer());
            EXPECT_TRUE(c["name"].is_string() && c["detail"].is_string());
            EXPECT_TRUE(c["contract"].is_array());
        }
        EXPECT_EQ(fixed, 6);
        EXPECT_EQ(extended, r["extended"]["total"]);
    }
    EXPECT_EQ(report["routines"][1]["score"], 3);
}

TEST(Formats, JunitIsXmlWithOneSuitePerRoutineAndOneCasePerCase)
{
    const grade_test::ran r =
        grade_test::run(grader, with({"--format", "junit", "--seed", "11"}, three_routines()));
    ASSERT_EQ(r.status, 0) << r.err;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(r.out.c_str()));
    const pugi::xml_node suites = doc.child("testsuites");
    std::vector<pugi::xml_node> each;
    for (const pugi::xml_node s : suites.children("testsuite"))
        each.push_back(s);
    ASSERT_EQ(each.size(), 3U);
    const json report = grade_json(with({"--seed", "11"}, three_routines()));
    for (std::size_t i = 0; i < each.size(); ++i) {
        std::size_t cases = 0;
        std::size_t failures = 0;
        for (const pugi::xml_node c : each[i].children("testcase")) {
            ++cases;
            failures += c.child("failure").empty() ? 0 : 1;
        }
        EXPECT_GE(cases, report["routines"][i]["cases"].size());
        EXPECT_EQ(each[i].attribute("tests").as_ullong(), cases);
        EXPECT_EQ(each[i].attribute("failures").as_ullong(), failures);
    }
    EXPECT_EQ(each[0].attribute("failures").as_int(), 0);
    EXPECT_GT(each[1].attribute("failures").as_int(), 0);

    // A breach is a finding: the routine that stops at the first invalid
    // move passes every case there, as its verdicts do.
    const grade_test::ran breach =
        grade_test::run(grader, {"--format", "junit", "--seed", "11",
                                 source_dir + "/tests/solutions/stops_at_first_invalid.c"});
    ASSERT_EQ(breach.status, 0) << breach.err;
    pugi::xml_document breach_doc;
    ASSERT_TRUE(breach_doc.load_string(breach.out.c_str()));
    const pugi::xml_node suite = breach_doc.child("testsuites").child("testsuite");
    EXPECT_EQ(suite.attribute("failures").as_int(), 0);
    EXPECT_EQ(suite.attribute("errors").as_int(), 0);
    EXPECT_NE(breach.out.find("skipped_records"), std::string::npos) << "named as a finding";
}

TEST(Formats, CsvHasAHeaderAndOneRowPerRoutineOfTheSameWidth)
{
    const grade_test::ran r =
        grade_test::run(grader, with({"--format", "csv", "--seed", "11"}, three_routines()));
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    EXPECT_TRUE(csv_test::skip_bom(in));
    std::vector<std::string> header;
    ASSERT_TRUE(csv_test::read_record(in, header));
    EXPECT_EQ(header.front(), "student");
    const auto path = std::ranges::find(header, "path");
    ASSERT_NE(path, header.end());
    std::vector<std::vector<std::string>> rows;
    for (std::vector<std::string> row; csv_test::read_record(in, row);)
        rows.push_back(row);
    ASSERT_EQ(rows.size(), 3U);
    for (const auto &row : rows)
        EXPECT_EQ(row.size(), header.size());
    EXPECT_TRUE(
        rows[0][static_cast<std::size_t>(path - header.begin())].ends_with("sol/tavex.cpp"));
}

TEST(Formats, TextHasOneLinePerRoutineAndASummaryWithin80Columns)
{
    const grade_test::ran r = grade_test::run(grader, with({"--seed", "11"}, three_routines()));
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 4U) << r.out;
    for (const std::string &line : lines)
        EXPECT_LE(line.size(), 80U) << line;
    EXPECT_NE(lines[1].find("3/6"), std::string::npos) << lines[1];
    EXPECT_NE(lines[3].find("11"), std::string::npos) << "the summary names the seed";
    const grade_test::ran verbose =
        grade_test::run(grader, with({"--seed", "11", "--verbose"}, three_routines()));
    EXPECT_GT(verbose.out.size(), r.out.size());
    EXPECT_NE(verbose.out.find("256 invalid moves"), std::string::npos);

    // Every failing case of every routine, wrapped: no line is longer,
    // whatever lengths its words come to.
    const grade_test::ran all =
        grade_test::run(grader, {"--seed", "11", "--verbose", source_dir + "/tests/solutions"});
    ASSERT_EQ(all.status, 0) << all.err;
    std::istringstream every(all.out);
    for (std::string line; std::getline(every, line);)
        EXPECT_LE(line.size(), 80U) << line;
}

TEST(Reports, DependOnTheSeedAndNotOnTheNumberOfJobs)
{
    const std::vector<std::string> all{source_dir + "/sol/tavex.cpp",
                                       source_dir + "/tests/solutions"};
    const grade_test::ran one = grade_test::run(grader, with({"--seed", "5", "--jobs", "1"}, all));
    const grade_test::ran eight =
        grade_test::run(grader, with({"--seed", "5", "--jobs", "8"}, all));
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, eight.out);

    const std::vector<std::string> right{"--format", "json", source_dir + "/sol/tavex.cpp"};
    const grade_test::ran a = grade_test::run(grader, with({"--seed", "5"}, right));
    const grade_test::ran b = grade_test::run(grader, with({"--seed", "5"}, right));
    const grade_test::ran c = grade_test::run(grader, with({"--seed", "6"}, right));
    EXPECT_EQ(a.out, b.out);
    // The names of the cases, which spell out the random lists.
    const auto names = [](const std::string &out) {
        const json report = json::parse(out);
        std::set<std::string> found;
        for (const json &x : report["routines"][0]["cases"])
            found.insert(x["name"].get<std::string>());
        return found;
    };
    EXPECT_FALSE(names(a.out).empty());
    EXPECT_NE(names(a.out), names(c.out)) << "another seed draws other random lists";
}

struct usage_case {
    std::vector<std::string> args;
    int status;
    const char *says; // on standard error, in its one line
};

class ExitStatus : public testing::TestWithParam<usage_case> {};

TEST_P(ExitStatus, TellsBadUsageFromAGraderThatCannotWork)
{
    usage_case u = GetParam();
    for (std::string &a : u.args)
        if (a.starts_with("SRC/"))
            a.replace(0, 3, source_dir);
    const grade_test::ran r = grade_test::run(grader, u.args);
    EXPECT_EQ(r.status, u.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(u.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Usage, ExitStatus,
    testing::Values(usage_case{{}, 2, "no routine"},
                    usage_case{{"--frobnicate", "SRC/sol/tavex.cpp"}, 2, "--frobnicate"},
                    usage_case{{"--format", "xml", "SRC/sol/tavex.cpp"}, 2, "--format"},
                    usage_case{{"--jobs", "0", "SRC/sol/tavex.cpp"}, 2, "--jobs"},
                    usage_case{{"--seed", "-3", "SRC/sol/tavex.cpp"}, 2, "--seed"},
                    usage_case{{"SRC/no/such/routine.c"}, 2, "no such file"},
                    usage_case{{"SRC/README.md"}, 2, "not a C"}));

TEST(ExitStatus, IsOneWithoutASandboxAndZeroForHelpAndVersion)
{
    const std::vector<std::string> no_bwrap{"PATH=/nonexistent"};
    const grade_test::ran r = grade_test::run(grader, {source_dir + "/sol/tavex.cpp"}, &no_bwrap);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bwrap"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--no-sandbox"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;

    const grade_test::ran help = grade_test::run(grader, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: tavex-grade"), std::string::npos);
    const grade_test::ran version = grade_test::run(grader, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("tavex-grade "));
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
