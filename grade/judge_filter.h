/*
 * judge_filter.h - the second stage of the judge's system-call filter,
 * which the judge loads itself before it reads its first case: from then
 * on only the calls that reading a case, calling check() (with malloc,
 * C++ exceptions and the like) and writing a reply need are allowed, and
 * any other stops the judge with SIGSYS.
 */
#ifndef TAVEX_GRADE_JUDGE_FILTER_H
#define TAVEX_GRADE_JUDGE_FILTER_H

namespace grade {

/* Loads the filter into the calling process (libseccomp). Returns false
 * when it could not be loaded; the judge must then not run any case. */
bool enter_judge_filter();

} // namespace grade

#endif /* TAVEX_GRADE_JUDGE_FILTER_H */
