/*
 * overview.cpp - the class overview, one page of HTML for the teacher. See
 * overview.h.
 *
 * Every text that comes from the run (names, identifiers, paths, case
 * names, compiler messages, sources) is made safe (safe_text) and then
 * escaped (html_escaped) where it is written, and nothing of the run is
 * ever written inside the style or the script. The page is made of the
 * run_report alone: the same report gives the same bytes. Every function
 * here throws std::bad_alloc when memory runs out; nothing else can fail.
 */
#include "overview.h"

#include "cases.h"
#include "feedback.h"
#include "language.h"
#include "overview_assets.h"
#include "report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace grade {

namespace {

constexpr std::size_t grade_bars = 10;    /* bars of the grades' chart */
constexpr std::size_t extended_bars = 10; /* of the extended counts', when they are many */
constexpr std::size_t pairs_shown = 3;    /* side by side, of a likeness group */
constexpr std::size_t moves_listed = 256; /* of a smallest list, one a line */
constexpr std::size_t moves_in_words = 8; /* that shrunk_words() names one by one */
constexpr std::size_t cases_in_view = 12; /* failing cases before the rest is folded */
constexpr std::size_t names_listed = 40;  /* students named for a way a case fails */
constexpr int chart_width = 600;          /* the charts' coordinates */
constexpr int chart_height = 220;
constexpr int chart_top = 22;    /* room above the tallest bar for its count */
constexpr int chart_bottom = 34; /* room below the bars for their ranges */

/* The text of the run s, made safe and escaped for HTML. */
std::string esc(const std::string_view s) { return html_escaped(safe_text(s)); }

/* A number with the digits given after the point, always a point. */
std::string decimals(const double x, const int digits)
{
    std::array<char, 64> buf{};
    (void)std::snprintf(buf.data(), buf.size(), "%.*f", digits, x);
    return buf.data();
}

/* The hex digest hex (64 digits) in base64, as a Content-Security-Policy
 * names a digest. */
std::string base64_of_hex(const std::string_view hex)
{
    const auto nibble = [](const char c) {
        return c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0';
    };
    std::vector<unsigned> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    constexpr std::string_view digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned b0 = bytes[i];
        const unsigned b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        const unsigned b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const unsigned n = b0 << 16U | b1 << 8U | b2;
        out += digits[n >> 18U & 63U];
        out += digits[n >> 12U & 63U];
        out += i + 1 < bytes.size() ? digits[n >> 6U & 63U] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63U] : '=';
    }
    return out;
}

/* "1 student" or "N students", in the language in use. */
std::string students_words(const std::size_t n)
{
    return fill(n == 1 ? tr("{} student") : tr("{} students"), {std::to_string(n)});
}

/* Whether a routine built and was judged on the cases. */
bool ran(const routine_result &r)
{
    return r.status == submission_status::graded && r.build == build_outcome::ok;
}

/* The number of a routine's failing cases. */
std::size_t failed_cases(const routine_result &r)
{
    return static_cast<std::size_t>(std::ranges::count_if(r.cases, case_failed));
}

/* A student's status in words, and its class for the style: "passed
 * everything", "fails 3 cases", "build failed", "no routine", ... */
std::pair<std::string, const char *> status_words(const routine_result &r,
                                                  const submission_figures &f)
{
    switch (r.status) {
    case submission_status::no_routine:
        return {tr("no routine"), "status-none"};
    case submission_status::ambiguous:
        return {tr("ambiguous"), "status-none"};
    case submission_status::unreadable:
        return {tr("cannot be read"), "status-none"};
    case submission_status::graded:
        break;
    }
    if (r.build == build_outcome::timed_out)
        return {tr("build timed out"), "status-build"};
    if (r.build != build_outcome::ok)
        return {tr("build failed"), "status-build"};
    if (f.passed_everything)
        return {tr("passed everything"), "status-passed"};
    const std::size_t n = failed_cases(r);
    return {fill(n == 1 ? tr("fails {} case") : tr("fails {} cases"), {std::to_string(n)}),
            "status-failed"};
}

/* One bar of a chart: the values it counts, [low, high] (high excluded
 * but for the last bar of a chart of grades), as written in its data
 * attributes; its label on the axis (its low bound, at its left edge, or
 * the one value it counts, below it); and how many students it counts. */
struct chart_bar {
    std::string low;
    std::string high;
    std::string label;
    std::size_t count = 0;
};

/* The bars of the grades' chart: grade_bars of them, from 0 to the
 * maximum grade, each from its low bound up to the next one's; a grade is
 * counted as shown, to the hundredth. */
std::vector<chart_bar> grade_chart(const std::vector<submission_figures> &figures, const double top)
{
    const auto hundredths = [](const double x) { return std::llround(x * 100); };
    const long long span = std::max(1LL, hundredths(top));
    std::vector<long long> bounds;
    for (std::size_t i = 0; i <= grade_bars; ++i)
        bounds.push_back(span * static_cast<long long>(i) / static_cast<long long>(grade_bars));
    std::vector<chart_bar> bars(grade_bars);
    for (std::size_t i = 0; i < grade_bars; ++i) {
        bars[i].low = decimals(static_cast<double>(bounds[i]) / 100, 2);
        bars[i].high = decimals(static_cast<double>(bounds[i + 1]) / 100, 2);
        bars[i].label =
            decimals(static_cast<double>(bounds[i]) / 100, bounds[1] % 100 == 0 ? 0 : 1);
    }
    for (const submission_figures &f : figures) {
        const long long g = std::clamp(hundredths(f.grade), 0LL, span);
        std::size_t i = grade_bars - 1;
        while (i > 0 && bounds[i] > g)
            --i;
        ++bars[i].count;
    }
    return bars;
}

