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

// The replacement character U+FFFD in UTF-8. In the logs below \xFF and \xFE give one each, the
// cut sequence \xE2\x82 gives one for both its bytes, and the escape character gives one, hence
// three in a row and then a single one.
const std::string fffd = "\xEF\xBF\xBD";

// A log with ill-formed UTF-8 (two bad bytes, a cut sequence), an escape
// character, XML's and CSV's special characters and a 300-byte line.
const std::string raw_log = "cc: error\xFF\xFE\xE2\x82 in\x1b[1m <&>\"', here\n" +
                            std::string(300, 'x') + "\n\tsecond line\n";
// The same log as every format shows it.
const std::string shown_log = "cc: error" + fffd + fffd + fffd + " in" + fffd +
                              "[1m <&>\"', here\n" + std::string(300, 'x') + "\n\tsecond line\n";

// At 79 characters the path alone nearly fills a line of 80 columns, so the text report has to
// shorten it to make room for the counts and the grade.
const std::string long_path =
    "/home/student/submissions/2026/group-a/a/very/deep/directory/tree/sol/tavex.cpp";
const std::string broken_path = "broken/does_not_compile.cpp";
// The accent, the comma, the space and the quotes make this path need care in each format: quoting
// in CSV, escapes in JSON and in XML attributes.
const std::string odd_path = "tests/solutions/ros\xC3\xA8, \"the quick\".c";
// Too long to stand whole beside a student's label and counts in 80 columns, so it also serves the
// test that cuts a first failure at a word.
const std::string long_name = "a list of 40 moves whose every third record names a piece "
                              "that the rules of tavex do not know, drawn from the seed";

const std::string own_path = "tests/solutions/knight_sum_three.c";

// The group of the run: four one-move lists of the knight, their verdicts
// the project's.
grade_case knight_group()
{
    // The three empty braces are the moves, the lengths and the expected verdicts, which the loop
    // fills in step; the last member marks the case as a group.
    grade_case c{grade::suite::extended, "every single move of cavallo", {}, {}, {}, true};
    for (const std::array<int, 4> &s :
         {std::array<int, 4>{1, 1, 2, 3}, std::array<int, 4>{1, 1, 4, 1},
          std::array<int, 4>{1, 1, 3, 2}, std::array<int, 4>{2, 2, 2, 2}}) {
        c.moves.push_back(grade::make_move("cavallo", s[0], s[1], s[2], s[3]));
        // The lists of a group lie end to end in moves, and lengths says where each ends. With a
        // length of 1 for each, list i is simply move i.
        c.lengths.push_back(1);
        // The span covers just the move added last and is used up before the next push_back(),
        // which may move the vector's storage. The four moves are expected to give 1, 0, 1, 0:
        // (1,1)->(2,3) and (1,1)->(3,2) are knight's moves, (1,1)->(4,1) and staying on (2,2) are
        // not.
        c.expected.push_back(grade::expected_verdict(std::span(&c.moves.back(), 1)));
    }
    return c;
}

std::vector<grade_case> make_cases()
{
    // A case in short: moves is a count, not the moves themselves. The report is given results
    // made by hand, so nothing here judges the records and blank ones will do.
    struct row {
        grade::suite kind;
        const char *name;
        std::size_t moves;
        uint8_t expected;
    };
    // Six fixed cases, then three extended ones. Tests address them by index from 0, so a row put
    // in between shifts the indices in mixed(), in the JSON pointers and in the first-failure
    // table.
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
    // Each row becomes a case of a single list, with one length and one expected verdict. The
    // empty list still has an entry in lengths, the number 0: it is one list without moves, not a
    // case without lists.
    for (const row &r : rows)
        cases.push_back({r.kind,
                         r.name,
                         std::vector<grade::wire_move>(r.moves),
                         {static_cast<uint32_t>(r.moves)},
                         {r.expected},
                         false});
    // The group goes last, after the nine rows, which is what puts it at index group_at.
    cases.push_back(knight_group());
    return cases;
}

// Reports keep a pointer to this vector, so it has to outlive them. Objects of one file are
// initialised in the order they are written, so long_name, which make_cases() reads, must stay
// above this line.
const std::vector<grade_case> cases = make_cases();
// Nine rows come before the group, at indices 0 to 8. Change this together with the table in
// make_cases().
constexpr std::size_t group_at = 9;
// The three extended rows at indices 6 to 8 and the group at 9. The score of the fixed cases is
// counted apart, out of 6.
constexpr int extended_cases = 4;

// A result: its outcome, the verdict that came back, the detail and the
// breaches.
case_result result(const outcome o, const std::optional<int> verdict, std::string detail,
                   const uint8_t contract = 0)
{
    // The group's numbers keep their defaults here; in_group() sets them on top. Nothing checks
    // the parts against each other, so a caller must pair an outcome with a verdict that fits it,
    // such as no verdict for a crash.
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
    // r is a copy, so a call can wrap result() directly. at_list counts from 0 while the reports'
    // words count from 1: an at_list of 2 is read as "stopped at list 3".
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
    // lists_judged is the number of the case's lists: 1 for the plain cases, the one with the
    // empty list included, and 4 for the group. The verdict is the expected one, so no result
    // contradicts its outcome.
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
    // The student and the status are left at their defaults. The reports then use the path as the
    // name, give no identifier and an empty folder, and show the status as graded; callers that
    // want a student set who afterwards.
    routine_result r;
    r.path = path;
    r.lang = lang;
    r.build = build;
    // The scores are taken as given and not counted from results, so a change to a routine's
    // results has to be matched by hand in the numbers passed here.
    r.score = score;
    r.extended_passed = extended_passed;
    r.extended_total = extended_cases;
    r.cases = std::move(results);
    return r;
}

routine_result passing()
{
    // 6 of 6 fixed and 4 of 4 extended. With the default weights of 1 and 1 and a maximum of 10
    // the grade is 10 * (6/6 + 4/4) / 2 = 10.00.
    return routine(long_path, grade::language::cxx, build_outcome::ok, 6, extended_cases,
                   all_pass());
}

routine_result broken()
{
    // One default result for each case, which the reports show as not_run with no verdict. JUnit
    // counts these ten as skipped, beside the one failure for the build itself.
    routine_result r = routine(broken_path, grade::language::cxx, build_outcome::failed, 0, 0,
                               std::vector<case_result>(cases.size()));
    r.build_log = raw_log;
    return r;
}

// The group wrong on two of its four lists, the first of them its second,
// cavallo (1,1)->(4,1), answered valid.
case_result group_wrong()
{
    // All 4 lists were judged and 2 were wrong; at_list 1 is the second list, whose expected
    // verdict is 0. The verdict 1 has to differ from it for the words "and check said valid" to
    // hold.
    return in_group(result(outcome::wrong, 1, "answered 1, expected 0"), 4, 2, 1);
}

// Cases 1, 3 and 5 to 9 fail, each in its own way; case 2 passes with a
// breach.
routine_result mixed()
{
    // Starting from a full pass leaves cases 0, 2 and 4 passed, which is the score of 3 out of 6
    // given below. All four extended cases are overwritten with failures, hence the 0.
    std::vector<case_result> r = all_pass();
    r[1] = result(outcome::wrong, 1, "answered 1, expected 0");
    // Just the breach is changed, so the outcome stays a pass: the case keeps its point and shows
    // up among the findings but not among the failures.
    r[2].contract = grade::skipped_records;
    r[3] = result(outcome::crashed, std::nullopt, "SIGSEGV");
    r[5] = result(outcome::timed_out, std::nullopt, "over 2 s of CPU time");
    r[6] = result(outcome::exited, std::nullopt, "the routine ended the judge with exit status 6");
    r[7] = result(outcome::forbidden, std::nullopt,
                  "a system call the sandbox does not allow (SIGSYS)");
    // Breaches are bits and can be joined in one case. Together with the skipped record of case 2
    // they make the routine's three findings.
    r[8] = result(outcome::wrong, 1, "answered 1, expected 0",
                  grade::out_of_order | grade::wrote_list);
    // JUnit tells failures from errors by the outcome: the wrong answers of cases 1, 8 and 9 are
    // its 3 failures, while the crash, the timeout, the exit and the forbidden call are its 4
    // errors.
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
    // Set by hand, since the results made by result() all say that the rule was called. The
    // finding own_rules comes from this flag and repeated_records from the breach below; neither
    // takes anything off the grade, which stays 10.00.
    r.own_rules = true;
    r.cases[2].contract = grade::repeated_records;
    return r;
}

// Names with accents, written as UTF-8 bytes.
const std::string nicolo = "Nicol\xC3\xB2 Ferr\xC3\xA8";                    // Nicolò Ferrè
// The literal is split because a hexadecimal escape takes in every hexadecimal digit that follows
// it: written in one piece, \xB3 would go on into the b and the e after it.
const std::string lukasz = std::string("\xC5\x81ukasz Wr\xC3\xB3") + "bel"; // Łukasz Wróbel

// A student as a download of all submissions names their folder, with
// an identifier; or a folder of a name alone.
grade::student student_of(const std::string &name, const std::optional<std::string> &id)
{
    // With an identifier the folder is the name, the identifier and a fixed ending, joined by
    // underscores; without one it is the name alone. JSON, JUnit and the paths built by
    // folder_of() all show this folder.
    return {name, id, id ? name + "_" + *id + "_assignsubmission_file_" : name};
}

// The folder of a student's submission under the folder named.
std::string folder_of(const grade::student &who) { return "subs/" + who.folder; }

// The leading = makes a spreadsheet take the cell for a formula, and the quotes and the comma make
// CSV quote it, so one name tests both the added apostrophe and the doubled quotes.
const std::string formula_name = "=HYPERLINK(\"http://x\",\"Eva\")";

