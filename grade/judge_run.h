/*
 * judge_run.h - judging a built routine: the cases go one by one to a
 * judge, a process of its own; each gets one outcome. A judge that
 * crashes, hangs, exits or breaks the exchange costs only the case it was
 * on: the cases after it go to a fresh judge.
 */
#ifndef TAVEX_GRADE_JUDGE_RUN_H
#define TAVEX_GRADE_JUDGE_RUN_H

#include "contain.h"
#include "model.h"

#include <string>
#include <vector>

namespace grade {

struct judge_settings {
    containment mode = containment::sandbox;
    std::string exec_helper;            /* host path of tavex-grade-exec */
    std::string data_dir;               /* bound read-only: the launcher lives there */
    double cpu_seconds = 0.05;          /* CPU time of a case ... */
    double cpu_seconds_per_move = 1e-6; /* ... plus this much per move */
    resource_limits limits{};           /* of every judge; cpu_seconds is set from the cases */
};

/* The CPU time a case may take (0.05 s and 1 us a move by default), and
 * the wall-clock limit set above it as a precaution: twice that and
 * 0.15 s, so that a judge that blocks, and uses no CPU, ends too. These
 * functions can't fail. */
double case_cpu_limit(const judge_settings &s, const grade_case &c);
double case_wall_limit(const judge_settings &s, const grade_case &c);

/* Judges the program judge (a host path inside scratch) on every case, in
 * order. Returns one result per case. Cases for which no judge could be
 * started at all (the grader's fault) are not_run with the reason. */
std::vector<case_result> judge_routine(const std::string &judge, const std::string &scratch,
                                       const std::vector<grade_case> &cases,
                                       const judge_settings &settings);

} // namespace grade

#endif /* TAVEX_GRADE_JUDGE_RUN_H */
