/*
 * report.cpp - the grader's report in text, JSON, CSV, JUnit XML, a
 * grading worksheet and an autograder's results file; the class overview
 * in HTML is overview.cpp's.
 *
 * Every string that comes from a run (names, identifiers, folders, paths,
 * compiler logs, case names, details, reasons) goes through safe_text()
 * before any format shows it, so every format shows the same text, and
 * that text is valid UTF-8 that XML 1.0 can carry. The report is made of
 * the run_report alone: no clock, no host.
 *
 * Words are in the language of the messages (language.h) in every format:
 * the text, the feedback and the sentences that JSON, CSV, JUnit and the
 * rest carry for people (a case's name, a first failure, a shrunk list's
 * words, a reason), since each is made from words and numbers, not a
 * name a tool looks up; a tool tells a case by its place in "cases" and
 * its suite. What tools read stays the same in every language: field
 * and property names, the CSV headers, and every code (outcomes,
 * statuses, builds, suites, languages, findings and breaches).
 */
#include "report.h"

#include "cases.h"
#include "fixed_cases.h"
#include "language.h"
#include "overview.h"
#include "tree.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cmath>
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
constexpr std::size_t min_failure_width = 24;  /* what the name column leaves */
constexpr std::size_t min_name_width = 8;
/* Of a smallest failing list, the moves JSON writes out: all of a list
 * as short as shrinking makes most, the first of a longer one (a list
 * that overflows the stack stays long), so that a report stays the size
 * of what a person reads. Its length is always given. */
constexpr std::size_t json_moves_shown = 256;
constexpr std::string_view replacement = "\xEF\xBF\xBD"; /* U+FFFD in UTF-8 */
constexpr std::string_view ellipsis = "...";
constexpr int fixed_total = static_cast<int>(fixed_cases.size()); /* the score's cases */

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

/* The characters a report writes out as "[U+202E]", inclusive ranges in
 * order: each shows as nothing, as a blank that is no plain space, as a
 * break of the line, or changes the direction of the text around it, so
 * that a name holding one could pass for another's. They are Unicode's
 * (15.0) default-ignorable code points (the soft hyphen, the zero-width
 * spaces and joiners, the bidirectional marks, embeddings, overrides and
 * isolates, the variation selectors, the Hangul fillers, the tags), its
 * other format characters (Cf), its line and paragraph separators (Zl,
 * Zp), its spaces (Zs) but the plain space, and the blank braille
 * pattern. */
constexpr std::array<std::pair<char32_t, char32_t>, 29> written_out{{
    {0x00a0, 0x00a0},   /* no-break space */
    {0x00ad, 0x00ad},   /* soft hyphen */
    {0x034f, 0x034f},   /* combining grapheme joiner */
    {0x0600, 0x0605},   /* Arabic number signs */
    {0x061c, 0x061c},   /* Arabic letter mark */
    {0x06dd, 0x06dd},   /* Arabic end of ayah */
    {0x070f, 0x070f},   /* Syriac abbreviation mark */
    {0x0890, 0x0891},   /* Arabic pound and piastre marks above */
    {0x08e2, 0x08e2},   /* Arabic disputed end of ayah */
    {0x115f, 0x1160},   /* Hangul choseong and jungseong fillers */
    {0x1680, 0x1680},   /* Ogham space mark */
    {0x17b4, 0x17b5},   /* Khmer inherent vowels */
    {0x180b, 0x180f},   /* Mongolian variation selectors and vowel separator */
    {0x2000, 0x200f},   /* spaces, zero-width space, joiners, direction marks */
    {0x2028, 0x202f},   /* line and paragraph separators, embeddings, overrides, narrow space */
    {0x205f, 0x206f},   /* medium space, word joiner, invisible operators, isolates */
    {0x2800, 0x2800},   /* braille pattern blank */
    {0x3000, 0x3000},   /* ideographic space */
    {0x3164, 0x3164},   /* Hangul filler */
    {0xfe00, 0xfe0f},   /* variation selectors */
    {0xfeff, 0xfeff},   /* zero-width no-break space, the byte-order mark */
    {0xffa0, 0xffa0},   /* halfwidth Hangul filler */
    {0xfff0, 0xfffb},   /* reserved, interlinear annotation */
    {0x110bd, 0x110bd}, /* Kaithi number sign */
    {0x110cd, 0x110cd}, /* Kaithi number sign above */
    {0x13430, 0x1343f}, /* Egyptian hieroglyph format controls */
    {0x1bca0, 0x1bca3}, /* shorthand format controls */
    {0x1d173, 0x1d17a}, /* musical symbol format controls */
    {0xe0000, 0xe0fff}, /* tags, variation selectors 17 to 256, reserved */
}};

/* Whether code point c is one that written_out names. This function can't
 * fail. */
bool hides_itself(const char32_t c)
{
    if (c < written_out.front().first)
        return false;
    const auto *const at =
        std::upper_bound(written_out.begin(), written_out.end(), c,
                         [](const char32_t code, const std::pair<char32_t, char32_t> &range) {
                             return code < range.first;
                         });
    return at != written_out.begin() && c <= (at - 1)->second;
}

} // namespace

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

namespace {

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

/* Whether code point c is a combining mark, which a terminal shows on
 * the character before it. This function can't fail. */
bool combines(const char32_t c)
{
    return (c >= 0x300 && c <= 0x36f) || (c >= 0x1ab0 && c <= 0x1aff) ||
           (c >= 0x1dc0 && c <= 0x1dff) || (c >= 0x20d0 && c <= 0x20ff) ||
           (c >= 0xfe20 && c <= 0xfe2f);
}

/* Whether code point c takes two columns on a terminal: East Asian wide
 * and full-width characters, and the emoji blocks. This function can't
 * fail. */
bool wide(const char32_t c)
{
    return (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0xa4cf && c != 0x303f) ||
           (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) ||
           (c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff60) ||
           (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x1f300 && c <= 0x1f64f) ||
           (c >= 0x1f900 && c <= 0x1f9ff) || (c >= 0x20000 && c <= 0x3fffd);
}

/* The columns that the code point (or ill-formed piece) at the start of
 * s takes, and its length in bytes. This function can't fail. */
std::pair<std::size_t, std::size_t> first_columns(const std::string_view s)
{
    const utf8_step step = decode_utf8(s);
    const std::size_t columns = !step.valid ? 1 : combines(step.code) ? 0 : wide(step.code) ? 2 : 1;
    return {columns, step.length};
}

/* The columns text s takes on a terminal: a column a character, none for
 * a combining mark, two for a wide one. This function can't fail. */
std::size_t columns_of(const std::string_view s)
{
    std::size_t columns = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto [w, length] = first_columns(s.substr(i));
        columns += w;
        i += length;
    }
    return columns;
}

/* The longest start of s within width columns that ends on a code point,
 * the combining marks of its last character with it. This function can't
 * fail. */
std::string_view prefix_within(const std::string_view s, const std::size_t width)
{
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto [w, length] = first_columns(s.substr(i));
        if (used + w > width)
            break;
        used += w;
        i += length;
    }
    return s.substr(0, i);
}

/* The longest end of s within width columns that starts on a character,
 * not on a combining mark. This function can't fail. */
std::string_view suffix_within(const std::string_view s, const std::size_t width)
{
    std::size_t rest = columns_of(s);
    std::size_t i = 0;
    while (i < s.size()) {
        const auto [w, length] = first_columns(s.substr(i));
        if (rest <= width && w != 0)
            break;
        rest -= w;
        i += length;
    }
    return s.substr(i);
}

/* The UTF-8 text s in at most width columns: as it is when it fits, else
 * its start and "...". The caller owns the string. Allocation failure
 * throws std::bad_alloc; nothing else can fail. */
