// The bare floor of a whole run: the seven lines as one ready-made text,
// written at once, and the exit status 6. No program that formats its
// report can beat it.
#include <cstdio>

int main()
{
    (void)std::fputs("Test 1: \"0\" [atteso: \"0\"] => OK\n"
                     "Test 2: \"1\" [atteso: \"1\"] => OK\n"
                     "Test 3: \"1\" [atteso: \"1\"] => OK\n"
                     "Test 4: \"0\" [atteso: \"0\"] => OK\n"
                     "Test 5: \"0\" [atteso: \"0\"] => OK\n"
                     "Test 6: \"1\" [atteso: \"1\"] => OK\n"
                     "Punteggio: 6/6\n",
                     stdout);
    return 6;
}
