// The grader's report in its four formats, on a run built by hand: JSON
// and JUnit XML read back by their parsers, CSV by an RFC 4180 reader,
// text within 80 columns, and the first failure of a routine in words.
#include "csv_read.h"
#include "grade/cases.h"
#include "grade/report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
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

const std::string own_path = "tests/solutions/knight_sum_three.c";

// The group of the run: four one-move lists of the knight, their verdicts
// the project's.
grade_case knight_group()
{
    grade_case c{grade::suite::extended, "every single move of cavallo", {}, {}, {}, true};
    for (const std::array<int, 4> &s :
         {std::array<int, 4>{1, 1, 2, 3}, std::array<int, 4>{1, 1, 4, 1},
          std::array<int, 4>{1, 1, 3, 2}, std::array<int, 4>{2, 2, 2, 2}}) {
        c.moves.push_back(grade::make_move("cavallo", s[0], s[1], s[2], s[3]));
        c.lengths.push_back(1);
        c.expected.push_back(grade::expected_verdict(std::span(&c.moves.back(), 1)));
    }
    return c;
}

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
        cases.push_back({r.kind,
                         r.name,
                         std::vector<grade::wire_move>(r.moves),
                         {static_cast<uint32_t>(r.moves)},
                         {r.expected},
                         false});
    cases.push_back(knight_group());
    return cases;
}

const std::vector<grade_case> cases = make_cases();
constexpr std::size_t group_at = 9;
constexpr int extended_cases = 4;

// A result: its outcome, the verdict that came back, the detail and the
// breaches.
case_result result(const outcome o, const std::optional<int> verdict, std::string detail,
                   const uint8_t contract = 0)
{
    case_result r;
    r.result = o;
    r.verdict = verdict;
    r.detail = std::move(detail);
    r.contract = contract;
    r.called_rule = true;
    return r;
}

// The result r of a group: the lists judged, the wrong ones, and the list
// its outcome was decided on.
case_result in_group(case_result r, const uint32_t judged, const uint32_t wrong,
                     const uint32_t at_list)
{
    r.lists_judged = judged;
    r.wrong = wrong;
    r.at_list = at_list;
    return r;
}

// Every case passed, with the expected verdict (of its first list).
std::vector<case_result> all_pass()
{
    std::vector<case_result> results;
    results.reserve(cases.size());
    for (const grade_case &c : cases)
        results.push_back(in_group(result(outcome::pass, grade::expected_of(c), ""),
                                   static_cast<uint32_t>(c.lengths.size()), 0, 0));
    return results;
}

// A routine built as build says, its scores, and the results of its cases.
routine_result routine(const std::string &path, const grade::language lang,
                       const build_outcome build, const int score, const int extended_passed,
                       std::vector<case_result> results)
{
    routine_result r;
    r.path = path;
    r.lang = lang;
    r.build = build;
    r.score = score;
    r.extended_passed = extended_passed;
    r.extended_total = extended_cases;
    r.cases = std::move(results);
    return r;
}

routine_result passing()
{
    return routine(long_path, grade::language::cxx, build_outcome::ok, 6, extended_cases,
                   all_pass());
}

routine_result broken()
{
    routine_result r = routine(broken_path, grade::language::cxx, build_outcome::failed, 0, 0,
                               std::vector<case_result>(cases.size()));
    r.build_log = raw_log;
    return r;
}

// The group wrong on two of its four lists, the first of them its second,
// cavallo (1,1)->(4,1), answered valid.
case_result group_wrong()
{
    return in_group(result(outcome::wrong, 1, "answered 1, expected 0"), 4, 2, 1);
}

// Cases 1, 3 and 5 to 9 fail, each in its own way; case 2 passes with a
// breach.
routine_result mixed()
{
    std::vector<case_result> r = all_pass();
    r[1] = result(outcome::wrong, 1, "answered 1, expected 0");
    r[2].contract = grade::skipped_records;
    r[3] = result(outcome::crashed, std::nullopt, "SIGSEGV");
    r[5] = result(outcome::timed_out, std::nullopt, "over 2 s of CPU time");
    r[6] = result(outcome::exited, std::nullopt, "the routine ended the judge with exit status 6");
    r[7] = result(outcome::forbidden, std::nullopt,
                  "a system call the sandbox does not allow (SIGSYS)");
    r[8] = result(outcome::wrong, 1, "answered 1, expected 0",
                  grade::out_of_order | grade::wrote_list);
    r[group_at] = group_wrong();
    return routine(odd_path, grade::language::c, build_outcome::ok, 3, 0, r);
}