std::string fit_right(const std::string_view s, const std::size_t width)
{
    if (columns_of(s) <= width)
        return std::string(s);
    const std::string_view dots = ellipsis.substr(0, std::min(ellipsis.size(), width));
    std::string out(prefix_within(s, width - dots.size()));
    out.append(dots);
    return out;
}

/* The UTF-8 text s in at most width columns: as it is when it fits, else
 * "..." and its end. The caller owns the string. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string fit_left(const std::string_view s, const std::size_t width)
{
    if (columns_of(s) <= width)
        return std::string(s);
    const std::string_view dots = ellipsis.substr(0, std::min(ellipsis.size(), width));
    std::string out(dots);
    out.append(suffix_within(s, width - dots.size()));
    return out;
}

/* The UTF-8 text s in at most width columns, shortened at a word: as it
 * is when it fits, else its words that fit and "...", the spaces and the
 * punctuation before the cut dropped ("wrong: every single move..."); a
 * word ends at a space, or at a comma, a semicolon or a colon before one. A
 * first word wider than the room alone is cut at a code point. The caller
 * owns the string. Allocation failure throws std::bad_alloc; nothing else
 * can fail. */
std::string fit_words(const std::string_view s, const std::size_t width)
{
    if (columns_of(s) <= width)
        return std::string(s);
    const std::string_view dots = ellipsis.substr(0, std::min(ellipsis.size(), width));
    const std::string_view marks = " ,;:-"; /* dropped before "..." */
    const std::string_view room = prefix_within(s, width - dots.size());
    const std::string_view rest = s.substr(room.size());
    /* The cut is at a word's end: before a space, or before punctuation
     * that a space follows ("moves, the"; not "(1,1)"). */
    const bool at_end = rest.front() == ' ' ||
                        (std::string_view(",;:").find(rest.front()) != std::string_view::npos &&
                         (rest.size() == 1 || rest[1] == ' '));
    std::string_view words = room;
    if (!at_end) {
        const std::size_t space = room.rfind(' ');
        words = room.substr(0, space == std::string_view::npos ? 0 : space);
    }
    while (!words.empty() && marks.find(words.back()) != std::string_view::npos)
        words.remove_suffix(1);
    std::string out(words.empty() ? room : words);
    out.append(dots);
    return out;
}

/* s followed by spaces up to width columns. The caller owns the string.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string pad_right(const std::string_view s, const std::size_t width)
{
    std::string out(s);
    const std::size_t columns = columns_of(s);
    if (columns < width)
        out.append(width - columns, ' ');
    return out;
}

/* Spaces up to width columns, followed by s. The caller owns the string.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string pad_left(const std::string_view s, const std::size_t width)
{
    const std::size_t columns = columns_of(s);
    std::string out(width > columns ? width - columns : 0, ' ');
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

/* The line of a build's message that says what is wrong: the first that
 * is an error or a warning (not the "In function" that sets its scene),
 * else the first that is not blank. This function can't fail. */
std::string_view diagnostic_line(const std::string_view s)
{
    for (std::size_t start = 0; start < s.size();) {
        const std::size_t end = std::min(s.find('\n', start), s.size());
        const std::string_view line = s.substr(start, end - start);
        if (line.find("error") != std::string_view::npos ||
            line.find("warning:") != std::string_view::npos)
            return line;
        start = end + 1;
    }
    return first_line(s);
}

/* Whether a submission was graded: its routine built and judged, or its
 * build failed. This function can't fail. */
bool graded(const routine_result &routine) { return routine.status == submission_status::graded; }

/* The name a submission goes by in every format, on one line: its
 * student's name; for one with none, its folder, else its path. The caller
 * owns the string. Allocation failure throws std::bad_alloc; nothing else
 * can fail. */
std::string student_name(const routine_result &routine)
{
    const student &who = routine.who;
    return one_line(!who.name.empty() ? who.name : !who.folder.empty() ? who.folder : routine.path);
}

/* The student's identifier on one line, "" when there is none. The caller
 * owns the string. Allocation failure throws std::bad_alloc; nothing else
 * can fail. */
std::string student_id(const routine_result &routine)
{
    return routine.who.id ? one_line(*routine.who.id) : std::string();
}

/* The student as a report names them: "Mario Rossi (100201)", or the name
 * alone when there is no identifier. The caller owns the string.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string student_label(const routine_result &routine)
{
    const std::string id = student_id(routine);
    return student_name(routine) + (id.empty() ? "" : " (" + id + ")");
}

/* A file's path as shown within its submission: what follows the
 * submission's folder in it, else its own folder and name. This function can't
 * fail. */
