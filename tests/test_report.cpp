// The grader's report in its four formats, on a run built by hand: JSON
// and JUnit XML read back by their parsers, CSV by an RFC 4180 reader,
// text within 80 columns, and the first failure of a routine in words.
#include "csv_read.h"
#include "grade/report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using grade::build_outcome;
using grade::case_result;
using grade::grade_case;
using grade::outcome;
using grade::routine_result;
using grade::run_report;
using nlohmann::json;

const std::string fffd = "\xEF\xBF\xBD";

// A log with ill-formed UTF-8 (two bad bytes, a cut sequence), an escape
// character, XML's and CSV's special characters and a 300-byte line.
const std::string raw_log = "cc: error\xFF\xFE\xE2\x82 in\x1b[1m <&>\"', here\n" +
                            std::string(300, 'x') + "\n\tsecond line\n";
// The same log as every format shows it.
const std::string shown_log = "cc: error" + fffd + fffd + fffd + " in" + fffd +
                              "[1m <&>\"', here\n" + std::string(300, 'x') + "\n\tsecond line\n";

const std::string long_path =
    "/home/student/submissions/2026/group-a/a/very/deep/directory/tree/sol/tavex.cpp";
const std::string broken_path = "broken/does_not_compile.cpp";
const std::string odd_path = "tests/solutions/ros\xC3\xA8, \"the quick\".c";
const std::string long_name = "a list of 40 moves whose every third record names a piece "
                              "that the rules of tavex do not know, drawn from the seed";

std::vector<grade_case> make_cases()
{
    struct row {
        grade::suite kind;
        const char *name;
        std::size_t moves;
        uint8_t expected;
    };
    const row rows[] = {
        {grade::suite::fixed, "the empty list", 0, 1},
        {grade::suite::fixed, "5 moves, the 3rd invalid: re (5,5)->(7,7)", 5, 0},
        {grade::suite::fixed, "8 moves, the 2nd invalid: pedone (2,2)->(4,2)", 8, 0},
        {grade::suite::fixed, "5 moves, the last invalid: pedone (2,2)->(4,2)", 5, 0},
        {grade::suite::fixed, "1 invalid move: Re (4,4)->(5,5)", 1, 0},
        {grade::suite::fixed, "4 valid moves", 4, 1},
        {grade::suite::extended, "256 invalid moves", 256, 0},
        {grade::suite::extended, "random list 1 of 300 moves", 300, 1},
        {grade::suite::extended, long_name.c_str(), 40, 0},
    };
    std::vector<grade_case> cases;
    for (const row &r : rows)
        cases.push_back({r.kind, r.name, std::vector<grade::wire_move>(r.moves), r.expected});
    return cases;
}

const std::vector<grade_case> cases = make_cases();

// Every case passed, with the expected verdict.
std::vector<case_result> all_pass()
{
    std::vector<case_result> results;
    results.reserve(cases.size());
    for (const grade_case &c : cases)
        results.push_back({outcome::pass, c.expected, "", 0});
    return results;
}

routine_result passing()
{
    return {long_path, grade::language::cxx, build_outcome::ok, "", 6, 3, 3, all_pass()};
}

routine_result broken()
{
    return {broken_path,
            grade::language::cxx,
            build_outcome::failed,
            raw_log,
            0,
            0,
            3,
            std::vector<case_result>(cases.size())};
}

// Cases 1, 2, 3 and 5 to 8 fail, each in its own way.
routine_result mixed()
{
    std::vector<case_result> r = all_pass();
    r[1] = {outcome::wrong, 1, "answered 1, expected 0", 0};
    r[2].contract = grade::skipped_records;
    r[3] = {outcome::crashed, std::nullopt, "SIGSEGV", 0};
    r[5] = {outcome::timed_out, std::nullopt, "over 2 s of CPU time", 0};
    r[6] = {outcome::exited, std::nullopt, "the routine ended the judge with exit status 6", 0};
    r[7] = {outcome::forbidden, std::nullopt, "a system call the sandbox does not allow (SIGSYS)",
            0};
    r[8] = {outcome::wrong, 1, "answered 1, expected 0", grade::out_of_order | grade::wrote_list};
    return {odd_path, grade::language::c, build_outcome::ok, "", 3, 0, 3, r};
}

