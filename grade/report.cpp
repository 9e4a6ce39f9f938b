/*
 * report.cpp - the grader's report in text, JSON, CSV and JUnit XML.
 *
 * Every string that comes from a run (paths, compiler logs, case names,
 * details) goes through safe_text() before any format shows it, so every
 * format shows the same text, and that text is valid UTF-8 that XML 1.0
 * can carry. The report is made of the run_report alone: no clock, no host.
 */
#include "report.h"

#include "cases.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace grade {

namespace {

constexpr std::size_t line_width = 80;         /* the text format's columns */
constexpr std::size_t case_indent = 4;         /* a failing case under its routine */
constexpr std::size_t continuation_indent = 8; /* the rest of a wrapped case line */
constexpr std::size_t log_lines_shown = 5;     /* of a failed build, in verbose */
constexpr std::size_t min_failure_width = 24;  /* what the path column leaves */
constexpr std::size_t min_path_width = 8;
constexpr std::string_view replacement = "\xEF\xBF\xBD"; /* U+FFFD in UTF-8 */
constexpr std::string_view ellipsis = "...";

/* What the UTF-8 decoder found at the start of some bytes: a code point of
 * `length` bytes, or, when !valid, an ill-formed piece of `length` bytes
 * (the longest start of a sequence that could still have been one, at
 * least 1), which stands for one U+FFFD. */
struct utf8_step {
    std::size_t length;
    bool valid;
    char32_t code;
};

/* Decodes the UTF-8 sequence at the start of s (never empty). Overlong
 * forms, surrogates and code points above U+10FFFF are ill-formed. This
 * function can't fail. */
utf8_step decode_utf8(const std::string_view s)
{
    const auto lead = static_cast<unsigned char>(s[0]);
    if (lead < 0x80)
        return {1, true, lead};
    std::size_t tail = 0;
    char32_t code = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        tail = 1;
        code = lead & 0x1fU;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        tail = 2;
        code = lead & 0x0fU;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        tail = 3;
        code = lead & 0x07U;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return {1, false, 0};
    }
    for (std::size_t i = 1; i <= tail; ++i) {
        if (i >= s.size())
            return {i, false, 0};
        const auto next = static_cast<unsigned char>(s[i]);
        if (next < low || next > high)
            return {i, false, 0};
        code = code << 6U | (next & 0x3fU);
        low = 0x80;
        high = 0xbf;
    }
    return {tail + 1, true, code};
}

/* Whether a report shows code point c as it is: a tab, a line feed, or a
 * character that is no control character and that XML 1.0 allows. This
 * function can't fail. */
bool shown_as_is(const char32_t c)
{
    if (c == '\t' || c == '\n')
        return true;
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
        return false;
    return c != 0xfffe && c != 0xffff;
}

/* Whether code point c changes the direction of the text around it or
 * shows as nothing (bidirectional marks, embeddings, overrides and
 * isolates; zero-width spaces and joiners; the byte-order mark): a name
 * holding one could read as another. This function can't fail. */
bool hides_itself(const char32_t c)
{
    return c == 0x061c || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0xfeff;
}

/* The text s as every format shows it: valid UTF-8 with no control
 * character but \n and \t; each ill-formed piece and each other control
 * character becomes U+FFFD, and each character that hides itself is
 * written out as "[U+202E]". The caller owns the string. Allocation
 * failure throws std::bad_alloc; nothing else can fail. */
std::string safe_text(const std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const utf8_step step = decode_utf8(s.substr(i));
        if (step.valid && hides_itself(step.code)) {
            std::array<char, 16> named{};
            (void)std::snprintf(named.data(), named.size(), "[U+%04X]",
                                static_cast<unsigned>(step.code));
            out.append(named.data());
        } else if (step.valid && shown_as_is(step.code)) {
            out.append(s.substr(i, step.length));
        } else {
            out.append(replacement);
        }
        i += step.length;
    }
    return out;
}

/* The safe text s on one line of the text format: its line feeds and tabs
 * become spaces. The caller owns the string. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string one_line(const std::string_view s)
{
    std::string out = safe_text(s);
    std::replace_if(
        out.begin(), out.end(), [](const char c) { return c == '\n' || c == '\t'; }, ' ');
    return out;
}

/* Whether byte b continues a UTF-8 sequence. This function can't fail. */
bool continues_code_point(const char b) { return (static_cast<unsigned char>(b) & 0xc0U) == 0x80; }

/* The longest start of the UTF-8 text s of at most n bytes that ends on a
 * code point. This function can't fail. */