// Every case passes; the routine judges by rules of its own, and judges
// some record of case 2 twice.
routine_result own()
{
    routine_result r = passing();
    r.path = own_path;
    r.lang = grade::language::c;
    r.own_rules = true;
    r.cases[2].contract = grade::repeated_records;
    return r;
}

run_report make_report()
{
    run_report report;
    report.seed = 12345;
    report.sandbox = "bubblewrap+seccomp";
    report.cases = &cases;
    report.routines = {passing(), broken(), mixed(), own()};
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
        {"/routines/0/extended/passed", extended_cases},
        {"/routines/0/extended/total", extended_cases},
        {"/routines/0/findings", json::array()},
        {"/routines/0/cases/0/suite", "fixed"},
        {"/routines/0/cases/0/name", "the empty list"},
        {"/routines/0/cases/0/moves", 0},
        {"/routines/0/cases/0/expected", 1},
        {"/routines/0/cases/0/verdict", 1},
        {"/routines/0/cases/0/outcome", "pass"},
        {"/routines/0/cases/0/contract", json::array()},
        {"/routines/0/cases/9/lists", 4},
        {"/routines/0/cases/9/wrong", 0},
        {"/routines/0/cases/9/first_wrong", nullptr},
        {"/routines/1/build/outcome", "failed"},
        {"/routines/1/build/log", shown_log},
        {"/routines/1/score", 0},
        {"/routines/1/cases/4/outcome", "not_run"},
        {"/routines/1/cases/4/verdict", nullptr},
        {"/routines/2/path", odd_path},
        {"/routines/2/language", "c"},
        {"/routines/2/score", 3},
        {"/routines/2/extended/passed", 0},
        {"/routines/2/findings", {"skipped_records", "out_of_order", "wrote_list"}},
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
        {"/routines/2/cases/9/name", "every single move of cavallo"},
        {"/routines/2/cases/9/moves", 4},
        {"/routines/2/cases/9/outcome", "wrong"},
        {"/routines/2/cases/9/wrong", 2},
        {"/routines/2/cases/9/first_wrong/list", 1},
        {"/routines/2/cases/9/first_wrong/moves", {"cavallo (1,1)->(4,1)"}},
        {"/routines/2/cases/9/first_wrong/expected", cases[group_at].expected[1]},
        {"/routines/2/cases/9/first_wrong/verdict", 1},
        {"/routines/2/cases/9/first_wrong/words",
         "cavallo (1,1)->(4,1): invalid, and check said valid"},
        {"/routines/3/first_failure", ""},
        {"/routines/3/findings", {"own_rules", "repeated_records"}},
        {"/routines/3/cases/2/outcome", "pass"},
        {"/routines/3/cases/2/contract", {"repeated_records"}},
    };
    for (const field &f : fields) {
        const json::json_pointer at(f.pointer);
        ASSERT_TRUE(doc.contains(at)) << f.pointer;
        EXPECT_EQ(doc[at], f.value) << f.pointer;
    }
    ASSERT_EQ(doc["routines"].size(), 4U);
    for (const json &r : doc["routines"]) {
        ASSERT_EQ(r["cases"].size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const json &c = r["cases"][i];
            for (const char *key :
                 {"suite", "name", "moves", "expected", "verdict", "outcome", "detail", "contract"})
                EXPECT_TRUE(c.contains(key)) << key;
            for (const char *key : {"lists", "wrong", "first_wrong"})
                EXPECT_EQ(c.contains(key), cases[i].group) << key << " in " << cases[i].name;
        }
    }
}

// A group's result, and what its JSON case says of the list its outcome
// was decided on.
struct group_json_case {
    case_result result;
    bool has_verdict;
    bool names_first_wrong;
};

