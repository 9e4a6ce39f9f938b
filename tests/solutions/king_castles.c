/* A verdict routine with rules of its own, whose king may also castle two columns along its row. */
#include "tavex.h"

#include <string.h>

static int on_board(const int v) { return v >= 1 && v <= 8; }

static int distance(const int a, const int b) { return a > b ? a - b : b - a; }

static uint8_t judge(const mossa *const m)
{
    /* The name field may fill its 8 bytes with no terminator, so the ninth byte gives strcmp an
       end to stop at. */
    char name[9];
    memcpy(name, m->name, 8);
    name[8] = '\0';
    const int r1 = m->coord_in[0];
    const int c1 = m->coord_in[1];
    const int r2 = m->coord_fin[0];
    const int c2 = m->coord_fin[1];
    if (!on_board(r1) || !on_board(c1) || !on_board(r2) || !on_board(c2))
        return 0;
    const int dr = distance(r1, r2);
    const int dc = distance(c1, c2);
    /* A king that stays put has dr + dc of 0 and is refused; the second clause takes (1,5)->(1,7),
       where dr is 0 and dc is 2. */
    if (strcmp(name, "re") == 0)
        return (dr <= 1 && dc <= 1 && dr + dc > 0) || (dr == 0 && dc == 2);
    if (strcmp(name, "regina") == 0)
        return dr == dc || dr == 0 || dc == 0;
    if (strcmp(name, "torre") == 0)
        return dr == 0 || dc == 0;
    if (strcmp(name, "alfiere") == 0)
        return dr == dc;
    if (strcmp(name, "cavallo") == 0)
        return (dr == 2 && dc == 1) || (dr == 1 && dc == 2);
    /* Compares signed rows, since dr has lost the direction: (3,2)->(2,2) has dr 1 but is refused. */
    if (strcmp(name, "pedone") == 0)
        return r2 == r1 + 1 && c2 == c1;
    return 0;
}

uint8_t check(const mossa *head)
{
    size_t seen = 0;
    size_t valid = 0;
    for (const mossa *m = head; m != NULL; m = m->next) {
        ++seen;
        valid += judge(m);
    }
    /* An empty list leaves both counts at 0, so the answer is 1. */
    return seen == valid;
}