std::string_view utf8_prefix(const std::string_view s, const std::size_t n)
{
    if (n >= s.size())
        return s;
    std::size_t end = n;
    while (end > 0 && continues_code_point(s[end]))
        --end;
    return s.substr(0, end);
}

/* The UTF-8 text s in at most width bytes: as it is when it fits, else its
 * start and "...". The caller owns the string. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string fit_right(const std::string_view s, const std::size_t width)
{
    if (s.size() <= width)
        return std::string(s);
    const std::string_view dots = ellipsis.substr(0, std::min(ellipsis.size(), width));
    std::string out(utf8_prefix(s, width - dots.size()));
    out.append(dots);
    return out;
}

/* The UTF-8 text s in at most width bytes: as it is when it fits, else
 * "..." and its end. The caller owns the string. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string fit_left(const std::string_view s, const std::size_t width)
{
    if (s.size() <= width)
        return std::string(s);
    const std::string_view dots = ellipsis.substr(0, std::min(ellipsis.size(), width));
    std::size_t start = s.size() - (width - dots.size());
    while (start < s.size() && continues_code_point(s[start]))
        ++start;
    std::string out(dots);
    out.append(s.substr(start));
    return out;
}

/* s followed by spaces up to width bytes. The caller owns the string.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string pad_right(const std::string_view s, const std::size_t width)
{
    std::string out(s);
    if (out.size() < width)
        out.append(width - out.size(), ' ');
    return out;
}

/* Spaces up to width bytes, followed by s. The caller owns the string.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string pad_left(const std::string_view s, const std::size_t width)
{
    std::string out(width > s.size() ? width - s.size() : 0, ' ');
    out.append(s);
    return out;
}

/* The words joined with separator between them. The caller owns the
 * string. Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string joined(const std::vector<std::string> &words, const std::string_view separator)
{
    std::string out;
    for (const std::string &w : words) {
        if (!out.empty())
            out.append(separator);
        out.append(w);
    }
    return out;
}

/* The first line of text s that is not blank, without its line feed; ""
 * when there is none. This function can't fail. */
std::string_view first_line(const std::string_view s)
{
    std::size_t start = 0;
    while (start < s.size()) {
        const std::size_t end = std::min(s.find('\n', start), s.size());
        const std::string_view line = s.substr(start, end - start);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos)
            return line;
        start = end + 1;
    }
    return {};
}

/* How many cases of a routine the report shows: those that have both a
 * case of the run and a result. This function can't fail. */
std::size_t shown_cases(const run_report &report, const routine_result &routine)
{
    return report.cases == nullptr ? 0 : std::min(report.cases->size(), routine.cases.size());
}

/* Whether a routine built and failed no case. This function can't fail. */
bool passed_everything(const run_report &report, const routine_result &routine)
{
    if (routine.build != build_outcome::ok)
        return false;
    for (std::size_t i = 0; i < shown_cases(report, routine); ++i)
        if (case_failed(routine.cases[i]))
            return false;
    return true;
}

/* How a routine's build failed, in words: "build failed: <the log's first
 * line>", "build failed" with an empty log, "build timed out"; "" when it
 * built. The caller owns the string. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string build_failure(const routine_result &routine)
{
    if (routine.build == build_outcome::timed_out)
        return "build timed out";
    if (routine.build != build_outcome::failed)
        return "";
    const std::string_view line = first_line(routine.build_log);
    return line.empty() ? "build failed" : "build failed: " + one_line(line);
}

/* What went wrong in a failing case, before its name: the outcome, with the
 * signal or the exit status in brackets for a crash or an exit
 * ("crashed (SIGSEGV)", "exited (status 6)"). The caller owns the string.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string failure_head(const case_result &r)
{
    std::string head = outcome_name(r.result);
    std::string_view why;
    if (r.result == outcome::crashed) {
        why = r.detail;
    } else if (r.result == outcome::exited) {
        const std::size_t at = r.detail.rfind("status ");
        why = std::string_view(r.detail).substr(at == std::string::npos ? 0 : at);
    }
    if (!why.empty())
        head += " (" + std::string(why) + ")";
    return head;
}

/* The expected verdict of the list a result was decided on: a group's
 * list at_list, a single list's own. This function can't fail. */
int expected_at(const grade_case &c, const case_result &r)
{
    return r.at_list < c.expected.size() ? c.expected[r.at_list] : expected_of(c);
}

/* Whether the result of a group names its first wrong list: the outcome
 * is wrong and list at_list got a verdict. This function can't fail. */
bool names_wrong_list(const grade_case &c, const case_result &r)
{
    return c.group && r.result == outcome::wrong && r.verdict.has_value() &&
           r.at_list < c.lengths.size();
}

