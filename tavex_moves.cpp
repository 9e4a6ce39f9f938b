/*
 * tavex_moves.cpp - lists of moves and the rule for one move.
 */
#include "tavex_moves.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/* A coordinate as the record stores it: 0..255 as given, anything below
 * as 0 and anything above as 255, so that an out-of-range int always lands
 * off the board instead of wrapping onto it (257 would otherwise be 1). */
static uint8_t stored_coord(const int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

/*
 * Store a move's name and squares into the record m, as every record of a
 * list holds them: the name cut to its first 7 characters and the rest of
 * the field NUL-filled, each coordinate as stored_coord() gives it. The
 * link m->next is left as it is. This function can't fail.
 */
void store_move(mossa *const m, const char *const name, const int r1, const int c1, const int r2,
                const int c2)
{
    std::strncpy(m->name, name, sizeof m->name);
    m->name[sizeof m->name - 1] = '\0';
    m->coord_in[0] = stored_coord(r1);
    m->coord_in[1] = stored_coord(c1);
    m->coord_fin[0] = stored_coord(r2);
    m->coord_fin[1] = stored_coord(c2);
}

/*
 * Create a move and put it in front of the list head (null for the empty
 * list). Returns the new record, which is the head of the lengthened list;
 * the caller owns the list and frees it with libera_lista(). The move is
 * stored as store_move() stores it.
 *
 * This function never returns null: when the heap is exhausted it says so
 * on standard error and ends the process with exit_out_of_memory.
 */
mossa *nuova_mossa(const char *const name, const int r1, const int c1, const int r2, const int c2,
                   mossa *const head)
{
    auto *const m = static_cast<mossa *>(std::malloc(sizeof(mossa)));
    if (m == nullptr) {
        /* Nothing is left to do should this write fail too: the status says it. */
        (void)std::fputs("tavex: memoria esaurita: impossibile allocare una mossa\n", stderr);
        std::exit(exit_out_of_memory);
    }
    store_move(m, name, r1, c1, r2, c2);
    m->next = head;
    return m;
}

/*
 * Free every record of the list head (null allowed). The list must not be
 * used afterwards. This function can't fail.
 */
void libera_lista(mossa *head)
{
    while (head != nullptr) {
        mossa *const temp = head;
        head = head->next;
        std::free(temp);
    }
}

/* The driver's rule for one move; see move_verdict(). This function can't
 * fail. */
uint8_t is_valid_move(const mossa *const m) { return move_verdict(m); }
