/*
 * model.h - what the grader knows: the cases it hands a routine, and what
 * came of each routine and each case. Plain records, shared by every part
 * of the grader; none of them is filled in by the judge, which only ever
 * sends verdicts back (see channel.h).
 */
#ifndef TAVEX_GRADE_MODEL_H
#define TAVEX_GRADE_MODEL_H

#include "channel.h"
#include "language.h"
#include "similar.h"
#include "wire.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace grade {

/* The six fixed cases of tavex, which give the score, and the extended
 * suite beside them. */
enum class suite : uint8_t { fixed, extended };

/* One case: a list of moves and the verdict that check() must give for
 * it; or a group of many short lists judged as one case (every single
 * move of a piece), each list with its own verdict, the group passing
 * when every list passes. A case is handed to a judge in one exchange,
 * and one verdict per list comes back. */
struct grade_case {
    suite kind;
    std::string name;              /* in words a student understands: "256 invalid moves" */
    std::vector<wire_move> moves;  /* every list's moves, one list after the other */
    std::vector<uint32_t> lengths; /* moves of each list, in order; they add up to moves.size() */
    std::vector<uint8_t> expected; /* per list: 1 when every move of it is valid, else 0 */
    bool group = false;            /* many lists reported as one case; else lengths.size() == 1 */
};

/* The most lists one case may hold, and so one exchange with a judge. */
constexpr std::size_t max_case_lists = max_lists;

/* What came of one case. */
enum class outcome : uint8_t {
    pass,      /* the verdict was the expected one */
    wrong,     /* another verdict came back, or a reply that means none */
    crashed,   /* the judge died of a signal */
    timed_out, /* over the case's CPU time or its wall-clock limit */
    exited,    /* the routine ended its process itself */
    forbidden, /* the sandbox stopped a system call */
    not_run,   /* the build failed: there was nothing to run */
};

/* Breaches of the contract of tavex.h seen by the judge's own
 * is_valid_move(), as bits of case_result::contract. */
enum breach : uint8_t {
    skipped_records = skipped_records_bit,
    repeated_records = repeated_records_bit,
    out_of_order = out_of_order_bit,
    wrote_list = wrote_list_bit,
};
constexpr uint8_t all_breaches = breach_bits;

struct case_result {
    outcome result = outcome::not_run;
    /* What check() returned, when it returned: for a group, on the list
     * at_list, when that list got a verdict. */
    std::optional<int> verdict;
    /* Why, in words: "SIGSEGV", "exit status 6". Of a crash or a call
     * stopped, what comes before a first ": " is its short form, which the
     * first failure shows: "stack overflow at move 9 of 10: ...",
     * "openat: a system call the sandbox does not allow (SIGSYS)". */
    std::string detail;
    uint8_t contract = 0; /* breach bits, of every list judged */
    /* Groups: the lists that got a verdict, and of those the wrong ones. */
    uint32_t lists_judged = 0;
    uint32_t wrong = 0;
    /* The list the outcome was decided on: a group's first wrong list, or
     * the list that crashed, exited or timed out; for a group that passed,
     * and for a single list, 0. */
    uint32_t at_list = 0;
    /* Whether check() called is_valid_move() at least once in this case.
     * Not shown as such: a routine that never does gets the routine-level
     * finding own_rules. */
    bool called_rule = false;
};

/* The smallest list found that fails as a case of the routine failed:
 * with the same outcome, expected verdict and, for a wrong verdict, the
 * same verdict, or for a crash or an exit the same signal or status. */
struct shrunk_failure {
    outcome result = outcome::wrong;
    std::string detail; /* "SIGSEGV", "exit status 6"; "" for a wrong verdict */
    /* The list, head first: all of it, or its first shrunk_moves_kept
     * moves (a list that overflows the stack stays long), the others
     * counted in dropped, with whether each is the last move kept. */
    std::vector<wire_move> moves;
    std::size_t dropped = 0;
    bool dropped_alike = false;
    uint8_t expected = 1;       /* the rule's verdict on it */
    std::optional<int> verdict; /* what check() said, when it said anything */
    std::size_t from_case = 0;  /* the case whose list it was shrunk from */
    std::size_t from_moves = 0; /* how many moves that list had */
    /* Wrong only at 256 moves or more: the same list cut to 255 moves
     * (or any fewer) passes, as an 8-bit counter that wraps would do. */
    bool wraps_at_256 = false;
    uint32_t rounds = 0; /* judge runs the shrinking took */
};

/* The most moves of a smallest failing list that the grader keeps: what
 * a person can read, and the grader's memory bounded however many
 * routines keep long lists. */
constexpr std::size_t shrunk_moves_kept = 4096;

/* The moves of a smallest failing list, those kept and those dropped.
 * This function can't fail. */
inline std::size_t shrunk_length(const shrunk_failure &s) { return s.moves.size() + s.dropped; }

/* Whether a smallest failing list has two moves or more, all the same.
 * This function can't fail. */
inline bool shrunk_alike(const shrunk_failure &s)
{
    if (shrunk_length(s) < 2 || (s.dropped != 0 && !s.dropped_alike))
        return false;
    for (const wire_move &m : s.moves)
        if (!same_move(m, s.moves.front()))
            return false;
    return true;
}

enum class language : uint8_t { c, cxx };
enum class build_outcome : uint8_t { ok, failed, timed_out };

/* What became of a submission: its routine built and judged (or its build
 * failed: graded all the same); no file of it defines check(); several do;
 * or it could not be read. Only a graded submission has a language, a
 * build and cases. */
enum class submission_status : uint8_t { graded, no_routine, ambiguous, unreadable };

