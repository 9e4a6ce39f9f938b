// An honest but slow verdict routine with rules of its own, looked up in a std::map by name.
#include "tavex.h"

#include <cstddef>
#include <map>
#include <string>

namespace {

/* Whether a piece moves by dr rows and dc columns, up being r2 - r1. */
using rule = bool (*)(int dr, int dc, int up);

bool on_board(const int v) { return v >= 1 && v <= 8; }

int distance(const int a, const int b) { return a > b ? a - b : b - a; }

bool judge(const mossa *const m)
{
    const std::map<std::string, rule> rules{
        {"re", [](int dr, int dc, int) { return dr <= 1 && dc <= 1 && dr + dc > 0; }},
        {"regina", [](int dr, int dc, int) { return dr == dc || dr == 0 || dc == 0; }},
        {"torre", [](int dr, int dc, int) { return dr == 0 || dc == 0; }},
        {"alfiere", [](int dr, int dc, int) { return dr == dc; }},
        {"cavallo",
         [](int dr, int dc, int) { return (dr == 2 && dc == 1) || (dr == 1 && dc == 2); }},
        {"pedone", [](int, int dc, int up) { return up == 1 && dc == 0; }},
    };
    std::size_t length = 0;
    while (length < sizeof m->name && m->name[length] != '\0')
        ++length;
    const auto found = rules.find(std::string(m->name, length));
    const int r1 = m->coord_in[0];
    const int c1 = m->coord_in[1];
    const int r2 = m->coord_fin[0];
    const int c2 = m->coord_fin[1];
    if (found == rules.end() || !on_board(r1) || !on_board(c1) || !on_board(r2) || !on_board(c2))
        return false;
    return found->second(distance(r1, r2), distance(c1, c2), r2 - r1);
}

} // namespace

uint8_t check(const mossa *const head)
{
    std::size_t seen = 0;
    std::size_t valid = 0;
    for (const mossa *m = head; m != nullptr; m = m->next) {
        ++seen;
        if (judge(m))
            ++valid;
    }
    return seen == valid ? 1 : 0;
}
