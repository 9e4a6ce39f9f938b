/*
 * fixed_cases.h - the six fixed cases of tavex, defined once: the driver
 * builds its lists from this table with nuova_mossa(), and the grader
 * hands the same lists to every routine it grades.
 */
#ifndef TAVEX_FIXED_CASES_H
#define TAVEX_FIXED_CASES_H

#include <array>
#include <cstddef>
#include <cstdint>

/* One move as the table gives it, before nuova_mossa() stores it. */
struct fixed_move {
    const char *name;
    int r1, c1, r2, c2;
};

/* One case: its moves in list order, the head first, and the verdict
 * check() must give. */
struct fixed_case {
    std::array<fixed_move, 6> moves;
    std::size_t count;
    uint8_t expected;
};

inline constexpr std::array<fixed_case, 6> fixed_cases{{
    {{{{"regina", 1, 1, 8, 8},
       {"re", 4, 4, 5, 5},
       {"re", 5, 5, 7, 7},
       {"pedone", 2, 2, 4, 2},
       {"pedone", 2, 2, 3, 2},
       {"cavallo", 2, 1, 4, 2}}},
     6,
     0},
    {{}, 0, 1},
    {{{{"regina", 1, 1, 8, 8},
       {"re", 4, 4, 5, 5},
       {"pedone", 2, 2, 3, 2},
       {"cavallo", 2, 1, 4, 2}}},
     4,
     1},
    {{{{"regina", 1, 1, 8, 8},
       {"re", 4, 4, 5, 5},
       {"re", 5, 5, 7, 7},
       {"pedone", 2, 2, 3, 2},
       {"cavallo", 2, 1, 4, 2},
       {"pedone", 2, 2, 4, 2}}},
     6,
     0},
    {{{{"pedone", 2, 2, 4, 2}}}, 1, 0},
    {{{{"regina", 1, 1, 8, 8}}}, 1, 1},
}};

#endif /* TAVEX_FIXED_CASES_H */
