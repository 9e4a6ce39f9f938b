// The floor of a whole run: the program's seven lines, printed as the
// program prints them (the same printf() formats, the values given, each
// line flushed and its writing checked), and the exit status 6, with
// nothing else done: no list, no verdict.
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Whether the line just printed has reached standard output, as the
// program checks it.
bool sent(const int printed) { return printed >= 0 && std::fflush(stdout) == 0; }

} // namespace

int main()
{
    const char *const line = "Test %d: \"%d\" [atteso: \"%d\"] => %s\n";
    const bool written =
        sent(std::printf(line, 1, 0, 0, "OK")) && sent(std::printf(line, 2, 1, 1, "OK")) &&
        sent(std::printf(line, 3, 1, 1, "OK")) && sent(std::printf(line, 4, 0, 0, "OK")) &&
        sent(std::printf(line, 5, 0, 0, "OK")) && sent(std::printf(line, 6, 1, 1, "OK")) &&
        sent(std::printf("Punteggio: %d/%d\n", 6, 6));
    if (!written) {
        (void)std::fprintf(stderr, "tavex_floor: impossibile scrivere il rapporto: %s\n",
                           std::strerror(errno));
        return 74;
    }
    return 6;
}
