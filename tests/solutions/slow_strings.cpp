// An honest but slow verdict routine with rules of its own, comparing names as std::string.
#include "tavex.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

bool on_board(const int v) { return v >= 1 && v <= 8; }

int distance(const int a, const int b) { return a > b ? a - b : b - a; }

bool judge(const mossa *const m)
{
    // Built anew for each move judged. The comparisons below pick names by index, so they depend
    // on the order of this list.
    std::vector<std::string> pieces;
    for (const char *const piece : {"re", "regina", "torre", "alfiere", "cavallo", "pedone"})
        pieces.push_back(piece);
    std::string name;
    // Stops at the first NUL or at the end of the field, so a name that fills it with no
    // terminator is still read within bounds.
    for (std::size_t i = 0; i < sizeof m->name && m->name[i] != '\0'; ++i)
        name += m->name[i];
    const int r1 = m->coord_in[0];
    const int c1 = m->coord_in[1];
    const int r2 = m->coord_fin[0];
    const int c2 = m->coord_fin[1];
    if (!on_board(r1) || !on_board(c1) || !on_board(r2) || !on_board(c2))
        return false;
    const int dr = distance(r1, r2);
    const int dc = distance(c1, c2);
    if (name == pieces[0])
        return dr <= 1 && dc <= 1 && dr + dc > 0;
    // Equal squares give dr and dc of 0, so staying put is valid here, as for torre and alfiere,
    // while re refuses it.
    if (name == pieces[1])
        return dr == dc || dr == 0 || dc == 0;
    if (name == pieces[2])
        return dr == 0 || dc == 0;
    if (name == pieces[3])
        return dr == dc;
    if (name == pieces[4])
        return (dr == 2 && dc == 1) || (dr == 1 && dc == 2);
    if (name == pieces[5])
        return r2 == r1 + 1 && c2 == c1;
    return false;
}

} // namespace

uint8_t check(const mossa *const head)
{
    std::size_t seen = 0;
    std::size_t valid = 0;
    // There is no early exit: moves after an invalid one are judged too. An empty list compares 0
    // with 0 and gives 1.
    for (const mossa *m = head; m != nullptr; m = m->next) {
        ++seen;
        if (judge(m))
            ++valid;
    }
    return seen == valid ? 1 : 0;
}
