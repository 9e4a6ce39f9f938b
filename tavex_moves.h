/*
 * tavex_moves.h - the driver's move helpers: building and freeing lists of
 * moves. The distance and the rule for one move are in move_rule.h; the
 * driver's is_valid_move() is declared in tavex.h since it crosses the seam.
 */
#ifndef TAVEX_MOVES_H
#define TAVEX_MOVES_H

#include "move_rule.h" /* abs_diff() */
#include "tavex.h"

/* Exit status when the heap is exhausted; no score (0..6) can be it. */
constexpr int exit_out_of_memory = 71;

void store_move(mossa *m, const char *name, int r1, int c1, int r2, int c2);
mossa *nuova_mossa(const char *name, int r1, int c1, int r2, int c2, mossa *head);
void libera_lista(mossa *head);

#endif /* TAVEX_MOVES_H */
