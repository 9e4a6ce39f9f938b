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
#include <vector>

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

/* Opens the folder dir that the students' feedback goes in, made (0755)
 * when it is not there, once and for all: never through a link (dir a
 * symbolic link is refused, a '/' after it or not), and only a directory
 * of this user that no other user, of its group or not, may write.
 * Returns its descriptor (O_CLOEXEC), which the caller closes; or -1 and
 * *error, one line that says why and what to do. Allocation failure
 * throws std::bad_alloc. */
int open_feedback_folder(const std::string &dir, std::string *error);

/* Writes every student's feedback into the folder folder_fd, as
 * open_feedback_folder() gives it: a folder per student, named as their
 * folder, made in it or, when there, only a directory of this user that
 * no other user may write, never through a link; in it feedback.txt and
 * feedback.html, each written as a new file and renamed over what stood
 * at its name. Returns the students whose feedback could not be written,
 * each with why ("no folder can be named '.'", two students of one
 * folder's name, "File name too long"), in the order of the routines;
 * every other student's is written. Allocation failure throws
 * std::bad_alloc. */
std::vector<feedback_failure> write_feedback(const run_report &report, int folder_fd);

} // namespace grade

#endif /* TAVEX_GRADE_FEEDBACK_H */