/* The bars of the extended counts' chart: one a count when there are few,
 * else extended_bars of them, each of the same number of counts; low and
 * high are both counted. */
std::vector<chart_bar> extended_chart(const std::vector<submission_figures> &figures,
                                      const int total)
{
    const std::size_t values = static_cast<std::size_t>(std::max(total, 0)) + 1;
    const std::size_t width =
        values <= 2 * extended_bars ? 1 : (values + extended_bars - 1) / extended_bars;
    const std::size_t n = (values + width - 1) / width;
    std::vector<chart_bar> bars(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t low = i * width;
        const std::size_t high = std::min(low + width, values) - 1;
        bars[i].low = std::to_string(low);
        bars[i].high = std::to_string(high);
        bars[i].label = bars[i].low;
    }
    for (const submission_figures &f : figures) {
        const auto v = static_cast<std::size_t>(std::clamp(f.extended_passed, 0, total));
        ++bars[std::min(v / width, n - 1)].count;
    }
    return bars;
}

/* A chart as inline SVG: a bar for each of bars, its count above it and
 * its label below, each bar a group with data-low, data-high and
 * data-count and a title that says them. With an end label, the labels
 * mark the bars' edges, the end label the right edge of the last; without,
 * each is centred below its bar. */
std::string svg_chart(const std::string &id, const std::vector<chart_bar> &bars,
                      const std::string &caption, const std::string &unit_words,
                      const std::string &end_label)
{
    std::size_t most = 1;
    for (const chart_bar &b : bars)
        most = std::max(most, b.count);
    const int n = static_cast<int>(bars.size());
    const int slot = chart_width / std::max(n, 1);
    const int base = chart_height - chart_bottom;
    std::string out = "<figure class=\"chart-figure\" id=\"" + id + "\"><figcaption>" +
                      html_escaped(caption) + "</figcaption>\n<svg class=\"chart\" viewBox=\"0 0 " +
                      std::to_string(chart_width) + " " + std::to_string(chart_height) +
                      "\" role=\"img\" aria-label=\"" + html_escaped(caption) + "\">\n";
    out += "<line x1=\"0\" y1=\"" + std::to_string(base) + "\" x2=\"" +
           std::to_string(chart_width) + "\" y2=\"" + std::to_string(base) + "\"/>\n";
    for (int i = 0; i < n; ++i) {
        const chart_bar &b = bars[static_cast<std::size_t>(i)];
        const int h = static_cast<int>(b.count * static_cast<std::size_t>(base - chart_top) / most);
        const int x = i * slot;
        const std::string range = b.low == b.high ? b.low : b.low + "\xE2\x80\x93" + b.high;
        out += "<g class=\"bar\" data-low=\"" + b.low + "\" data-high=\"" + b.high +
               "\" data-count=\"" + std::to_string(b.count) + "\"><title>" +
               html_escaped(fill(unit_words, {range}) + ": " + students_words(b.count)) +
               "</title>";
        out += "<rect class=\"fill\" x=\"" + std::to_string(x + slot / 8) + "\" y=\"" +
               std::to_string(base - h) + "\" width=\"" + std::to_string(slot - slot / 4) +
               "\" height=\"" + std::to_string(h) + "\"/>";
        out += "<text x=\"" + std::to_string(x + slot / 2) + "\" y=\"" +
               std::to_string(base - h - 6) + "\">" + std::to_string(b.count) + "</text>";
        const bool edges = !end_label.empty();
        out += "<text x=\"" + std::to_string(edges ? x : x + slot / 2) + "\" y=\"" +
               std::to_string(base + 20) + "\"" +
               (edges && i == 0 ? " class=\"axis first\"" : " class=\"axis\"") + ">" +
               html_escaped(b.label) + "</text></g>\n";
    }
    if (!end_label.empty())
        out += "<text class=\"axis last\" x=\"" + std::to_string(n * slot) + "\" y=\"" +
               std::to_string(base + 20) + "\">" + html_escaped(end_label) + "</text>\n";
    out += "</svg></figure>\n";
    return out;
}

/* A link to a student's row, named as the student. */
std::string student_link(const std::size_t index, const submission_figures &f)
{
    return "<a href=\"#student-" + std::to_string(index) + "\">" + html_escaped(f.name) + "</a>";
}

/* The students of indices as links, comma separated, in order of index. */
std::string student_links(const std::vector<std::size_t> &indices,
                          const std::vector<submission_figures> &figures)
{
    std::string out;
    for (const std::size_t i : indices) {
        if (i >= figures.size())
            continue;
        out += out.empty() ? "" : ", ";
        out += student_link(i, figures[i]);
    }
    return out;
}

/* The indices as words, a space between two: "1 2", as the page's data
 * attributes name students. */
std::string index_words(const std::vector<std::size_t> &indices)
{
    std::string out;
    for (const std::size_t i : indices) {
        out += out.empty() ? "" : " ";
        out += std::to_string(i);
    }
    return out;
}

/* The head of the page: its language, its policy (nothing fetched, only
 * its own style and script run), its title and its style. */