std::string_view path_in_submission(const routine_result &routine, const std::string_view path)
{
    const std::string &folder = routine.who.folder;
    if (folder.empty())
        return path;
    /* A file that is a submission of its own is named by its name. */
    if (path.ends_with(folder) &&
        (path.size() == folder.size() || path[path.size() - folder.size() - 1] == '/'))
        return path.substr(path.size() - folder.size());
    for (std::size_t at = 0; at + folder.size() < path.size();) {
        if (path.compare(at, folder.size(), folder) == 0 && path[at + folder.size()] == '/' &&
            (at == 0 || path[at - 1] == '/'))
            return path.substr(at + folder.size() + 1);
        const std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    /* A file of another folder of the student's (its "_onlinetext_" one):
     * that folder and the file's name, never the path above them. */
    const std::size_t last = path.rfind('/');
    const std::size_t before = last == std::string_view::npos || last == 0
                                   ? std::string_view::npos
                                   : path.rfind('/', last - 1);
    return before == std::string_view::npos ? path : path.substr(before + 1);
}

/* Why an ambiguous submission was not graded: the reason its files give,
 * which names them ("ambiguous: a.c and b.c both define check()");
 * "ambiguous: several files define check()" when none does. The caller
 * owns the string. Allocation failure throws std::bad_alloc; nothing else
 * can fail. */
std::string ambiguity(const routine_result &routine)
{
    const std::string_view words = tr(ambiguous_words.data());
    for (const submission_file &f : routine.files)
        if (!f.taken && f.reason.starts_with(words))
            return one_line(f.reason);
    return std::string(words) + tr("several files define check()");
}

/* Why an unreadable submission was not graded: "cannot be read:
 * Permission denied", the reason of its first file that has one (a file
 * not taken first); the file's path before the reason when the
 * submission holds more than one file ("cannot be read: src/a.c:
 * Permission denied"); "cannot be read" when no file says why. The caller
 * owns the string. Allocation failure throws std::bad_alloc; nothing else
 * can fail. */
std::string unreadable_reason(const routine_result &routine)
{
    const submission_file *why = nullptr;
    for (const submission_file &f : routine.files)
        if (!f.reason.empty() && (why == nullptr || (why->taken && !f.taken)))
            why = &f;
    const std::string_view words = tr(cannot_be_read.data());
    if (why == nullptr)
        return std::string(words);
    /* A reason that already says "cannot be read: ..." is not said twice. */
    std::string_view detail = why->reason;
    if (detail.starts_with(words))
        detail.remove_prefix(words.size());
    while (!detail.empty() && (detail.front() == ':' || detail.front() == ' '))
        detail.remove_prefix(1);
    std::string out(words);
    if (routine.files.size() > 1)
        out += ": " + one_line(path_in_submission(routine, why->path));
    if (!detail.empty())
        out += ": " + one_line(detail);
    return out;
}

/* Why a submission was not graded, in words, on one line: "no routine:
 * no file defines check()", see ambiguity() and unreadable_reason(); ""
 * for a graded one. The caller owns the string. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string not_graded_reason(const routine_result &routine)
{
    switch (routine.status) {
    case submission_status::graded:
        return "";
    case submission_status::no_routine:
        return tr("no routine: no function `check(const mossa *)` is defined");
    case submission_status::ambiguous:
        return ambiguity(routine);
    case submission_status::unreadable:
        return unreadable_reason(routine);
    }
    return tr("not graded");
}

/* A submission's score: its fixed cases passed, 0 when it was not
 * graded. This function can't fail. */
int score_of(const routine_result &routine) { return graded(routine) ? routine.score : 0; }

/* A submission's extended cases passed, 0 when it was not graded. This
 * function can't fail. */
int extended_passed_of(const routine_result &routine)
{
    return graded(routine) ? routine.extended_passed : 0;
}

/* The cases of the run in a suite. This function can't fail. */
int cases_in(const run_report &report, const suite kind)
{
    if (report.cases == nullptr)
        return 0;
    return static_cast<int>(std::ranges::count_if(
        *report.cases, [kind](const grade_case &c) { return c.kind == kind; }));
}

/* A submission's extended cases in all: its own count, or for one that
 * was not graded (and has no cases) the run's. This function can't fail. */
int extended_total_of(const run_report &report, const routine_result &routine)
{
    return graded(routine) ? routine.extended_total : cases_in(report, suite::extended);
}

/* The maximum grade as every format gives it: never below 0. This
 * function can't fail. */
double top_grade(const run_report &report)
{
    return report.weights.max_grade > 0 ? report.weights.max_grade : 0;
}

/* A submission's grade as every format gives it: grade_of(), kept within
 * 0 and the maximum grade. This function can't fail. */
double grade_shown(const run_report &report, const routine_result &routine)
{
    const double g = grade_of(report, routine);
    return g > 0 ? std::min(g, top_grade(report)) : 0;
}

/* A number with two decimals and a decimal point: "7.50", "10.00". The
 * caller owns the string. Allocation failure throws std::bad_alloc;
 * nothing else can fail. */
std::string two_decimals(const double x)
{
    std::array<char, 64> buf{};
    (void)std::snprintf(buf.data(), buf.size(), "%.2f", x);
    return buf.data();
}

/* A weight as a person writes it: "1", "0.25". The caller owns the
 * string. Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string number_words(const double x)
{
    std::array<char, 64> buf{};
    (void)std::snprintf(buf.data(), buf.size(), "%g", x);
    return buf.data();
}

/* A submission's grade with two decimals: "7.50". The caller owns the
 * string. Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string grade_text(const run_report &report, const routine_result &routine)
{
    return two_decimals(grade_shown(report, routine));
}

/* The run in words, for the formats that say it on a line: "seed 12345,
 * sandbox bubblewrap+seccomp", "seed 12345, sandbox none (--no-sandbox)".
 * The caller owns the string. Allocation failure throws std::bad_alloc;
 * nothing else can fail. */
std::string run_words(const run_report &report)
{
    const bool none = report.sandbox == "none";
    return fill(tr("seed {}, sandbox {}"),
                {std::to_string(report.seed),
                 none ? std::string(tr("none (--no-sandbox)")) : one_line(report.sandbox)});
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
    if (!graded(routine) || routine.build != build_outcome::ok)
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
        return tr("build timed out");
    if (routine.build != build_outcome::failed)
        return "";
    const std::string_view line =
        diagnostic_line(routine.build_message.empty() ? routine.build_log : routine.build_message);
    return line.empty() ? std::string(tr("build failed"))
                        : fill(tr("build failed: {}"), {one_line(line)});
}

} // namespace

const char *outcome_words(const outcome o)
{
    switch (o) {
    case outcome::pass:
        return tr("pass");
    case outcome::wrong:
        return tr("wrong");
    case outcome::crashed:
        return tr("crashed");
    case outcome::timed_out:
        return tr("timed_out");
    case outcome::exited:
        return tr("exited");
    case outcome::forbidden:
        return tr("forbidden");
    case outcome::not_run:
        return tr("not_run");
    }
    return outcome_name(o);
}

const char *suite_words(const suite s) { return s == suite::fixed ? tr("fixed") : tr("extended"); }

namespace {

/* What went wrong in a failing case, before its name: the outcome, with the
 * signal or the exit status in brackets for a crash or an exit, and the
 * call for a forbidden one; of a detail that has a ": ", what comes before
 * it ("crashed (SIGSEGV)", "crashed (stack overflow at move 9 of 10)",
 * "exited (status 6)", "forbidden (openat)"). The caller owns the string.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string failure_head(const case_result &r)
{
    std::string head = outcome_words(r.result);
    std::string why;
    const std::size_t colon = r.detail.find(": ");
    if (r.result == outcome::crashed ||
        (r.result == outcome::forbidden && colon != std::string::npos)) {
        why = r.detail.substr(0, colon);
    } else if (r.result == outcome::exited) {
        /* The status is the detail's last number, in any language. */
        const std::size_t last = r.detail.find_last_of("0123456789");
        if (last != std::string::npos) {
            const std::size_t first = r.detail.find_last_not_of("0123456789", last);
            const std::size_t from = first == std::string::npos ? 0 : first + 1;
            why = fill(tr("status {}"), {r.detail.substr(from, last + 1 - from)});
        } else {
            why = r.detail;
        }
    }
    if (!why.empty())
        head += " (" + why + ")";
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
    const std::size_t lists = c.lengths.size();
    std::string words =
        c.name + ": " + fill(trn("{} list", "{} lists", lists), {std::to_string(lists)});
    if (r.wrong != 0)
        words += fill(trn(", {} wrong", ", {} wrong", r.wrong), {std::to_string(r.wrong)});
    if (names_wrong_list(c, r))
        words += fill(tr(", e.g. {}"), {describe_list_verdict(c, r.at_list, *r.verdict)});
    else if (stopped_in_group(c, r))
        words += fill(tr(", stopped at list {}: {}"),
                      {std::to_string(r.at_list + 1), describe_list_of(c, r.at_list)});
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
        fill(tr("{} {}: {}"), {suite_words(c.kind), outcome_words(r.result), case_summary(c, r)});
    if (!c.group)
        words += fill(tr(" -- verdict {}, expected {}"),
                      {r.verdict ? std::to_string(*r.verdict) : std::string(tr("none")),
                       std::to_string(expected_at(c, r))});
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
        {own_rules_name, tr_noop("never calls is_valid_move: judges moves by rules of its own")},
        {"skipped_records", tr_noop("some record was never judged")},
        {"repeated_records", tr_noop("some record was judged more than once")},
        {"out_of_order", tr_noop("a record was judged before one that comes before it")},
        {"wrote_list", tr_noop("the list was not left as it was handed over")},
    }};
    /* The words are literals, so a translation's string lives as long. */
    for (const worded &w : table)
        if (w.name == name)
            return tr(w.words.data());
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
        entries.push_back(
            safe_text(name + ": " + std::string(finding_words(name)) + "; " +
                      fill(trn("{} case, the first: {}", "{} cases, the first: {}", count),
                           {std::to_string(count), (*report.cases)[first].name})));
    }
    return entries;
}