// A submission that was not graded: its status and its files, each a path
// within the submission, whether taken, and why.
routine_result not_graded(const grade::student &who, const grade::submission_status status,
                          const std::vector<grade::submission_file> &files)
{
    // Build, language, scores and cases are left unset. For such a status the reports give null
    // for build and language, 0 for the grade and an empty list of cases.
    routine_result r;
    r.who = who;
    r.status = status;
    r.path = folder_of(who);
    // Callers name files relative to the submission; the stored path has the folder in front, as
    // in "subs/<folder>/prova.c". The text report and the words for not being graded show the
    // short form again.
    for (const grade::submission_file &f : files)
        r.files.push_back({folder_of(who) + "/" + f.path, f.taken, f.reason});
    return r;
}

routine_result no_routine()
{
    // Neither file is taken, each for a reason of its own. The words of the status speak of the
    // missing function instead, so these reasons appear just in the lists of files.
    return not_graded(
        student_of("Giorgia Moretti", "100230"), grade::submission_status::no_routine,
        {{"prova.c", false, "not a routine: no check"}, {"relazione.pdf", false, "not C or C++"}});
}

routine_result ambiguous()
{
    // Both files carry the same sentence, as one conflict concerns both. The first failure must
    // say it once, while the list of files repeats it for each.
    return not_graded(student_of(lukasz, "100244"), grade::submission_status::ambiguous,
                      {{"a.c", false, "ambiguous: a.c and b.c both define check()"},
                       {"b.c", false, "ambiguous: a.c and b.c both define check()"}});
}

routine_result unreadable()
{
    return not_graded(student_of("Anna Bianchi", "100251"), grade::submission_status::unreadable,
                      {{"tavex.c", false, "Permission denied"}});
}

// The class: a routine named alone (no student), a student whose routine
// does not build, one whose name would run as a spreadsheet formula (and
// who has no identifier), one with accents whose main() was set aside and
// who handed in a note beside the routine, and three not graded.
run_report make_report()
{
    run_report report;
    report.seed = 12345;
    report.sandbox = "bubblewrap+seccomp";
    // A pointer, not a copy: a test that wants other case names points the report at a vector of
    // its own, which then has to live as long as the report is used.
    report.cases = &cases;
    // Each routine is copied into a local and given its student there, so the functions that build
    // routines stay free of names and can be used for other tests.
    routine_result b = broken();
    b.who = student_of("Mario Rossi", "100201");
    b.files = {{folder_of(b.who) + "/does_not_compile.cpp", true, "the routine"}};
    routine_result m = mixed();
    m.who = student_of(formula_name, std::nullopt);
    routine_result o = own();
    o.who = student_of(nicolo, "100217");
    // Independent of the findings: it is a field of its own in JSON and an entry of its own in the
    // verbose text.
    o.main_set_aside = true;
    o.files = {{folder_of(o.who) + "/knight_sum_three.c", true, "the routine"},
               {folder_of(o.who) + "/notes.txt", false, "not C or C++"}};
    // The order here is what the constants ending in _at, the grades, the labels and the expected
    // tables of the tests rely on. The three submissions not graded stay together at the end,
    // which lets tests index reasons by their distance from no_routine_at.
    report.routines = {passing(), b, m, o, no_routine(), ambiguous(), unreadable()};
    return report;
}

// Where each submission of make_report() is, and its grade.
constexpr std::size_t nameless_at = 0, broken_at = 1, formula_at = 2, own_at = 3, no_routine_at = 4,
                      ambiguous_at = 5, unreadable_at = 6;
// Sizes the tables that run parallel to the report, and is the number of data rows in the CSV
// formats. A new submission needs this number and each of those tables changed.
constexpr std::size_t submissions = 7;
// The 2.50 is the mixed routine's: 10 * (3/6 + 0/4) / 2. Both suites weigh the same, so the 3
// fixed cases it passed are worth a quarter of the maximum.
const char *const grades[submissions] = {"10.00", "0.00", "2.50", "10.00", "0.00", "0.00", "0.00"};
// Index 0 belongs to the submission at no_routine_at, so the reason of submission i is reasons[i -
// no_routine_at]; for a smaller i the subtraction would wrap around.
const char *const reasons[] = {"no routine: no function `check(const mossa *)` is defined",
                               "ambiguous: a.c and b.c both define check()",
                               "cannot be read: Permission denied"};

// The columns a line takes: its code points (the tests' text has no wide
// character and no combining mark).
std::size_t columns(const std::string_view s)
{
    // A byte whose two top bits are 10 continues a UTF-8 sequence and is not counted. An accented
    // letter such as C3 B2 is two bytes and one column, which size() would count as 2.
    return static_cast<std::size_t>(std::ranges::count_if(
        s, [](const char c) { return (static_cast<unsigned char>(c) & 0xc0U) != 0x80; }));
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline() drops the newline and yields no empty line after the last one, so the last element
    // is the report's summary. Empty lines in between would be kept.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// How each submission of make_report() leads its text line and names its
// JUnit suite.
const std::string labels[submissions] = {long_path,
                                         "Mario Rossi (100201)",
                                         formula_name,
                                         nicolo + " (100217)",
                                         "Giorgia Moretti (100230)",
                                         lukasz + " (100244)",
                                         "Anna Bianchi (100251)"};

std::string formatted(const run_report &report, const grade::report_format f,
                      const bool verbose = false)
{
    return grade::format_report(report, f, verbose);
}

// A number with two decimals, as the reports write a grade.
std::string two_decimals(const double x)
{
    // Lets a number read from JSON be compared with the text of the other formats: 20 * (2 * 3/6 +
    // 1 * 0/4) / 3 is 6.666..., which becomes "6.67".
    std::array<char, 64> buf{};
    (void)std::snprintf(buf.data(), buf.size(), "%.2f", x);
    return buf.data();
}

TEST(JsonReport, HoldsEveryFieldOfTheRunWithItsValue)
{
    const std::string out = formatted(make_report(), grade::report_format::json);
    // The indentation and the order of the keys are lost once the text is parsed, so they are
    // checked on the text itself.
    ASSERT_TRUE(out.starts_with("{\n  \"seed\": 12345,\n")) << "indented by 2";
    ASSERT_TRUE(out.ends_with("}\n"));
    const json doc = json::parse(out); // throws on invalid UTF-8

    // A value of the document and the JSON pointer that leads to it: a number in the path is an
    // index into an array, so /routines/1/cases/4 is the fifth case of the second submission.
    struct field {
        const char *pointer;
        json value;
    };
    const std::string mario_folder = "Mario Rossi_100201_assignsubmission_file_";
    // A braced list is read by the JSON library as an object when each element is a pair that
    // begins with a string, and as an array otherwise. So the student is an object, the findings
    // are an array of names, and the files are an array holding one object.
    const field fields[] = {
        {"/seed", 12345},
        {"/sandbox", "bubblewrap+seccomp"},
        {"/weights", {{"fixed", 1.0}, {"extended", 1.0}, {"max_grade", 10.0}}},
        {"/routines/0/student", {{"name", long_path}, {"id", nullptr}, {"folder", ""}}},
        {"/routines/0/status", "graded"},
        {"/routines/0/path", long_path},
        {"/routines/0/language", "c++"},
        {"/routines/0/build/outcome", "ok"},
        {"/routines/0/build/log", ""},
        {"/routines/0/score", 6},
        {"/routines/0/extended/passed", extended_cases},
        {"/routines/0/extended/total", extended_cases},
        {"/routines/0/grade", 10.0},
        {"/routines/0/findings", json::array()},
        {"/routines/0/main_set_aside", false},
        {"/routines/0/files", json::array()},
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
        {"/routines/1/student",
         {{"name", "Mario Rossi"}, {"id", "100201"}, {"folder", mario_folder}}},
        {"/routines/1/files",
         {{{"path", "subs/" + mario_folder + "/does_not_compile.cpp"},
           {"taken", true},
           {"reason", "the routine"}}}},
        {"/routines/1/build/outcome", "failed"},
        {"/routines/1/build/log", shown_log},
        {"/routines/1/score", 0},
        {"/routines/1/grade", 0.0},
        {"/routines/1/cases/4/outcome", "not_run"},
        {"/routines/1/cases/4/verdict", nullptr},
        {"/routines/2/student",
         {{"name", formula_name}, {"id", nullptr}, {"folder", formula_name}}},
        {"/routines/2/path", odd_path},
        {"/routines/2/language", "c"},
        {"/routines/2/score", 3},
        {"/routines/2/extended/passed", 0},
        {"/routines/2/grade", 2.5},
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
         "cavallo (1,1)->(4,1): invalid (the knight moves two squares one way and one the other), "
         "and check said valid"},
        {"/routines/3/student/name", nicolo},
        {"/routines/3/first_failure", ""},
        {"/routines/3/findings", {"own_rules", "repeated_records"}},
        {"/routines/3/main_set_aside", true},
        {"/routines/3/files/1/taken", false},
        {"/routines/3/files/1/reason", "not C or C++"},
        {"/routines/3/cases/2/outcome", "pass"},
        {"/routines/3/cases/2/contract", {"repeated_records"}},
        {"/routines/4/status", "no_routine"},
        {"/routines/4/path", "subs/Giorgia Moretti_100230_assignsubmission_file_"},
        {"/routines/4/language", nullptr},
        {"/routines/4/build", nullptr},
        {"/routines/4/score", 0},
        {"/routines/4/extended", {{"passed", 0}, {"total", extended_cases}}},
        {"/routines/4/grade", 0.0},
        {"/routines/4/first_failure", reasons[0]},
        {"/routines/4/files/1/path",
         "subs/Giorgia Moretti_100230_assignsubmission_file_/relazione.pdf"},
        {"/routines/4/cases", json::array()},
        {"/routines/5/status", "ambiguous"},
        {"/routines/5/first_failure", reasons[1]},
        {"/routines/6/status", "unreadable"},
        {"/routines/6/first_failure", reasons[2]},
        {"/routines/6/grade", 0.0},
    };
    for (const field &f : fields) {
        const json::json_pointer at(f.pointer);
        // The document is const, so a path that is missing cannot be created by reading it and
        // must be ruled out first. ASSERT ends the test here instead of going on to the read
        // below.
        ASSERT_TRUE(doc.contains(at)) << f.pointer;
        EXPECT_EQ(doc[at], f.value) << f.pointer;
    }
    ASSERT_EQ(doc["routines"].size(), submissions);
    for (const json &r : doc["routines"]) {
        // The keys are the same for a submission that was not graded: what does not apply is null
        // or empty rather than left out, so a reader needs no special case to look it up.
        for (const char *key :
             {"student", "status", "path", "language", "build", "score", "extended", "grade",
              "first_failure", "findings", "main_set_aside", "files", "cases"})
            EXPECT_TRUE(r.contains(key)) << key;
        // Also keeps the loop below within cases: the number of results is known to be either 0 or
        // the number of cases before cases[i] is read.
        ASSERT_EQ(r["cases"].size(), r["status"] == "graded" ? cases.size() : 0U);
        for (std::size_t i = 0; i < r["cases"].size(); ++i) {
            const json &c = r["cases"][i];
            for (const char *key :
                 {"suite", "name", "moves", "expected", "verdict", "outcome", "detail", "contract"})
                EXPECT_TRUE(c.contains(key)) << key;
            // These keys must be present in a group and absent from a plain case, so the
            // comparison is with the group mark and not simply with true.
            for (const char *key : {"lists", "wrong", "first_wrong"})
                EXPECT_EQ(c.contains(key), cases[i].group) << key << " in " << cases[i].name;
        }
    }
}

