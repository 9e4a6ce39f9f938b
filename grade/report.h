/*
 * report.h - the grader's report, in seven formats, on a stream.
 *
 * text:       one line per submission in input order, led by its student,
 *             and a summary line, each within 80 columns; verbose adds
 *             one indented entry per failing case, per finding and per
 *             file not taken.
 * json:       one document (nlohmann::json).
 * csv:        UTF-8 with a byte-order mark, a header row and one row per
 *             submission (RFC 4180 quoting, CR LF), no cell a spreadsheet
 *             would run as a formula.
 * junit:      JUnit XML (pugixml), one testsuite per submission, one
 *             testcase per case.
 * grades:     the offline grading worksheet a learning-management system
 *             takes back: Identifier, Full name, Grade, Maximum Grade,
 *             Feedback comments.
 * gradescope: an autograder's results.json for the first submission,
 *             one test per case, the tests' scores adding up to the grade.
 * html:       the class at a glance for the teacher, one self-contained
 *             page (see overview.h): the spread of grades, the cases
 *             worst first, shared mistakes, every student's failures and
 *             the likeness hints.
 *
 * Every format gives a submission the same grade (grade_of()), and a
 * submission not graded a score and grade of 0 with the reason in words.
 * A group of lists is one case in every format. Only an outcome other than
 * pass fails a case; breaches of the contract, and own_rules for a routine
 * that never calls is_valid_move(), are findings shown beside the verdicts.
 */
#ifndef TAVEX_GRADE_REPORT_H
#define TAVEX_GRADE_REPORT_H

#include "model.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace grade {

enum class report_format { text, json, csv, junit, grades, gradescope, html };

/* The format named name, as --format takes it, from the one table of
 * formats; none for a name that is no format. This function can't fail. */
std::optional<report_format> format_named(std::string_view name);

/* Whether a format shows the groups of routines alike (run_report::similar)
 * and the sources kept for them, from the one table of formats: a run in a
 * format that shows neither need not look for them. This function can't
 * fail. */
bool format_shows_likeness(report_format format);

/* The formats' names in words, in the table's order, for messages and
 * --help: "text, json, csv, junit, grades, gradescope or html". Allocation
 * failure throws std::bad_alloc. */
std::string format_names();

/* The text s as every format shows it: valid UTF-8 with no control
 * character but \n and \t (each ill-formed piece, and each other control
 * character, becomes U+FFFD), a character that hides itself or passes for
 * another (a change of direction, a zero-width or other invisible
 * character, a line separator, a space other than the plain one, a Hangul
 * filler, a tag) written out as "[U+202E]". Allocation
 * failure throws std::bad_alloc; nothing else can fail. */
std::string safe_text(std::string_view s);

/* An outcome in the words people read: its name ("timed_out") in
 * English, its translation else; and a suite likewise ("fixed",
 * "extended"). These functions can't fail. */
const char *outcome_words(outcome o);
const char *suite_words(suite s);

/* A submission's figures as every format gives them. */
struct submission_figures {
    std::string name;        /* the student's, on one line (else the folder, else the path) */
    std::string id;          /* the identifier on one line, "" when there is none */
    double grade = 0;        /* 0..max_grade; 0 for a submission not graded */
    std::string grade_text;  /* the grade with two decimals: "7.50" */
    int score = 0;           /* fixed cases passed */
    int fixed_total = 0;     /* fixed cases in all */
    int extended_passed = 0; /* extended cases passed */
    int extended_total = 0;  /* extended cases in all */
    bool passed_everything = false; /* built, and failed no case */
};

/* The figures of one submission of the report. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
submission_figures figures_of(const run_report &report, const routine_result &routine);

/* The report as one string, in the chosen format. Allocation failure
 * throws std::bad_alloc; nothing else can fail. */
std::string format_report(const run_report &report, report_format format, bool verbose);

/* The first failing case of a routine in words, for the text line:
 * "wrong: 256 invalid moves", "build failed", "" when nothing failed; for
 * a submission not graded, why: "no routine: no function `check(const mossa *)` is defined",
 * "ambiguous: a.c and b.c both define check()", "cannot be read:
 * Permission denied". Allocation failure throws std::bad_alloc. */
std::string first_failure(const run_report &report, const routine_result &routine);

/* What a routine does beside its verdicts, by name, in every format:
 * "own_rules" when it never calls is_valid_move() (it judges moves by
 * rules of its own), then each breach of the contract that some case of
 * it shows ("skipped_records", ...). Findings never fail a case. */
std::vector<std::string> routine_findings(const run_report &report, const routine_result &routine);

/* What a student's feedback says, in parts that each layout of it (plain
 * text, HTML) sets out: only that student's, never another's. */
struct feedback_parts {
    std::string title;                 /* "Mario Rossi (100201)" */
    std::string grade;                 /* "7.50 of 10.00" */
    std::string counted;               /* how the grade was counted, in words and numbers */
    std::string not_graded;            /* "" or why nothing was graded */
    std::string build;                 /* "" or the compiler's first message, whole */
    std::vector<std::string> failures; /* each failing case in words */
    std::vector<std::string> smallest; /* each way it fails, as its smallest list, move by move */
    std::vector<std::string> findings; /* in plain words */
    std::vector<std::string> files;    /* each file of the submission and what became of it */
    std::string run;                   /* the seed and the sandbox */
};

/* The feedback of one student of the report. Every text in it is safe to
 * show (see safe_text); HTML still escapes it. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
feedback_parts feedback_of(const run_report &report, const routine_result &routine);

/* A smallest failing list in words, each move with the rule's verdict and,
 * when invalid, why: "cavallo (1,1)->(4,1) alone: invalid (the knight
 * moves two squares one way and one the other), and check said valid",
 * "256 invalid moves, all re (1,1)->(1,1) (the king moves one square):
 * check said valid (a counter that wraps at 256?)", "crashed (SIGSEGV) on
 * the empty list". Allocation failure throws std::bad_alloc. */
std::string shrunk_words(const shrunk_failure &s);

} // namespace grade

#endif /* TAVEX_GRADE_REPORT_H */