/* The words of text, on lines of at most line_width columns: the first
 * after first_indent spaces, the rest after next_indent. A word wider than
 * a whole line is split at a code point. The caller owns the lines.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::vector<std::string> wrapped(const std::string_view text, const std::size_t first_indent,
                                 const std::size_t next_indent)
{
    std::vector<std::string> lines;
    std::string line(first_indent, ' ');
    std::size_t used = first_indent; /* the line's columns */
    bool bare = true;                /* no word on the line yet */
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        std::string_view word = text.substr(start, end - start);
        start = end + 1;
        while (!word.empty()) {
            /* A full line leaves no room, not a wrapped-around size_t. */
            const std::size_t at = used + (bare ? 0 : 1);
            const std::size_t room = at < line_width ? line_width - at : 0;
            const std::size_t columns = columns_of(word);
            if (columns <= room) {
                line.append(bare ? "" : " ").append(word);
                used = at + columns;
                bare = false;
                word = {};
                continue;
            }
            if (bare) {
                const std::string_view piece = prefix_within(word, room);
                line.append(piece);
                word.remove_prefix(piece.size());
            }
            lines.push_back(line);
            line.assign(next_indent, ' ');
            used = next_indent;
            bare = true;
        }
    }
    if (!bare)
        lines.push_back(line);
    return lines;
}

/* One submission's line of the text format, before its columns are
 * aligned: who handed it in (the name and, apart, the identifier in
 * parentheses; or, for a routine with neither, its path), the score, the
 * extended count, the grade and the last column. */
struct text_row {
    std::string name;
    std::string id; /* " (100201)", or "" */
    bool name_is_path = false;
    std::string score;
    std::string extended;
    std::string grade;
    std::string failure;
};

/* The widths of the columns of the text format, in columns. */
struct text_columns {
    std::size_t name = 0;
    std::size_t score = 0;
    std::size_t extended = 0;
    std::size_t grade = 0;
};

/* What the last column of a submission's text line says: why it was not
 * graded, its first failure, or, when nothing failed, its findings
 * ("findings: own_rules"); "" when there is none of these. The caller owns
 * the string. Allocation failure throws std::bad_alloc; nothing else can
 * fail. */
std::string last_column(const run_report &report, const routine_result &routine)
{
    std::string failure = first_failure(report, routine);
    if (!failure.empty())
        return failure;
    const std::vector<std::string> findings = routine_findings(report, routine);
    return findings.empty() ? "" : fill(tr("findings: {}"), {joined(findings, ", ")});
}

/* A submission's row of the text format. The caller owns the row.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
text_row make_row(const run_report &report, const routine_result &routine)
{
    const std::string id = student_id(routine);
    const bool nameless = routine.who.name.empty() && routine.who.folder.empty();
    return {student_name(routine),
            id.empty() ? "" : " (" + id + ")",
            nameless,
            std::to_string(score_of(routine)) + "/" + std::to_string(fixed_total),
            std::to_string(extended_passed_of(routine)) + "/" +
                std::to_string(extended_total_of(report, routine)),
            grade_text(report, routine),
            one_line(last_column(report, routine))};
}

/* The column widths for rows: each as wide as its widest field, the name
 * capped so that the last column keeps min_failure_width of the line. This
 * function can't fail. */
text_columns column_widths(const std::vector<text_row> &rows)
{
    text_columns w;
    for (const text_row &r : rows) {
        w.name = std::max(w.name, columns_of(r.name) + columns_of(r.id));
        w.score = std::max(w.score, columns_of(r.score));
        w.extended = std::max(w.extended, columns_of(r.extended));
        w.grade = std::max(w.grade, columns_of(r.grade));
    }
    constexpr std::size_t gaps = 4 * std::size_t{2}; /* two spaces after each of four columns */
    const std::size_t others = w.score + w.extended + w.grade + gaps + min_failure_width;
    const std::size_t cap =
        others + min_name_width < line_width ? line_width - others : min_name_width;
    w.name = std::min(w.name, cap);
    return w;
}

/* Who handed a row in, within width columns: a path loses its start; a
 * name is shortened at a word and keeps its identifier, unless the
 * identifier alone leaves the name too little room. The caller owns the
 * string. Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string fit_name(const text_row &r, const std::size_t width)
{
    if (r.name_is_path)
        return fit_left(r.name + r.id, width);
    const std::size_t id = columns_of(r.id);
    if (id + min_name_width > width)
        return fit_words(r.name + r.id, width);
    return fit_words(r.name, width - id) + r.id;
}

/* A row as a line of at most line_width columns, its columns aligned to
 * w, with no trailing space; and whether its last column was shortened. */
struct row_shown {
    std::string line;
    bool failure_cut = false;
};

/* A row as row_shown says. The caller owns the string. Allocation failure
 * throws std::bad_alloc; nothing else can fail. */
row_shown row_line(const text_row &r, const text_columns &w)
{
    std::string line = pad_right(fit_name(r, w.name), w.name) + "  " + pad_left(r.score, w.score) +
                       "  " + pad_left(r.extended, w.extended) + "  " + pad_left(r.grade, w.grade) +
                       "  ";
    line = fit_right(line, line_width);
    const std::size_t room = line_width - std::min(line_width, columns_of(line));
    const std::string failure = fit_words(r.failure, room);
    line += failure;
    line.erase(line.find_last_not_of(' ') + 1);
    return {line, failure != r.failure};
}

/* The entries of the text format's verbose mode about a submission
 * itself: each file not taken with its reason ("not taken: notes.txt:
 * not C or C++"), and that its main() was set aside. The caller owns the
 * strings. Allocation failure throws std::bad_alloc; nothing else can
 * fail. */
std::vector<std::string> submission_entries(const routine_result &routine)
{
    std::vector<std::string> entries;
    for (const submission_file &f : routine.files)
        if (!f.taken)
            entries.push_back(
                f.reason.empty()
                    ? fill(tr("not taken: {}"), {one_line(path_in_submission(routine, f.path))})
                    : fill(tr("not taken: {}: {}"),
                           {one_line(path_in_submission(routine, f.path)), one_line(f.reason)}));
    if (routine.main_set_aside)
        entries.emplace_back(
            tr("main() set aside: the routine defines main(), and was graded without it"));
    return entries;
}

/* The rule's verdict on a move, to follow it: " (valid)", " (invalid: the
 * king moves one square)". The caller owns the string. Allocation failure
 * throws std::bad_alloc. */
std::string verdict_after(const wire_move &m)
{
    return rule_finds_valid(m) ? std::string(tr(" (valid)"))
                               : fill(tr(" (invalid: {})"), {move_reason_of(m)});
}

/* A move of a shown list with the rule's verdict: "re (1,1)->(1,2)
 * (valid)", "re (1,1)->(1,1) (invalid: the king moves one square)". The
 * caller owns the string. Allocation failure throws std::bad_alloc. */
std::string move_with_reason(const wire_move &m) { return describe_move(m) + verdict_after(m); }

/* The most moves of a shrunk list named one by one. */
constexpr std::size_t shrunk_moves_named = 8;

/* A shrunk list in words, each move with its verdict and why: "the empty
 * list", "cavallo (1,1)->(4,1) alone (invalid: ...)", "256 invalid moves,
 * all re (1,1)->(1,1) (the king moves one square)", "3 moves: ..., ...".
 * The caller owns the string. Allocation failure throws std::bad_alloc. */
std::string shrunk_list_words(const shrunk_failure &s)
{
    const std::vector<wire_move> &moves = s.moves;
    const std::size_t length = shrunk_length(s);
    if (length == 0)
        return tr("the empty list");
    if (length == 1)
        return fill(tr("{} alone"), {describe_move(moves[0])});
    const std::string count = std::to_string(length);
    if (shrunk_alike(s))
        return rule_finds_valid(moves[0])
                   ? fill(tr("{} valid moves, all {}"), {count, describe_move(moves[0])})
                   : fill(tr("{} invalid moves, all {} ({})"),
                          {count, describe_move(moves[0]), move_reason_of(moves[0])});
    std::string words = fill(tr("{} moves: "), {count});
    for (std::size_t i = 0; i < moves.size() && i < shrunk_moves_named; ++i)
        words += (i == 0 ? "" : ", ") + move_with_reason(moves[i]);
    if (length > shrunk_moves_named)
        words += ", ...";
    return words;
}

} // namespace