// A group's result, and what its JSON case says of the list its outcome
// was decided on.
struct group_json_case {
    // The two flags are the expectation, kept apart from the result because neither the outcome
    // nor the number of wrong lists settles it: a crash after a wrong list has a wrong of 1 and
    // still names no first wrong list.
    case_result result;
    bool has_verdict;
    bool names_first_wrong;
};

TEST(JsonReport, GivesAGroupTheExpectedVerdictAndTheVerdictOfTheListItsOutcomeWasDecidedOn)
{
    // Four ways a group can end: all lists right; stopped on nothing, with a wrong answer to name;
    // a crash at the third list after two were judged and one was wrong; and a reply that could
    // not be read, which is a wrong outcome without a verdict. Just the second has a wrong verdict
    // to show.
    const group_json_case table[] = {
        {all_pass()[group_at], true, false},
        {group_wrong(), true, true},
        {in_group(result(outcome::crashed, std::nullopt, "SIGSEGV"), 2, 1, 2), false, false},
        {in_group(result(outcome::wrong, std::nullopt, "bytes that are no reply"), 0, 0, 0), false,
         false},
    };
    for (const group_json_case &t : table) {
        run_report report = make_report();
        // Routine 0 passes everything else, so the rest of the report stays the same from row to
        // row. Its scores are not adjusted, as this test looks at the group's case alone.
        report.routines[0].cases[group_at] = t.result;
        const json c = json::parse(
            formatted(report, grade::report_format::json))["routines"][0]["cases"][group_at];
        SCOPED_TRACE(c.dump());
        // The expected verdict is that of the list at at_list, not of the first list: for the
        // crash at index 2 it is the third list's. at() throws if a row names a list the group
        // does not have.
        EXPECT_EQ(c["expected"], cases[group_at].expected.at(t.result.at_list));
        // The verdict is read just for rows that have one, as reading an empty optional is
        // undefined; a missing verdict must come out as null and not as 0, which would mean
        // "invalid".
        EXPECT_EQ(c["verdict"], t.has_verdict ? json(*t.result.verdict) : json(nullptr));
        EXPECT_EQ(c["wrong"], t.result.wrong);
        EXPECT_EQ(c["first_wrong"].is_null(), !t.names_first_wrong);
        if (t.names_first_wrong) {
            EXPECT_EQ(c["first_wrong"]["list"], t.result.at_list);
        }
    }
}

// A smallest failing list is written whole when it is short, and as its
// first 256 moves with its length when it is long (a list that overflows
// the stack stays long), so that the report stays the size a person reads.
TEST(JsonReport, WritesASmallestListWholeOrItsFirstMovesAndAlwaysItsLength)
{
    // 0 and 1 are the smallest lists, 256 is the last length written whole and 257 the first that
    // is cut. 300,000 stands for a list that cannot be made small.
    const std::size_t lengths[] = {0, 1, 256, 257, 300'000};
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        run_report report = make_report();
        grade::shrunk_failure f;
        f.result = outcome::crashed;
        f.detail = "SIGSEGV";
        f.expected = 0;
        // The target row alternates between 1 and 2, so neighbouring moves differ and the check of
        // the second move below would notice a list written out of order: i = 1 gives row 1 + 1 %
        // 2 = 2.
        for (std::size_t i = 0; i < length; ++i)
            f.moves.push_back({"re", {1, 1}, {static_cast<uint8_t>(1 + i % 2), 1}});
        report.routines[nameless_at].shrunk = {f};
        const std::string text = formatted(report, grade::report_format::json);
        const json s = json::parse(text)["routines"][nameless_at]["shrunk"][0];
        // The length is that of the full list even when fewer moves are written, so a reader can
        // tell a cut list from a whole one.
        EXPECT_EQ(s["length"], length);
        ASSERT_EQ(s["moves"].size(), std::min<std::size_t>(length, 256));
        // Lists of 0 or 1 moves have no second element to look at.
        if (length > 1) {
            EXPECT_EQ(s["moves"][1]["to"], json::array({2, 1}));
        }
        // A megabyte, 1,048,576 bytes. At even four bytes a move, 300,000 moves would not fit, so
        // this fails if the cut is lost for the longest list.
        EXPECT_LT(text.size(), std::size_t{1} << 20);
    }
}

// The counts a testsuite or testsuites element states.
struct counts {
    // The defaulted comparison lets a test compare all four counts in one go.
    unsigned long long tests, failures, errors, skipped;
    bool operator==(const counts &) const = default;
};

counts stated(const pugi::xml_node n)
{
    // An attribute that is missing or no number reads as 0 here, so a count of 0 alone does not
    // show that the attribute was written.
    return {n.attribute("tests").as_ullong(), n.attribute("failures").as_ullong(),
            n.attribute("errors").as_ullong(), n.attribute("skipped").as_ullong()};
}

// The counts of a testsuite element's own testcases.
counts counted(const pugi::xml_node suite)
{
    // Looks at the direct testcase children and at which elements each holds. Comparing this with
    // stated() catches a report whose totals were counted by one rule and whose cases were written
    // by another.
    counts n{0, 0, 0, 0};
    for (const pugi::xml_node c : suite.children("testcase")) {
        ++n.tests;
        n.failures += c.child("failure").empty() ? 0 : 1;
        n.errors += c.child("error").empty() ? 0 : 1;
        n.skipped += c.child("skipped").empty() ? 0 : 1;
    }
    return n;
}

// The value of the property name of a JUnit element, "" when it has none.
std::string property(const pugi::xml_node n, const char *name)
{
    // The XML library answers a failed search with an empty node, and the calls that follow on it
    // give empty results, so the chain needs no check in between. An absent property and an empty
    // one look the same to the caller.
    return n.child("properties").find_child_by_attribute("name", name).attribute("value").value();
}

