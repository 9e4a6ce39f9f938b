/*
 * tavex_main.cpp - the self-test: the six fixed lists of moves of
 * fixed_cases.h, each run as one case through check(), one report line per
 * case, a score line, and the score (0..6) as the exit status.
 */
#include "fixed_cases.h"
#include "tavex_moves.h"

#include <array>
#include <cerrno>
#include <cstddef>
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
    mossa *head;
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

/*
 * Build the list of one fixed case with nuova_mossa(), from its last move
 * to its first, so that it reads head first: the last call gives the head.
 * The empty case gives the null list. The caller owns the list and frees
 * it with libera_lista(); on an exhausted heap nuova_mossa() ends the
 * process with exit_out_of_memory.
 */
static mossa *built_list(const fixed_case &c)
{
    mossa *head = nullptr;
    for (std::size_t i = c.count; i > 0; --i) {
        const fixed_move &m = c.moves[i - 1];
        head = nuova_mossa(m.name, m.r1, m.c1, m.r2, m.c2, head);
    }
    return head;
}

/*
 * Run the six cases in their order and print their report lines and the
 * score line; returns the score, or exit_report_unwritten when a line could
 * not be written. Every list is freed before the end.
 */
int main()
{
    std::array<list_case, fixed_cases.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = {built_list(fixed_cases[i]), fixed_cases[i].expected};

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

    for (const list_case &c : cases)
        libera_lista(c.head);

    if (!written) {
        /* Nothing is left to do should this write fail too: the status says it. */
        (void)std::fprintf(stderr, "tavex: impossibile scrivere il rapporto: %s\n",
                           std::strerror(write_error));
        return exit_report_unwritten;
    }
    return score;
}
