/*
 * judge_run.h - judging a built routine: the cases go one by one to a
 * judge, a process of its own; each gets one outcome. A judge that
 * crashes, hangs, exits or breaks the exchange costs only the case it was
 * on: the cases after it go to a fresh judge.
 *
 * Time is the routine's own: its CPU time, and the time it spends blocked
 * while the grader has nothing it can hand it, counted together against
 * the case's limit. Time spent waiting for a CPU (the run-queue delay the
 * scheduler keeps in /proc/PID/schedstat), or waiting for the grader to
 * send the rest of a list, is not the routine's, and starting the sandbox
 * counts for no case. A wall-clock limit far above stands behind it, in
 * case the scheduler's figures cannot be read.
 */
#ifndef TAVEX_GRADE_JUDGE_RUN_H
#define TAVEX_GRADE_JUDGE_RUN_H

#include "contain.h"
#include "layout.h"
#include "limit_table.h"
#include "model.h"

#include <string>
#include <vector>

namespace grade {

struct judge_settings {
    containment mode = containment::sandbox;
    std::string exec_helper; /* host path of tavex-grade-exec */
    std::string data_dir;    /* bound read-only: the launcher lives there */
    /* case_cpu_us and move_cpu_ns set each case's limit; the kernel's rows
     * bound every judge, its cpu_seconds set from its cases. */
    limit_values limits = default_limits(false);
    bool filtered = false; /* every judge under the judge's filter (judge_filter.h) */
    /* The run's cases laid out, handed to every judge, or null: a case
     * laid out there goes without its moves. */
    const case_layout *layout = nullptr;
};

/* The time a case may take: its CPU time and time blocked together
 * (0.05 s, 5 us a move and, for a group, 50 us for each list after the
 * first, by default); and the wall-clock precaution behind it: ten times
 * that and 30 s. These functions can't fail. */
double case_time_limit(const judge_settings &s, const grade_case &c);
double case_wall_limit(const judge_settings &s, const grade_case &c);

/* The CPU time of a whole judge, RLIMIT_CPU's backstop behind the limits
 * of its cases: all of them and 2 s, in whole seconds. This function
 * can't fail. */
uint64_t judge_cpu_seconds(const judge_settings &s, const std::vector<grade_case> &cases);

/* A routine's judge kept between calls (opaque): the cases of a routine,
 * then the rounds of shrinking its failures, go to the judge already
 * running while it lives, a fresh one once it dies. */
struct judge_session;

/* Opens a session on the program judge (a host path inside scratch) for
 * cases and, beyond them, more_cpu_seconds of CPU time in the judge's
 * backstop (RLIMIT_CPU) for the cases given later. No judge starts until
 * the first case. The caller closes it with close_session(). Allocation
 * failure throws std::bad_alloc; a tally that cannot be made is said in
 * every case's detail. */
judge_session *open_session(const std::string &judge, const std::string &scratch,
                            const std::vector<grade_case> &cases, const judge_settings &settings,
                            uint64_t more_cpu_seconds);

/* Judges one case in the session's judge, starting one if none runs.
 * A case for which no judge can be started is not_run with the reason. */
case_result judge_in(judge_session &js, const grade_case &c);

/* The peak resident memory of the session's judge, in KiB, while one
 * runs; else 0. This function can't fail. */
uint64_t session_peak_kib(judge_session &js);

/* Ends the session's judge, if one runs, and frees it. Null is no
 * session. This function can't fail. */
void close_session(judge_session *js);

/* Judges the program judge (a host path inside scratch) on every case, in
 * order. Returns one result per case. Cases for which no judge could be
 * started at all (the grader's fault) are not_run with the reason. */
std::vector<case_result> judge_routine(const std::string &judge, const std::string &scratch,
                                       const std::vector<grade_case> &cases,
                                       const judge_settings &settings);

} // namespace grade

#endif /* TAVEX_GRADE_JUDGE_RUN_H */