TEST(JunitReport, HasASuiteNamedByEachStudentWhoseCountsMatchItsTestcases)
{
    const run_report report = make_report();
    const std::string out = formatted(report, grade::report_format::junit);
    pugi::xml_document doc;
    // An ill-formed document would leave the searches below with nothing and hide the cause, so
    // the test stops here and prints the whole text.
    ASSERT_TRUE(doc.load_string(out.c_str())) << out;
    const pugi::xml_node all = doc.child("testsuites");
    EXPECT_STREQ(all.attribute("name").value(), "tavex-grade");
    // The sums over the seven suites: 10 + 11 + 10 + 10 + 1 + 1 + 1 = 44 tests, 1 + 3 + 3 = 7
    // failures, the 4 errors of the mixed routine and the 10 skipped cases of the failed build.
    EXPECT_EQ(stated(all), (counts{44, 7, 4, 10}));

    // Each submission: its suite's counts, its findings, and one of its
    // cases with the type of its failure ("" when it passes) and its
    // breaches; a submission not graded, its one failing case.
    struct expected_suite {
        counts n;
        const char *findings;
        const char *testcase;
        const char *failure_type;
        const char *contract;
    };
    // The case at index 2, which passes with a breach in both the mixed routine and the one with
    // rules of its own. It shows that a breach is written as a property and not as a failure.
    const char *const second = "8 moves, the 2nd invalid: pedone (2,2)->(4,2)";
    // The failed build has 11 tests since the build is a testcase of its own in front of the ten
    // skipped ones. A submission not graded has one testcase, named submission, whose failure type
    // is the status.
    const expected_suite suites[submissions] = {
        {{10, 0, 0, 0}, "", "the empty list", "", ""},
        {{11, 1, 0, 10}, "", "build", "build", ""},
        {{10, 3, 4, 0}, "skipped_records, out_of_order, wrote_list", second, "", "skipped_records"},
        {{10, 0, 0, 0}, "own_rules, repeated_records", second, "", "repeated_records"},
        {{1, 1, 0, 0}, "", "submission", "no_routine", ""},
        {{1, 1, 0, 0}, "", "submission", "ambiguous", ""},
        {{1, 1, 0, 0}, "", "submission", "unreadable", ""},
    };
    std::vector<pugi::xml_node> found;
    for (const pugi::xml_node s : all.children("testsuite"))
        found.push_back(s);
    ASSERT_EQ(found.size(), submissions);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const expected_suite &e = suites[i];
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(found[i].attribute("name").value(), labels[i]);
        // The counts are checked twice: as the suite states them, and as its testcases add up.
        // Each can be wrong while the other is right.
        EXPECT_EQ(stated(found[i]), e.n);
        EXPECT_EQ(counted(found[i]), e.n);
        EXPECT_EQ(property(found[i], "seed"), "12345");
        EXPECT_EQ(property(found[i], "path"), report.routines[i].path);
        EXPECT_EQ(property(found[i], "folder"), report.routines[i].who.folder);
        EXPECT_EQ(property(found[i], "grade"), grades[i]);
        EXPECT_EQ(property(found[i], "findings"), e.findings);
        const pugi::xml_node tc = found[i].find_child_by_attribute("testcase", "name", e.testcase);
        // The lines below would read empty texts from a testcase that was not found, which is just
        // what the rows with a passing case and no breach expect.
        ASSERT_TRUE(tc);
        // A passing testcase has no failure element, and its type then reads as "", so the same
        // comparison covers rows that fail and rows that pass.
        EXPECT_STREQ(tc.child("failure").attribute("type").value(), e.failure_type);
        EXPECT_EQ(property(tc, "contract"), e.contract);
    }
    for (std::size_t i = no_routine_at; i < submissions; ++i)
        EXPECT_EQ(found[i].child("testcase").child("failure").attribute("message").value(),
                  std::string(reasons[i - no_routine_at]));
    // XML 1.0 has no way to write the escape character, not even as a reference, so the log must
    // come back with its replacement; the other special characters must come back as they were.
    EXPECT_EQ(found[broken_at].child("system-out").text().get(), shown_log);
    EXPECT_NE(std::string(found[own_at].child("system-out").text().get())
                  .find("own_rules: never calls is_valid_move: judges moves by rules of its own\n"),
              std::string::npos);
    // The class name is the routine's path and the suite, joined by a dot, while the student is
    // named by the testsuite around it. The path's quotes and accent must survive being an
    // attribute.
    EXPECT_STREQ(found[formula_at]
                     .find_child_by_attribute("testcase", "name", "the empty list")
                     .attribute("classname")
                     .value(),
                 (odd_path + ".fixed").c_str());
    // The group: one testcase, its failure saying its first wrong list.
    const pugi::xml_node group =
        found[formula_at].find_child_by_attribute("testcase", "name", cases[group_at].name.c_str());
    // A group of four lists is one testcase, so its message has to carry the one example that a
    // person can follow up; the counts are in the properties below.
    EXPECT_STREQ(group.child("failure").attribute("message").value(),
                 "cavallo (1,1)->(4,1): invalid (the knight moves two squares one way and one the "
                 "other), and check said valid");
    EXPECT_EQ(property(group, "lists"), "4");
    EXPECT_EQ(property(group, "wrong"), "2");
}

// Every format, and whether it lists the files found and not graded.
struct format_case {
    // Kept as data so that the tests over all formats can loop, and use the flag to expect the
    // skipped files to be present in some formats and absent in the others.
    grade::report_format format;
    bool lists_skipped;
};
const format_case every_format[] = {
    {grade::report_format::text, true},    {grade::report_format::json, true},
    {grade::report_format::csv, false},    {grade::report_format::junit, true},
    {grade::report_format::grades, false}, {grade::report_format::gradescope, false},
};

// A name whose characters change the text's direction or show as nothing
// could pass for another student's: every format writes them out, and
// lists what was found and not graded.
TEST(AllReports, WriteOutCharactersThatHideThemselvesAndListWhatWasSkipped)
{
    run_report report = make_report();
    // The first submission is changed because the autograder's format shows no other, and it has
    // no student, so its path is its name in each format. The literal is split before evil because
    // the e would be read as another digit of the escape \xae.
    report.routines[0].path = "subs/\xe2\x80\xae"
                              "evil\xe2\x80\x8b"
                              ".c";                                               // U+202E, U+200B
    // The character is in the path of a file that was not graded, so this also shows that the list
    // of skipped files goes through the same writing out as the names.
    report.skipped = {{"subs/x\xe2\x81\xa6.c", "a symbolic link, not followed"}}; // U+2066
    for (const format_case &f : every_format) {
        SCOPED_TRACE(static_cast<int>(f.format));
        const std::string out = formatted(report, f.format);
        for (const char *const hidden : {"\xe2\x80\xae", "\xe2\x80\x8b", "\xe2\x81\xa6"})
            EXPECT_EQ(out.find(hidden), std::string::npos);
        // The tag has to stand exactly where the character was, so that the reader sees both that
        // something was hidden and what it was. The path is short enough for the text report to
        // show it uncut.
        EXPECT_NE(out.find("[U+202E]evil[U+200B].c"), std::string::npos) << out.substr(0, 400);
        // The flag is compared with whether the text was found, so a format that should not list
        // skipped files fails when it does.
        EXPECT_EQ(out.find("x[U+2066].c") != std::string::npos, f.lists_skipped);
        EXPECT_EQ(out.find("a symbolic link, not followed") != std::string::npos, f.lists_skipped);
    }
}

// The UTF-8 bytes of code point c.
std::string utf8(const char32_t c)
{
    // The length of the sequence follows from the size of the code point. c has to be a valid code
    // point that is not a surrogate, as in the table below; nothing here tests for it.
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // The first byte takes the bits above the low six, the second the low six: U+00E9 gives
        // 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
        out.push_back(static_cast<char>(0xc0U | (c >> 6U)));
        out.push_back(static_cast<char>(0x80U | (c & 0x3fU)));
    } else if (c < 0x10000) {
        // Four bits, then six, then six: U+2028 gives E2, 80 and A8. The mask on the middle byte
        // is needed because the shifted value still holds the bits already written in the first.
        out.push_back(static_cast<char>(0xe0U | (c >> 12U)));
        out.push_back(static_cast<char>(0x80U | ((c >> 6U) & 0x3fU)));
        out.push_back(static_cast<char>(0x80U | (c & 0x3fU)));
    } else {
        // Three bits, then three times six: U+1F600 gives F0, 9F, 98 and 80. The tag characters
        // from U+E0001 on also take this branch.
        out.push_back(static_cast<char>(0xf0U | (c >> 18U)));
        out.push_back(static_cast<char>(0x80U | ((c >> 12U) & 0x3fU)));
        out.push_back(static_cast<char>(0x80U | ((c >> 6U) & 0x3fU)));
        out.push_back(static_cast<char>(0x80U | (c & 0x3fU)));
    }
    return out;
}

// A character in a student's name, and whether the reports write it out:
// each that shows as nothing, as a blank other than the plain space or as
// a line break, or turns the text around, so that two names could look
// alike; and letters and marks beside them that show as themselves.
struct name_char {
    // The description appears just in the trace of a failure, where the character itself could not
    // be seen.
    char32_t code;
    const char *what;
    bool written_out;
};

// Many rows with false sit close to one with true, so a range that is too wide fails as well as
// one that is too narrow: U+2027 is right before the line separator, U+1161 right after a Hangul
// filler, and U+2010 right after the direction marks.
const name_char name_chars[] = {
    {0x2028, "line separator", true},
    {0x2029, "paragraph separator", true},
    {0x3164, "Hangul filler", true},
    {0x115f, "Hangul choseong filler", true},
    {0x1160, "Hangul jungseong filler", true},
    {0xffa0, "halfwidth Hangul filler", true},
    {0xe0001, "language tag", true},
    {0xe0020, "tag space", true},
    {0xe0041, "tag latin capital letter A", true},
    {0xe007f, "cancel tag", true},
    {0xe0100, "variation selector 17", true},
    {0x00ad, "soft hyphen", true},
    {0x180e, "Mongolian vowel separator", true},
    {0x200b, "zero width space", true},
    {0x200c, "zero width non-joiner", true},
    {0x200d, "zero width joiner", true},
    {0x200e, "left-to-right mark", true},
    {0x200f, "right-to-left mark", true},
    {0x202e, "right-to-left override", true},
    {0x2060, "word joiner", true},
    {0x2061, "function application", true},
    {0x2064, "invisible plus", true},
    {0x2066, "left-to-right isolate", true},
    {0xfeff, "zero width no-break space", true},
    {0x034f, "combining grapheme joiner", true},
    {0x061c, "Arabic letter mark", true},
    {0x0600, "Arabic number sign", true},
    {0x17b4, "Khmer vowel inherent aq", true},
    {0xfe0f, "variation selector 16", true},
    {0xfff9, "interlinear annotation anchor", true},
    {0x1d173, "musical symbol begin beam", true},
    {0x13430, "Egyptian hieroglyph vertical joiner", true},
    {0x00a0, "no-break space", true},
    {0x1680, "Ogham space mark", true},
    {0x2000, "en quad", true},
    {0x2007, "figure space", true},
    {0x200a, "hair space", true},
    {0x202f, "narrow no-break space", true},
    {0x205f, "medium mathematical space", true},
    {0x3000, "ideographic space", true},
    {0x2800, "braille pattern blank", true},
    {0x00e9, "e with acute", false},
    {0x00df, "sharp s", false},
    {0x0301, "combining acute accent", false},
    {0x1100, "Hangul choseong kiyeok", false},
    {0x1161, "Hangul jungseong a", false},
    {0x3131, "Hangul letter kiyeok", false},
    {0x4e2d, "CJK ideograph", false},
    {0x2027, "hyphenation point", false},
    {0x2010, "hyphen", false},
    {0x2030, "per mille sign", false},
    {0x1f600, "grinning face", false},
};