run_report make_report()
{
    run_report report;
    report.seed = 12345;
    report.sandbox = "bubblewrap+seccomp";
    report.cases = &cases;
    report.routines = {passing(), broken(), mixed()};
    return report;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(JsonReport, HoldsEveryFieldOfTheRunWithItsValue)
{
    const std::string out = grade::format_report(make_report(), grade::report_format::json, false);
    ASSERT_TRUE(out.starts_with("{\n  \"seed\": 12345,\n")) << "indented by 2";
    ASSERT_TRUE(out.ends_with("}\n"));
    const json doc = json::parse(out); // throws on invalid UTF-8

    struct field {
        const char *pointer;
        json value;
    };
    const field fields[] = {
        {"/seed", 12345},
        {"/sandbox", "bubblewrap+seccomp"},
        {"/routines/0/path", long_path},
        {"/routines/0/language", "c++"},
        {"/routines/0/build/outcome", "ok"},
        {"/routines/0/build/log", ""},
        {"/routines/0/score", 6},
        {"/routines/0/extended/passed", 3},
        {"/routines/0/extended/total", 3},
        {"/routines/0/cases/0/suite", "fixed"},
        {"/routines/0/cases/0/name", "the empty list"},
        {"/routines/0/cases/0/moves", 0},
        {"/routines/0/cases/0/expected", 1},
        {"/routines/0/cases/0/verdict", 1},
        {"/routines/0/cases/0/outcome", "pass"},
        {"/routines/0/cases/0/contract", json::array()},
        {"/routines/1/build/outcome", "failed"},
        {"/routines/1/build/log", shown_log},
        {"/routines/1/score", 0},
        {"/routines/1/cases/4/outcome", "not_run"},
        {"/routines/1/cases/4/verdict", nullptr},
        {"/routines/2/path", odd_path},
        {"/routines/2/language", "c"},
        {"/routines/2/score", 3},
        {"/routines/2/extended/passed", 0},
        {"/routines/2/cases/1/outcome", "wrong"},
        {"/routines/2/cases/1/verdict", 1},
        {"/routines/2/cases/1/expected", 0},
        {"/routines/2/cases/1/detail", "answered 1, expected 0"},
        {"/routines/2/cases/2/outcome", "pass"},
        {"/routines/2/cases/2/contract", {"skipped_records"}},
        {"/routines/2/cases/3/outcome", "crashed"},
        {"/routines/2/cases/3/verdict", nullptr},
        {"/routines/2/cases/3/detail", "SIGSEGV"},
        {"/routines/2/cases/5/outcome", "timed_out"},
        {"/routines/2/cases/6/outcome", "exited"},
        {"/routines/2/cases/6/suite", "extended"},
        {"/routines/2/cases/6/name", "256 invalid moves"},
        {"/routines/2/cases/6/moves", 256},
        {"/routines/2/cases/7/outcome", "forbidden"},
        {"/routines/2/cases/8/contract", {"out_of_order", "wrote_list"}},
    };
    for (const field &f : fields) {
        const json::json_pointer at(f.pointer);
        ASSERT_TRUE(doc.contains(at)) << f.pointer;
        EXPECT_EQ(doc[at], f.value) << f.pointer;
    }
    ASSERT_EQ(doc["routines"].size(), 3U);
    for (const json &r : doc["routines"]) {
        ASSERT_EQ(r["cases"].size(), cases.size());
        for (const json &c : r["cases"])
            for (const char *key :
                 {"suite", "name", "moves", "expected", "verdict", "outcome", "detail", "contract"})
                EXPECT_TRUE(c.contains(key)) << key;
    }
}

// The counts a testsuite or testsuites element states.
struct counts {
    unsigned long long tests, failures, errors, skipped;
    bool operator==(const counts &) const = default;
};

counts stated(const pugi::xml_node n)
{
    return {n.attribute("tests").as_ullong(), n.attribute("failures").as_ullong(),
            n.attribute("errors").as_ullong(), n.attribute("skipped").as_ullong()};
}

// The counts of a testsuite element's own testcases.
counts counted(const pugi::xml_node suite)
{
    counts n{0, 0, 0, 0};
    for (const pugi::xml_node c : suite.children("testcase")) {
        ++n.tests;
        n.failures += c.child("failure").empty() ? 0 : 1;
        n.errors += c.child("error").empty() ? 0 : 1;
        n.skipped += c.child("skipped").empty() ? 0 : 1;
    }
    return n;
}

TEST(JunitReport, IsXmlWhoseCountsMatchItsTestcases)
{
    const std::string out = grade::format_report(make_report(), grade::report_format::junit, false);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(out.c_str())) << out;
    const pugi::xml_node all = doc.child("testsuites");
    EXPECT_STREQ(all.attribute("name").value(), "tavex-grade");
    EXPECT_EQ(stated(all), (counts{28, 4, 4, 9}));

    // Each routine: its path, its counts, and the type of the failure of
    // one of its cases.
    struct expected_suite {
        std::string path;
        counts n;
        const char *testcase;
        const char *failure_type;
    };
    const expected_suite suites[] = {
        {long_path, {9, 0, 0, 0}, "the empty list", ""},
        {broken_path, {10, 1, 0, 9}, "build", "build"},
        {odd_path, {9, 3, 4, 0}, "8 moves, the 2nd invalid: pedone (2,2)->(4,2)", "contract"},
    };
    std::vector<pugi::xml_node> found;
    for (const pugi::xml_node s : all.children("testsuite"))
        found.push_back(s);
    ASSERT_EQ(found.size(), 3U);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const expected_suite &e = suites[i];
        SCOPED_TRACE(e.path);
        EXPECT_EQ(found[i].attribute("name").value(), e.path);
        EXPECT_EQ(stated(found[i]), e.n);
        EXPECT_EQ(counted(found[i]), e.n);
        const pugi::xml_node tc = found[i].find_child_by_attribute("testcase", "name", e.testcase);
        ASSERT_TRUE(tc);
        EXPECT_STREQ(tc.child("failure").attribute("type").value(), e.failure_type);
        EXPECT_STREQ(found[i]
                         .child("properties")
                         .find_child_by_attribute("name", "seed")
                         .attribute("value")
                         .value(),
                     "12345");
    }
    EXPECT_EQ(found[1].child("system-out").text().get(), shown_log);
    EXPECT_STREQ(found[2]
                     .find_child_by_attribute("testcase", "name", "the empty list")
                     .attribute("classname")
                     .value(),
                 (odd_path + ".fixed").c_str());
}

