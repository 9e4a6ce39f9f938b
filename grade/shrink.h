/*
 * shrink.h - the smallest failing list of a routine, for each distinct way
 * it fails: a wrong verdict (of one expected verdict, given as another), a
 * crash (of one signal) or an exit (of one status). Time-outs and forbidden
 * calls are not shrunk.
 *
 * A failing list is shrunk by rounds. Each round hands the routine, as one
 * group case, candidates smaller or simpler than the current list, in the
 * order they are preferred: the empty list, then lists with moves taken
 * out as delta debugging takes them (each part and each complement, at
 * every granularity from halves to single moves, fewer moves first), then
 * lists with the fields of one move, or of all, made simpler (the name
 * "re", the squares moved towards (1,1), the end square on the start
 * square, a coordinate towards 1). A group tells the first list that
 * failed, and how; the first candidate that fails the same way becomes the
 * current list. Shrinking stops when a round finds none, or at its bounds,
 * which count runs (rounds, lists, moves), never time: the same seed gives
 * the same lists on any machine.
 */
#ifndef TAVEX_GRADE_SHRINK_H
#define TAVEX_GRADE_SHRINK_H

#include "model.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace grade {

/* How much shrinking may cost a routine, in runs. With the default limits
 * (0.05 s a case, 5 us a move, 50 us a list) the worst case is about 8 s of
 * the routine's time: 24 rounds, 2^15 lists and 2^20 moves in all. */
struct shrink_bounds {
    std::size_t ways = 3;                           /* distinct ways shrunk, at the most */
    std::size_t rounds = 24;                        /* judge runs of a routine, every way's */
    std::size_t round_lists = max_case_lists;       /* candidates of one round */
    std::size_t round_moves = std::size_t{1} << 18; /* moves of one round */
    std::size_t lists = std::size_t{1} << 15;       /* candidates of a routine in all */
    std::size_t moves = std::size_t{1} << 20;       /* moves of a routine in all */
};

/* Judges one case (a group of candidates) as the routine's cases are
 * judged, and gives its result. */
using case_judge = std::function<case_result(const grade_case &)>;

/* The smallest failing list of each distinct way in which results (one per
 * case of cases) fail, at most bounds.ways of them, in the order their ways
 * first fail; each shrunk from the shortest list that failed that way,
 * through judge, and judged against the rule's own verdict. Returns none
 * for a routine that fails in no such way. Allocation failure throws
 * std::bad_alloc; a judge that cannot run ends the shrinking of that way
 * with the list found so far. */
std::vector<shrunk_failure> shrink_failures(const std::vector<grade_case> &cases,
                                            const std::vector<case_result> &results,
                                            const case_judge &judge,
                                            const shrink_bounds &bounds = {});

} // namespace grade

#endif /* TAVEX_GRADE_SHRINK_H */
