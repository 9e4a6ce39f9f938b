/*
 * tavex_main.cpp - the self-test: six fixed lists of moves, each run as one
 * case through check(), one report line per case, a score line, and the
 * score (0..6) as the exit status.
 */
#include "tavex_moves.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

/* Exit status when the report cannot be written (EX_IOERR of sysexits.h);
 * neither a score (0..6) nor exit_out_of_memory can be it. */
constexpr int exit_report_unwritten = 74;

/* Cases run so far; numbers the cases from 1. */
static int tests = 0;

/*
 * Whether the line that printf() has just formatted, returning printed,
 * has reached standard output: each line is flushed as soon as it is
 * decided, so that a verdict routine that crashes on a later case leaves
 * the lines before it in the report. On false, errno says why.
 */
static bool sent(const int printed) { return printed >= 0 && std::fflush(stdout) == 0; }

/* One case: a list (null allowed) and its expected verdict. */
struct list_case {
    const mossa *head;
    uint8_t expected;
};

/*
 * Run one case: ask check() for the verdict on its list, print the case's
 * report line and return 1 when the verdict is the expected one, else 0;
 * -1 when the line could not be written (errno says why). A failing case
 * is no error: the run goes on.
 */
static int test(const list_case &c)
{
    ++tests;
    const uint8_t res = check(c.head);
    const int out = res == c.expected ? 1 : 0;
    if (!sent(std::printf("Test %d: \"%d\" [atteso: \"%d\"] => %s\n", tests, res, c.expected,
                          out != 0 ? "OK" : "errore")))
        return -1;
    return out;
}

int main()
{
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

    const std::array<list_case, 6> cases{{
        {head1, 0},
        {head2, 1},
        {head3, 1},
        {head4, 0},
        {head5, 0},
        {head6, 1},
    }};

    /* A report that cannot be written is an error, not a score: the run
     * stops at the first line that does not reach standard output. */
    int score = 0;
    bool written = true;
    for (const list_case &c : cases) {
        const int out = test(c);
        if (out < 0) {
            written = false;
            break;
        }
        score += out;
    }
    written = written && sent(std::printf("Punteggio: %d/%d\n", score, tests));
    const int write_error = errno;

    libera_lista(head1);
    libera_lista(head2);
    libera_lista(head3);
    libera_lista(head4);
    libera_lista(head5);
    libera_lista(head6);

    if (!written) {
        /* Nothing is left to do should this write fail too: the status says it. */
        (void)std::fprintf(stderr, "tavex: impossibile scrivere il rapporto: %s\n",
                           std::strerror(write_error));
        return exit_report_unwritten;
    }
    return score;
}