TEST(JsonReport, GivesAGroupTheExpectedVerdictAndTheVerdictOfTheListItsOutcomeWasDecidedOn)
{
    const group_json_case table[] = {
        {all_pass()[group_at], true, false},
        {group_wrong(), true, true},
        {in_group(result(outcome::crashed, std::nullopt, "SIGSEGV"), 2, 1, 2), false, false},
        {in_group(result(outcome::wrong, std::nullopt, "bytes that are no reply"), 0, 0, 0), false,
         false},
    };
    for (const group_json_case &t : table) {
        run_report report = make_report();
        report.routines[0].cases[group_at] = t.result;
        const json c = json::parse(grade::format_report(report, grade::report_format::json,
                                                        false))["routines"][0]["cases"][group_at];
        SCOPED_TRACE(c.dump());
        EXPECT_EQ(c["expected"], cases[group_at].expected.at(t.result.at_list));
        EXPECT_EQ(c["verdict"], t.has_verdict ? json(*t.result.verdict) : json(nullptr));
        EXPECT_EQ(c["wrong"], t.result.wrong);
        EXPECT_EQ(c["first_wrong"].is_null(), !t.names_first_wrong);
        if (t.names_first_wrong) {
            EXPECT_EQ(c["first_wrong"]["list"], t.result.at_list);
        }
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

TEST(JunitReport, IsXmlWhoseCountsMatchItsTestcasesFailingOnlyOutcomesOtherThanPass)
{
    const std::string out = grade::format_report(make_report(), grade::report_format::junit, false);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(out.c_str())) << out;
    const pugi::xml_node all = doc.child("testsuites");
    EXPECT_STREQ(all.attribute("name").value(), "tavex-grade");
    EXPECT_EQ(stated(all), (counts{41, 4, 4, 10}));

    // Each routine: its path, its counts, its findings, and one of its
    // cases with the type of its failure ("" when it passes) and its
    // breaches.
    struct expected_suite {
        std::string path;
        counts n;
        const char *findings;
        const char *testcase;
        const char *failure_type;
        const char *contract;
    };
    const expected_suite suites[] = {
        {long_path, {10, 0, 0, 0}, "", "the empty list", "", ""},
        {broken_path, {11, 1, 0, 10}, "", "build", "build", ""},
        {odd_path,
         {10, 3, 4, 0},
         "skipped_records, out_of_order, wrote_list",
         "8 moves, the 2nd invalid: pedone (2,2)->(4,2)",
         "",
         "skipped_records"},
        {own_path,
         {10, 0, 0, 0},
         "own_rules, repeated_records",
         "8 moves, the 2nd invalid: pedone (2,2)->(4,2)",
         "",
         "repeated_records"},
    };
    std::vector<pugi::xml_node> found;
    for (const pugi::xml_node s : all.children("testsuite"))
        found.push_back(s);
    ASSERT_EQ(found.size(), 4U);
    const auto property = [](const pugi::xml_node n, const char *name) {
        return std::string(
            n.child("properties").find_child_by_attribute("name", name).attribute("value").value());
    };
    for (std::size_t i = 0; i < found.size(); ++i) {
        const expected_suite &e = suites[i];
        SCOPED_TRACE(e.path);
        EXPECT_EQ(found[i].attribute("name").value(), e.path);
        EXPECT_EQ(stated(found[i]), e.n);
        EXPECT_EQ(counted(found[i]), e.n);
        EXPECT_EQ(property(found[i], "seed"), "12345");
        EXPECT_EQ(property(found[i], "findings"), e.findings);
        const pugi::xml_node tc = found[i].find_child_by_attribute("testcase", "name", e.testcase);
        ASSERT_TRUE(tc);
        EXPECT_STREQ(tc.child("failure").attribute("type").value(), e.failure_type);
        EXPECT_EQ(property(tc, "contract"), e.contract);
    }
    EXPECT_EQ(found[1].child("system-out").text().get(), shown_log);
    EXPECT_NE(std::string(found[3].child("system-out").text().get())
                  .find("own_rules: never calls is_valid_move: judges moves by rules of its own\n"),
              std::string::npos);
    EXPECT_STREQ(found[2]
                     .find_child_by_attribute("testcase", "name", "the empty list")
                     .attribute("classname")
                     .value(),
                 (odd_path + ".fixed").c_str());
    // The group: one testcase, its failure saying its first wrong list.
    const pugi::xml_node group =
        found[2].find_child_by_attribute("testcase", "name", cases[group_at].name.c_str());
    EXPECT_STREQ(group.child("failure").attribute("message").value(),
                 "cavallo (1,1)->(4,1): invalid, and check said valid");
    EXPECT_EQ(property(group, "lists"), "4");
    EXPECT_EQ(property(group, "wrong"), "2");
}

// A name whose characters change the text's direction or show as nothing
// could pass for another student's: every format writes them out, and
// lists what was found and not graded.
TEST(AllReports, WriteOutCharactersThatHideThemselvesAndListWhatWasSkipped)
{
    run_report report = make_report();
    report.routines[0].path = "subs/\xe2\x80\xae"
                              "evil\xe2\x80\x8b"
                              ".c";                                               // U+202E, U+200B
    report.skipped = {{"subs/x\xe2\x81\xa6.c", "a symbolic link, not followed"}}; // U+2066
    for (const grade::report_format f : {grade::report_format::text, grade::report_format::json,
                                         grade::report_format::csv, grade::report_format::junit}) {
        const std::string out = grade::format_report(report, f, false);
        for (const char *const hidden : {"\xe2\x80\xae", "\xe2\x80\x8b", "\xe2\x81\xa6"})
            EXPECT_EQ(out.find(hidden), std::string::npos) << static_cast<int>(f);
        EXPECT_NE(out.find("[U+202E]evil[U+200B].c"), std::string::npos) << out.substr(0, 400);
        if (f != grade::report_format::csv) {
            EXPECT_NE(out.find("x[U+2066].c"), std::string::npos) << static_cast<int>(f);
            EXPECT_NE(out.find("a symbolic link, not followed"), std::string::npos);
        }
    }
}

TEST(CsvReport, HasTheHeaderAndOneRowPerRoutineReadBackAsWritten)
{
    const std::string out = grade::format_report(make_report(), grade::report_format::csv, false);
    EXPECT_EQ(out.find('\r'), std::string::npos) << "records end in a bare LF";
    std::istringstream in(out);
    std::vector<std::vector<std::string>> records;
    for (std::vector<std::string> r; csv_test::read_record(in, r);)
        records.push_back(r);
    const std::string ext = std::to_string(extended_cases);
    const std::vector<std::vector<std::string>> expected{
        {"path", "language", "build", "score", "extended_passed", "extended_total", "first_failure",
         "findings"},
        {long_path, "c++", "ok", "6", ext, ext, "", ""},
        {broken_path, "c++", "failed", "0", "0", ext,
         "build failed: cc: error" + fffd + fffd + fffd + " in" + fffd + "[1m <&>\"', here", ""},
        {odd_path, "c", "ok", "3", "0", ext, "wrong: 5 moves, the 3rd invalid: re (5,5)->(7,7)",
         "skipped_records, out_of_order, wrote_list"},
        {own_path, "c", "ok", "6", ext, ext, "", "own_rules, repeated_records"},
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
    ASSERT_EQ(lines.size(), 5U);
    for (const std::string &line : lines)
        EXPECT_LE(line.size(), 80U) << line;
    EXPECT_TRUE(lines[0].starts_with("...")) << "a long path loses its start: " << lines[0];
    EXPECT_NE(lines[0].find("sol/tavex.cpp"), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(broken_path + " ")) << lines[1];
    EXPECT_NE(lines[1].find("  build failed: cc: "), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("wrong: 5 moves"), std::string::npos) << lines[2];
    EXPECT_TRUE(lines[3].starts_with(own_path + " ")) << lines[3];
    EXPECT_NE(lines[3].find("  findings: own_rules"), std::string::npos) << lines[3];
    // The score column starts at the same byte on every routine line.
    const std::size_t at = lines[0].find(" 6/6 ");
    ASSERT_NE(at, std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].find(" 0/6 "), at) << lines[1];
    EXPECT_EQ(lines[2].find(" 3/6 "), at) << lines[2];
    EXPECT_EQ(lines[3].find(" 6/6 "), at) << lines[3];
    EXPECT_EQ(lines[4],
              "4 routines: 3 built, 2 passed everything; seed 12345; sandbox bubblewrap+seccomp");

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

// The verbose lines under each routine's line, by its path's start.
std::vector<std::vector<std::string>> verbose_blocks(const std::vector<std::string> &lines)
{
    std::vector<std::vector<std::string>> blocks;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].starts_with(" "))
            blocks.emplace_back();
        else if (!blocks.empty())
            blocks.back().push_back(lines[i]);
    }
    return blocks;
}