TEST(CsvReport, HasTheHeaderAndOneRowPerRoutineReadBackAsWritten)
{
    const std::string out = grade::format_report(make_report(), grade::report_format::csv, false);
    EXPECT_EQ(out.find('\r'), std::string::npos) << "records end in a bare LF";
    std::istringstream in(out);
    std::vector<std::vector<std::string>> records;
    for (std::vector<std::string> r; csv_test::read_record(in, r);)
        records.push_back(r);
    const std::vector<std::vector<std::string>> expected{
        {"path", "language", "build", "score", "extended_passed", "extended_total",
         "first_failure"},
        {long_path, "c++", "ok", "6", "3", "3", ""},
        {broken_path, "c++", "failed", "0", "0", "3",
         "build failed: cc: error" + fffd + fffd + fffd + " in" + fffd + "[1m <&>\"', here"},
        {odd_path, "c", "ok", "3", "0", "3", "wrong: 5 moves, the 3rd invalid: re (5,5)->(7,7)"},
    };
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].size(), expected[0].size()) << "row " << i;
        EXPECT_EQ(records[i], expected[i]) << "row " << i;
    }
}

TEST(TextReport, KeepsEveryLineWithin80ColumnsWithAlignedColumnsAndTheSummaryLast)
{
    const run_report report = make_report();
    const std::vector<std::string> lines =
        lines_of(grade::format_report(report, grade::report_format::text, false));
    ASSERT_EQ(lines.size(), 4U);
    for (const std::string &line : lines)
        EXPECT_LE(line.size(), 80U) << line;
    EXPECT_TRUE(lines[0].starts_with("...")) << "a long path loses its start: " << lines[0];
    EXPECT_NE(lines[0].find("sol/tavex.cpp"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(broken_path + " ")) << lines[1];
    EXPECT_NE(lines[1].find("  build failed: cc: "), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("wrong: 5 moves"), std::string::npos) << lines[2];
    // The score column starts at the same byte on every routine line.
    const std::size_t at = lines[0].find(" 6/6 ");
    ASSERT_NE(at, std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].find(" 0/6 "), at) << lines[1];
    EXPECT_EQ(lines[2].find(" 3/6 "), at) << lines[2];
    EXPECT_EQ(lines[3],
              "3 routines: 2 built, 1 passed everything; seed 12345; sandbox bubblewrap+seccomp");

    // A summary keeps the seed and the sandbox whole, however long the seed.
    struct summary_case {
        uint64_t seed;
        const char *sandbox;
        const char *shows;
    };
    const summary_case summaries[] = {
        {12345, "none", "seed 12345; sandbox none (--no-sandbox)"},
        {18446744073709551615U, "bubblewrap+seccomp",
         "seed 18446744073709551615; bubblewrap+seccomp"},
        {18446744073709551615U, "none", "seed 18446744073709551615; sandbox none"},
    };
    for (const summary_case &s : summaries) {
        run_report r = report;
        r.seed = s.seed;
        r.sandbox = s.sandbox;
        const std::string last =
            lines_of(grade::format_report(r, grade::report_format::text, false)).back();
        EXPECT_LE(last.size(), 80U) << last;
        EXPECT_NE(last.find(s.shows), std::string::npos) << last;
    }
}