std::string shrunk_words(const shrunk_failure &s)
{
    const std::string list = shrunk_list_words(s);
    /* One move alone gets its verdict and why after it. */
    const bool alone = shrunk_length(s) == 1;
    const std::string why = alone && !rule_finds_valid(s.moves[0])
                                ? " (" + move_reason_of(s.moves[0]) + ")"
                                : std::string();
    std::string words;
    if (s.result == outcome::wrong && s.verdict) {
        words = shrunk_alike(s)
                    ? fill(tr("{}: check said {}"), {list, verdict_words(*s.verdict)})
                    : fill(tr("{}: {}{}, and check said {}"),
                           {list, verdict_words(s.expected), why, verdict_words(*s.verdict)});
        if (s.wraps_at_256)
            words += tr(" (a counter that wraps at 256?)");
    } else {
        case_result r;
        r.result = s.result;
        r.detail = s.detail;
        words = fill(tr("{} on {}"), {failure_head(r), list});
        if (alone)
            words += verdict_after(s.moves[0]);
        if (s.result == outcome::wrong && !s.detail.empty())
            words += ": " + s.detail;
    }
    return words;
}

namespace {

/* The verbose lines under a submission's line: its first failure (or why
 * it was not graded) whole when the line shortened it; the files not
 * taken and main() set aside; then the first lines of the log of a build
 * that failed, or one wrapped entry per failing case and one per finding
 * ("finding own_rules: never calls ..."). The caller owns the lines.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::vector<std::string> detail_lines(const run_report &report, const routine_result &routine,
                                      const text_row &row, const bool failure_cut)
{
    std::vector<std::string> lines;
    const auto add = [&lines](const std::string &entry) {
        for (std::string &l : wrapped(one_line(entry), case_indent, continuation_indent))
            lines.push_back(std::move(l));
    };
    /* A line shortened to its findings needs no entry: each has its own. */
    if (failure_cut && !first_failure(report, routine).empty())
        add(fill(graded(routine) ? tr("first failure: {}") : tr("not graded: {}"), {row.failure}));
    for (const std::string &entry : submission_entries(routine))
        add(entry);
    if (!graded(routine))
        return lines;
    if (routine.build != build_outcome::ok) {
        /* The compiler's first message, every line of it, within the
         * columns of the text. */
        std::string_view log =
            routine.build_message.empty() ? routine.build_log : routine.build_message;
        std::size_t shown = 0;
        while (!log.empty() && (shown++ < log_lines_shown || !routine.build_message.empty())) {
            const std::size_t end = std::min(log.find('\n'), log.size());
            const std::string line = one_line(log.substr(0, end));
            /* A line of code and its caret keep their columns, cut at the
             * end where they must be; a diagnostic wraps at its words. */
            if (routine.build_message.empty() || line.find(" | ") != std::string::npos ||
                line.find_first_not_of(" ~^|+") == std::string::npos)
                lines.push_back(fit_right(std::string(case_indent, ' ') + line, line_width));
            else
                for (std::string &l : wrapped(line, case_indent, continuation_indent))
                    lines.push_back(std::move(l));
            log.remove_prefix(std::min(end + 1, log.size()));
        }
        return lines;
    }
    for (std::size_t i = 0; i < shown_cases(report, routine); ++i)
        if (case_failed(routine.cases[i]))
            add(case_words((*report.cases)[i], routine.cases[i]));
    for (const shrunk_failure &f : routine.shrunk)
        add(fill(tr("smallest failing list: {}"), {shrunk_words(f)}));
    /* The routine's findings on one line of their own. */
    if (const std::vector<std::string> findings = findings_in_words(report, routine);
        !findings.empty())
        add(fill(tr("findings: {}"), {joined(findings, "; ")}));
    return lines;
}

/* The last line of the text format: how many students handed in, how many
 * of their routines built and passed everything, how many were not graded
 * (when any), the seed and the sandbox, in shorter words until it fits in
 * line_width columns; when none fits, the seed and the sandbox first and
 * the counts shortened at a word. The caller owns the string. Allocation
 * failure throws std::bad_alloc; nothing else can fail. */
std::string summary_line(const run_report &report)
{
    std::size_t built = 0;
    std::size_t passed = 0;
    std::size_t not_graded = 0;
    for (const routine_result &r : report.routines) {
        built += graded(r) && r.build == build_outcome::ok ? 1 : 0;
        passed += passed_everything(report, r) ? 1 : 0;
        not_graded += graded(r) ? 0 : 1;
    }
    const std::size_t n = report.routines.size();
    const std::string students =
        fill(n == 1 ? tr("{} student") : tr("{} students"), {std::to_string(n)});
    const std::string b = std::to_string(built);
    const std::string p = std::to_string(passed);
    const std::string others = not_graded == 0
                                   ? ""
                                   : fill(trn(", {} not graded", ", {} not graded", not_graded),
                                          {std::to_string(not_graded)});
    const std::string seed = std::to_string(report.seed);
    const bool none = report.sandbox == "none";
    const std::string sandbox =
        fill(tr("sandbox {}"),
             {none ? std::string(tr("none (--no-sandbox)")) : one_line(report.sandbox)});
    const std::string bare_sandbox = none ? tr("sandbox none") : one_line(report.sandbox);
    const std::string forms[] = {fill(tr("{}: {} built, {} passed everything{}; seed {}; {}"),
                                      {students, b, p, others, seed, sandbox}),
                                 fill(tr("{}, {} built, {} passed all{}; seed {}; {}"),
                                      {students, b, p, others, seed, sandbox}),
                                 fill(tr("{}, {} built, {} passed all{}; seed {}; {}"),
                                      {students, b, p, others, seed, bare_sandbox})};
    for (const std::string &f : forms)
        if (columns_of(f) <= line_width)
            return f;
    /* The run comes first, whole; the counts, last, lose their end. */
    return fit_words(fill(tr("seed {}; {}; {}, {} built, {} passed all{}"),
                          {seed, bare_sandbox, students, b, p, others}),
                     line_width);
}

/* The text format: a line per submission, verbose details under each, a
 * line per file skipped, and the summary line. The caller owns the string.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string text_report(const run_report &report, const bool verbose)
{
    std::vector<text_row> rows;
    rows.reserve(report.routines.size());
    for (const routine_result &r : report.routines)
        rows.push_back(make_row(report, r));
    const text_columns widths = column_widths(rows);
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const row_shown shown = row_line(rows[i], widths);
        out += shown.line + "\n";
        if (verbose)
            for (const std::string &l :
                 detail_lines(report, report.routines[i], rows[i], shown.failure_cut))
                out += l + "\n";
    }
    for (const skipped_file &f : report.skipped)
        for (const std::string &l : wrapped(
                 one_line(fill(tr("skipped {}: {}"), {f.path, f.reason})), 0, continuation_indent))
            out += l + "\n";
    out += summary_line(report) + "\n";
    return out;
}

using json = nlohmann::ordered_json;

/* One move as JSON: name (in words, see describe_move()), from and to
 * (row, column), valid and reason (the rule's, see move_reason.h). The
 * caller owns the value. Allocation failure throws std::bad_alloc. */
