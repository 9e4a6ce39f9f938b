/*
 * tavex_moves.h - the driver's move helpers: building and freeing lists of
 * moves, and the distance used by the move rules. The rules themselves,
 * is_valid_move(), are declared in tavex.h since they cross the seam.
 */
#ifndef TAVEX_MOVES_H
#define TAVEX_MOVES_H

#include "tavex.h"

/* Exit status when the heap is exhausted; no score (0..6) can be it. */
constexpr int exit_out_of_memory = 71;

/* Distance between two ints: abs_diff(2, 5) == abs_diff(5, 2) == 3. */
int abs_diff(int a, int b);

mossa *nuova_mossa(const char *name, int r1, int c1, int r2, int c2, mossa *head);
void libera_lista(mossa *head);

#endif /* TAVEX_MOVES_H */