std::string page_head()
{
    const std::string policy = "default-src 'none'; style-src 'sha256-" +
                               base64_of_hex(overview_css_sha256) + "'; script-src 'sha256-" +
                               base64_of_hex(overview_js_sha256) +
                               "'; img-src 'none'; base-uri 'none'; form-action 'none'";
    return std::string("<!DOCTYPE html>\n<html lang=\"") + tr("en") +
           "\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
           policy +
           "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n<title>" +
           html_escaped(tr("Class overview")) + "</title>\n<style>" + std::string(overview_css) +
           "</style>\n</head>\n";
}

/* The page's title, the run, and links to its sections. */
std::string page_header(const run_report &report)
{
    const bool none = report.sandbox == "none";
    const std::string run =
        fill(tr("seed {}, sandbox {}"),
             {std::to_string(report.seed),
              none ? std::string(tr("none (--no-sandbox)")) : safe_text(report.sandbox)});
    std::string out = "<header>\n<h1>" + html_escaped(tr("Class overview")) +
                      "</h1>\n<p class=\"run\">" + html_escaped(run) + "</p>\n<nav><ul>";
    const std::array<std::pair<const char *, const char *>, 6> sections{{
        {"summary", tr("Summary")},
        {"spread", tr("Spread")},
        {"cases", tr("Cases")},
        {"mistakes", tr("Shared mistakes")},
        {"students", tr("Students")},
        {"likeness", tr("Likeness hints")},
    }};
    for (const auto &[id, words] : sections)
        out += "<li><a href=\"#" + std::string(id) + "\">" + html_escaped(words) + "</a></li>";
    return out + "</ul></nav>\n</header>\n";
}

/* One figure of the summary: its words and its value. */
std::string summary_figure(const char *id, const std::string &words, const std::string &value)
{
    return "<div id=\"" + std::string(id) + "\"><dt>" + html_escaped(words) + "</dt><dd>" +
           html_escaped(value) + "</dd></div>";
}

/* The start of the section id: its heading, title, and the note under it
 * when there is one; both escaped. */
std::string section_start(const char *const id, const std::string &title,
                          const std::string &note = "")
{
    std::string out = "<section id=\"";
    out += id;
    out += "\">\n<h2>" + html_escaped(title) + "</h2>\n";
    if (!note.empty())
        out += "<p class=\"note\">" + html_escaped(note) + "</p>\n";
    return out;
}

/* The summary: students, routines built, passed everything, not graded,
 * and the median and mean grade. */
std::string summary_section(const run_report &report,
                            const std::vector<submission_figures> &figures)
{
    std::size_t built = 0;
    std::size_t passed = 0;
    std::size_t not_graded = 0;
    std::vector<double> grades;
    double sum = 0;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const routine_result &r = report.routines[i];
        built += ran(r) ? 1 : 0;
        passed += figures[i].passed_everything ? 1 : 0;
        not_graded += r.status == submission_status::graded ? 0 : 1;
        grades.push_back(figures[i].grade);
        sum += figures[i].grade;
    }
    std::ranges::sort(grades);
    const std::size_t n = grades.size();
    const double median = n == 0       ? 0
                          : n % 2 == 1 ? grades[n / 2]
                                       : (grades[n / 2 - 1] + grades[n / 2]) / 2;
    const double mean = n == 0 ? 0 : sum / static_cast<double>(n);
    const double top = report.weights.max_grade > 0 ? report.weights.max_grade : 0;
    std::string out = section_start("summary", tr("Summary")) + "<dl class=\"figures\">";
    out += summary_figure("count-students", tr("Students"), std::to_string(n));
    out += summary_figure("count-built", tr("Built"), std::to_string(built));
    out += summary_figure("count-passed", tr("Passed everything"), std::to_string(passed));
    out += summary_figure("count-not-graded", tr("Not graded"), std::to_string(not_graded));
    out += summary_figure("grade-median", tr("Median grade"),
                          fill(tr("{} of {}"), {decimals(median, 2), decimals(top, 2)}));
    out += summary_figure("grade-mean", tr("Mean grade"),
                          fill(tr("{} of {}"), {decimals(mean, 2), decimals(top, 2)}));
    return out + "</dl>\n</section>\n";
}

/* The two charts: grades and extended counts. */
std::string spread_section(const run_report &report, const std::vector<submission_figures> &figures)
{
    int total = 0;
    if (report.cases != nullptr)
        total = static_cast<int>(std::ranges::count_if(
            *report.cases, [](const grade_case &c) { return c.kind == suite::extended; }));
    for (const submission_figures &f : figures)
        total = std::max(total, f.extended_total);
    const double top = report.weights.max_grade > 0 ? report.weights.max_grade : 0;
    std::string out =
        section_start("spread", tr("Spread"),
                      tr("Every student is counted once; a submission that was not graded "
                         "counts as grade 0 and no extended case passed.")) +
        "<div class=\"charts\">\n";
    out += svg_chart("grades-chart", grade_chart(figures, top),
                     fill(tr("Grades, of {}"), {decimals(top, 2)}), tr("grade {}"),
                     decimals(top, std::fmod(top, 1.0) == 0 ? 0 : 1));
    const std::vector<chart_bar> extended = extended_chart(figures, total);
    const bool one_value_a_bar = extended.size() == static_cast<std::size_t>(total) + 1;
    out += svg_chart("extended-chart", extended,
                     fill(tr("Extended cases passed, of {}"), {std::to_string(total)}),
                     tr("{} extended cases passed"), one_value_a_bar ? "" : extended.back().high);
    return out + "</div>\n</section>\n";
}

