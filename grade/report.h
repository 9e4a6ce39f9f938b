/*
 * report.h - the grader's report, in four formats, on a stream.
 *
 * text:  one line per routine in input order and a summary line, each
 *        within 80 columns; verbose adds one indented line per failing case.
 * json:  one document (nlohmann::json).
 * csv:   a header row and one row per routine (RFC 4180 quoting).
 * junit: JUnit XML (pugixml), one testsuite per routine, one testcase per case.
 */
#ifndef TAVEX_GRADE_REPORT_H
#define TAVEX_GRADE_REPORT_H

#include "model.h"

#include <cstdio>
#include <string>

namespace grade {

enum class report_format { text, json, csv, junit };

/* The report as one string, in the chosen format. Allocation failure
 * throws std::bad_alloc; nothing else can fail. */
std::string format_report(const run_report &report, report_format format, bool verbose);

/* The first failing case of a routine in words, for the text line:
 * "wrong: 256 invalid moves", "build failed", "" when nothing failed. */
std::string first_failure(const run_report &report, const routine_result &routine);

} // namespace grade

#endif /* TAVEX_GRADE_REPORT_H */
