/*
 * layout.h - the lists of a run's cases laid out once, as a judge hands
 * them to check(): one sealed memory file of records, each list's records
 * one after the other and linked as they will lie in a judge, from
 * layout_base on (channel.h). Every judge of the run is handed the file
 * and maps a case's pages privately, so that no judge copies or builds
 * the lists again, and a routine that writes into its list changes only
 * its own copy of those pages.
 */
#ifndef TAVEX_GRADE_LAYOUT_H
#define TAVEX_GRADE_LAYOUT_H

#include "model.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace grade {

struct case_layout {
    int fd = -1;                      /* the sealed file, -1 for none */
    std::span<const grade_case> of;   /* the cases laid out, in order */
    std::vector<std::uint64_t> first; /* per case: the record its first list starts at */
    std::uint64_t records = 0;
    case_layout() = default;
    case_layout(const case_layout &) = delete;
    case_layout &operator=(const case_layout &) = delete;
    ~case_layout();
};

/* Lays out every list of cases into *out, which must be empty: a memory
 * file written whole, then sealed against any change of its bytes or its
 * size. out->of views cases, which must outlive it. Returns "" or why it
 * could not, with *out left without a file: then every case goes to a
 * judge with its moves. Allocation failure throws std::bad_alloc. */
std::string make_layout(std::span<const grade_case> cases, case_layout *out);

/* A descriptor of the layout for one judge, close-on-exec: read-only,
 * with a file offset of its own (the file opened anew), so that nothing a
 * judge does with it reaches another's; a duplicate of the layout's own
 * when it cannot be opened anew (no /proc), which its seals still guard;
 * -1 when there is no layout or no descriptor to be had. The caller closes
 * it. This function can't fail otherwise. */
int layout_for_judge(const case_layout *layout);

/* The header's placed field for case c: 1 + its first record when c is
 * one of the cases laid out (the very object), else 0. This function
 * can't fail. */
std::uint32_t placed_at(const case_layout *layout, const grade_case &c);

} // namespace grade

#endif /* TAVEX_GRADE_LAYOUT_H */