// The entries of a block (each 4 spaces in, its continuation lines 8),
// joined word by word.
std::string joined_words(const std::vector<std::string> &block)
{
    std::string words;
    for (const std::string &l : block)
        words += (words.empty() ? "" : " ") + l.substr(l.find_first_not_of(' '));
    return words;
}

std::size_t entries(const std::vector<std::string> &block)
{
    return static_cast<std::size_t>(std::ranges::count_if(
        block, [](const std::string &l) { return l.starts_with("    ") && l[4] != ' '; }));
}

TEST(TextReport, VerboseAddsTheBuildLogEachFailingCaseAndEachFindingWrappedWithEveryWord)
{
    const std::vector<std::string> lines =
        lines_of(grade::format_report(make_report(), grade::report_format::text, true));
    for (const std::string &line : lines)
        EXPECT_LE(line.size(), 80U) << line;
    EXPECT_TRUE(lines.back().starts_with("4 routines:"));
    const std::vector<std::vector<std::string>> blocks = verbose_blocks(lines);
    ASSERT_EQ(blocks.size(), 4U);
    EXPECT_TRUE(blocks[0].empty()) << "a routine that passed adds nothing";
    // The failed build: its log's lines, indented, the long one cut.
    ASSERT_EQ(blocks[1].size(), 3U);
    EXPECT_TRUE(blocks[1][0].starts_with("    cc: error")) << blocks[1][0];
    EXPECT_TRUE(blocks[1][1].starts_with("    xxx") && blocks[1][1].ends_with("..."));
    EXPECT_EQ(blocks[1][2], "     second line");

    // The mixed routine: seven failing cases and three findings, one
    // entry each, every word of each there in order.
    EXPECT_EQ(entries(blocks[2]), 10U);
    EXPECT_TRUE(std::ranges::any_of(blocks[2], [](const std::string &l) {
        return l.starts_with("        ") && l[8] != ' ';
    })) << "some entry goes on a line of its own";
    const std::string words = joined_words(blocks[2]);
    const std::string group_entry = "extended wrong: every single move of cavallo: 4 lists, 2 "
                                    "wrong, e.g. cavallo (1,1)->(4,1): invalid, and check said "
                                    "valid";
    for (const std::size_t i : {1U, 3U, 5U, 6U, 7U, 8U})
        EXPECT_NE(words.find(cases[i].name), std::string::npos) << cases[i].name;
    for (const char *part :
         {"wrong", "verdict none, expected 0", "SIGSEGV", "[out_of_order, wrote_list]",
          "exit status 6", "extended forbidden", group_entry.c_str(),
          "finding skipped_records: some record was never judged; 1 case, the first: 8 moves",
          "finding wrote_list: the list was not left as it was handed over; 1 case"})
        EXPECT_NE(words.find(part), std::string::npos) << part;
    EXPECT_EQ(words.find("[skipped_records]"), std::string::npos) << "a pass is no failing case";

    // The routine that passed with findings: one entry for each.
    EXPECT_EQ(entries(blocks[3]), 2U);
    EXPECT_TRUE(joined_words(blocks[3]).starts_with(
        "finding own_rules: never calls is_valid_move: judges moves by "
        "rules of its own finding repeated_records: "))
        << joined_words(blocks[3]);
}