/* What makes two results of one case the same way of failing: the
 * outcome, the verdict, and of a detail its short form (before a first
 * ": "): the signal, the call; with at_list, for a group, the list it was
 * decided on too. */
std::string case_key(const case_result &r, const bool at_list)
{
    const std::string_view detail(r.detail);
    return std::to_string(static_cast<int>(r.result)) + '|' +
           (r.verdict ? std::to_string(*r.verdict) : std::string("-")) + '|' +
           (at_list ? std::to_string(r.at_list) : std::string()) + '|' +
           std::string(detail.substr(0, detail.find(": ")));
}

/* A way of failing a case in words: its outcome, with the signal or the
 * call, and the verdict given when there was one: "wrong (check said 1)",
 * "crashed (SIGSEGV)". */
std::string failing_words(const grade_case &c, const case_result &r)
{
    std::string words = outcome_words(r.result);
    const std::string_view detail(r.detail);
    if (r.result == outcome::crashed || r.result == outcome::forbidden)
        words += " (" + safe_text(detail.substr(0, detail.find(": "))) + ")";
    if (r.verdict && !c.group)
        words += fill(tr(" (check said {})"), {std::to_string(*r.verdict)});
    return words;
}

/* One case as the cases' table counts it: how many students whose routine
 * ran pass it, and the students that fail it, by way of failing. */
struct case_count {
    std::size_t index = 0;
    std::size_t passed = 0;
    std::size_t ran = 0;
    std::map<std::string, std::pair<std::string, std::vector<std::size_t>>> failed; /* by key */
};

/* A row of the cases' table; the students that fail it folded, by way of
 * failing. */
std::string case_row(const grade_case &c, const case_count &n,
                     const std::vector<submission_figures> &figures)
{
    std::string name =
        esc(c.name) + " <span class=\"badge\">" + html_escaped(suite_words(c.kind)) + "</span>";
    if (c.group)
        name += " <span class=\"badge\">" +
                html_escaped(fill(tr("a group of {} lists"), {std::to_string(c.lengths.size())})) +
                "</span>";
    std::vector<const std::pair<std::string, std::vector<std::size_t>> *> ways;
    for (const auto &[key, way] : n.failed)
        ways.push_back(&way);
    std::ranges::stable_sort(
        ways, [](const auto *a, const auto *b) { return a->second.size() > b->second.size(); });
    std::string failed;
    std::string who;
    for (const auto *way : ways) {
        failed += failed.empty() ? "" : ", ";
        failed += way->first + ": " + std::to_string(way->second.size());
        std::vector<std::size_t> named(
            way->second.begin(), way->second.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                           way->second.size(), names_listed)));
        who += "<li>" + html_escaped(way->first) + ": " + student_links(named, figures);
        if (way->second.size() > named.size())
            who += html_escaped(
                fill(tr(" and {} more"), {std::to_string(way->second.size() - named.size())}));
        who += "</li>";
    }
    const std::string failed_cell = ways.empty() ? std::string()
                                                 : "<details><summary>" + html_escaped(failed) +
                                                       "</summary><ul>" + who + "</ul></details>";
    return "<tr class=\"case\" data-case=\"" + std::to_string(n.index) + "\" data-passed=\"" +
           std::to_string(n.passed) + "\" data-ran=\"" + std::to_string(n.ran) +
           "\"><td class=\"case-name\" data-label=\"" + html_escaped(tr("Case")) + "\">" + name +
           "</td><td class=\"num\" data-label=\"" + html_escaped(tr("Passed")) + "\">" +
           std::to_string(n.passed) + "/" + std::to_string(n.ran) + " <meter min=\"0\" max=\"" +
           std::to_string(n.ran) + "\" low=\"" + decimals(0.5 * static_cast<double>(n.ran), 1) +
           "\" high=\"" + decimals(0.9 * static_cast<double>(n.ran), 1) + "\" optimum=\"" +
           std::to_string(n.ran) + "\" value=\"" + std::to_string(n.passed) +
           "\"></meter></td><td class=\"failed\" "
           "data-label=\"" +
           html_escaped(tr("Failed")) + "\">" + failed_cell + "</td></tr>\n";
}

/* The head of the cases' table. */
std::string case_table_head()
{
    return "<table class=\"cases cards\"><thead><tr><th>" + html_escaped(tr("Case")) +
           "</th><th class=\"num\">" + html_escaped(tr("Passed")) + "</th><th>" +
           html_escaped(tr("Failed")) + "</th></tr></thead><tbody>\n";
}

/* Each of cases counted over the routines of report that ran, in the
 * order of cases. */