json move_json(const wire_move &m)
{
    const std::string reason = move_reason_of(m);
    const std::string words = describe_move(m);
    return {{"name", safe_text(words.substr(0, words.rfind(" (")))},
            {"from", {m.from[0], m.from[1]}},
            {"to", {m.to[0], m.to[1]}},
            {"valid", expected_verdict(std::span(&m, 1)) == 1},
            {"reason", safe_text(reason)}};
}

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
    json explained = json::array();
    for (const wire_move &m : list_moves(c, r.at_list)) {
        moves.push_back(safe_text(describe_move(m)));
        explained.push_back(move_json(m));
    }
    return {{"list", r.at_list},
            {"moves", moves},
            {"expected", expected_at(c, r)},
            {"verdict", *r.verdict},
            {"words", safe_text(describe_list_verdict(c, r.at_list, *r.verdict))},
            {"explained", explained}};
}

/* The smallest failing lists of a routine as JSON: each its outcome,
 * detail, expected verdict, verdict (null when none), the case and the
 * number of moves it was shrunk from, the judge runs it took, its length
 * and its moves (the first json_moves_shown, see move_json()) and its
 * words (see shrunk_words()). The caller owns
 * the value. Allocation failure throws std::bad_alloc. */
json shrunk_json(const run_report &report, const routine_result &routine)
{
    json all = json::array();
    for (const shrunk_failure &f : routine.shrunk) {
        json moves = json::array();
        for (std::size_t i = 0; i < f.moves.size() && i < json_moves_shown; ++i)
            moves.push_back(move_json(f.moves[i]));
        const bool named = report.cases != nullptr && f.from_case < report.cases->size();
        all.push_back({{"outcome", outcome_name(f.result)},
                       {"detail", safe_text(f.detail)},
                       {"expected", f.expected},
                       {"verdict", f.verdict ? json(*f.verdict) : json(nullptr)},
                       {"from_case",
                        named ? json(safe_text((*report.cases)[f.from_case].name)) : json(nullptr)},
                       {"from_moves", f.from_moves},
                       {"rounds", f.rounds},
                       {"length", shrunk_length(f)},
                       {"moves", moves},
                       {"words", safe_text(shrunk_words(f))}});
    }
    return all;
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

/* Who handed a submission in, as JSON: name (see student_name()), id
 * (null when there is none) and folder. The caller owns the value.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
json student_json(const routine_result &routine)
{
    return {{"name", student_name(routine)},
            {"id", routine.who.id ? json(student_id(routine)) : json(nullptr)},
            {"folder", safe_text(routine.who.folder)}};
}

/* One submission as JSON: who handed it in, its status, its routine's path,
 * language and build (both null when it was not graded), score, extended
 * counts, grade, first failure (or why it was not graded), findings (the
 * names routine_findings() gives: ["own_rules", "repeated_records"], []
 * when none), whether main() was set aside, its files, and its cases. The
 * caller owns the value. Allocation failure throws std::bad_alloc; nothing
 * else can fail. */
json routine_json(const run_report &report, const routine_result &routine)
{
    json cases = json::array();
    for (std::size_t i = 0; i < shown_cases(report, routine); ++i)
        cases.push_back(case_json((*report.cases)[i], routine.cases[i]));
    json files = json::array();
    for (const submission_file &f : routine.files)
        files.push_back(
            {{"path", safe_text(f.path)}, {"taken", f.taken}, {"reason", safe_text(f.reason)}});
    const bool built = graded(routine);
    return {
        {"student", student_json(routine)},
        {"status", submission_status_name(routine.status)},
        {"path", safe_text(routine.path)},
        {"language", built ? json(language_name(routine.lang)) : json(nullptr)},
        {"build", built ? json{{"outcome", build_outcome_name(routine.build)},
                               {"log", safe_text(routine.build_log)},
                               {"message", safe_text(routine.build_message)}}
                        : json(nullptr)},
        {"score", score_of(routine)},
        {"extended",
         {{"passed", extended_passed_of(routine)}, {"total", extended_total_of(report, routine)}}},
        {"grade", grade_shown(report, routine)},
        {"first_failure", first_failure(report, routine)},
        {"findings", routine_findings(report, routine)},
        {"main_set_aside", routine.main_set_aside},
        {"files", files},
        {"cases", cases},
        {"shrunk", shrunk_json(report, routine)}};
}

/* The groups of routines alike, as JSON: each group's students (as
 * student_json() gives them, in the order of the report's routines), its
 * score, whether all of it are copies, and its pairs, each naming its two
 * students by their index in the group's students. Scores are rounded to
 * three decimals; no source is shown. The caller owns the value.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
json similar_json(const run_report &report)
{
    const auto rounded = [](const double score) { return std::round(score * 1000) / 1000; };
    json groups = json::array();
    for (const likeness_group &g : report.similar) {
        json students = json::array();
        for (const std::size_t r : g.routines)
            students.push_back(student_json(report.routines[r]));
        const auto in_group = [&g](const std::size_t r) {
            return std::lower_bound(g.routines.begin(), g.routines.end(), r) - g.routines.begin();
        };
        json pairs = json::array();
        for (const likeness_pair &p : g.pairs)
            pairs.push_back({{"a", in_group(p.a)},
                             {"b", in_group(p.b)},
                             {"score", rounded(p.score)},
                             {"same_tokens", p.same_tokens}});
        groups.push_back({{"students", students},
                          {"score", rounded(g.score)},
                          {"copies", g.copies},
                          {"pairs", pairs}});
    }
    return groups;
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
    const grade_weights &w = report.weights;
    json doc = {
        {"seed", report.seed},
        {"sandbox", safe_text(report.sandbox)},
        {"memory", safe_text(report.memory)},
        {"weights", {{"fixed", w.fixed}, {"extended", w.extended}, {"max_grade", w.max_grade}}},
        {"routines", routines},
        {"skipped", skipped},
        {"similar", similar_json(report)}};
    /* With --feedback alone: the students whose feedback is not written. */
    if (report.feedback) {
        json unwritten = json::array();
        for (const feedback_failure &f : *report.feedback)
            unwritten.push_back({{"student", student_json(report.routines[f.routine])},
                                 {"reason", safe_text(f.reason)}});
        doc["feedback_not_written"] = unwritten;
    }
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

/* A text cell of a CSV record that no spreadsheet runs as a formula: one
 * that starts with '=', '+', '-', '@', a tab or a CR, or with that after
 * spaces, tabs and line breaks (which a spreadsheet may drop before it
 * reads the cell), gets a single quote before it. Numbers are never passed
 * here. The caller owns the string. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string text_cell(std::string s)
{
    const std::size_t first = s.find_first_not_of(" \t\r\n\v\f");
    if ((!s.empty() && (s.front() == '\t' || s.front() == '\r')) ||
        (first != std::string::npos &&
         std::string_view("=+-@").find(s[first]) != std::string_view::npos))
        s.insert(s.begin(), '\'');
    return s;
}

/* A field of a CSV record: in double quotes with its quotes doubled when
 * quote_all or when it holds a comma, a quote, a CR or a LF; else as it
 * is. The caller owns the string. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string csv_field(const std::string_view s, const bool quote_all)
{
    if (!quote_all && s.find_first_of(",\"\r\n") == std::string_view::npos)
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

/* One CSV record of fields, ended by CR LF as RFC 4180 has it. The caller
 * owns the string. Allocation failure throws std::bad_alloc; nothing else
 * can fail. */
std::string csv_record(const std::vector<std::string> &fields, const bool quote_all = false)
{
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += csv_field(fields[i], quote_all);
    }
    out += "\r\n";
    return out;
}

/* Every smallest failing list of a routine in words, joined by "; ".
 * The caller owns the string. Allocation failure throws std::bad_alloc. */
std::string all_shrunk_words(const routine_result &routine)
{
    std::vector<std::string> words;
    for (const shrunk_failure &f : routine.shrunk)
        words.push_back(safe_text(shrunk_words(f)));
    return joined(words, "; ");
}