// One routine that passes everything but the changed cases.
struct first_failure_case {
    build_outcome build;
    const char *log;
    std::vector<std::pair<std::size_t, case_result>> changed;
    const char *expected;
};

TEST(FirstFailure, NamesTheBuildOrTheFirstCaseWhoseOutcomeIsNoPassInWords)
{
    const case_result crash = result(outcome::crashed, std::nullopt, "SIGSEGV");
    const case_result exit6 =
        result(outcome::exited, std::nullopt, "the routine ended the judge with exit status 6");
    const case_result breach = result(outcome::pass, 0, "", grade::skipped_records);
    const case_result group_crash =
        in_group(result(outcome::crashed, std::nullopt, "SIGSEGV"), 2, 0, 2);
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
         {{6, result(outcome::wrong, 1, "answered 1, expected 0")}},
         "wrong: 256 invalid moves"},
        {build_outcome::ok,
         "",
         {{3, crash}},
         "crashed (SIGSEGV): 5 moves, the last invalid: pedone (2,2)->(4,2)"},
        {build_outcome::ok, "", {{6, exit6}}, "exited (status 6): 256 invalid moves"},
        {build_outcome::ok,
         "",
         {{5, result(outcome::timed_out, std::nullopt, "over 2 s")}},
         "timed_out: 4 valid moves"},
        {build_outcome::ok,
         "",
         {{7, result(outcome::forbidden, std::nullopt, "SIGSYS")}},
         "forbidden: random list 1 of 300 moves"},
        {build_outcome::ok, "", {{2, breach}}, ""},
        {build_outcome::ok, "", {{2, breach}, {6, exit6}}, "exited (status 6): 256 invalid moves"},
        {build_outcome::ok,
         "",
         {{6, exit6}, {2, breach}, {3, crash}},
         "crashed (SIGSEGV): 5 moves, the last invalid: pedone (2,2)->(4,2)"},
        {build_outcome::ok,
         "",
         {{group_at, group_wrong()}},
         "wrong: every single move of cavallo: 4 lists, 2 wrong, e.g. cavallo (1,1)->(4,1): "
         "invalid, and check said valid"},
        {build_outcome::ok,
         "",
         {{group_at, group_crash}},
         "crashed (SIGSEGV): every single move of cavallo: 4 lists, stopped at list 3: cavallo "
         "(1,1)->(3,2)"},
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
