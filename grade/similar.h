/*
 * similar.h - routines that are the same, or nearly, once comments,
 * spacing and names are set aside: hints for the teacher to look at,
 * never a verdict and never shown to a student.
 *
 * Each routine's source is read as a stream of C or C++ tokens (comments,
 * spacing and preprocessor lines dropped; every identifier one token, every
 * number one, every string or character literal one), its k-grams hashed
 * and winnowed into fingerprints. A fingerprint that many routines of the
 * class share is discounted, as ten-line routines written from one lesson
 * share their common shape, and one that a large share of the class holds
 * never alone makes two routines alike; two routines are alike in
 * proportion to the weight of the fingerprints they share. Routines alike above a threshold are
 * grouped (each group a connected set of alike pairs), and each pair keeps
 * the stretches of both sources that its shared fingerprints cover, so
 * that the two can be shown side by side with those stretches marked.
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
    std::vector<likeness_pair> pairs;  /* its alike pairs, highest score first */
};

/* The groups of alike routines among sources, highest score first (then
 * by first routine); routines alike to none are in no group. The result
 * depends on the sources alone, never on their order. Allocation failure
 * throws std::bad_alloc; nothing else can fail. */
std::vector<likeness_group> similar_groups(const std::vector<likeness_source> &sources);

} // namespace grade

#endif /* TAVEX_GRADE_SIMILAR_H */
