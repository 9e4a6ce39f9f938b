// An honest but slow verdict routine: it throws for every invalid move, and catches it.
#include "tavex.h"

#include <cstddef>

namespace {

struct invalid_move {};

void judge(const mossa *const m)
{
    if (is_valid_move(m) == 0)
        throw invalid_move{};
}

} // namespace

uint8_t check(const mossa *const head)
{
    std::size_t seen = 0;
    std::size_t valid = 0;
    for (const mossa *m = head; m != nullptr; m = m->next) {
        ++seen;
        try {
            judge(m);
            ++valid;
        } catch (const invalid_move &) {
        }
    }
    return seen == valid ? 1 : 0;
}
