/*
 * overview.h - the class at a glance, for the teacher: one page of HTML
 * that a browser opens from a file, with nothing beside it and nothing
 * fetched (its style and its one script are inside it, and its
 * Content-Security-Policy allows those two alone).
 *
 * The page shows the spread of grades and of extended counts as bar
 * charts; each case and case group with how many students pass it, worst
 * first; the mistakes that several students share (the same smallest
 * failing list, or the same outcome of the same case), largest group
 * first; the students' table, in order of name, whose rows open onto each
 * student's failures, smallest lists move by move and compiler message;
 * and the likeness hints, each group of alike routines with the pairs side
 * by side. It reads whole without its script, which only sorts the table.
 * Every text of the run in it is escaped.
 */
#ifndef TAVEX_GRADE_OVERVIEW_H
#define TAVEX_GRADE_OVERVIEW_H

#include "model.h"

#include <string>

namespace grade {

/* The overview of report as one HTML document, in the language in use.
 * Allocation failure throws std::bad_alloc; nothing else can fail. */
std::string html_overview(const run_report &report);

} // namespace grade

#endif /* TAVEX_GRADE_OVERVIEW_H */