// A name with such a character between two words, as the text report (and
// every other format) shows it: written out as [U+XXXX], so that no two
// students' names look alike; the rest as it is.
TEST(AllReports, WriteOutEveryInvisibleSeparatorAndFillerCharacterOfAName)
{
    for (const name_char &c : name_chars) {
        // The number is padded to at least four digits, so U+00AD is written [U+00AD]. Five digits
        // make nine characters, which fits in the 16 bytes with the terminator.
        std::array<char, 16> named{};
        (void)std::snprintf(named.data(), named.size(), "[U+%04X]", static_cast<unsigned>(c.code));
        SCOPED_TRACE(std::string(c.what) + " " + named.data());
        const std::string raw = utf8(c.code);
        const std::string name = "Eva" + raw + "Neri";
        const std::string shown =
            "Eva" + (c.written_out ? std::string(named.data()) : raw) + "Neri";
        run_report report = make_report();
        report.routines[broken_at].who = student_of(name, "100201");
        // The function is tested directly as well as through the formats, so a failure tells
        // whether the rule for the character is wrong or a format fails to apply it.
        EXPECT_EQ(grade::safe_text(name), shown);
        for (const format_case &f : every_format) {
            SCOPED_TRACE(static_cast<int>(f.format));
            // The autograder's file is of the first submission alone.
            run_report first = report;
            // Done on a copy: the text lines checked further down are looked up at broken_at,
            // which holds just as long as report itself keeps its order.
            std::swap(first.routines[0], first.routines[broken_at]);
            const std::string out = formatted(first, f.format);
            EXPECT_NE(out.find(shown), std::string::npos) << out.substr(0, 600);
            if (c.written_out) {
                // The byte-order mark is the character U+FEFF itself, one of those in the table.
                // The search for the raw character starts after it, or the mark that CSV is meant
                // to have would count as a name's.
                const std::size_t bom = out.starts_with("\xEF\xBB\xBF") ? 3 : 0; // CSV's own
                EXPECT_EQ(out.find(raw, bom), std::string::npos);
            }
        }
        const std::vector<std::string> lines =
            lines_of(formatted(report, grade::report_format::text));
        ASSERT_GT(lines.size(), broken_at);
        // Searching backwards from position 0 can match at the start alone, so this asks whether
        // the line begins with the name and the identifier. It also shows that the written-out
        // name is not shortened.
        EXPECT_EQ(lines[broken_at].rfind(shown + " (100201)", 0), 0U) << lines[broken_at];
    }
}

// The weights of the grade, and what the routine with half its fixed
// cases and none of its extended ones gets, out of what.
struct weights_case {
    // The two grades are text with two decimals, as the formats write them, and are compared as
    // text; the numbers of JSON are brought to that form first.
    grade::grade_weights weights;
    const char *half_fixed;
    const char *max_grade;
};

TEST(AllReports, GiveEachSubmissionTheSameGradeFromTheWeights)
{
    // The grade is the maximum times the weighted mean of the passed shares, here 3/6 and 0/4: 10
    // * 0.5 / 2 = 2.50, 20 * (2 * 0.5) / 3 = 6.67, 0 when just the extended suite counts, and 30.5
    // * 0.5 = 15.25 when just the fixed one does.
    const weights_case table[] = {
        {{1, 1, 10}, "2.50", "10.00"},
        {{2, 1, 20}, "6.67", "20.00"},
        {{0, 1, 10}, "0.00", "10.00"},
        {{1, 0, 30.5}, "15.25", "30.50"},
    };
    for (const weights_case &t : table) {
        SCOPED_TRACE(t.half_fixed);
        run_report report = make_report();
        report.weights = t.weights;
        // The mixed routine goes first because the autograder's format scores the first submission
        // alone. The other formats can then read their first row or element too.
        std::swap(report.routines[0], report.routines[formula_at]);
        const std::string grade = t.half_fixed;

        const std::string line = lines_of(formatted(report, grade::report_format::text))[0];
        const std::size_t counts = line.find(" 3/6  0/4  ");
        ASSERT_NE(counts, std::string::npos) << line;
        // The text searched for is 11 characters long, so counts + 10 is its last space; from
        // there the blanks that align the grade to the right are skipped, as there are more of
        // them before 2.50 than before 10.00.
        const std::string after = line.substr(line.find_first_not_of(' ', counts + 10));
        EXPECT_TRUE(after.starts_with(grade + "  ")) << line;

        const json doc = json::parse(formatted(report, grade::report_format::json));
        EXPECT_EQ(two_decimals(doc["routines"][0]["grade"].get<double>()), grade);
        EXPECT_EQ(doc["weights"]["max_grade"], t.weights.max_grade);

        std::istringstream csv(formatted(report, grade::report_format::csv));
        // Without this the mark would stay glued to the text of the first header cell.
        csv_test::skip_bom(csv);
        std::vector<std::string> header;
        std::vector<std::string> row;
        ASSERT_TRUE(csv_test::read_record(csv, header) && csv_test::read_record(csv, row));
        // The column is found by its name, so the test does not depend on its position. If the
        // name is missing, the index equals the number of header cells, and at() throws for a row
        // of the same width.
        const auto column = std::ranges::find(header, "grade") - header.begin();
        EXPECT_EQ(row.at(static_cast<std::size_t>(column)), grade);

        pugi::xml_document junit;
        ASSERT_TRUE(junit.load_string(formatted(report, grade::report_format::junit).c_str()));
        const pugi::xml_node suite = junit.child("testsuites").child("testsuite");
        EXPECT_EQ(property(suite, "grade"), grade);
        EXPECT_EQ(property(suite, "max_grade"), t.max_grade);

        std::istringstream worksheet(formatted(report, grade::report_format::grades));
        // This format has no byte-order mark, so none is skipped. Its columns are fixed by the
        // upload, so the grade and the maximum are read by position.
        ASSERT_TRUE(csv_test::read_record(worksheet, header) &&
                    csv_test::read_record(worksheet, row));
        EXPECT_EQ(row.at(2), grade);
        EXPECT_EQ(row.at(3), t.max_grade);

        const json results = json::parse(formatted(report, grade::report_format::gradescope));
        EXPECT_EQ(two_decimals(results["score"].get<double>()), grade);
        EXPECT_EQ(two_decimals(results["max_score"].get<double>()), t.max_grade);
    }
}

// A CSV output read back: whether it began with a byte-order mark, and
// its records.
struct csv_back {
    bool bom;
    std::vector<csv_test::record> records;
};

csv_back read_csv(const std::string &out)
{
    std::istringstream in(out);
    // The mark is taken off before the loop reads the first record from the same stream; the order
    // of the two matters, as the result is also what the tests check.
    csv_back back{csv_test::skip_bom(in), {}};
    for (csv_test::record r; csv_test::read_record(in, r);)
        back.records.push_back(r);
    return back;
}

// Keeps the text of the fields and drops whether they were quoted, for comparing a whole row at
// once.
std::vector<std::string> texts(const csv_test::record &r)
{
    std::vector<std::string> fields;
    for (const csv_test::field &f : r.fields)
        fields.push_back(f.text);
    return fields;
}

TEST(CsvReport, StartsWithABomAndHoldsAHeaderAndOneRowPerSubmissionReadBackAsWritten)
{
    const csv_back back = read_csv(formatted(make_report(), grade::report_format::csv));
    EXPECT_TRUE(back.bom);
    const std::string ext = std::to_string(extended_cases);
    const std::string seed = "12345";
    const std::string box = "bubblewrap+seccomp";
    // The header and seven rows. A routine without a student has its path in the first two text
    // columns and no identifier; a submission not graded leaves language and build empty; the
    // failed build shows just the first line of its log; the formula gets an apostrophe in front.
    const std::vector<std::vector<std::string>> expected{
        {"student", "id", "path", "status", "language", "build", "score", "extended_passed",
         "extended_total", "grade", "first_failure", "findings", "seed", "sandbox", "shrunk"},
        {long_path, "", long_path, "graded", "c++", "ok", "6", ext, ext, "10.00", "", "", seed, box,
         ""},
        {"Mario Rossi", "100201", broken_path, "graded", "c++", "failed", "0", "0", ext, "0.00",
         "build failed: cc: error" + fffd + fffd + fffd + " in" + fffd + "[1m <&>\"', here", "",
         seed, box, ""},
        {"'" + formula_name, "", odd_path, "graded", "c", "ok", "3", "0", ext, "2.50",
         "wrong: 5 moves, the 3rd invalid: re (5,5)->(7,7)",
         "skipped_records, out_of_order, wrote_list", seed, box, ""},
        {nicolo, "100217", own_path, "graded", "c", "ok", "6", ext, ext, "10.00", "",
         "own_rules, repeated_records", seed, box, ""},
        {"Giorgia Moretti", "100230", "subs/Giorgia Moretti_100230_assignsubmission_file_",
         "no_routine", "", "", "0", "0", ext, "0.00", reasons[0], "", seed, box, ""},
        {lukasz, "100244", "subs/" + lukasz + "_100244_assignsubmission_file_", "ambiguous", "", "",
         "0", "0", ext, "0.00", reasons[1], "", seed, box, ""},
        {"Anna Bianchi", "100251", "subs/Anna Bianchi_100251_assignsubmission_file_", "unreadable",
         "", "", "0", "0", ext, "0.00", reasons[2], "", seed, box, ""},
    };
    ASSERT_EQ(back.records.size(), expected.size());
    for (std::size_t i = 0; i < back.records.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        // A reader that accepts both line endings would hide a bare newline, so the ending is
        // recorded and checked for each record.
        EXPECT_TRUE(back.records[i].crlf);
        EXPECT_TRUE(back.records[i].well_formed);
        EXPECT_EQ(texts(back.records[i]), expected[i]);
    }
}

