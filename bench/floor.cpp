// The floor of a whole run: the program's seven lines, printed as the
// program prints them (the same printf() formats, the values given), and
// the exit status 6, with nothing else done: no list, no verdict.
#include <cstdio>

int main()
{
    const char *const line = "Test %d: \"%d\" [atteso: \"%d\"] => %s\n";
    std::printf(line, 1, 0, 0, "OK");
    std::printf(line, 2, 1, 1, "OK");
    std::printf(line, 3, 1, 1, "OK");
    std::printf(line, 4, 0, 0, "OK");
    std::printf(line, 5, 0, 0, "OK");
    std::printf(line, 6, 1, 1, "OK");
    std::printf("Punteggio: %d/%d\n", 6, 6);
    return 6;
}
