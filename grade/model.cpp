/*
 * model.cpp - the names of outcomes, builds, languages, suites and
 * breaches, as every report format prints them.
 */
#include "model.h"

#include <array>
#include <cstdio>

namespace grade {

/* The name of an outcome: "pass", "wrong", ... A value outside the enum
 * gives "unknown". The string is static. This function can't fail. */
const char *outcome_name(const outcome o)
{
    switch (o) {
    case outcome::pass:
        return "pass";
    case outcome::wrong:
        return "wrong";
    case outcome::crashed:
        return "crashed";
    case outcome::timed_out:
        return "timed_out";
    case outcome::exited:
        return "exited";
    case outcome::forbidden:
        return "forbidden";
    case outcome::not_run:
        return "not_run";
    }
    return "unknown";
}

/* The name of a build outcome: "ok", "failed" or "timed_out"; "unknown"
 * outside the enum. The string is static. This function can't fail. */
const char *build_outcome_name(const build_outcome b)
{
    switch (b) {
    case build_outcome::ok:
        return "ok";
    case build_outcome::failed:
        return "failed";
    case build_outcome::timed_out:
        return "timed_out";
    }
    return "unknown";
}

/* The name of a language: "c" or "c++"; "unknown" outside the enum. The
 * string is static. This function can't fail. */
const char *language_name(const language l)
{
    switch (l) {
    case language::c:
        return "c";
    case language::cxx:
        return "c++";
    }
    return "unknown";
}

/* The name of a suite: "fixed" or "extended"; "unknown" outside the enum.
 * The string is static. This function can't fail. */
const char *suite_name(const suite s)
{
    switch (s) {
    case suite::fixed:
        return "fixed";
    case suite::extended:
        return "extended";
    }
    return "unknown";
}

/* The names of the breaches set in bits, in the order of the enum; bits
 * outside all_breaches are ignored. The caller owns the vector. Allocation
 * failure throws std::bad_alloc; nothing else can fail. */
std::vector<std::string> breach_names(const uint8_t bits)
{
    struct named {
        breach bit;
        const char *name;
    };
    static constexpr std::array<named, 4> names{{{skipped_records, "skipped_records"},
                                                 {repeated_records, "repeated_records"},
                                                 {out_of_order, "out_of_order"},
                                                 {wrote_list, "wrote_list"}}};
    std::vector<std::string> found;
    for (const named &n : names)
        if ((bits & n.bit) != 0)
            found.emplace_back(n.name);
    return found;
}

/* "%g s" of s. Allocation failure throws std::bad_alloc; nothing else can
 * fail. */
std::string seconds_text(const double s)
{
    std::array<char, 32> buf{};
    (void)std::snprintf(buf.data(), buf.size(), "%g s", s);
    return buf.data();
}

/* The name of a submission's status; "unknown" outside the enum. The
 * string is static. */
const char *submission_status_name(const submission_status s)
{
    switch (s) {
    case submission_status::graded:
        return "graded";
    case submission_status::no_routine:
        return "no_routine";
    case submission_status::ambiguous:
        return "ambiguous";
    case submission_status::unreadable:
        return "unreadable";
    }
    return "unknown";
}

/* The grade: each suite's weight times its share of cases passed, scaled
 * to the maximum grade. A suite with no case counts as wholly passed. */
double grade_of(const run_report &report, const routine_result &routine)
{
    if (routine.status != submission_status::graded)
        return 0;
    const grade_weights &w = report.weights;
    const double total = w.fixed + w.extended;
    if (!(total > 0))
        return 0;
    int fixed_total = 0;
    if (report.cases != nullptr)
        for (const grade_case &c : *report.cases)
            fixed_total += c.kind == suite::fixed ? 1 : 0;
    const double fixed_share = fixed_total > 0 ? double(routine.score) / fixed_total : 1;
    const double extended_share =
        routine.extended_total > 0 ? double(routine.extended_passed) / routine.extended_total : 1;
    return w.max_grade * (w.fixed * fixed_share + w.extended * extended_share) / total;
}

} // namespace grade
