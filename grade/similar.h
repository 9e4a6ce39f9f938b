/*
 * similar.h - routines that are the same, or nearly, once comments,
 * spacing and names are set aside: hints for the teacher to look at,
 * never a verdict and never shown to a student.
 *
 * Each routine's source is read as a stream of C or C++ tokens (comments,
 * spacing and preprocessor lines dropped; every identifier one token, every
 * number one, every string or character literal one), its k-grams hashed
 * and winnowed into fingerprints. Routines with the same token stream are
 * whole copies, grouped however many they are. Otherwise a fingerprint
 * that many routines of the class share is discounted, as ten-line
 * routines written from one lesson share their common shape, and one that
 * a large share of the class holds never alone makes two routines alike;
 * two routines are alike in proportion to the weight of the fingerprints
 * they share. Routines alike above a threshold are grouped (each group a
 * connected set of alike pairs and copies), and each pair keeps the
 * stretches of both sources that its shared fingerprints cover (a copy
 * its whole), so that the two can be shown side by side with those
 * stretches marked. A class too large for every fingerprint to be kept
 * is compared on the same share of each routine's.
 */
#ifndef TAVEX_GRADE_SIMILAR_H
#define TAVEX_GRADE_SIMILAR_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace grade {

/* One routine as the likeness check reads it. */
struct likeness_source {
    std::size_t routine = 0; /* the caller's index for it (run_report::routines) */
    std::string_view text;   /* its bytes; the caller keeps them alive during the call */
};

/* A stretch of a source's bytes, [begin, end). */
struct byte_span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

/* Two routines found alike. */
struct likeness_pair {
    std::size_t a = 0, b = 0; /* the callers' indices, a < b */
    double score = 0;         /* 0..1: the share of their fingerprints they share, discounted */
    bool same_tokens = false; /* the same token stream, names aside: a copy */
    std::vector<byte_span> in_a, in_b; /* shared stretches of each, in order, not overlapping */
};

/* A group of routines each alike to another of the group. */
struct likeness_group {
    std::vector<std::size_t> routines; /* the callers' indices, ascending */
    double score = 0;                  /* the highest score of its pairs */
    bool copies = false;               /* every routine of it has the same token stream */
    /* Its alike pairs, highest score first: each whole copy with the first
     * of its copies (the lowest caller's index), and each pair alike in
     * part. */
    std::vector<likeness_pair> pairs;
};

/* The groups of alike routines among sources, highest score first (then
 * by first routine); routines alike to none are in no group. The result
 * depends on the sources alone, never on their order. Its memory beside
 * the sources is bounded whatever their bytes, but for one source read
 * whole at a time and the pairs it returns. Allocation failure throws
 * std::bad_alloc; nothing else can fail. */
std::vector<likeness_group> similar_groups(const std::vector<likeness_source> &sources);

} // namespace grade

#endif /* TAVEX_GRADE_SIMILAR_H */