/* The UTF-8 byte-order mark, by which a spreadsheet knows a CSV file's
 * encoding. */
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

/* The CSV format: the byte-order mark, the header and a record per
 * submission; its findings the names of routine_findings() joined by ",
 * "; the language and build empty for a submission not graded; the run's
 * seed and sandbox on every record. The caller owns the string.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string csv_report(const run_report &report)
{
    std::string out(utf8_bom);
    out += csv_record({"student", "id", "path", "status", "language", "build", "score",
                       "extended_passed", "extended_total", "grade", "first_failure", "findings",
                       "seed", "sandbox", "shrunk"});
    for (const routine_result &r : report.routines) {
        const bool built = graded(r);
        out += csv_record(
            {text_cell(student_name(r)), text_cell(student_id(r)), text_cell(safe_text(r.path)),
             submission_status_name(r.status), built ? language_name(r.lang) : "",
             built ? build_outcome_name(r.build) : "", std::to_string(score_of(r)),
             std::to_string(extended_passed_of(r)), std::to_string(extended_total_of(report, r)),
             grade_text(report, r), text_cell(first_failure(report, r)),
             text_cell(joined(routine_findings(report, r), ", ")), std::to_string(report.seed),
             text_cell(safe_text(report.sandbox)), text_cell(all_shrunk_words(r))});
    }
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
        return tr("build failed");
    if (routine.build == build_outcome::timed_out)
        return tr("build timed out");
    return detail.empty() ? std::string(tr("not run")) : detail;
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
 * a group's counts the properties "lists" and "wrong", and each smallest
 * failing list shrunk from this case (index of report_cases) the property
 * "shrunk", in words. Allocation failure throws std::bad_alloc; nothing
 * else can fail. */