/* Whether the judge stopped within a group: it crashed, exited, timed out
 * or was stopped on list at_list. This function can't fail. */
bool stopped_in_group(const grade_case &c, const case_result &r)
{
    return c.group && r.result != outcome::pass && r.result != outcome::wrong &&
           r.result != outcome::not_run && r.at_list < c.lengths.size();
}

/* A group in words: "every single move of cavallo: 4096 lists, 24 wrong,
 * e.g. cavallo (1,1)->(4,1): invalid, and check said valid"; a group the
 * judge stopped in names that list: "...: 4096 lists, stopped at list 18:
 * re (1,3)->(1,2)" (lists count from 1 here). The caller owns the string.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string group_words(const grade_case &c, const case_result &r)
{
    std::string words = c.name + ": " + std::to_string(c.lengths.size()) + " lists";
    if (r.wrong != 0)
        words += ", " + std::to_string(r.wrong) + " wrong";
    if (names_wrong_list(c, r))
        words += ", e.g. " + describe_list_verdict(c, r.at_list, *r.verdict);
    else if (stopped_in_group(c, r))
        words += ", stopped at list " + std::to_string(r.at_list + 1) + ": " +
                 describe_list_of(c, r.at_list);
    return words;
}

/* A case as the first failure and the text line give it: a single list's
 * name, or a group in words. The caller owns the string. Allocation
 * failure throws std::bad_alloc; nothing else can fail. */
std::string case_summary(const grade_case &c, const case_result &r)
{
    return c.group ? group_words(c, r) : c.name;
}

/* One failing case in full words: "<suite> <outcome>: <name> -- verdict V,
 * expected E; <detail> [<breaches>]"; a group says its verdict in its
 * words instead: "<suite> <outcome>: <group words>; <detail>
 * [<breaches>]". The caller owns the string. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string case_words(const grade_case &c, const case_result &r)
{
    std::string words =
        std::string(suite_name(c.kind)) + " " + outcome_name(r.result) + ": " + case_summary(c, r);
    if (!c.group)
        words += " -- verdict " + (r.verdict ? std::to_string(*r.verdict) : std::string("none")) +
                 ", expected " + std::to_string(expected_at(c, r));
    /* A wrong verdict's detail says again what the verdict says. */
    const bool detail_repeats = r.result == outcome::wrong && r.verdict.has_value();
    if (!r.detail.empty() && !detail_repeats)
        words += "; " + r.detail;
    if (r.contract != 0)
        words += " [" + joined(breach_names(r.contract), ", ") + "]";
    return safe_text(words);
}

/* The routine-level finding of a routine that never calls is_valid_move(). */
constexpr std::string_view own_rules_name = "own_rules";

/* A finding in words, after its name: the breaches as tavex.h's contract
 * has them, and own_rules. The string is static; "" for a name that is
 * none. This function can't fail. */
std::string_view finding_words(const std::string_view name)
{
    struct worded {
        std::string_view name;
        std::string_view words;
    };
    static constexpr std::array<worded, 5> table{{
        {own_rules_name, "never calls is_valid_move: judges moves by rules of its own"},
        {"skipped_records", "some record was never judged"},
        {"repeated_records", "some record was judged more than once"},
        {"out_of_order", "a record was judged before one that comes before it"},
        {"wrote_list", "the list was not left as it was handed over"},
    }};
    for (const worded &w : table)
        if (w.name == name)
            return w.words;
    return "";
}

/* The breach bits of every case of a routine, ORed. This function can't
 * fail. */
uint8_t breaches_seen(const run_report &report, const routine_result &routine)
{
    uint8_t bits = 0;
    for (std::size_t i = 0; i < shown_cases(report, routine); ++i)
        bits = static_cast<uint8_t>(bits | routine.cases[i].contract);
    return bits;
}

/* The findings of a routine in words, one entry per finding in the order
 * of routine_findings(): "own_rules: never calls ...", "skipped_records:
 * some record was never judged; 12 cases, the first: fixed case 1: ...".
 * The caller owns the strings. Allocation failure throws std::bad_alloc;
 * nothing else can fail. */