// A text as a student's name and a routine's path, and the cells that a
// spreadsheet reads back: a name is on one line, its tabs spaces.
struct formula_case {
    const char *text;
    const char *name_cell;
    const char *path_cell;
};

TEST(CsvReport, QuotesAnyTextCellThatASpreadsheetWouldRunAsAFormulaInBothCsvFormats)
{
    // An apostrophe is expected before text that starts with =, +, - or @ once leading blanks are
    // passed over, and before a leading tab. As a name "\tRossi" has become " Rossi" and needs
    // none; as a path it keeps the tab and gets one. A sign inside the text changes nothing.
    const formula_case table[] = {
        {"=1+1", "'=1+1", "'=1+1"},
        {"+39 Rossi", "'+39 Rossi", "'+39 Rossi"},
        {"-Rossi", "'-Rossi", "'-Rossi"},
        {"@SUM(A1)", "'@SUM(A1)", "'@SUM(A1)"},
        {"\tRossi", " Rossi", "'\tRossi"},
        {"Ro=ssi", "Ro=ssi", "Ro=ssi"},
        {"Rossi", "Rossi", "Rossi"},
        // After spaces and tabs, which a spreadsheet may drop first.
        {" =1+1", "' =1+1", "' =1+1"},
        {"\t=cmd", "' =cmd", "'\t=cmd"},
        {"  \t@SUM(A1)", "'   @SUM(A1)", "'  \t@SUM(A1)"},
        {"   -Rossi", "'   -Rossi", "'   -Rossi"},
        {" +39", "' +39", "' +39"},
        {" Rossi", " Rossi", " Rossi"},
        {"  Ro=ssi", "  Ro=ssi", "  Ro=ssi"},
    };
    for (const formula_case &t : table) {
        SCOPED_TRACE(t.text);
        run_report report = make_report();
        routine_result &r = report.routines[broken_at];
        // The same text is the name, the folder and the path, so one report shows both the cell in
        // which tabs become spaces and the one in which they stay.
        r.who = {t.text, std::nullopt, t.text};
        r.path = t.text;
        const csv_back csv = read_csv(formatted(report, grade::report_format::csv));
        // Record 0 is the header, so a submission is found one further on.
        const std::vector<std::string> row = texts(csv.records.at(1 + broken_at));
        EXPECT_EQ(row.at(0), t.name_cell) << "student";
        EXPECT_EQ(row.at(2), t.path_cell) << "path";
        // The score and the seed are numbers and must not get an apostrophe, which would turn them
        // into text in the spreadsheet.
        EXPECT_EQ(row.at(6), "0") << "a number is left as it is";
        EXPECT_EQ(row.at(12), "12345");
        const csv_back worksheet = read_csv(formatted(report, grade::report_format::grades));
        EXPECT_EQ(worksheet.records.at(1 + broken_at).fields.at(1).text, t.name_cell)
            << "Full name";
    }
}

// A row of the worksheet: the identifier, the full name and the feedback.
struct worksheet_row {
    std::string identifier;
    std::string name;
    std::string feedback;
};

TEST(GradesReport, IsTheWorksheetTheUploadTakesOneQuotedRowPerStudentGradedWithinTheMaximum)
{
    const std::string out = formatted(make_report(), grade::report_format::grades);
    // Compared as raw text because the reader would accept the same names unquoted or with another
    // line ending.
    ASSERT_TRUE(out.starts_with(
        "\"Identifier\",\"Full name\",\"Grade\",\"Maximum Grade\",\"Feedback comments\"\r\n"))
        << "the header exactly, and no byte-order mark: " << out.substr(0, 80);
    const csv_back back = read_csv(out);
    const std::string run = "; seed 12345, sandbox bubblewrap+seccomp";
    // A row without an identifier cannot be matched to a participant, so its feedback begins by
    // saying so with the name. The name is given there as it is, without the apostrophe, as the
    // cell no longer begins with the formula sign.
    const std::string none = "no participant identifier in \"";
    // The rows of the submissions without the header, so record i belongs to rows[i - 1]. Each
    // feedback ends with the seed and the sandbox, which tell a student how the run can be
    // repeated.
    const worksheet_row rows[submissions] = {
        {"", long_path, none + long_path + "\"; 6/6 fixed, 4/4 extended" + run},
        {"Participant 100201", "Mario Rossi",
         "0/6 fixed, 0/4 extended; first failure: build failed: cc: error" + fffd + fffd + fffd +
             " in" + fffd + "[1m <&>\"', here" + run},
        {"", "'" + formula_name,
         none + formula_name +
             "\"; 3/6 fixed, 0/4 extended; first failure: wrong: 5 moves, the 3rd invalid: re "
             "(5,5)->(7,7)" +
             run},
        {"Participant 100217", nicolo, "6/6 fixed, 4/4 extended" + run},
        {"Participant 100230", "Giorgia Moretti",
         "not graded, grade 0: " + std::string(reasons[0]) + run},
        {"Participant 100244", lukasz, "not graded, grade 0: " + std::string(reasons[1]) + run},
        {"Participant 100251", "Anna Bianchi",
         "not graded, grade 0: " + std::string(reasons[2]) + run},
    };
    ASSERT_EQ(back.records.size(), 1 + submissions);
    EXPECT_FALSE(back.bom);
    for (std::size_t i = 0; i < back.records.size(); ++i) {
        const csv_test::record &r = back.records[i];
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_TRUE(r.crlf && r.well_formed);
        ASSERT_EQ(r.fields.size(), 5U);
        for (const csv_test::field &f : r.fields) {
            // The text alone would not show this, since the reader removes the quotes; it keeps a
            // flag for it.
            EXPECT_TRUE(f.quoted) << f.text;
            EXPECT_EQ(f.text.find('\n'), std::string::npos) << f.text;
        }
        // The header is held to the same form as the rows above, but it has no grade that could be
        // read as a number.
        if (i == 0)
            continue;
        const worksheet_row &e = rows[i - 1];
        EXPECT_EQ(r.fields[0].text, e.identifier);
        EXPECT_EQ(r.fields[1].text, e.name);
        EXPECT_EQ(r.fields[2].text, grades[i - 1]);
        EXPECT_EQ(r.fields[3].text, "10.00");
        EXPECT_LE(std::stod(r.fields[2].text), std::stod(r.fields[3].text));
        EXPECT_EQ(r.fields[4].text, e.feedback);
    }
    // The reader undoes the doubling, so the raw bytes are searched: the apostrophe stands inside
    // the quotes, and each quote of the name is written twice.
    EXPECT_NE(out.find("\"'=HYPERLINK(\"\"http://x\"\",\"\"Eva\"\")\""), std::string::npos)
        << "quotes doubled";
}

TEST(GradescopeReport, ScoresTheFirstSubmissionWithTestsThatAddUpToItsGrade)
{
    for (std::size_t i = 0; i < submissions; ++i) {
        SCOPED_TRACE(labels[i]);
        run_report report = make_report();
        // The format takes the first submission, so each one is brought to the front of a fresh
        // report in turn; labels and grades are still indexed by i, its place before the swap.
        std::swap(report.routines[0], report.routines[i]);
        const routine_result &r = report.routines[0];
        const json doc = json::parse(formatted(report, grade::report_format::gradescope));
        EXPECT_DOUBLE_EQ(doc["score"].get<double>(), std::stod(grades[i]));
        EXPECT_EQ(doc["max_score"], 10.0);
        const std::string output = doc["output"];
        EXPECT_TRUE(output.starts_with(labels[i] + ": ")) << output;
        EXPECT_TRUE(output.ends_with("seed 12345, sandbox bubblewrap+seccomp")) << output;
        const json &tests = doc["tests"];
        double scores = 0;
        double max_scores = 0;
        for (const json &t : tests) {
            for (const char *key : {"name", "score", "max_score", "status"})
                EXPECT_TRUE(t.contains(key)) << key << " in " << t.dump();
            scores += t["score"].get<double>();
            max_scores += t["max_score"].get<double>();
            const bool passed = t["status"] == "passed";
            EXPECT_TRUE(passed || t["status"] == "failed");
            // A test is worth all of its points or none, which is what lets the points add up to
            // the grade.
            EXPECT_EQ(t["score"], passed ? t["max_score"] : json(0.0));
            // A failed test has to say why, and a passed one has no output at all.
            EXPECT_EQ(t.contains("output"), !passed) << t.dump();
        }
        // A tolerance is needed because both sums add up many fractions, which a double may round.
        EXPECT_NEAR(scores, doc["score"].get<double>(), 1e-9);
        EXPECT_NEAR(max_scores, 10.0, 1e-9);
        if (r.status != grade::submission_status::graded) {
            ASSERT_EQ(tests.size(), 1U);
            EXPECT_EQ(tests[0]["status"], "failed");
            // These three are the submissions from no_routine_at on, so the subtraction cannot go
            // below 0 here.
            EXPECT_EQ(tests[0]["output"], reasons[i - no_routine_at]);
            continue;
        }
        ASSERT_EQ(tests.size(), cases.size());
        for (std::size_t k = 0; k < cases.size(); ++k) {
            EXPECT_EQ(tests[k]["name"], cases[k].name);
            // The status is held against the grader's own test for a failed case, so a case that
            // passed with a breach has to be shown as passed.
            EXPECT_EQ(tests[k]["status"] == "failed", grade::case_failed(r.cases[k]))
                << cases[k].name;
        }
    }
    // A report of no submission scores nothing, with no test.
    run_report empty = make_report();
    // Asked for separately because the format otherwise reads the first submission, which this
    // report does not have.
    empty.routines.clear();
    const json doc = json::parse(formatted(empty, grade::report_format::gradescope));
    EXPECT_EQ(doc["score"], 0.0);
    EXPECT_TRUE(doc["tests"].empty());
}

