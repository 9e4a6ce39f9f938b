/*
 * feedback.h - each student's feedback in a folder of their own, named
 * exactly as the student's folder was in the learning-management system's
 * download, so that the folder of them zipped is what its "upload
 * feedback files" takes back: feedback.txt and feedback.html in each, both
 * readable without the grader, each about its student alone.
 */
#ifndef TAVEX_GRADE_FEEDBACK_H
#define TAVEX_GRADE_FEEDBACK_H

#include "model.h"
#include "report.h"

#include <string>
#include <string_view>

namespace grade {

/* text with the five characters that HTML gives a meaning (& < > " ')
 * written as references, fit for an element's text or a quoted
 * attribute's value. Allocation failure throws std::bad_alloc; nothing
 * else can fail. */
std::string html_escaped(std::string_view text);

/* A student's feedback as plain text and as a page of HTML of its own (no
 * script, no file beside it). Allocation failure throws std::bad_alloc;
 * nothing else can fail. */
std::string feedback_text(const feedback_parts &f);
std::string feedback_html(const feedback_parts &f);

/* Writes every student's feedback under the directory dir, made if it is
 * not there: a folder per student, named as their folder (a name that
 * could name no folder of its own, "." or one with a '/', is refused for
 * that student and said in *error). Links are never followed: a folder or
 * file of that name that is a link is an error for its student. Returns
 * false with *error (one line) when dir cannot be made or opened, or a
 * student's feedback cannot be written; the others are still written. */
bool write_feedback(const run_report &report, const std::string &dir, std::string *error);

} // namespace grade

#endif /* TAVEX_GRADE_FEEDBACK_H */
