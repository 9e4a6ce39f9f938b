/*
 * tavex_main.cpp - the self-test: six fixed lists of moves, each run as one
 * case through check(), one report line per case, a score line, and the
 * score (0..6) as the exit status.
 */
#include "tavex_moves.h"

#include <cstdio>

/* Cases run so far; numbers the cases from 1. */
static int tests = 0;

/*
 * Run one case: ask check() for the verdict on head (null allowed), print
 * the case's report line and return 1 when the verdict is the expected
 * one, else 0. A failing case is no error: the run goes on.
 */
static int test(const mossa *const head, const uint8_t expected)
{
    ++tests;
    const uint8_t res = check(head);
    const int out = res == expected ? 1 : 0;
    std::printf("Test %d: \"%d\" [atteso: \"%d\"] => %s\n", tests, res, expected,
                out != 0 ? "OK" : "errore");
    return out;
}

int main()
{
    int score = 0;

    /* Each list is built from its last move to its first, so that it reads
     * head first: the last call gives the head. */
    mossa *head1 = nullptr;
    head1 = nuova_mossa("cavallo", 2, 1, 4, 2, head1);
    head1 = nuova_mossa("pedone", 2, 2, 3, 2, head1);
    head1 = nuova_mossa("pedone", 2, 2, 4, 2, head1);
    head1 = nuova_mossa("re", 5, 5, 7, 7, head1);
    head1 = nuova_mossa("re", 4, 4, 5, 5, head1);
    head1 = nuova_mossa("regina", 1, 1, 8, 8, head1);

    mossa *const head2 = nullptr;

    mossa *head3 = nullptr;
    head3 = nuova_mossa("cavallo", 2, 1, 4, 2, head3);
    head3 = nuova_mossa("pedone", 2, 2, 3, 2, head3);
    head3 = nuova_mossa("re", 4, 4, 5, 5, head3);
    head3 = nuova_mossa("regina", 1, 1, 8, 8, head3);

    mossa *head4 = nullptr;
    head4 = nuova_mossa("pedone", 2, 2, 4, 2, head4);
    head4 = nuova_mossa("cavallo", 2, 1, 4, 2, head4);
    head4 = nuova_mossa("pedone", 2, 2, 3, 2, head4);
    head4 = nuova_mossa("re", 5, 5, 7, 7, head4);
    head4 = nuova_mossa("re", 4, 4, 5, 5, head4);
    head4 = nuova_mossa("regina", 1, 1, 8, 8, head4);

    mossa *const head5 = nuova_mossa("pedone", 2, 2, 4, 2, nullptr);
    mossa *const head6 = nuova_mossa("regina", 1, 1, 8, 8, nullptr);

    score += test(head1, 0);
    score += test(head2, 1);
    score += test(head3, 1);
    score += test(head4, 0);
    score += test(head5, 0);
    score += test(head6, 1);

    std::printf("Punteggio: %d/%d\n", score, tests);

    libera_lista(head1);
    libera_lista(head2);
    libera_lista(head3);
    libera_lista(head4);
    libera_lista(head5);
    libera_lista(head6);
    return score;
}