// A submission's status and files, and why it was not graded in words.
struct reason_case {
    grade::submission_status status;
    std::vector<grade::submission_file> files;
    const char *words;
};

TEST(NotGraded, SaysWhyInWordsFromTheStatusAndTheFiles)
{
    using grade::submission_status;
    // The words come from the files' reasons where one fits the status: a repeated one is said
    // once, a header's is passed over, and without any a general sentence stands in. An unreadable
    // file is named when there are others beside it, and "cannot be read" is not put in front of a
    // reason that already begins with it.
    const reason_case table[] = {
        {submission_status::no_routine,
         {},
         "no routine: no function `check(const mossa *)` is defined"},
        {submission_status::ambiguous,
         {{"a.c", false, "ambiguous: a.c and b.c both define check()"},
          {"notes.txt", false, "not C or C++"},
          {"b.c", false, "ambiguous: a.c and b.c both define check()"}},
         "ambiguous: a.c and b.c both define check()"},
        {submission_status::ambiguous,
         {{"mio.h", true, "a header, copied beside the routine"},
          {"a.c", false,
           "ambiguous: a.c and b.c do not build, so which defines check() cannot "
           "be told"}},
         "ambiguous: a.c and b.c do not build, so which defines check() cannot be told"},
        {submission_status::ambiguous,
         {{"notes.txt", false, "not C or C++"}},
         "ambiguous: several files define check()"},
        {submission_status::unreadable,
         {{"tavex.c", false, "Permission denied"}},
         "cannot be read: Permission denied"},
        {submission_status::unreadable,
         {{"a.c", true, "the routine"}, {"b.c", false, "Permission denied"}},
         "cannot be read: b.c: Permission denied"},
        {submission_status::unreadable,
         {{"tavex.c", false, "cannot be read: Input/output error"}},
         "cannot be read: Input/output error"},
        {submission_status::unreadable, {}, "cannot be read"},
    };
    const run_report report = make_report();
    for (const reason_case &t : table) {
        // The files get the folder in front, as in a real run, so the expected "b.c: Permission
        // denied" also shows that the folder is taken off again.
        const routine_result r = not_graded(student_of("Mario Rossi", "100201"), t.status, t.files);
        EXPECT_EQ(grade::first_failure(report, r), t.words);
    }
}

TEST(TextReport, LeadsEachLineWithTheStudentWithin80ColumnsAlignedAndTheSummaryLast)
{
    const run_report report = make_report();
    const std::vector<std::string> lines = lines_of(formatted(report, grade::report_format::text));
    // One line for each submission and the summary; the lines are then addressed by the
    // submissions' own indices.
    ASSERT_EQ(lines.size(), submissions + 1);
    for (const std::string &line : lines)
        EXPECT_LE(columns(line), 80U) << line;
    EXPECT_TRUE(lines[0].starts_with("...")) << "a path alone loses its start: " << lines[0];
    EXPECT_NE(lines[0].find("sol/tavex.cpp"), std::string::npos) << lines[0];
    // Starts at 1 because the first label is the long path, which the report shortens from the
    // left so that the file's name stays in sight.
    for (std::size_t i = 1; i < submissions; ++i)
        EXPECT_TRUE(lines[i].starts_with(labels[i] + " ")) << lines[i];
    EXPECT_NE(lines[broken_at].find("  build failed: cc..."), std::string::npos)
        << lines[broken_at];
    EXPECT_NE(lines[formula_at].find("  wrong: 5 moves"), std::string::npos);
    EXPECT_NE(lines[own_at].find("  findings: own_rules"), std::string::npos);
    EXPECT_NE(lines[no_routine_at].find("  no routine: no"), std::string::npos);
    // The score, the extended count and the grade start at the same column
    // on every line.
    const char *const shown[submissions] = {
        " 6/6  4/4  10.00", " 0/6  0/4   0.00", " 3/6  0/4   2.50", " 6/6  4/4  10.00",
        " 0/6  0/4   0.00", " 0/6  0/4   0.00", " 0/6  0/4   0.00"};
    // The place is measured in columns and not in bytes: a label with accents has more bytes than
    // columns, so equal byte offsets would mean a crooked table.
    const std::size_t at = columns(lines[0].substr(0, lines[0].find(shown[0])));
    for (std::size_t i = 0; i < submissions; ++i) {
        const std::size_t found = lines[i].find(shown[i]);
        ASSERT_NE(found, std::string::npos) << lines[i];
        EXPECT_EQ(columns(lines[i].substr(0, found)), at) << lines[i];
    }
    // Three were built: the passing routine, the mixed one and the one with its own rules. The
    // first and the last of these passed all cases. The failed build counts as graded, so it is
    // not among the three left over.
    EXPECT_EQ(lines.back(),
              "7 students, 3 built, 2 passed all, 3 not graded; seed 12345; bubblewrap+seccomp");

    // A summary keeps the seed and the sandbox whole, however long the
    // seed and however many the counts.
    struct summary_case {
        // How many submissions are kept from the front of the report: with 4 none of those not
        // graded remain, and their count drops out of the summary.
        std::size_t students;
        uint64_t seed;
        const char *sandbox;
        const char *shows;
    };
    // The longest wording that fits is used. The first row comes to exactly 80 characters; the
    // largest 64-bit seed has 20 digits instead of 5, so the wording has to shrink around it while
    // the seed stays whole.
    const summary_case summaries[] = {
        {4, 12345, "bubblewrap+seccomp",
         "4 students: 3 built, 2 passed everything; seed 12345; sandbox bubblewrap+seccomp"},
        {4, 12345, "none", "seed 12345; sandbox none (--no-sandbox)"},
        {4, 18446744073709551615U, "bubblewrap+seccomp",
         "seed 18446744073709551615; bubblewrap+seccomp"},
        {4, 18446744073709551615U, "none", "seed 18446744073709551615; sandbox none"},
        {submissions, 18446744073709551615U, "bubblewrap+seccomp",
         "seed 18446744073709551615; bubblewrap+seccomp"},
        {submissions, 18446744073709551615U, "none", "seed 18446744073709551615; sandbox none"},
    };
    for (const summary_case &s : summaries) {
        run_report r = report;
        r.routines.resize(s.students);
        r.seed = s.seed;
        r.sandbox = s.sandbox;
        const std::string last = lines_of(formatted(r, grade::report_format::text)).back();
        // Bytes may be counted here, since a summary holds no accented letters.
        EXPECT_LE(last.size(), 80U) << last;
        EXPECT_NE(last.find(s.shows), std::string::npos) << last;
        EXPECT_NE(last.find(std::to_string(s.students) + " students"), std::string::npos) << last;
    }
}

// The verbose lines under each submission's line, by its name's start.
std::vector<std::vector<std::string>> verbose_blocks(const std::vector<std::string> &lines)
{
    std::vector<std::vector<std::string>> blocks;
    // The bound leaves out the last line, the summary, which would otherwise open a block of its
    // own. Written as i + 1 it also holds for no lines at all, where size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        // A line that does not start with a space is taken for a submission's own, so the names in
        // a report read this way must not begin with one.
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
    // The indent is cut from each line and a single space put between them, so a test can look for
    // a sentence without knowing where it was wrapped. Each line needs some character other than a
    // space, as substr() throws otherwise.
    for (const std::string &l : block)
        words += (words.empty() ? "" : " ") + l.substr(l.find_first_not_of(' '));
    return words;
}

std::size_t entries(const std::vector<std::string> &block)
{
    // A continuation line has a space at index 4 too, so it is not counted. That makes this the
    // number of entries however often each one was wrapped.
    return static_cast<std::size_t>(std::ranges::count_if(
        block, [](const std::string &l) { return l.starts_with("    ") && l[4] != ' '; }));
}