TEST(TextReport, VerboseAddsTheBuildLogAndEachFailingCaseWrappedWithEveryWord)
{
    const std::vector<std::string> lines =
        lines_of(grade::format_report(make_report(), grade::report_format::text, true));
    for (const std::string &line : lines)
        EXPECT_LE(line.size(), 80U) << line;
    ASSERT_GE(lines.size(), 3U);
    EXPECT_TRUE(lines[1].starts_with(broken_path)) << "a routine that passed adds nothing";
    // The failed build: its log's lines, indented, the long one cut.
    ASSERT_TRUE(lines[2].starts_with("    cc: error")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("    xxx") && lines[3].ends_with("...")) << lines[3];
    EXPECT_EQ(lines[4], "     second line");
    ASSERT_TRUE(lines[5].starts_with(odd_path.substr(0, 20))) << lines[5];
    EXPECT_TRUE(lines.back().starts_with("3 routines:"));

    // The mixed routine: one entry per failing case (4 spaces in), its
    // continuation lines deeper (8), every word of the case there in order.
    std::size_t entries = 0;
    std::size_t continued = 0;
    std::string words;
    for (std::size_t i = 6; i + 1 < lines.size(); ++i) {
        const std::string &l = lines[i];
        ASSERT_TRUE(l.starts_with("    ")) << l;
        entries += l[4] != ' ' ? 1 : 0;
        continued += l.starts_with("        ") && l[8] != ' ' ? 1 : 0;
        words += (words.empty() ? "" : " ") + l.substr(l.find_first_not_of(' '));
    }
    EXPECT_EQ(entries, 7U);
    EXPECT_GT(continued, 0U);
    for (const std::size_t i : {1U, 2U, 3U, 5U, 6U, 7U, 8U})
        EXPECT_NE(words.find(cases[i].name), std::string::npos) << cases[i].name;
    for (const char *part : {"wrong", "verdict none, expected 0", "SIGSEGV", "[skipped_records]",
                             "[out_of_order, wrote_list]", "exit status 6", "extended forbidden"})
        EXPECT_NE(words.find(part), std::string::npos) << part;
}

// One routine that passes everything but the changed cases.
struct first_failure_case {
    build_outcome build;
    const char *log;
    std::vector<std::pair<std::size_t, case_result>> changed;
    const char *expected;
};

TEST(FirstFailure, NamesTheBuildOrTheFirstFailingCaseInWords)
{
    const case_result crash{outcome::crashed, std::nullopt, "SIGSEGV", 0};
    const case_result exit6{outcome::exited, std::nullopt,
                            "the routine ended the judge with exit status 6", 0};
    const case_result breach{outcome::pass, 0, "", grade::skipped_records};
    const first_failure_case table[] = {
        {build_outcome::ok, "", {}, ""},
        {build_outcome::failed,
         "\n  \nfoo.c:1: error: no\nmore\n",
         {},
         "build failed: foo.c:1: error: no"},
        {build_outcome::failed, "", {}, "build failed"},
        {build_outcome::timed_out, "", {}, "build timed out"},
        {build_outcome::ok,
         "",
         {{6, {outcome::wrong, 1, "answered 1, expected 0", 0}}},
         "wrong: 256 invalid moves"},
        {build_outcome::ok,
         "",
         {{3, crash}},
         "crashed (SIGSEGV): 5 moves, the last invalid: pedone (2,2)->(4,2)"},
        {build_outcome::ok, "", {{6, exit6}}, "exited (status 6): 256 invalid moves"},
        {build_outcome::ok,
         "",
         {{5, {outcome::timed_out, std::nullopt, "over 2 s", 0}}},
         "timed_out: 4 valid moves"},
        {build_outcome::ok,
         "",
         {{7, {outcome::forbidden, std::nullopt, "SIGSYS", 0}}},
         "forbidden: random list 1 of 300 moves"},
        {build_outcome::ok,
         "",
         {{2, breach}},
         "skipped_records: 8 moves, the 2nd invalid: pedone (2,2)->(4,2)"},
        {build_outcome::ok,
         "",
         {{6, exit6}, {2, breach}, {3, crash}},
         "crashed (SIGSEGV): 5 moves, the last invalid: pedone (2,2)->(4,2)"},
    };
    const run_report report = make_report();
    for (const first_failure_case &t : table) {
        routine_result r = passing();
        r.build = t.build;
        r.build_log = t.log;
        for (const auto &[index, result] : t.changed)
            r.cases[index] = result;
        EXPECT_EQ(grade::first_failure(report, r), t.expected);
    }
}

} // namespace