std::vector<case_count> count_cases(const run_report &report, const std::vector<grade_case> &cases)
{
    std::vector<case_count> counts(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        counts[i].index = i;
    for (std::size_t s = 0; s < report.routines.size(); ++s) {
        const routine_result &r = report.routines[s];
        if (!ran(r))
            continue;
        for (std::size_t i = 0; i < cases.size() && i < r.cases.size(); ++i) {
            ++counts[i].ran;
            if (!case_failed(r.cases[i])) {
                ++counts[i].passed;
                continue;
            }
            auto &way = counts[i].failed[case_key(r.cases[i], false)];
            if (way.second.empty())
                way.first = failing_words(cases[i], r.cases[i]);
            way.second.push_back(s);
        }
    }
    return counts;
}

/* Every case and case group with how many students pass it, worst first:
 * the worst in view, the rest of those some student fails folded, and
 * those that every student passes folded apart. */
std::string cases_section(const run_report &report, const std::vector<submission_figures> &figures)
{
    std::string out = section_start("cases", tr("Cases, worst first"));
    const std::vector<grade_case> none;
    const std::vector<grade_case> &cases = report.cases != nullptr ? *report.cases : none;
    std::vector<case_count> counts = count_cases(report, cases);
    std::size_t routines_ran = 0;
    for (const routine_result &r : report.routines)
        routines_ran += ran(r) ? 1 : 0;
    if (routines_ran == 0)
        return out + "<p class=\"note\">" + html_escaped(tr("No routine ran.")) +
               "</p>\n</section>\n";
    out += "<p class=\"note\">" +
           html_escaped(fill(tr("Of the {} students whose routine was built and ran; each "
                                "case's failures open onto its students, by how they fail."),
                             {std::to_string(routines_ran)})) +
           "</p>\n";
    /* The smallest share passed first; shares compared as cross products. */
    std::ranges::stable_sort(counts, [](const case_count &a, const case_count &b) {
        return a.passed * std::max<std::size_t>(b.ran, 1) <
               b.passed * std::max<std::size_t>(a.ran, 1);
    });
    std::string worst;
    std::string rest;
    std::string passing;
    std::size_t failing_count = 0;
    std::size_t passing_count = 0;
    for (const case_count &n : counts) {
        if (n.passed == n.ran) {
            passing += case_row(cases[n.index], n, figures);
            ++passing_count;
        } else {
            (failing_count < cases_in_view ? worst : rest) += case_row(cases[n.index], n, figures);
            ++failing_count;
        }
    }
    if (failing_count == 0)
        out += "<p>" + html_escaped(tr("Every student whose routine ran passes every case.")) +
               "</p>\n";
    else
        out += case_table_head() + worst + "</tbody></table>\n";
    if (failing_count > cases_in_view)
        out += "<details class=\"more-cases\"><summary>" +
               html_escaped(fill(tr("{} more cases that some student fails"),
                                 {std::to_string(failing_count - cases_in_view)})) +
               "</summary>\n" + case_table_head() + rest + "</tbody></table></details>\n";
    if (passing_count > 0)
        out += "<details class=\"passing-cases\"><summary>" +
               html_escaped(fill(passing_count == 1 ? tr("{} case that every student passes")
                                                    : tr("{} cases that every student passes"),
                                 {std::to_string(passing_count)})) +
               "</summary>\n" + case_table_head() + passing + "</tbody></table></details>\n";
    return out + "</section>\n";
}

/* A mistake that several students share: the students, the smallest
 * failing lists they share, and, when they fail the very same cases each
 * the same way, those cases. */
struct shared_mistake {
    std::vector<std::size_t> students; /* by index, ascending */
    std::vector<std::string> lists;    /* shrunk_words() of each smallest list they share */
    std::vector<std::string> cases;    /* the cases they all fail alike, in words */
};

/* What makes two smallest failing lists the same: outcome, detail,
 * expected verdict, verdict and the moves, byte for byte. */
std::string shrunk_key(const shrunk_failure &s)
{
    std::string key = std::to_string(static_cast<int>(s.result)) + '|' + s.detail + '|' +
                      std::to_string(s.expected) + '|' +
                      (s.verdict ? std::to_string(*s.verdict) : std::string("-")) + '|' +
                      std::to_string(s.dropped) + (s.dropped_alike ? "=|" : "|");
    for (const wire_move &m : s.moves) {
        key.append(std::begin(m.name), std::end(m.name));
        key += static_cast<char>(m.from[0]);
        key += static_cast<char>(m.from[1]);
        key += static_cast<char>(m.to[0]);
        key += static_cast<char>(m.to[1]);
    }
    return key;
}

/* A way of failing and the students who fail it: a smallest failing list
 * in words, or the cases of a failing profile in words. */
struct failing_way {
    std::vector<std::size_t> students; /* by index, ascending */
    std::vector<std::string> words;
};

/* The students of the routines that ran, by the same smallest failing
 * list, each list in the order it first appears. */
std::vector<failing_way> same_lists(const run_report &report)
{
    std::map<std::string, std::size_t> at; /* the way of a list's key */
    std::vector<failing_way> ways;
    for (std::size_t s = 0; s < report.routines.size(); ++s) {
        const routine_result &r = report.routines[s];
        if (!ran(r))
            continue;
        for (const shrunk_failure &f : r.shrunk) {
            const auto [it, fresh] = at.try_emplace(shrunk_key(f), ways.size());
            if (fresh)
                ways.push_back({{}, {safe_text(shrunk_words(f))}});
            std::vector<std::size_t> &students = ways[it->second].students;
            if (students.empty() || students.back() != s)
                students.push_back(s);
        }
    }
    return ways;
}

/* The students of the routines that ran, by the same failing profile:
 * the same cases failed, each the same way; the words are those cases'. */
std::vector<failing_way> same_profiles(const run_report &report)
{
    std::map<std::string, failing_way> profiles;
    if (report.cases == nullptr)
        return {};
    for (std::size_t s = 0; s < report.routines.size(); ++s) {
        const routine_result &r = report.routines[s];
        if (!ran(r))
            continue;
        std::string profile;
        std::vector<std::string> words;
        for (std::size_t i = 0; i < r.cases.size() && i < report.cases->size(); ++i) {
            if (!case_failed(r.cases[i]))
                continue;
            profile += std::to_string(i) + ':' + case_key(r.cases[i], true) + ';';
            const grade_case &c = (*report.cases)[i];
            words.push_back(safe_text(failing_words(c, r.cases[i]) + ": " + c.name));
        }
        if (profile.empty())
            continue;
        failing_way &way = profiles[profile];
        if (way.students.empty())
            way.words = std::move(words);
        way.students.push_back(s);
    }
    std::vector<failing_way> ways;
    ways.reserve(profiles.size());
    for (auto &[key, way] : profiles)
        ways.push_back(std::move(way));
    return ways;
}

/* The shared mistakes of the class, of two students or more: students
 * grouped by the same smallest failing list, and by failing the same
 * cases, each the same way; a group of the same students by both is one
 * mistake. The largest first, then the one that shares the most. */
std::vector<shared_mistake> shared_mistakes(const run_report &report)
{
    std::map<std::vector<std::size_t>, shared_mistake> by_students;
    for (failing_way &w : same_lists(report))
        if (w.students.size() >= 2) {
            shared_mistake &m = by_students[w.students];
            m.students = w.students;
            m.lists.push_back(std::move(w.words.front()));
        }
    for (failing_way &w : same_profiles(report))
        if (w.students.size() >= 2) {
            shared_mistake &m = by_students[w.students];
            m.students = w.students;
            m.cases = std::move(w.words);
        }
    std::vector<shared_mistake> mistakes;
    mistakes.reserve(by_students.size());
    for (auto &[students, m] : by_students)
        mistakes.push_back(std::move(m));
    std::ranges::stable_sort(mistakes, [](const shared_mistake &a, const shared_mistake &b) {
        if (a.students.size() != b.students.size())
            return a.students.size() > b.students.size();
        return a.lists.size() + (a.cases.empty() ? 0 : 1) >
               b.lists.size() + (b.cases.empty() ? 0 : 1);
    });
    return mistakes;
}

/* The shared mistakes, each with its words and its students. */
std::string mistakes_section(const run_report &report,
                             const std::vector<submission_figures> &figures)
{
    std::string out = section_start("mistakes", tr("Shared mistakes"),
                                    tr("Students who fail the same way: with the same smallest "
                                       "failing list, or failing the same cases, each the same "
                                       "way."));
    const std::vector<shared_mistake> mistakes = shared_mistakes(report);
    if (mistakes.empty())
        return out + "<p>" + html_escaped(tr("No two students fail the same way.")) +
               "</p>\n</section>\n";
    out += "<ol class=\"groups mistakes\">\n";
    for (const shared_mistake &m : mistakes) {
        const std::string ids = index_words(m.students);
        out += "<li class=\"mistake\" data-students=\"" + ids + "\"><h3>" +
               html_escaped(students_words(m.students.size())) + "</h3>";
        if (!m.lists.empty()) {
            out += "<ul class=\"lists\">";
            for (const std::string &l : m.lists)
                out += "<li class=\"words\">" + html_escaped(l) + "</li>";
            out += "</ul>";
        }
        if (!m.cases.empty()) {
            const std::string n = std::to_string(m.cases.size());
            out += "<details class=\"cases-alike\"><summary>" +
                   html_escaped(fill(m.cases.size() == 1 ? tr("fail the same case the same way")
                                                         : tr("fail the same {} cases, each the "
                                                              "same way"),
                                     {n})) +
                   "</summary><ul>";
            for (const std::string &c : m.cases)
                out += "<li>" + html_escaped(c) + "</li>";
            out += "</ul></details>";
        }
        out += "<p class=\"who-list\">" + student_links(m.students, figures) + "</p></li>\n";
    }
    return out + "</ol>\n</section>\n";
}

/* A list of entries under a heading, in a student's details; nothing when
 * there is none. */
std::string detail_list(const char *heading, const std::vector<std::string> &entries)
{
    if (entries.empty())
        return "";
    std::string out = "<h4>" + html_escaped(heading) + "</h4><ul>";
    for (const std::string &e : entries)
        out += "<li>" + html_escaped(e) + "</li>";
    return out + "</ul>";
}

/* A smallest failing list: in words, and, when the words do not name
 * every move, each move on a line of its own with the rule's verdict. */
std::string smallest_list(const shrunk_failure &s)
{
    std::string out = "<li>" + html_escaped(safe_text(shrunk_words(s)));
    const std::size_t length = shrunk_length(s);
    if (length > moves_in_words && !shrunk_alike(s)) {
        out += "<ol class=\"moves\">";
        for (std::size_t i = 0; i < s.moves.size() && i < moves_listed; ++i)
            out += "<li>" + html_escaped(safe_text(explain_move(s.moves[i]))) + "</li>";
        out += "</ol>";
        if (length > moves_listed)
            out += "<p>" +
                   html_escaped(
                       fill(tr("and {} more moves"), {std::to_string(length - moves_listed)})) +
                   "</p>";
    }
    return out + "</li>";
}

/* What a student's row opens onto: why it was not graded, the compiler's
 * message, each failing case, each smallest failing list move by move,
 * the findings and the files. */
std::string student_details(const run_report &report, const routine_result &r)
{
    const feedback_parts f = feedback_of(report, r);
    std::string out;
    if (!f.not_graded.empty())
        out += "<p>" + html_escaped(fill(tr("Not graded: {}"), {f.not_graded})) + "</p>";
    if (!f.build.empty())
        out += "<h4>" + html_escaped(tr("The compiler said:")) + "</h4><pre class=\"log\">" +
               html_escaped(f.build) + "</pre>";
    out += detail_list(tr("What failed"), f.failures);
    if (!r.shrunk.empty() && ran(r)) {
        out += "<h4>" + html_escaped(tr("The smallest lists that fail, move by move")) +
               "</h4><ul class=\"smallest\">";
        for (const shrunk_failure &s : r.shrunk)
            out += smallest_list(s);
        out += "</ul>";
    }
    out += detail_list(tr("Findings (they do not change the grade)"), f.findings);
    out += detail_list(tr("Files"), f.files);
    return out;
}

/* A cell of the students' table, labelled for the narrow layout. */
std::string cell(const char *label, const std::string &cls, const std::string &html)
{
    return "<td" + (cls.empty() ? std::string() : " class=\"" + cls + "\"") + " data-label=\"" +
           html_escaped(label) + "\">" + html + "</td>";
}

/* The students' table, in order of name: name, identifier, grade, fixed
 * score, extended count, status, and the failures, folded. */
std::string students_section(const run_report &report,
                             const std::vector<submission_figures> &figures)
{
    std::vector<std::size_t> order(figures.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto folded = [](const std::string &s) {
        std::string out = s;
        std::ranges::transform(out, out.begin(), [](const char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        });
        return out;
    };
    std::vector<std::string> keys;
    keys.reserve(figures.size());
    for (const submission_figures &f : figures)
        keys.push_back(folded(f.name));
    std::ranges::stable_sort(
        order, [&keys](const std::size_t a, const std::size_t b) { return keys[a] < keys[b]; });

    const auto sort_button = [](const char *key, const char *words) {
        return "<button type=\"button\" data-sort=\"" + std::string(key) +
               "\" aria-pressed=\"false\" hidden title=\"" +
               html_escaped(fill(tr("Sort by {}"), {words})) + "\">" + html_escaped(words) +
               "</button>";
    };
    std::string out = section_start("students", tr("Students"),
                                    tr("In order of name. Each row opens onto the student's "
                                       "failures.")) +
                      "<p class=\"sort-bar\" id=\"sort-bar\" hidden>" +
                      html_escaped(tr("Sort by:")) + sort_button("name", tr("name")) +
                      sort_button("grade", tr("grade")) +
                      sort_button("extended", tr("extended cases")) + "</p>\n";
    out += "<table class=\"students cards\" id=\"students-table\" data-sorted=\"name\"><thead><tr>"
           "<th scope=\"col\" aria-sort=\"ascending\">" +
           html_escaped(tr("Name")) + sort_button("name", "\xE2\x87\x85") +
           "</th><th scope=\"col\">" + html_escaped(tr("Identifier")) +
           "</th><th scope=\"col\" class=\"num\" aria-sort=\"none\">" + html_escaped(tr("Grade")) +
           sort_button("grade", "\xE2\x87\x85") + "</th><th scope=\"col\" class=\"num\">" +
           html_escaped(tr("Fixed")) + "</th><th scope=\"col\" class=\"num\" aria-sort=\"none\">" +
           html_escaped(tr("Extended")) + sort_button("extended", "\xE2\x87\x85") +
           "</th><th scope=\"col\">" + html_escaped(tr("Status")) + "</th><th scope=\"col\">" +
           html_escaped(tr("Failures")) + "</th></tr></thead>\n<tbody>\n";
    for (const std::size_t i : order) {
        const routine_result &r = report.routines[i];
        const submission_figures &f = figures[i];
        const auto [status, status_class] = status_words(r, f);
        const std::string first = first_failure(report, r);
        const std::string details = student_details(report, r);
        std::string opens;
        if (details.empty())
            opens = "\xE2\x80\x94";
        else
            opens = "<details><summary>" +
                    html_escaped(first.empty() ? std::string(tr("nothing failed")) : first) +
                    "</summary><div class=\"details\">" + details + "</div></details>";
        out += "<tr class=\"student\" id=\"student-" + std::to_string(i) + "\" data-index=\"" +
               std::to_string(i) + "\" data-name=\"" + html_escaped(f.name) + "\" data-grade=\"" +
               f.grade_text + "\" data-extended=\"" + std::to_string(f.extended_passed) +
               "\" data-status=\"" +
               (r.status != submission_status::graded ? submission_status_name(r.status)
                : r.build != build_outcome::ok        ? "build_failed"
                : f.passed_everything                 ? "passed"
                                                      : "failed") +
               "\">";
        out += cell(tr("Name"), "who", html_escaped(f.name));
        out += cell(tr("Identifier"), "", html_escaped(f.id));
        out += cell(tr("Grade"), "num grade", f.grade_text);
        out +=
            cell(tr("Fixed"), "num", std::to_string(f.score) + "/" + std::to_string(f.fixed_total));
        out += cell(tr("Extended"), "num extended",
                    std::to_string(f.extended_passed) + "/" + std::to_string(f.extended_total));
        out += cell(tr("Status"), status_class, html_escaped(status));
        out += cell(tr("Failures"), "failures", opens);
        out += "</tr>\n";
    }
    return out + "</tbody></table>\n</section>\n";
}

/* The first byte at or after at that starts a code point of text (or its
 * end), so that a stretch marked never splits a character. */
std::size_t code_point_start(const std::string_view text, std::size_t at)
{
    at = std::min(at, text.size());
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U)
        ++at;
    return at;
}

/* A source with its stretches spans marked, made safe and escaped; spans
 * out of order, overlapping or past the end are clipped to what is left. */
std::string marked_source(const std::string_view text, const std::vector<byte_span> &spans)
{
    std::string out;
    std::size_t at = 0;
    for (const byte_span &s : spans) {
        const std::size_t begin = code_point_start(text, std::max(s.begin, at));
        const std::size_t end = code_point_start(text, s.end);
        if (end <= begin)
            continue;
        out += esc(text.substr(at, begin - at)) + "<mark>" + esc(text.substr(begin, end - begin)) +
               "</mark>";
        at = end;
    }
    return out + esc(text.substr(at));
}

/* A share from 0 to 1 as a whole percentage: "93%". */
std::string percent(const double share)
{
    return std::to_string(std::lround(std::clamp(share, 0.0, 1.0) * 100)) + "%";
}

/* One pair of a likeness group, side by side, the shared stretches
 * marked. */
std::string likeness_pair_html(const run_report &report, const likeness_pair &p,
                               const std::vector<submission_figures> &figures)
{
    const routine_result &a = report.routines[p.a];
    const routine_result &b = report.routines[p.b];
    const auto side = [&figures](const std::size_t i, const routine_result &r,
                                 const std::vector<byte_span> &spans) {
        const std::string code =
            r.source.empty()
                ? "<p class=\"note\">" + html_escaped(tr("The source was not kept.")) + "</p>"
                : "<pre>" + marked_source(r.source, spans) + "</pre>";
        const std::string_view path(r.path);
        return "<figure><figcaption>" + student_link(i, figures[i]) + " <small>" +
               esc(path.substr(path.rfind('/') + 1)) + "</small></figcaption>" + code + "</figure>";
    };
    return "<details class=\"pair\" data-a=\"" + std::to_string(p.a) + "\" data-b=\"" +
           std::to_string(p.b) + "\"><summary>" + html_escaped(figures[p.a].name) +
           " \xE2\x80\x94 " + html_escaped(figures[p.b].name) + ": " +
           html_escaped(p.same_tokens ? std::string(tr("copy")) : percent(p.score)) +
           "</summary><div class=\"side\">" + side(p.a, a, p.in_a) + side(p.b, b, p.in_b) +
           "</div></details>";
}

/* One likeness group: its students and score ("copy" when they are
 * copies), its first pairs side by side, the others named; "" for a
 * group of fewer than two students of the report. */
std::string likeness_group_html(const run_report &report, const likeness_group &g,
                                const std::vector<submission_figures> &figures)
{
    const std::size_t n = report.routines.size();
    std::vector<std::size_t> members;
    for (const std::size_t i : g.routines)
        if (i < n)
            members.push_back(i);
    if (members.size() < 2)
        return "";
    std::string out =
        "<li class=\"likeness-group\" data-students=\"" + index_words(members) +
        "\" data-score=\"" + decimals(g.score, 2) + "\" data-copies=\"" +
        (g.copies ? "true" : "false") + "\"><h3>" + html_escaped(students_words(members.size())) +
        (g.copies ? "<span class=\"badge copy\">" + html_escaped(tr("copy")) + "</span>"
                  : "<span class=\"badge\">" +
                        html_escaped(fill(tr("alike: {}"), {percent(g.score)})) + "</span>") +
        "</h3><p class=\"who-list\">" + student_links(members, figures) + "</p>";
    std::size_t shown = 0;
    std::string others;
    for (const likeness_pair &p : g.pairs) {
        if (p.a >= n || p.b >= n || p.a == p.b)
            continue;
        if (shown < pairs_shown) {
            out += likeness_pair_html(report, p, figures);
            ++shown;
            continue;
        }
        others += others.empty() ? "" : "; ";
        others += figures[p.a].name + " \xE2\x80\x94 " + figures[p.b].name + ": " +
                  (p.same_tokens ? std::string(tr("copy")) : percent(p.score));
    }
    if (!others.empty())
        out += "<p class=\"note\">" + html_escaped(fill(tr("Other pairs: {}"), {others})) + "</p>";
    return out + "</li>\n";
}

/* The likeness hints: each group of the report (see likeness_group_html()),
 * or that no two routines are alike. */
std::string likeness_section(const run_report &report,
                             const std::vector<submission_figures> &figures)
{
    std::string out =
        section_start("likeness", tr("Likeness hints"),
                      tr("For the teacher alone, never in a student's feedback: routines that "
                         "are the same or nearly so once comments, spacing and names are set "
                         "aside. A hint to look at, not a verdict."));
    std::string groups;
    for (const likeness_group &g : report.similar)
        groups += likeness_group_html(report, g, figures);
    if (groups.empty())
        return out + "<p class=\"likeness-none\">" +
               html_escaped(tr("No two routines are alike.")) + "</p>\n</section>\n";
    return out + "<ol class=\"groups likeness\">\n" + groups + "</ol>\n</section>\n";
}

} // namespace

std::string html_overview(const run_report &report)
{
    std::vector<submission_figures> figures;
    figures.reserve(report.routines.size());
    for (const routine_result &r : report.routines)
        figures.push_back(figures_of(report, r));
    std::string out = page_head();
    out += "<body>\n" + page_header(report) + "<main>\n";
    out += summary_section(report, figures);
    out += spread_section(report, figures);
    out += cases_section(report, figures);
    out += mistakes_section(report, figures);
    out += students_section(report, figures);
    out += likeness_section(report, figures);
    out += "</main>\n<script>" + std::string(overview_js) + "</script>\n</body>\n</html>\n";
    return out;
}

} // namespace grade