void add_junit_case(pugi::xml_node suite_node, const std::string &path,
                    const routine_result &routine, const std::vector<grade_case> &report_cases,
                    const std::size_t index, junit_counts &n)
{
    const grade_case &c = report_cases[index];
    const case_result &r = routine.cases[index];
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
    for (const shrunk_failure &f : routine.shrunk)
        if (f.from_case == index)
            properties.emplace_back("shrunk", safe_text(shrunk_words(f)));
    add_properties(tc, properties);
    const std::string detail = safe_text(r.detail);
    switch (r.result) {
    case outcome::pass:
        return;
    case outcome::wrong: {
        const std::string message =
            names_wrong_list(c, r) ? safe_text(describe_list_verdict(c, r.at_list, *r.verdict))
                                   : (detail.empty() ? std::string(tr("wrong verdict")) : detail);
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

/* Adds one submission as a testsuite to suites, named by its student
 * ("Mario Rossi (100201)"), and returns its counts. Its properties say who
 * handed it in and where it was found (student, id, folder, path), its
 * status, the run, its grade ("7.50") and "findings", the names of
 * routine_findings() joined by ", "; its system-out holds the log of a
 * build that failed, else each finding in words, a line each. A
 * submission not graded has one failing testcase, "submission", saying
 * why. Allocation failure throws std::bad_alloc; nothing else can fail. */
junit_counts add_junit_suite(pugi::xml_node suites, const run_report &report,
                             const routine_result &routine)
{
    const std::string path = safe_text(routine.path);
    const bool built = graded(routine);
    pugi::xml_node s = suites.append_child("testsuite");
    s.append_attribute("name").set_value(student_label(routine).c_str());
    std::vector<std::pair<std::string, std::string>> properties{{"student", student_name(routine)}};
    if (routine.who.id)
        properties.emplace_back("id", student_id(routine));
    properties.insert(properties.end(), {{"folder", safe_text(routine.who.folder)},
                                         {"path", path},
                                         {"status", submission_status_name(routine.status)},
                                         {"seed", std::to_string(report.seed)},
                                         {"sandbox", safe_text(report.sandbox)},
                                         {"memory", safe_text(report.memory)}});
    if (built)
        properties.insert(properties.end(), {{"language", language_name(routine.lang)},
                                             {"build", build_outcome_name(routine.build)}});
    properties.insert(properties.end(),
                      {{"score", std::to_string(score_of(routine))},
                       {"extended_passed", std::to_string(extended_passed_of(routine))},
                       {"extended_total", std::to_string(extended_total_of(report, routine))},
                       {"grade", grade_text(report, routine)},
                       {"max_grade", two_decimals(top_grade(report))},
                       {"main_set_aside", routine.main_set_aside ? "true" : "false"},
                       {"findings", joined(routine_findings(report, routine), ", ")}});
    add_properties(s, properties);
    junit_counts n;
    if (!built) {
        pugi::xml_node tc = s.append_child("testcase");
        tc.append_attribute("classname").set_value(path.c_str());
        tc.append_attribute("name").set_value("submission");
        add_verdict(tc, "failure", submission_status_name(routine.status),
                    first_failure(report, routine), "");
        ++n.tests;
        ++n.failures;
        set_counts(s, n);
        return n;
    }
    if (routine.build != build_outcome::ok) {
        pugi::xml_node tc = s.append_child("testcase");
        tc.append_attribute("classname").set_value(path.c_str());
        tc.append_attribute("name").set_value("build");
        add_verdict(tc, "failure", "build", build_failure(routine), "");
        ++n.tests;
        ++n.failures;
    }
    for (std::size_t i = 0; i < shown_cases(report, routine); ++i)
        add_junit_case(s, path, routine, *report.cases, i, n);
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

/* A submission in one line of feedback: "6/6 fixed, 101/108 extended;
 * first failure: wrong: 256 invalid moves", without the failure when
 * nothing failed; for one not graded, "not graded, grade 0: " and why.
 * The caller owns the string. Allocation failure throws std::bad_alloc;
 * nothing else can fail. */
std::string feedback_line(const run_report &report, const routine_result &routine)
{
    if (!graded(routine))
        return fill(tr("not graded, grade 0: {}"), {one_line(first_failure(report, routine))});
    const std::string failure = one_line(first_failure(report, routine));
    const std::string counts = fill(tr("{}/{} fixed, {}/{} extended"),
                                    {std::to_string(score_of(routine)), std::to_string(fixed_total),
                                     std::to_string(extended_passed_of(routine)),
                                     std::to_string(extended_total_of(report, routine))});
    return failure.empty() ? counts : fill(tr("{}; first failure: {}"), {counts, failure});
}

/* The grades format: the CSV that a learning-management system's offline
 * grading worksheet takes back, UTF-8 without a byte-order mark (the
 * worksheet is downloaded without one), every field quoted, CR LF: the
 * header "Identifier", "Full name", "Grade", "Maximum Grade", "Feedback
 * comments", and a record per submission. The identifier is "Participant
 * " and the student's; a student without one gets none, and the feedback
 * says so first, since the upload matches records by it alone. Grades
 * have two decimals, within the maximum. The caller owns the string.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string grades_report(const run_report &report)
{
    std::string out = csv_record(
        {"Identifier", "Full name", "Grade", "Maximum Grade", "Feedback comments"}, true);
    const std::string top = two_decimals(top_grade(report));
    for (const routine_result &r : report.routines) {
        const std::string id = student_id(r);
        const std::string unmatched =
            id.empty() ? fill(tr("no participant identifier in \"{}\"; "),
                              {one_line(r.who.folder.empty() ? r.path : r.who.folder)})
                       : "";
        const std::string feedback =
            unmatched + feedback_line(report, r) + "; " + run_words(report);
        out += csv_record({id.empty() ? "" : "Participant " + id, text_cell(student_name(r)),
                           grade_text(report, r), top, text_cell(feedback)},
                          true);
    }
    return out;
}

/* The tests of the gradescope format for a graded submission: one per
 * case, named by it and numbered "1.N" (fixed) or "2.N" (extended), each
 * fixed case worth fixed / (fixed + extended) of the maximum grade over
 * the fixed cases, each extended case the like; a passed case scores its
 * worth, a failed one 0 and says why. A case without a result counts as
 * not run. The caller owns the value. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
json gradescope_tests(const run_report &report, const routine_result &routine)
{
    json tests = json::array();
    if (report.cases == nullptr)
        return tests;
    const grade_weights &w = report.weights;
    const double total = w.fixed + w.extended;
    const int fixed = cases_in(report, suite::fixed);
    const int extended = cases_in(report, suite::extended);
    std::array<int, 2> numbered{};
    for (std::size_t i = 0; i < report.cases->size(); ++i) {
        const grade_case &c = (*report.cases)[i];
        const case_result r = i < routine.cases.size() ? routine.cases[i] : case_result{};
        const bool is_fixed = c.kind == suite::fixed;
        const double weight = is_fixed ? w.fixed : w.extended;
        const int count = is_fixed ? fixed : extended;
        const double worth = total > 0 ? top_grade(report) * weight / total / count : 0;
        const bool passed = !case_failed(r);
        const int group = is_fixed ? 1 : 2;
        const int number = ++numbered[static_cast<std::size_t>(group - 1)];
        json test = {{"name", safe_text(c.name)},
                     {"number", std::to_string(group) + "." + std::to_string(number)},
                     {"score", passed ? worth : 0.0},
                     {"max_score", worth},
                     {"status", passed ? "passed" : "failed"}};
        if (!passed)
            test["output"] =
                r.result == outcome::not_run
                    ? fill(tr("not run: {}"), {skip_reason(routine, safe_text(r.detail))})
                    : case_words(c, r);
        tests.push_back(test);
    }
    return tests;
}

/* The gradescope format: the results file of a widely used autograder,
 * for one submission, the first of the report: its grade as "score", the
 * maximum grade as "max_score", one line about it as "output" (who, the
 * counts and first failure, the run), and "tests" (see
 * gradescope_tests()), whose scores add up to the grade. A submission not
 * graded scores 0, with one failed test saying why; a report of none has
 * no test. The caller owns the string. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::string gradescope_report(const run_report &report)
{
    const double top = top_grade(report);
    json doc;
    if (report.routines.empty()) {
        doc = {{"score", 0.0},
               {"max_score", top},
               {"output", fill(tr("no submission; {}"), {run_words(report)})},
               {"tests", json::array()}};
    } else {
        const routine_result &r = report.routines.front();
        json tests = graded(r) ? gradescope_tests(report, r)
                               : json::array({{{"name", "submission"},
                                               {"score", 0.0},
                                               {"max_score", top},
                                               {"status", "failed"},
                                               {"output", first_failure(report, r)}}});
        doc = {{"score", grade_shown(report, r)},
               {"max_score", top},
               {"output",
                student_label(r) + ": " + feedback_line(report, r) + "; " + run_words(report)},
               {"tests", tests}};
    }
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace

/* The first failing case of a routine in words, or how its build failed,
 * or why the submission was not graded (see not_graded_reason()); "" when
 * nothing failed. Only an outcome other than pass fails a case: a
 * breach of the contract never does. The caller owns the string.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string first_failure(const run_report &report, const routine_result &routine)
{
    if (!graded(routine))
        return safe_text(not_graded_reason(routine));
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

submission_figures figures_of(const run_report &report, const routine_result &routine)
{
    return {student_name(routine),
            student_id(routine),
            grade_shown(report, routine),
            grade_text(report, routine),
            score_of(routine),
            fixed_total,
            extended_passed_of(routine),
            extended_total_of(report, routine),
            passed_everything(report, routine)};
}

feedback_parts feedback_of(const run_report &report, const routine_result &routine)
{
    feedback_parts f;
    f.title = one_line(student_label(routine));
    f.grade = fill(tr("{} of {}"), {grade_text(report, routine), two_decimals(top_grade(report))});
    const grade_weights &w = report.weights;
    const int fixed_count = cases_in(report, suite::fixed);
    const int extended_count = cases_in(report, suite::extended);
    const int extended_passed = graded(routine) ? routine.extended_passed : 0;
    const std::string fixed_passed = std::to_string(score_of(routine));
    const std::string extended = std::to_string(extended_passed);
    f.counted = fill(tr("fixed cases passed {}/{} (weight {}), extended cases passed {}/{} "
                        "(weight {}): {} x ({} x {}/{} + {} x {}/{}) / {} = {}"),
                     {fixed_passed, std::to_string(fixed_count), number_words(w.fixed), extended,
                      std::to_string(extended_count), number_words(w.extended),
                      two_decimals(top_grade(report)), number_words(w.fixed), fixed_passed,
                      std::to_string(fixed_count), number_words(w.extended), extended,
                      std::to_string(extended_count), number_words(w.fixed + w.extended),
                      grade_text(report, routine)});
    f.not_graded = graded(routine) ? "" : not_graded_reason(routine);
    if (graded(routine) && routine.build != build_outcome::ok)
        f.build = safe_text(routine.build_message.empty() ? build_failure(routine)
                                                          : routine.build_message);
    if (graded(routine) && routine.build == build_outcome::ok) {
        for (std::size_t i = 0; i < shown_cases(report, routine); ++i)
            if (case_failed(routine.cases[i]))
                f.failures.push_back(one_line(case_words((*report.cases)[i], routine.cases[i])));
        for (const shrunk_failure &s : routine.shrunk)
            f.smallest.push_back(shrunk_words(s));
        f.findings = findings_in_words(report, routine);
    }
    for (const submission_file &file : routine.files)
        f.files.push_back(one_line(path_in_submission(routine, file.path)) + ": " +
                          one_line(file.reason.empty()
                                       ? std::string(file.taken ? tr("taken") : tr("not taken"))
                                       : file.reason));
    f.run = run_words(report);
    return f;
}

/* The one table of formats: a format is added here, and --format, its
 * message and --help follow. */
struct format_row {
    std::string_view name;
    report_format format;
    std::string (*write)(const run_report &report, bool verbose);
    bool likeness; /* it shows run_report::similar and the sources kept for it */
};

constexpr format_row format_table[] = {
    {"text", report_format::text,
     [](const run_report &r, const bool v) { return text_report(r, v); }, false},
    {"json", report_format::json, [](const run_report &r, bool) { return json_report(r); }, true},
    {"csv", report_format::csv, [](const run_report &r, bool) { return csv_report(r); }, false},
    {"junit", report_format::junit, [](const run_report &r, bool) { return junit_report(r); },
     false},
    {"grades", report_format::grades, [](const run_report &r, bool) { return grades_report(r); },
     false},
    {"gradescope", report_format::gradescope,
     [](const run_report &r, bool) { return gradescope_report(r); }, false},
    {"html", report_format::html, [](const run_report &r, bool) { return html_overview(r); }, true},
};

std::optional<report_format> format_named(const std::string_view name)
{
    for (const format_row &row : format_table)
        if (row.name == name)
            return row.format;
    return std::nullopt;
}

bool format_shows_likeness(const report_format format)
{
    for (const format_row &row : format_table)
        if (row.format == format)
            return row.likeness;
    return false;
}

std::string format_names()
{
    std::string text;
    const std::size_t n = std::size(format_table);
    for (std::size_t i = 0; i < n; ++i) {
        text += i == 0 ? "" : i + 1 == n ? tr(" or ") : ", ";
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