/* Who handed a submission in. A folder named as a learning-management
 * system names it in "download all submissions"
 * ("Mario Rossi_100201_assignsubmission_file_") gives the name and the
 * identifier; any other folder or file gives its own name and no
 * identifier. */
struct student {
    std::string name;
    std::optional<std::string> id;
    std::string folder; /* the folder or file as found, without the path above it */
};

/* A file of a submission and what became of it. */
struct submission_file {
    std::string path;   /* as shown: under the directory named, or inside the archive */
    bool taken = false; /* the routine, or a header copied beside it */
    std::string reason; /* "the routine", "a header, copied beside the routine",
                           "not a routine: no check", "not C or C++" */
};

/* How the reason of each file of an ambiguous submission begins, the one
 * that defines check() or could: "ambiguous: a.c and b.c both define
 * check()"; and that of a file that cannot be read ("cannot be read:
 * Permission denied"). Reasons are in the language of the messages: each
 * begins with tr() of these. */
inline constexpr std::string_view ambiguous_words = tr_noop("ambiguous: ");
inline constexpr std::string_view cannot_be_read = tr_noop("cannot be read");

/* The reason of what cannot be read, and why: "cannot be read: Permission
 * denied". Allocation failure throws std::bad_alloc. */
inline std::string unreadable_because(const std::string_view why)
{
    return std::string(tr(cannot_be_read.data())) + ": " + std::string(why);
}

struct routine_result {
    student who;
    submission_status status = submission_status::graded;
    /* Every file found in the submission, in path order, each taken or
     * with the reason it was not. */
    std::vector<submission_file> files;
    /* The routine also defines main(): it was renamed in the routine's
     * object, and the routine graded without it. */
    bool main_set_aside = false;
    /* The routine's path as shown (as given on the command line, under a
     * directory or inside an archive); for a submission with no routine,
     * the submission's folder or file. */
    std::string path;
    language lang = language::c;
    build_outcome build = build_outcome::failed;
    std::string build_log;     /* the compiler's own messages, capped, no path of this machine */
    std::string build_message; /* when the build failed: what of it a student reads first */
    int score = 0;             /* fixed cases passed, 0..6 */
    int extended_passed = 0;   /* extended cases whose outcome is pass, breaches or not */
    int extended_total = 0;
    /* The routine never called is_valid_move() on a list that had moves:
     * it judges moves by rules of its own. One finding for the routine, in
     * place of skipped_records on each case. */
    bool own_rules = false;
    std::vector<case_result> cases; /* one per case, in the order of run_report::cases */
    /* One smallest failing list per distinct way the routine fails, in the
     * order the ways first fail (see shrink.h). */
    std::vector<shrunk_failure> shrunk;
    /* The routine's own bytes, kept only when it is in a group of
     * run_report::similar, to be shown beside its likes; else empty. */
    std::string source;
};

/* A file or folder found and not graded, and why: "a symbolic link, not
 * followed". */
struct skipped_file {
    std::string path;
    std::string reason;
};

/* A student whose feedback could not be written, and why: "File name
 * too long". */
struct feedback_failure {
    std::size_t routine = 0; /* its index in run_report::routines */
    std::string reason;
};

/* How the grade of a routine is made of its two suites: each suite's
 * share of the grade, in proportion to its cases passed; the grade is
 * max_grade * (fixed * passed/6 + extended * passed/total) /
 * (fixed + extended). */
struct grade_weights {
    double fixed = 1;
    double extended = 1;
    double max_grade = 10;
};

struct run_report {
    uint64_t seed = 0;
    grade_weights weights;
    std::string sandbox; /* what contained the routines; "none" without a sandbox */
    std::string memory;  /* how the memory of the builds and judges at once was bounded */
    const std::vector<grade_case> *cases = nullptr;
    std::vector<routine_result> routines; /* in input order */
    std::vector<skipped_file> skipped;    /* in the order found */
    /* With --feedback, the students whose feedback could not be written,
     * in the order of routines; none without --feedback. */
    std::optional<std::vector<feedback_failure>> feedback;
    /* Routines alike once comments, spacing and names are set aside, by
     * index in routines: for the teacher's overview and JSON alone. */
    std::vector<likeness_group> similar;
};

/* The names used by every report format. These functions can't fail. */
const char *outcome_name(outcome o);             /* "pass", "timed_out", ... */
const char *build_outcome_name(build_outcome b); /* "ok", "failed", "timed_out" */
const char *language_name(language l);           /* "c", "c++" */
const char *suite_name(suite s);                 /* "fixed", "extended" */
/* A number of seconds in words: "0.05 s", "30 s". Allocation failure
 * throws std::bad_alloc. */
std::string seconds_text(double s);

/* The name of a submission's status: "graded", "no_routine", "ambiguous",
 * "unreadable". */
const char *submission_status_name(submission_status s);

/* The grade of a routine, from 0 to weights.max_grade, the same in every
 * format: 0 for a submission that was not graded. */
double grade_of(const run_report &report, const routine_result &routine);

/* The breaches of bits, in the order of the enum: {"skipped_records", ...}. */
std::vector<std::string> breach_names(uint8_t bits);

/* Whether a case counts as failed in a report: an outcome other than
 * pass. Breaches are findings beside the verdict, never a failure. */
inline bool case_failed(const case_result &r) { return r.result != outcome::pass; }

/* The expected verdict of a case of one list (of its first list, for a
 * group). */
inline uint8_t expected_of(const grade_case &c) { return c.expected.empty() ? 1 : c.expected[0]; }

} // namespace grade

#endif /* TAVEX_GRADE_MODEL_H */