std::vector<std::string> findings_in_words(const run_report &report, const routine_result &routine)
{
    std::vector<std::string> entries;
    if (routine.own_rules)
        entries.push_back(std::string(own_rules_name) + ": " +
                          std::string(finding_words(own_rules_name)));
    const std::size_t shown = shown_cases(report, routine);
    for (unsigned bit = 1; (bit & all_breaches) != 0; bit <<= 1U) {
        std::size_t count = 0;
        std::size_t first = 0;
        for (std::size_t i = shown; i-- > 0;)
            if ((routine.cases[i].contract & bit) != 0) {
                first = i;
                ++count;
            }
        if (count == 0)
            continue;
        const std::string name = breach_names(static_cast<uint8_t>(bit)).front();
        entries.push_back(safe_text(name + ": " + std::string(finding_words(name)) + "; " +
                                    std::to_string(count) + (count == 1 ? " case" : " cases") +
                                    ", the first: " + (*report.cases)[first].name));
    }
    return entries;
}

/* The words of text, on lines of at most line_width bytes: the first after
 * first_indent spaces, the rest after next_indent. A word longer than a
 * whole line is split at a code point. The caller owns the lines.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::vector<std::string> wrapped(const std::string_view text, const std::size_t first_indent,
                                 const std::size_t next_indent)
{
    std::vector<std::string> lines;
    std::string line(first_indent, ' ');
    bool bare = true; /* no word on the line yet */
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        std::string_view word = text.substr(start, end - start);
        start = end + 1;
        while (!word.empty()) {
            /* A full line leaves no room, not a wrapped-around size_t. */
            const std::size_t used = line.size() + (bare ? 0 : 1);
            const std::size_t room = used < line_width ? line_width - used : 0;
            if (word.size() <= room) {
                line.append(bare ? "" : " ").append(word);
                bare = false;
                word = {};
                continue;
            }
            if (bare) {
                const std::string_view piece = utf8_prefix(word, room);
                line.append(piece);
                word.remove_prefix(piece.size());
            }
            lines.push_back(line);
            line.assign(next_indent, ' ');
            bare = true;
        }
    }
    if (!bare)
        lines.push_back(line);
    return lines;
}

/* One routine's line of the text format, before its columns are aligned. */
struct text_row {
    std::string path;
    std::string build;
    std::string score;
    std::string extended;
    std::string failure;
};

/* The widths of the columns of the text format, in bytes. */
struct text_columns {
    std::size_t path = 0;
    std::size_t build = 0;
    std::size_t score = 0;
    std::size_t extended = 0;
};

/* What the last column of a routine's text line says: its first failure,
 * or, when nothing failed, its findings ("findings: own_rules"); "" when
 * there is neither. The caller owns the string. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string last_column(const run_report &report, const routine_result &routine)
{
    std::string failure = first_failure(report, routine);
    if (!failure.empty())
        return failure;
    const std::vector<std::string> findings = routine_findings(report, routine);
    return findings.empty() ? "" : "findings: " + joined(findings, ", ");
}

/* A routine's row of the text format. The caller owns the row. Allocation
 * failure throws std::bad_alloc; nothing else can fail. */
text_row make_row(const run_report &report, const routine_result &routine)
{
    return {one_line(routine.path), build_outcome_name(routine.build),
            std::to_string(routine.score) + "/6",
            std::to_string(routine.extended_passed) + "/" + std::to_string(routine.extended_total),
            one_line(last_column(report, routine))};
}

/* The column widths for rows: each as wide as its widest field, the path
 * capped so that the failure keeps min_failure_width of the line. This
 * function can't fail. */
text_columns column_widths(const std::vector<text_row> &rows)
{
    text_columns w;
    for (const text_row &r : rows) {
        w.path = std::max(w.path, r.path.size());
        w.build = std::max(w.build, r.build.size());
        w.score = std::max(w.score, r.score.size());
        w.extended = std::max(w.extended, r.extended.size());
    }
    constexpr std::size_t gaps = 4 * std::size_t{2}; /* two spaces after each of four columns */
    const std::size_t others = w.build + w.score + w.extended + gaps + min_failure_width;
    const std::size_t cap =
        others + min_path_width < line_width ? line_width - others : min_path_width;
    w.path = std::min(w.path, cap);
    return w;
}

/* A row as a line of at most line_width bytes, its columns aligned to w,
 * with no trailing space. The caller owns the string. Allocation failure
 * throws std::bad_alloc; nothing else can fail. */
