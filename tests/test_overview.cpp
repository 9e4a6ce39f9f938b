// The class overview on a class built by hand (overview_sample.h): every
// text of the run escaped, nothing fetched and only the page's own script,
// one row per student in order of name, the charts' bars against the
// grades, the cases worst first, the shared mistake with its students and
// the likeness groups with their pairs marked.
#include "html_read.h"
#include "overview_sample.h"

#include "grade/feedback.h"
#include "grade/overview.h"
#include "grade/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace {

using overview_test::sample_class;

// The sample class and its page, made once.
struct made {
    sample_class sample;
    std::string page;
    // The sample is filled before the page is made from it. The tests then work out what they
    // expect from the same report the page shows.
    made()
    {
        overview_test::fill_sample(sample);
        page = grade::html_overview(sample.report);
    }
};

const made &the_page()
{
    // Built on the first call and kept for the rest of the run, so the page is made once for all
    // tests. It is const because they share it: a test that needs another report fills a sample of
    // its own.
    static const made m;
    return m;
}

// How many times needle is in haystack.
std::size_t count_of(const std::string &haystack, const std::string &needle)
{
    std::size_t n = 0;
    // The search goes on behind each match, so matches do not overlap: "aa" is found twice in
    // "aaaa". The needle must not be empty, or the position would never move.
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

using html_read::attributes;
using html_read::section;

// A text of the run that the page shows, and what of it must never be in
// the page as it is.
struct hostile_text {
    const char *what;
    std::string shown;
};

class escaped : public testing::TestWithParam<hostile_text> {};

// The text must hold at least one character that html_escaped changes. Otherwise both forms are
// the same and the two expectations contradict each other.
TEST_P(escaped, appears_only_escaped)
{
    const std::string &page = the_page().page;
    const std::string &raw = GetParam().shown;
    EXPECT_EQ(page.find(raw), std::string::npos) << GetParam().what << " unescaped";
    EXPECT_NE(page.find(grade::html_escaped(raw)), std::string::npos)
        << GetParam().what << " escaped is missing";
}

INSTANTIATE_TEST_SUITE_P(
    run_texts, escaped,
    testing::Values(hostile_text{"a student named as a script", overview_test::script_name},
                    hostile_text{"an identifier with quotes and an ampersand", "1&2\"'"},
                    hostile_text{"a compiler message", overview_test::build_message},
                    hostile_text{"a source shown side by side", "<sbagliate>"},
                    hostile_text{"a comment of a source", "counts <invalid> moves"}),
    [](const testing::TestParamInfo<hostile_text> &param) {
        // GoogleTest allows only letters, digits and underscores here, so the test is named by its
        // number and the description is kept for the failure messages.
        return "text_" + std::to_string(param.index);
    });

TEST(overview, runs_no_script_but_its_own_and_fetches_nothing)
{
    const std::string &page = the_page().page;
    EXPECT_EQ(count_of(page, "<script"), 1U);
    EXPECT_EQ(count_of(page, "<style"), 1U);
    // default-src 'none' forbids every kind of content that no other rule allows, and a sha256
    // source allows only the inline style or script whose text has that hash.
    EXPECT_NE(page.find("http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                        "style-src 'sha256-"),
              std::string::npos);
    EXPECT_NE(page.find("script-src 'sha256-"), std::string::npos);
    // The whole page is searched, the students' sources and messages included, so a sample text
    // with a web address in it would fail here too.
    for (const char *fetches : {"http:", "https:", " src=", "<link", "@import", "url("})
        EXPECT_EQ(page.find(fetches), std::string::npos) << fetches;
}

TEST(overview, lists_every_student_once_in_order_of_name)
{
    const made &m = the_page();
    // data-index is the student's position in report.routines, not the number of the row, so the
    // list shows the order in which the page put them.
    const std::vector<std::string> shown = attributes(m.page, "student", "data-index");
    std::vector<std::size_t> want;
    for (std::size_t i = 0; i < m.sample.report.routines.size(); ++i)
        want.push_back(i);
    // The positions are sorted, not the routines. Names are compared with A to Z turned into small
    // letters and other bytes left alone, and the stable sort keeps students of the same name in
    // the report's order.
    std::ranges::stable_sort(want, [&m](const std::size_t a, const std::size_t b) {
        std::string x = m.sample.report.routines[a].who.name;
        std::string y = m.sample.report.routines[b].who.name;
        for (std::string *s : {&x, &y})
            std::ranges::transform(*s, s->begin(), [](const char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            });
        return x < y;
    });
    ASSERT_EQ(shown.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(shown[i], std::to_string(want[i])) << "row " << i;
    // Rows and want run in the same order by now, so the grade in row i belongs to the routine at
    // want[i].
    const std::vector<std::string> grades = attributes(m.page, "student", "data-grade");
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(grades[i],
                  grade::figures_of(m.sample.report, m.sample.report.routines[want[i]]).grade_text);
}

// A chart of the page: its bars' bounds and counts, and each student's
// value for it.
struct chart_case {
    const char *id;
    bool grades; // else extended counts
};

class chart : public testing::TestWithParam<chart_case> {};

TEST_P(chart, counts_every_student_in_the_bar_of_their_value)
{
    const made &m = the_page();
    // Cut from the chart's id to the first end of an svg behind it, so that the bars of the other
    // chart are not counted. If the id is missing, substr throws and the test fails.
    const std::string page = m.page.substr(m.page.find(std::string("id=\"") + GetParam().id));
    const std::string svg = page.substr(0, page.find("</svg>"));
    const std::vector<std::string> low = attributes(svg, "bar", "data-low");
    const std::vector<std::string> high = attributes(svg, "bar", "data-high");
    const std::vector<std::string> count = attributes(svg, "bar", "data-count");
    ASSERT_FALSE(low.empty());
    ASSERT_EQ(low.size(), count.size());
    std::vector<std::size_t> want(low.size());
    for (const grade::routine_result &r : m.sample.report.routines) {
        const grade::submission_figures f = grade::figures_of(m.sample.report, r);
        // The grade is read back from its text form, so a student is counted by the figure as it
        // is written out, rounding included.
        const double v = GetParam().grades ? std::stod(f.grade_text) : f.extended_passed;
        std::size_t in = 0;
        for (std::size_t i = 0; i < low.size(); ++i) {
            const bool last = i + 1 == low.size();
            // A grade bar leaves out its upper bound, except the last: with bars 0..1 and 1..2, a
            // grade of 1 belongs to the second, and a 2 still fits if that is the last. Bars of
            // extended counts include both ends.
            const bool below_high =
                GetParam().grades && !last ? v < std::stod(high[i]) : v <= std::stod(high[i]);
            if (v >= std::stod(low[i]) && below_high) {
                ++want[i];
                ++in;
            }
        }
        // Exactly one bar means that the bounds leave no gap and do not overlap for this value.
        EXPECT_EQ(in, 1U) << r.who.name << " in one bar";
    }
    for (std::size_t i = 0; i < low.size(); ++i)
        EXPECT_EQ(count[i], std::to_string(want[i])) << "bar " << low[i] << ".." << high[i];
}

INSTANTIATE_TEST_SUITE_P(spread, chart,
                         testing::Values(chart_case{"grades-chart", true},
                                         chart_case{"extended-chart", false}),
                         [](const testing::TestParamInfo<chart_case> &param) {
                             return param.param.grades ? "grades" : "extended";
                         });

TEST(overview, shows_the_cases_worst_first)
{
    const std::string cases = section(the_page().page, "cases");
    const std::vector<std::string> passed = attributes(cases, "case", "data-passed");
    const std::vector<std::string> ran = attributes(cases, "case", "data-ran");
    ASSERT_EQ(passed.size(), the_page().sample.cases.size());
    std::size_t failing = 0;
    // A case counts as failing when fewer or more passed than ran, judged on the two attributes as
    // text.
    for (std::size_t i = 0; i < passed.size(); ++i)
        failing += passed[i] != ran[i] ? 1 : 0;
    EXPECT_EQ(failing, 2U) << "the long list and fixed case 5";
    // Only the failing cases at the front are compared, by the share that passed: 1 of 6 has to
    // come before 3 of 6.
    for (std::size_t i = 1; i < failing; ++i)
        EXPECT_LE(std::stod(passed[i - 1]) / std::stod(ran[i - 1]),
                  std::stod(passed[i]) / std::stod(ran[i]));
}

TEST(overview, groups_the_students_who_share_a_mistake)
{
    const made &m = the_page();
    const std::string mistakes = section(m.page, "mistakes");
    // The numbers are positions in report.routines, the same ones that the student-1 and student-2
    // links below use. The single entry also says that no other mistake is listed as shared.
    EXPECT_EQ(attributes(mistakes, "mistake", "data-students"), std::vector<std::string>{"1 2"});
    const grade::shrunk_failure &shared = m.sample.report.routines[1].shrunk.front();
    EXPECT_NE(mistakes.find(grade::html_escaped(grade::shrunk_words(shared))), std::string::npos);
    EXPECT_NE(mistakes.find("a counter that wraps at 256"), std::string::npos);
    EXPECT_NE(mistakes.find("<a href=\"#student-1\">Mario Rossi</a>"), std::string::npos);
    EXPECT_NE(mistakes.find("<a href=\"#student-2\">Luca Neri</a>"), std::string::npos);
}

TEST(overview, opens_each_row_onto_the_failures_and_the_compiler_message)
{
    const std::string students = section(the_page().page, "students");
    const std::size_t sara = students.find("id=\"student-3\"");
    ASSERT_NE(sara, std::string::npos);
    // The row ends at the first </tr> behind the student's id, so a message found in it belongs to
    // this student and not to a later one.
    const std::string row = students.substr(sara, students.find("</tr>", sara) - sara);
    EXPECT_NE(row.find("<details>"), std::string::npos);
    EXPECT_NE(row.find("<pre class=\"log\">" + grade::html_escaped(overview_test::build_message)),
              std::string::npos);
    const std::size_t bruno = students.find("id=\"student-5\"");
    const std::string crashed = students.substr(bruno, students.find("</tr>", bruno) - bruno);
    // The arrow of the move is looked for in its escaped form, -&gt;, since the words of a failure
    // are escaped like any other text.
    EXPECT_NE(crashed.find("crashed (SIGSEGV) on pedone (2,2)-&gt;(4,2) alone"), std::string::npos);
}

TEST(overview, shows_each_likeness_group_with_its_pairs_marked)
{
    const made &m = the_page();
    const std::string likeness = section(m.page, "likeness");
    EXPECT_EQ(attributes(likeness, "likeness-group", "data-students"),
              (std::vector<std::string>{"1 2", "0 5"}));
    EXPECT_EQ(attributes(likeness, "likeness-group", "data-copies"),
              (std::vector<std::string>{"true", "false"}));
    std::size_t spans = 0;
    for (const grade::likeness_group &g : m.sample.report.similar)
        for (const grade::likeness_pair &p : g.pairs)
            spans += p.in_a.size() + p.in_b.size();
    // Each matching span of either source in a pair must have a mark of its own. Equal numbers of
    // opening and closing tags show that none is left open.
    EXPECT_EQ(count_of(likeness, "<mark>"), spans);
    EXPECT_EQ(count_of(likeness, "</mark>"), spans);
    EXPECT_EQ(count_of(likeness, "<pre>"), 4U) << "two pairs side by side";
}

TEST(overview, says_so_when_no_two_routines_are_alike)
{
    // A sample of its own, because the shared one is const and the other tests count on its
    // groups.
    sample_class s;
    overview_test::fill_sample(s);
    s.report.similar.clear();
    const std::string likeness = section(grade::html_overview(s.report), "likeness");
    EXPECT_NE(likeness.find("class=\"likeness-none\""), std::string::npos);
    EXPECT_EQ(likeness.find("<pre>"), std::string::npos);
}

TEST(overview, is_a_format_of_the_report)
{
    const made &m = the_page();
    const std::optional<grade::report_format> f = grade::format_named("html");
    ASSERT_TRUE(f.has_value());
    // The report's html format and html_overview must give the same page to the last byte.
    EXPECT_EQ(grade::format_report(m.sample.report, *f, false), m.page);
    EXPECT_NE(grade::format_names().find("html"), std::string::npos);
}

} // namespace