TEST(TextReport, ShortensTheFirstFailureAtAWordAndVerboseShowsItWhole)
{
    // Names of the failing case: one that fits, long ones of words with
    // and without accents and punctuation, one long word, which leaves
    // only the outcome's word, and moves whose commas end no word.
    const std::string table[] = {
        "256 invalid moves",
        long_name,
        std::string("per\xC3\xB2 pi\xC3\xB9 gi\xC3\xA0 cos\xC3\xAC, perch\xC3\xA9: una lista ") +
            "pi\xC3\xB9 lunga di quanto la riga tenga; e oltre",
        "list; of, words: with-punctuation, everywhere; after, each; one: of, them, all",
        std::string(70, 'x'),
        "cavallo (1,1)->(4,1) (1,1)->(4,1) (1,1)->(4,1) (1,1)->(4,1) (1,1)->(4,1), (1,1)->(4,1)",
    };
    for (const std::string &name : table) {
        SCOPED_TRACE(name);
        // A copy, because the shared cases are const and used by the other tests. It is declared
        // before the report that points to it and so outlives it.
        std::vector<grade_case> named = cases;
        named[6].name = name;
        run_report report = make_report();
        report.cases = &named;
        routine_result r = passing();
        r.who = student_of("Mario Rossi", "100201");
        r.cases[6] = result(outcome::wrong, 1, "answered 1, expected 0");
        report.routines = {r};
        const std::string whole = "wrong: " + name;
        const std::vector<std::string> lines =
            lines_of(formatted(report, grade::report_format::text, true));
        ASSERT_GE(lines.size(), 2U);
        EXPECT_LE(columns(lines[0]), 80U) << lines[0];
        // The two spaces are the gap before the last column, so the failure itself starts two
        // characters on.
        const std::size_t at = lines[0].find("  wrong");
        ASSERT_NE(at, std::string::npos) << lines[0];
        const std::string shown = lines[0].substr(at + 2);
        const std::vector<std::vector<std::string>> blocks = verbose_blocks(lines);
        ASSERT_EQ(blocks.size(), 1U);
        // When the line already shows everything, the verbose block must not say it again, and
        // there is no cut to examine.
        if (shown == whole) {
            EXPECT_EQ(joined_words(blocks[0]).find("first failure:"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(shown.ends_with("...")) << shown;
        const std::string kept = shown.substr(0, shown.size() - 3);
        ASSERT_TRUE(whole.starts_with(kept)) << kept;
        ASSERT_LT(kept.size(), whole.size());
        // What was cut off starts with a space, or with punctuation and a
        // space: the cut came at the end of a word, whose trailing
        // punctuation the ellipsis replaced.
        const std::string_view cut_marks = " ,;:-";
        const std::string rest = whole.substr(kept.size());
        // A cut inside a word would leave a letter first. For the 70 letters in a row the rest is
        // ": xxx...", where the colon is passed over and a space follows. The commas within (1,1)
        // are followed by a digit, so they are no place to cut.
        EXPECT_EQ(rest[rest.find_first_not_of(",;:-")], ' ') << "cut before: " << rest;
        // With the punctuation kept, the line would read "word,..." instead of "word...".
        EXPECT_EQ(cut_marks.find(kept.back()), std::string_view::npos) << kept;
        EXPECT_TRUE(joined_words(blocks[0]).starts_with("first failure: " + whole))
            << joined_words(blocks[0]);
    }
}

TEST(TextReport, VerboseAddsTheBuildLogEachFailingCaseEachFindingAndTheFilesNotTaken)
{
    const std::vector<std::string> lines =
        lines_of(formatted(make_report(), grade::report_format::text, true));
    for (const std::string &line : lines)
        EXPECT_LE(columns(line), 80U) << line;
    EXPECT_TRUE(lines.back().starts_with("7 students"));
    const std::vector<std::vector<std::string>> blocks = verbose_blocks(lines);
    ASSERT_EQ(blocks.size(), submissions);
    // Its block exists, as its line opens one, but holds no entry.
    EXPECT_TRUE(blocks[nameless_at].empty()) << "a routine that passed adds nothing";

    // The failed build: its first failure whole, then its log's lines,
    // indented, the long one cut.
    const std::vector<std::string> &build = blocks[broken_at];
    ASSERT_GE(build.size(), 4U);
    EXPECT_TRUE(build[0].starts_with("    first failure: build failed: cc: error")) << build[0];
    // The log has three lines, and they come last in the block, so they are counted from the end:
    // the entry for the first failure in front of them may be wrapped to more than one line.
    const std::size_t log = build.size() - 3;
    EXPECT_TRUE(build[log].starts_with("    cc: error")) << build[log];
    // The line of 300 letters is cut rather than wrapped, so it takes one line and the next index
    // is still the log's last line.
    EXPECT_TRUE(build[log + 1].starts_with("    xxx") && build[log + 1].ends_with("..."));
    // Four spaces are the indent and the fifth is the log's tab, shown as one space so that it
    // cannot push the line past its width.
    EXPECT_EQ(build[log + 2], "     second line");

    // The mixed routine: its first failure and seven failing cases, one
    // entry each, then its three findings on one entry of their own, every
    // word of each there in order.
    const std::vector<std::string> &mixed_block = blocks[formula_at];
    // 1 first failure, 7 failing cases and 1 entry for the findings. The cases are 1, 3 and 5 to
    // 9; case 2 passed and is not counted.
    EXPECT_EQ(entries(mixed_block), 9U);
    EXPECT_TRUE(std::ranges::any_of(mixed_block, [](const std::string &l) {
        return l.starts_with("        ") && l[8] != ' ';
    })) << "some entry goes on a line of its own";
    const std::string words = joined_words(mixed_block);
    EXPECT_TRUE(words.starts_with("first failure: wrong: 5 moves, the 3rd invalid: re "
                                  "(5,5)->(7,7) "))
        << words;
    const std::string group_entry = "extended wrong: every single move of cavallo: 4 lists, 2 "
                                    "wrong, e.g. cavallo (1,1)->(4,1): invalid (the knight moves "
                                    "two squares one way and one the other), and check said "
                                    "valid";
    // The group at index 9 is missing here because its whole entry is looked for below, and cases
    // 0, 2 and 4 because they passed.
    for (const std::size_t i : {1U, 3U, 5U, 6U, 7U, 8U})
        EXPECT_NE(words.find(cases[i].name), std::string::npos) << cases[i].name;
    for (const char *part :
         {"wrong", "verdict none, expected 0", "SIGSEGV", "[out_of_order, wrote_list]",
          "exit status 6", "extended forbidden", group_entry.c_str(),
          "findings: skipped_records: some record was never judged; 1 case, the first: 8 moves",
          "; wrote_list: the list was not left as it was handed over; 1 case"})
        EXPECT_NE(words.find(part), std::string::npos) << part;
    // The square brackets mark the breaches of a failing case. The skipped record belongs to a
    // case that passed, so it may appear in the findings but not in this form.
    EXPECT_EQ(words.find("[skipped_records]"), std::string::npos) << "a pass is no failing case";

    // The submissions' own entries, then the findings: every entry whole.
    struct block_case {
        // The words are compared with the start of the block alone, so a row may stop where the
        // text goes on, as the first one does after "repeated_records: ".
        std::size_t at;
        std::size_t entries;
        std::string words;
    };
    // The entries keep a fixed order: why it was not graded, the files not taken, the main() set
    // aside, and the findings last. The files that were taken are not listed, so the routine of
    // the first row does not appear.
    const block_case table[] = {
        {own_at, 3,
         "not taken: notes.txt: not C or C++ main() set aside: the routine defines main(), and "
         "was graded without it findings: own_rules: never calls is_valid_move: judges moves by "
         "rules of its own; repeated_records: "},
        {no_routine_at, 3,
         "not graded: no routine: no function `check(const mossa *)` is defined not taken: "
         "prova.c: not a routine: no "
         "check not taken: relazione.pdf: not C or C++"},
        {ambiguous_at, 3,
         "not graded: ambiguous: a.c and b.c both define check() not taken: a.c: ambiguous: a.c "
         "and b.c both define check() not taken: b.c: ambiguous: a.c and b.c both define "
         "check()"},
        {unreadable_at, 2,
         "not graded: cannot be read: Permission denied not taken: tavex.c: Permission denied"},
    };
    for (const block_case &t : table) {
        EXPECT_EQ(entries(blocks[t.at]), t.entries) << labels[t.at];
        EXPECT_TRUE(joined_words(blocks[t.at]).starts_with(t.words)) << joined_words(blocks[t.at]);
    }
}

// One routine that passes everything but the changed cases.
struct first_failure_case {
    build_outcome build;
    const char *log;
    // Pairs of a case's index and the result put in its place; the order of the pairs is free, as
    // each is written to its own index.
    std::vector<std::pair<std::size_t, case_result>> changed;
    const char *expected;
};

TEST(FirstFailure, NamesTheBuildOrTheFirstCaseWhoseOutcomeIsNoPassInWords)
{
    const case_result crash = result(outcome::crashed, std::nullopt, "SIGSEGV");
    const case_result exit6 =
        result(outcome::exited, std::nullopt, "the routine ended the judge with exit status 6");
    // The verdict 0 is what case 2 expects, so this is a true pass that merely skipped a record.
    // It must not count as a failure.
    const case_result breach = result(outcome::pass, 0, "", grade::skipped_records);
    // Two lists were finished and the third was running, so at_list is 2 and the words say
    // "stopped at list 3" with that list's move, cavallo (1,1)->(3,2).
    const case_result group_crash =
        in_group(result(outcome::crashed, std::nullopt, "SIGSEGV"), 2, 0, 2);
    // The rows fix how a detail is shortened for the brackets: a signal's name stays, an exit
    // keeps its status, a forbidden call keeps the name in front of the colon if it has one, and a
    // longer crash text stops at its colon. Blank lines at the head of a build log are passed
    // over, and the lowest index wins whatever the order of the pairs.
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
        {build_outcome::ok,
         "",
         {{7, result(outcome::forbidden, std::nullopt,
                     "openat: a system call the sandbox does not allow (SIGSYS)")}},
         "forbidden (openat): random list 1 of 300 moves"},
        {build_outcome::ok,
         "",
         {{7, result(outcome::forbidden, std::nullopt,
                     "a system call the sandbox does not allow (SIGSYS)")}},
         "forbidden: random list 1 of 300 moves"},
        {build_outcome::ok,
         "",
         {{6, result(outcome::crashed, std::nullopt,
                     "stack overflow at move 200 of 256: the stack ran out after 8 MiB "
                     "(SIGSEGV)")}},
         "crashed (stack overflow at move 200 of 256): 256 invalid moves"},
        {build_outcome::ok,
         "",
         {{6, result(outcome::crashed, std::nullopt,
                     "out of memory: the judge could not hold the list beside the routine")}},
         "crashed (out of memory): 256 invalid moves"},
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
         "invalid (the knight moves two squares one way and one the other), and check said valid"},
        {build_outcome::ok,
         "",
         {{group_at, group_crash}},
         "crashed (SIGSEGV): every single move of cavallo: 4 lists, stopped at list 3: cavallo "
         "(1,1)->(3,2)"},
    };
    const run_report report = make_report();
    for (const first_failure_case &t : table) {
        routine_result r = passing();
        // The cases are left as passed when the build failed, so those rows show that the build is
        // looked at before the cases.
        r.build = t.build;
        r.build_log = t.log;
        // Inside this loop result names the replacement and hides the function of that name.
        for (const auto &[index, result] : t.changed)
            r.cases[index] = result;
        EXPECT_EQ(grade::first_failure(report, r), t.expected);
    }
}

} // namespace