std::string row_line(const text_row &r, const text_columns &w)
{
    std::string line = pad_right(fit_left(r.path, w.path), w.path) + "  " +
                       pad_right(r.build, w.build) + "  " + pad_left(r.score, w.score) + "  " +
                       pad_left(r.extended, w.extended) + "  ";
    line = fit_right(line, line_width);
    line += fit_right(r.failure, line_width - line.size());
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

/* The verbose lines under a routine's line: the first lines of the log of
 * a build that failed, else one wrapped entry per failing case, then one
 * per finding ("finding own_rules: never calls ..."). The caller owns the
 * lines. Allocation failure throws std::bad_alloc; nothing else can fail. */
std::vector<std::string> detail_lines(const run_report &report, const routine_result &routine)
{
    std::vector<std::string> lines;
    if (routine.build != build_outcome::ok) {
        std::string_view log = routine.build_log;
        while (!log.empty() && lines.size() < log_lines_shown) {
            const std::size_t end = std::min(log.find('\n'), log.size());
            const std::string line = one_line(log.substr(0, end));
            lines.push_back(fit_right(std::string(case_indent, ' ') + line, line_width));
            log.remove_prefix(std::min(end + 1, log.size()));
        }
        return lines;
    }
    for (std::size_t i = 0; i < shown_cases(report, routine); ++i) {
        const case_result &r = routine.cases[i];
        if (!case_failed(r))
            continue;
        const std::string words = one_line(case_words((*report.cases)[i], r));
        for (std::string &l : wrapped(words, case_indent, continuation_indent))
            lines.push_back(std::move(l));
    }
    for (const std::string &entry : findings_in_words(report, routine))
        for (std::string &l :
             wrapped(one_line("finding " + entry), case_indent, continuation_indent))
            lines.push_back(std::move(l));
    return lines;
}

/* The last line of the text format: how many routines built and passed
 * everything, the seed and the sandbox, shortened until it fits in
 * line_width bytes. The caller owns the string. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string summary_line(const run_report &report)
{
    std::size_t built = 0;
    std::size_t passed = 0;
    for (const routine_result &r : report.routines) {
        built += r.build == build_outcome::ok ? 1 : 0;
        passed += passed_everything(report, r) ? 1 : 0;
    }
    const std::size_t n = report.routines.size();
    const std::string routines = std::to_string(n) + (n == 1 ? " routine" : " routines");
    const std::string counts = std::to_string(built) + " built, " + std::to_string(passed);
    const std::string seed = "; seed " + std::to_string(report.seed) + "; ";
    const bool none = report.sandbox == "none";
    const std::string sandbox =
        "sandbox " + (none ? std::string("none (--no-sandbox)") : one_line(report.sandbox));
    const std::string bare_sandbox = none ? "sandbox none" : one_line(report.sandbox);
    const std::string forms[] = {routines + ": " + counts + " passed everything" + seed + sandbox,
                                 routines + ", " + counts + " passed all" + seed + sandbox,
                                 routines + ", " + counts + " passed all" + seed + bare_sandbox};
    for (const std::string &f : forms)
        if (f.size() <= line_width)
            return f;
    return fit_right(forms[2], line_width);
}

/* The text format: a line per routine, verbose details under each, and the
 * summary line. The caller owns the string. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string text_report(const run_report &report, const bool verbose)
{
    std::vector<text_row> rows;
    rows.reserve(report.routines.size());
    for (const routine_result &r : report.routines)
        rows.push_back(make_row(report, r));
    const text_columns widths = column_widths(rows);
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out += row_line(rows[i], widths) + "\n";
        if (verbose)
            for (const std::string &l : detail_lines(report, report.routines[i]))
                out += l + "\n";
    }
    for (const skipped_file &f : report.skipped)
        for (const std::string &l :
             wrapped(safe_text("skipped " + f.path + ": " + f.reason), 0, continuation_indent))
            out += l + "\n";
    out += summary_line(report) + "\n";
    return out;
}

using json = nlohmann::ordered_json;

/* The first wrong list of a group as JSON: its index in the group (from
 * 0), its moves in words, the verdict expected and the one check() gave,
 * and the two in a sentence; null when the result names no wrong list (a
 * group that passed, or that the judge stopped in before any). The caller
 * owns the value. Allocation failure throws std::bad_alloc; nothing else
 * can fail. */
json first_wrong_json(const grade_case &c, const case_result &r)
{
    if (!names_wrong_list(c, r))
        return nullptr;
    json moves = json::array();
    for (const wire_move &m : list_moves(c, r.at_list))
        moves.push_back(safe_text(describe_move(m)));
    return {{"list", r.at_list},
            {"moves", moves},
            {"expected", expected_at(c, r)},
            {"verdict", *r.verdict},
            {"words", safe_text(describe_list_verdict(c, r.at_list, *r.verdict))}};
}

/* One case of a routine as JSON: suite, name, moves (how many), expected,
 * verdict (null when none came back), outcome, detail and contract (the
 * breach names); a group's expected and verdict are those of the list its
 * outcome was decided on (list 0 when it passed), and it adds lists (how
 * many), wrong (how many got a wrong verdict) and first_wrong (see
 * first_wrong_json()). The caller owns the value. Allocation failure
 * throws std::bad_alloc; nothing else can fail. */
json case_json(const grade_case &c, const case_result &r)
{
    json contract = json::array();
    for (const std::string &b : breach_names(r.contract))
        contract.push_back(b);
    json out = {{"suite", suite_name(c.kind)},
                {"name", safe_text(c.name)},
                {"moves", c.moves.size()},
                {"expected", expected_at(c, r)},
                {"verdict", r.verdict ? json(*r.verdict) : json(nullptr)},
                {"outcome", outcome_name(r.result)},
                {"detail", safe_text(r.detail)},
                {"contract", contract}};
    if (c.group) {
        out["lists"] = c.lengths.size();
        out["wrong"] = r.wrong;
        out["first_wrong"] = first_wrong_json(c, r);
    }
    return out;
}

/* One routine as JSON, its findings the names routine_findings() gives
 * (["own_rules", "repeated_records"], [] when none). The caller owns the
 * value. Allocation failure throws std::bad_alloc; nothing else can fail. */
json routine_json(const run_report &report, const routine_result &routine)
{
    json cases = json::array();
    for (std::size_t i = 0; i < shown_cases(report, routine); ++i)
        cases.push_back(case_json((*report.cases)[i], routine.cases[i]));
    return {
        {"path", safe_text(routine.path)},
        {"language", language_name(routine.lang)},
        {"build",
         {{"outcome", build_outcome_name(routine.build)}, {"log", safe_text(routine.build_log)}}},
        {"score", routine.score},
        {"extended", {{"passed", routine.extended_passed}, {"total", routine.extended_total}}},
        {"first_failure", first_failure(report, routine)},
        {"findings", routine_findings(report, routine)},
        {"cases", cases}};
}

/* The JSON format: one document, indented by 2, and a line feed. The caller
 * owns the string. Allocation failure throws std::bad_alloc; nothing else
 * can fail (the text is safe, and any byte that were not is replaced). */
std::string json_report(const run_report &report)
{
    json routines = json::array();
    for (const routine_result &r : report.routines)
        routines.push_back(routine_json(report, r));
    json skipped = json::array();
    for (const skipped_file &f : report.skipped)
        skipped.push_back({{"path", safe_text(f.path)}, {"reason", safe_text(f.reason)}});
    const json doc = {{"seed", report.seed},
                      {"sandbox", safe_text(report.sandbox)},
                      {"memory", safe_text(report.memory)},
                      {"routines", routines},
                      {"skipped", skipped}};
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

/* A field of a CSV record: as it is, or in double quotes with its quotes
 * doubled when it holds a comma, a quote, a CR or a LF. The caller owns the
 * string. Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string csv_field(const std::string_view s)
{
    if (s.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(s);
    std::string out = "\"";
    for (const char c : s) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

/* One CSV record of fields. Records end in a bare LF, not CR LF. The
 * caller owns the string. Allocation failure throws std::bad_alloc;
 * nothing else can fail. */
std::string csv_record(const std::vector<std::string> &fields)
{
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += csv_field(fields[i]);
    }
    out += '\n';
    return out;
}

/* The CSV format: the header and a record per routine, its findings the
 * names of routine_findings() joined by ", ". The caller owns the string.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string csv_report(const run_report &report)
{
    std::string out = csv_record({"path", "language", "build", "score", "extended_passed",
                                  "extended_total", "first_failure", "findings"});
    for (const routine_result &r : report.routines)
        out += csv_record({safe_text(r.path), language_name(r.lang), build_outcome_name(r.build),
                           std::to_string(r.score), std::to_string(r.extended_passed),
                           std::to_string(r.extended_total), first_failure(report, r),
                           joined(routine_findings(report, r), ", ")});
    return out;
}

/* The counts of a JUnit testsuite or testsuites element. */
struct junit_counts {
    std::size_t tests = 0;
    std::size_t failures = 0;
    std::size_t errors = 0;
    std::size_t skipped = 0;
};

/* Sets the count attributes of a testsuite or testsuites element. This
 * function can't fail (pugixml only grows its own memory). */
void set_counts(pugi::xml_node node, const junit_counts &n)
{
    node.append_attribute("tests").set_value(static_cast<unsigned long long>(n.tests));
    node.append_attribute("failures").set_value(static_cast<unsigned long long>(n.failures));
    node.append_attribute("errors").set_value(static_cast<unsigned long long>(n.errors));
    node.append_attribute("skipped").set_value(static_cast<unsigned long long>(n.skipped));
}

/* Adds to parent an element named tag with the attributes type (unless
 * empty) and message, and the text body (unless empty). This function
 * can't fail. */
void add_verdict(pugi::xml_node parent, const char *tag, const std::string &type,
                 const std::string &message, const std::string &body)
{
    pugi::xml_node node = parent.append_child(tag);
    if (!type.empty())
        node.append_attribute("type").set_value(type.c_str());
    node.append_attribute("message").set_value(message.c_str());
    if (!body.empty())
        node.append_child(pugi::node_pcdata).set_value(body.c_str());
}

/* Why a case of routine was not run: "build failed", "build timed out",
 * or else its detail ("not run" when it has none). The caller owns the
 * string. Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string skip_reason(const routine_result &routine, const std::string &detail)
{
    if (routine.build == build_outcome::failed)
        return "build failed";
    if (routine.build == build_outcome::timed_out)
        return "build timed out";
    return detail.empty() ? "not run" : detail;
}

/* Adds to node a properties element with one property per pair, unless
 * there is none. This function can't fail. */
void add_properties(pugi::xml_node node,
                    const std::vector<std::pair<std::string, std::string>> &pairs)
{
    if (pairs.empty())
        return;
    pugi::xml_node props = node.append_child("properties");
    for (const auto &[name, value] : pairs) {
        pugi::xml_node p = props.append_child("property");
        p.append_attribute("name").set_value(name.c_str());
        p.append_attribute("value").set_value(value.c_str());
    }
}

/* Adds one case of a routine as a testcase to suite, and counts it in n.
 * Only an outcome other than pass fails it or makes it an error; its
 * breaches, if any, are the property "contract" ("skipped_records, ..."),
 * and a group's counts the properties "lists" and "wrong". Allocation
 * failure throws std::bad_alloc; nothing else can fail. */
void add_junit_case(pugi::xml_node suite_node, const std::string &path,
                    const routine_result &routine, const grade_case &c, const case_result &r,
                    junit_counts &n)
{
    pugi::xml_node tc = suite_node.append_child("testcase");
    const std::string classname = path + "." + suite_name(c.kind);
    tc.append_attribute("classname").set_value(classname.c_str());
    tc.append_attribute("name").set_value(safe_text(c.name).c_str());
    ++n.tests;
    std::vector<std::pair<std::string, std::string>> properties;
    if (c.group)
        properties = {{"lists", std::to_string(c.lengths.size())},
                      {"wrong", std::to_string(r.wrong)}};
    if (r.contract != 0)
        properties.emplace_back("contract", joined(breach_names(r.contract), ", "));
    add_properties(tc, properties);
    const std::string detail = safe_text(r.detail);
    switch (r.result) {
    case outcome::pass:
        return;
    case outcome::wrong: {
        const std::string message = names_wrong_list(c, r)
                                        ? safe_text(describe_list_verdict(c, r.at_list, *r.verdict))
                                        : (detail.empty() ? std::string("wrong verdict") : detail);
        add_verdict(tc, "failure", "wrong", message, case_words(c, r));
        ++n.failures;
        return;
    }
    case outcome::not_run:
        add_verdict(tc, "skipped", "", skip_reason(routine, detail), "");
        ++n.skipped;
        return;
    case outcome::crashed:
    case outcome::timed_out:
    case outcome::exited:
    case outcome::forbidden:
        break;
    }
    add_verdict(tc, "error", outcome_name(r.result), detail, case_words(c, r));
    ++n.errors;
}

/* Adds one routine as a testsuite to suites and returns its counts. Its
 * properties include "findings", the names of routine_findings() joined
 * by ", "; its system-out holds the log of a build that failed, else each
 * finding in words, a line each. Allocation failure throws std::bad_alloc;
 * nothing else can fail. */
junit_counts add_junit_suite(pugi::xml_node suites, const run_report &report,
                             const routine_result &routine)
{
    const std::string path = safe_text(routine.path);
    pugi::xml_node s = suites.append_child("testsuite");
    s.append_attribute("name").set_value(path.c_str());
    add_properties(s, {{"seed", std::to_string(report.seed)},
                       {"sandbox", safe_text(report.sandbox)},
                       {"memory", safe_text(report.memory)},
                       {"language", language_name(routine.lang)},
                       {"build", build_outcome_name(routine.build)},
                       {"score", std::to_string(routine.score)},
                       {"extended_passed", std::to_string(routine.extended_passed)},
                       {"extended_total", std::to_string(routine.extended_total)},
                       {"findings", joined(routine_findings(report, routine), ", ")}});
    junit_counts n;
    if (routine.build != build_outcome::ok) {
        pugi::xml_node tc = s.append_child("testcase");
        tc.append_attribute("classname").set_value(path.c_str());
        tc.append_attribute("name").set_value("build");
        add_verdict(tc, "failure", "build", build_failure(routine), "");
        ++n.tests;
        ++n.failures;
    }
    for (std::size_t i = 0; i < shown_cases(report, routine); ++i)
        add_junit_case(s, path, routine, (*report.cases)[i], routine.cases[i], n);
    std::string out = safe_text(routine.build_log);
    if (routine.build == build_outcome::ok)
        for (const std::string &entry : findings_in_words(report, routine))
            out += entry + "\n";
    if (!out.empty())
        s.append_child("system-out").append_child(pugi::node_pcdata).set_value(out.c_str());
    set_counts(s, n);
    return n;
}

/* The JUnit format: one testsuites document, indented by 2. The caller
 * owns the string. Allocation failure throws std::bad_alloc; nothing else
 * can fail. */
std::string junit_report(const run_report &report)
{
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node suites = doc.append_child("testsuites");
    suites.append_attribute("name").set_value("tavex-grade");
    junit_counts all;
    for (const routine_result &r : report.routines) {
        const junit_counts n = add_junit_suite(suites, report, r);
        all.tests += n.tests;
        all.failures += n.failures;
        all.errors += n.errors;
        all.skipped += n.skipped;
    }
    if (!report.skipped.empty()) {
        /* What was found and not graded: one skipped case a file. */
        pugi::xml_node s = suites.append_child("testsuite");
        s.append_attribute("name").set_value("skipped files");
        junit_counts n;
        for (const skipped_file &f : report.skipped) {
            pugi::xml_node tc = s.append_child("testcase");
            tc.append_attribute("classname").set_value(safe_text(f.path).c_str());
            tc.append_attribute("name").set_value("read");
            add_verdict(tc, "skipped", "", safe_text(f.reason), "");
            ++n.tests;
            ++n.skipped;
        }
        set_counts(s, n);
        all.tests += n.tests;
        all.skipped += n.skipped;
    }
    set_counts(suites, all);
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

} // namespace

/* The first failing case of a routine in words, or how its build failed;
 * "" when nothing failed. Only an outcome other than pass fails a case: a
 * breach of the contract never does. The caller owns the string.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string first_failure(const run_report &report, const routine_result &routine)
{
    if (routine.build != build_outcome::ok)
        return build_failure(routine);
    for (std::size_t i = 0; i < shown_cases(report, routine); ++i) {
        const case_result &r = routine.cases[i];
        if (case_failed(r))
            return safe_text(failure_head(r) + ": " + case_summary((*report.cases)[i], r));
    }
    return "";
}

/* A routine's findings by name: "own_rules" when it never calls
 * is_valid_move(), then each breach some case of it shows, in the order of
 * the enum. The caller owns the vector. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::vector<std::string> routine_findings(const run_report &report, const routine_result &routine)
{
    std::vector<std::string> names;
    if (routine.own_rules)
        names.emplace_back(own_rules_name);
    for (std::string &b : breach_names(breaches_seen(report, routine)))
        names.push_back(std::move(b));
    return names;
}

/* The one table of formats: a format is added here, and --format, its
 * message and --help follow. */
struct format_row {
    std::string_view name;
    report_format format;
    std::string (*write)(const run_report &report, bool verbose);
};

constexpr format_row format_table[] = {
    {"text", report_format::text,
     [](const run_report &r, const bool v) { return text_report(r, v); }},
    {"json", report_format::json, [](const run_report &r, bool) { return json_report(r); }},
    {"csv", report_format::csv, [](const run_report &r, bool) { return csv_report(r); }},
    {"junit", report_format::junit, [](const run_report &r, bool) { return junit_report(r); }},
};

std::optional<report_format> format_named(const std::string_view name)
{
    for (const format_row &row : format_table)
        if (row.name == name)
            return row.format;
    return std::nullopt;
}

std::string format_names()
{
    std::string text;
    const std::size_t n = std::size(format_table);
    for (std::size_t i = 0; i < n; ++i) {
        text += i == 0 ? "" : i + 1 == n ? " or " : ", ";
        text += format_table[i].name;
    }
    return text;
}

/* The report in the chosen format, as one string. The caller owns the
 * string. Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string format_report(const run_report &report, const report_format format, const bool verbose)
{
    for (const format_row &row : format_table)
        if (row.format == format)
            return row.write(report, verbose);
    return text_report(report, verbose);
}

} // namespace grade
