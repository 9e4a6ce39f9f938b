// The bare floor of a whole run: the seven lines ready-made, each written
// and flushed as the program writes and flushes its lines, and the exit
// status 6. No program that formats its report can beat it.
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Write one ready-made line and flush it; whether it reached standard output.
bool sent(const char *const text)
{
    return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
}

} // namespace

int main()
{
    const bool written = sent("Test 1: \"0\" [atteso: \"0\"] => OK\n") &&
                         sent("Test 2: \"1\" [atteso: \"1\"] => OK\n") &&
                         sent("Test 3: \"1\" [atteso: \"1\"] => OK\n") &&
                         sent("Test 4: \"0\" [atteso: \"0\"] => OK\n") &&
                         sent("Test 5: \"0\" [atteso: \"0\"] => OK\n") &&
                         sent("Test 6: \"1\" [atteso: \"1\"] => OK\n") && sent("Punteggio: 6/6\n");
    if (!written) {
        (void)std::fprintf(stderr, "tavex_floor_bare: impossibile scrivere il rapporto: %s\n",
                           std::strerror(errno));
        return 74;
    }
    return 6;
}
