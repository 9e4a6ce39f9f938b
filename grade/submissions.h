/*
 * submissions.h - what the command line names, as students' submissions.
 *
 * A directory or an archive named holds a class: each folder directly
 * under it is one student's submission (everything under that folder is
 * its files), and each C or C++ file directly in it is a submission of its
 * own. A C or C++ file named is a submission of its own. A folder named as
 * a learning-management system names it ("Mario Rossi_100201_
 * assignsubmission_file_", or its "_onlinetext_" sibling) gives the
 * student's name and identifier, and the folders of one identifier are one
 * submission; any other folder or file gives its own name as the student's.
 *
 * Nothing found disappears: a file is either one a submission holds, or
 * listed for the run with the reason it was not taken. A folder or file
 * that cannot be read is a submission that says so.
 *
 * A file named on the command line is the teacher's own: a link there is
 * followed. Under a directory every entry is taken as it is: a symbolic
 * link is never followed, a device, a FIFO or a socket never opened, and a
 * file is opened without following a link and checked on its descriptor
 * (a regular file, within the size cap) before a byte of it is read. The
 * walk holds one descriptor per level and goes no deeper than the depth
 * cap. An archive is read in memory and never unpacked (archive.h).
 */
#ifndef TAVEX_GRADE_SUBMISSIONS_H
#define TAVEX_GRADE_SUBMISSIONS_H

#include "model.h"
#include "tree.h"

#include <cstdint>
#include <string>
#include <vector>

namespace grade {

/* One file of a submission, as found. */
struct found_file {
    std::string path; /* as shown: the path named, then the path under it */
    entry_kind kind = entry_kind::file;
    bool read = false;   /* bytes hold the whole file */
    std::string bytes;   /* a source's or a header's, when read */
    std::string problem; /* "" or why it was not read, in words */
};

/* One student's submission, before any file of it is built. */
struct submission {
    student who;
    std::string path; /* the folder or file, as shown */
    /* "" or why the submission itself could not be read: its folder, or
     * the file that is all of it. */
    std::string unreadable;
    std::vector<found_file> files; /* in path order */
};

/* The caps of the submissions: those of reading (tree.h), and a
 * submission's files, the bytes of its sources and headers, and the C and
 * C++ files of it that are compiled to find its routine. */
struct submission_caps {
    tree_caps tree;
    uint64_t files;
    uint64_t bytes;
    uint64_t sources;
};

/* The student that a folder's or a file's name gives: the learning-
 * management system's layout, or the name itself. This function can't fail
 * but for memory. */
student student_of(const std::string &name);

/* Every submission that the arguments name, in their order (a directory's
 * or an archive's sorted by path), with what is found and taken by none
 * in *skipped, with the reason; with one_each, each argument is one
 * submission, a directory's or an archive's files all its student's (an
 * autograder's folder of one submission). An argument named twice is read once and
 * listed in *skipped. Returns false with *error set (one line) when an
 * argument does not exist, is a file of another kind, is an archive that
 * cannot be read at all, or when the arguments hold no submission.
 * Allocation failure throws std::bad_alloc. */
bool find_submissions(const std::vector<std::string> &args, const submission_caps &caps,
                      bool one_each, std::vector<submission> *found,
                      std::vector<skipped_file> *skipped, std::string *error);

} // namespace grade

#endif /* TAVEX_GRADE_SUBMISSIONS_H */
