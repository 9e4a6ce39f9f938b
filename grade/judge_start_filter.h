/*
 * judge_start_filter.h - the first stage of the judge's system-call
 * filter, which bwrap loads (--seccomp FD) right before it execs the
 * launcher. It covers the launcher (limits, closing descriptors, exec),
 * the dynamic loader and the C and C++ libraries' start-up in the judge,
 * and the judge until it loads the second stage itself (judge_filter.h).
 * No process can be made, no signal sent beyond the judge's own, no socket
 * opened, no file opened for writing; any such call ends the judge.
 */
#ifndef TAVEX_GRADE_JUDGE_START_FILTER_H
#define TAVEX_GRADE_JUDGE_START_FILTER_H

#include <string>

namespace grade {

/* Builds the filter and writes it as a BPF program into a new memory file
 * (close-on-exec, read from its start), which the caller owns and hands to
 * one bwrap: bwrap reads it to its end, so every launch needs its own.
 * Returns the descriptor, or -1 with *error set when libseccomp or the
 * kernel refuses. */
int judge_start_filter_fd(std::string *error);

} // namespace grade

#endif /* TAVEX_GRADE_JUDGE_START_FILTER_H */
