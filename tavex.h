/*
 * tavex.h - the move record and the verdict routine.
 *
 * This header is the whole seam between the driver and the unit that
 * defines check(): a verdict routine, written in C or in C++, includes it,
 * defines check() and may call is_valid_move(), which the driver defines.
 * It is valid C11 and C++20, and both routines have C linkage.
 */
#ifndef TAVEX_H
#define TAVEX_H

#include <stddef.h> /* NULL, for the routines that walk a list */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * One move of one piece, and a link to the following move of its list.
 * A list is a pointer to its first record; the null pointer is the empty
 * list. Squares are (row, column) pairs: element 0 is the row, element 1
 * the column, both 1..8 on the board. The record holds any byte; a square
 * off the board only makes the move invalid.
 */
typedef struct move {
    char name[8];         /* piece name, NUL-terminated, at most 7 characters */
    uint8_t coord_in[2];  /* start square */
    struct move *next;    /* following move, null in the last record */
    uint8_t coord_fin[2]; /* end square */
} mossa;

/*
 * Verdict for a whole list: 1 when every move of the list is valid (the
 * empty list included), 0 otherwise. Every record is judged once, in list
 * order, through is_valid_move(); the list is only read.
 */
uint8_t check(const mossa *head);

/*
 * Verdict for the one move *m (never null): 1 when both squares are on the
 * board and the displacement fits the rule of the named piece, else 0.
 * Only that record is read; its next is not followed.
 */
uint8_t is_valid_move(const mossa *m);

#ifdef __cplusplus
}
#endif

#endif /* TAVEX_H */
