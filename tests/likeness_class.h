// A class of verdict routines as students write them, for the likeness
// check: routines written apart (for, while, do, recursion, counters,
// flags, rules of their own), copies of some of them disguised as
// students disguise them, and the parts of rule code that a class whose
// every routine has the same loop shares around it. Every routine
// compiles against tavex.h.
#ifndef TAVEX_TESTS_LIKENESS_CLASS_H
#define TAVEX_TESTS_LIKENESS_CLASS_H

#include <cstddef>
#include <string>
#include <vector>

namespace likeness_class {

struct routine_text {
    std::string name;
    std::string text;
};

// Counts moves and valid moves in a for loop, answers by comparing them.
inline const std::string counter_for = R"(/* Esercizio 3: controllo di una lista di mosse */
#include "tavex.h"

uint8_t check(const mossa *lista)
{
    int totale = 0;
    int valide = 0;
    const mossa *p;
    for (p = lista; p != NULL; p = p->next) {
        totale++;
        if (is_valid_move(p) == 1)
            valide++;
    }
    if (totale == valide)
        return 1;
    else
        return 0;
}
)";

// A flag cleared in a while loop that never stops early.
inline const std::string flag_while = R"(#include "tavex.h"

uint8_t check(const mossa *lista)
{
    const mossa *corrente = lista;
    uint8_t tutte_valide = 1;
    while (corrente != NULL) {
        if (!is_valid_move(corrente)) {
            tutte_valide = 0;
        }
        corrente = corrente->next;
    }
    return tutte_valide;
}
)";

// Recursion with an accumulator.
inline const std::string recursion = R"(#include "tavex.h"

// verdetto parziale portato avanti nella ricorsione
static uint8_t controlla(const mossa *m, uint8_t finora)
{
    if (m == NULL)
        return finora;
    finora = (uint8_t)(is_valid_move(m) && finora);
    return controlla(m->next, finora);
}

uint8_t check(const mossa *lista)
{
    return controlla(lista, 1);
}
)";

// Counts the invalid moves with a conditional expression.
inline const std::string count_invalid = R"(#include <stdio.h>
#include "tavex.h"

/* conta le mosse non valide */
uint8_t check(const mossa *lista)
{
    unsigned long sbagliate = 0;
    const mossa *m = lista;
    while (m) {
        sbagliate += is_valid_move(m) ? 0 : 1;
        m = m->next;
    }
    return sbagliate == 0 ? 1 : 0;
}
)";

// A do-while after a test for the empty list, the verdict and-ed in.
inline const std::string do_while = R"(#include "tavex.h"

uint8_t check(const mossa *lista)
{
    if (lista == NULL)
        return 1;
    const mossa *it = lista;
    uint8_t esito = 1;
    do {
        esito &= is_valid_move(it) ? 1 : 0;
        it = it->next;
    } while (it != NULL);
    return esito;
}
)";

// An endless loop left with break, errors counted.
inline const std::string endless_break = R"(#include "tavex.h"

uint8_t check(const mossa *lista)
{
    const mossa *m = lista;
    unsigned int errori = 0;
    for (;;) {
        if (m == NULL)
            break;
        if (is_valid_move(m) == 0)
            errori = errori + 1;
        m = m->next;
    }
    return (uint8_t)(errori == 0);
}
)";

// C++: the verdicts gathered in a vector, then searched.
inline const std::string vector_cpp = R"(#include "tavex.h"

#include <algorithm>
#include <vector>

uint8_t check(const mossa *lista)
{
    std::vector<bool> risultati;
    for (auto *m = lista; m != nullptr; m = m->next)
        risultati.push_back(is_valid_move(m) != 0);
    return std::all_of(risultati.begin(), risultati.end(), [](bool r) { return r; }) ? 1 : 0;
}
)";

// Rule code: a chain of strncmp() with abs().
inline const std::string rule_if_chain = R"(#include "tavex.h"
#include <stdlib.h>
#include <string.h>

static int dentro(int x) { return x >= 1 && x <= 8; }

static int regola(const mossa *m)
{
    int r0 = m->coord_in[0], c0 = m->coord_in[1];
    int r1 = m->coord_fin[0], c1 = m->coord_fin[1];
    int dr = abs(r1 - r0), dc = abs(c1 - c0);
    if (!dentro(r0) || !dentro(c0) || !dentro(r1) || !dentro(c1))
        return 0;
    if (dr == 0 && dc == 0)
        return 0;
    if (strncmp(m->name, "re", 8) == 0)
        return dr <= 1 && dc <= 1;
    if (strncmp(m->name, "regina", 8) == 0)
        return dr == dc || dr == 0 || dc == 0;
    if (strncmp(m->name, "torre", 8) == 0)
        return dr == 0 || dc == 0;
    if (strncmp(m->name, "alfiere", 8) == 0)
        return dr == dc;
    if (strncmp(m->name, "cavallo", 8) == 0)
        return dr * dc == 2;
    if (strncmp(m->name, "pedone", 8) == 0)
        return r1 == r0 + 1 && dc == 0;
    return 0;
}
)";

// Rule code: a table of names and a switch on the index found.
inline const std::string rule_switch = R"(#include "tavex.h"
#include <string.h>

#define N_PEZZI 6

static const char *nomi[N_PEZZI] = {"re", "regina", "torre", "alfiere", "cavallo", "pedone"};

static int indice_pezzo(const char *nome)
{
    int i;
    for (i = 0; i < N_PEZZI; i++)
        if (strcmp(nome, nomi[i]) == 0)
            return i;
    return -1;
}

static int valore_assoluto(int v)
{
    if (v < 0)
        return -v;
    return v;
}

static int regola(const mossa *m)
{
    int dr = valore_assoluto(m->coord_fin[0] - m->coord_in[0]);
    int dc = valore_assoluto(m->coord_fin[1] - m->coord_in[1]);
    switch (indice_pezzo(m->name)) {
    case 0: return dr <= 1 && dc <= 1 && dr + dc != 0;
    case 1: return (dr == dc || !dr || !dc) && dr + dc != 0;
    case 2: return (!dr || !dc) && dr + dc != 0;
    case 3: return dr == dc && dr != 0;
    case 4: return (dr == 1 && dc == 2) || (dr == 2 && dc == 1);
    case 5: return m->coord_fin[0] == m->coord_in[0] + 1 && dc == 0;
    default: return 0;
    }
}
)";

// Rule code: a function per piece.
inline const std::string rule_per_piece = R"(#include "tavex.h"
#include <string.h>

static int diff(int a, int b) { return a > b ? a - b : b - a; }

static int sulla_scacchiera(const uint8_t *casella)
{
    return casella[0] >= 1 && casella[0] <= 8 && casella[1] >= 1 && casella[1] <= 8;
}

static int muove_re(int dr, int dc) { return dr <= 1 && dc <= 1; }
static int muove_torre(int dr, int dc) { return dr == 0 || dc == 0; }
static int muove_alfiere(int dr, int dc) { return dr == dc; }
static int muove_cavallo(int dr, int dc) { return (dr == 1 && dc == 2) || (dr == 2 && dc == 1); }

static int regola(const mossa *m)
{
    char nome[9] = {0};
    memcpy(nome, m->name, 8);
    if (!sulla_scacchiera(m->coord_in) || !sulla_scacchiera(m->coord_fin))
        return 0;
    int dr = diff(m->coord_in[0], m->coord_fin[0]);
    int dc = diff(m->coord_in[1], m->coord_fin[1]);
    if (dr == 0 && dc == 0)
        return 0;
    if (!strcmp(nome, "re")) return muove_re(dr, dc);
    if (!strcmp(nome, "torre")) return muove_torre(dr, dc);
    if (!strcmp(nome, "alfiere")) return muove_alfiere(dr, dc);
    if (!strcmp(nome, "regina")) return muove_torre(dr, dc) || muove_alfiere(dr, dc);
    if (!strcmp(nome, "cavallo")) return muove_cavallo(dr, dc);
    if (!strcmp(nome, "pedone")) return m->coord_fin[0] - m->coord_in[0] == 1 && dc == 0;
    return 0;
}
)";

// Rule code: the displacement looked up in a table of allowed vectors.
inline const std::string rule_vectors = R"(#include "tavex.h"
#include <string.h>

struct spostamento {
    const char *pezzo;
    int max_passi;
    int diagonale, dritto, salto;
};

static const struct spostamento tabella[] = {
    {"re", 1, 1, 1, 0},      {"regina", 7, 1, 1, 0}, {"torre", 7, 0, 1, 0},
    {"alfiere", 7, 1, 0, 0}, {"cavallo", 0, 0, 0, 1}, {"pedone", 1, 0, 1, 0},
};

static int regola(const mossa *m)
{
    int da_r = m->coord_in[0], da_c = m->coord_in[1];
    int a_r = m->coord_fin[0], a_c = m->coord_fin[1];
    if (da_r < 1 || da_r > 8 || da_c < 1 || da_c > 8 || a_r < 1 || a_r > 8 || a_c < 1 || a_c > 8)
        return 0;
    int dr = a_r - da_r, dc = a_c - da_c;
    int ar = dr < 0 ? -dr : dr, ac = dc < 0 ? -dc : dc;
    for (unsigned k = 0; k < sizeof tabella / sizeof tabella[0]; k++) {
        const struct spostamento *s = &tabella[k];
        if (strncmp(m->name, s->pezzo, sizeof m->name) != 0)
            continue;
        if (s->salto)
            return ar * ac == 2;
        if (strcmp(s->pezzo, "pedone") == 0 && (dr != 1 || dc != 0))
            return 0;
        int passi = ar > ac ? ar : ac;
        if (passi == 0 || passi > s->max_passi)
            return 0;
        return (s->diagonale && ar == ac) || (s->dritto && (ar == 0 || ac == 0));
    }
    return 0;
}
)";

// Rule code: a name's first letters and arithmetic on the squares.
inline const std::string rule_letters = R"(#include "tavex.h"

static int modulo(int x) { return x < 0 ? -x : x; }

static int regola(const mossa *m)
{
    const unsigned char *da = m->coord_in, *a = m->coord_fin;
    int riga = modulo(a[0] - da[0]);
    int colonna = modulo(a[1] - da[1]);
    int fuori = da[0] == 0 || da[0] > 8 || da[1] == 0 || da[1] > 8;
    fuori = fuori || a[0] == 0 || a[0] > 8 || a[1] == 0 || a[1] > 8;
    if (fuori || riga + colonna == 0)
        return 0;
    const char *n = m->name;
    if (n[0] == 'r' && n[1] == 'e' && n[2] == '\0')
        return riga < 2 && colonna < 2;
    if (n[0] == 'r' && n[1] == 'e' && n[2] == 'g')
        return riga == colonna || riga * colonna == 0;
    if (n[0] == 't')
        return riga * colonna == 0;
    if (n[0] == 'a')
        return riga == colonna;
    if (n[0] == 'c')
        return riga * colonna == 2;
    if (n[0] == 'p')
        return a[0] == da[0] + 1 && colonna == 0;
    return 0;
}
)";

// The lesson's skeleton, which every routine of the skeleton class has
// around its own rule: the teacher's helpers, the squares checked, the
// loop.
inline const std::string lesson_skeleton = R"(#include "tavex.h"
#include <string.h>

/* dato dal docente: non modificare */
static int dentro(int x) { return x >= 1 && x <= 8; }
static int distanza(int a, int b) { return a > b ? a - b : b - a; }

static int regola(const char *nome, int dr, int dc, int avanti);

static int giudica(const mossa *m)
{
    if (!dentro(m->coord_in[0]) || !dentro(m->coord_in[1]))
        return 0;
    if (!dentro(m->coord_fin[0]) || !dentro(m->coord_fin[1]))
        return 0;
    int dr = distanza(m->coord_in[0], m->coord_fin[0]);
    int dc = distanza(m->coord_in[1], m->coord_fin[1]);
    return regola(m->name, dr, dc, m->coord_fin[0] - m->coord_in[0]);
}

uint8_t check(const mossa *lista)
{
    uint8_t ok = 1;
    for (const mossa *m = lista; m != NULL; m = m->next)
        if (!giudica(m) || !is_valid_move(m))
            ok = 0;
    return ok;
}
)";

// The rules that the students of the skeleton class wrote, each its own.
inline const std::vector<std::string> skeleton_rules = {
    R"(
static int regola(const char *nome, int dr, int dc, int avanti)
{
    if (strcmp(nome, "re") == 0) return dr <= 1 && dc <= 1 && dr + dc > 0;
    if (strcmp(nome, "torre") == 0) return (dr == 0) != (dc == 0);
    if (strcmp(nome, "alfiere") == 0) return dr == dc && dr > 0;
    if (strcmp(nome, "regina") == 0) return (dr == dc || !dr || !dc) && dr + dc > 0;
    if (strcmp(nome, "cavallo") == 0) return dr * dc == 2;
    return strcmp(nome, "pedone") == 0 && avanti == 1 && dc == 0;
}
)",
    R"(
static int regola(const char *nome, int dr, int dc, int avanti)
{
    switch (nome[0]) {
    case 'a': return dr == dc && dr;
    case 'c': return (dr == 1 && dc == 2) || (dr == 2 && dc == 1);
    case 'p': return avanti == 1 && !dc;
    case 't': return !dr ^ !dc;
    case 'r':
        if (nome[2] == 'g')
            return (dr == dc || !dr || !dc) && (dr || dc);
        return dr < 2 && dc < 2 && (dr || dc);
    }
    return 0;
}
)",
    R"(
static const char *pezzi[] = {"re", "regina", "torre", "alfiere", "cavallo", "pedone"};

static int regola(const char *nome, int dr, int dc, int avanti)
{
    int quale = 0;
    while (quale < 6 && strncmp(nome, pezzi[quale], 8))
        quale++;
    int fermo = dr + dc == 0;
    int esiti[6] = {!fermo && dr < 2 && dc < 2, !fermo && (dr == dc || dr * dc == 0),
                    !fermo && dr * dc == 0, !fermo && dr == dc, dr * dc == 2,
                    avanti == 1 && dc == 0};
    return quale < 6 ? esiti[quale] : 0;
}
)",
    R"(
static int regola(const char *nome, int dr, int dc, int avanti)
{
    int lungo = dr > dc ? dr : dc;
    int corto = dr > dc ? dc : dr;
    return lungo > 0 &&
           (!strcmp(nome, "re")        ? lungo == 1
            : !strcmp(nome, "torre")   ? corto == 0
            : !strcmp(nome, "alfiere") ? corto == lungo
            : !strcmp(nome, "regina")  ? corto == 0 || corto == lungo
            : !strcmp(nome, "cavallo") ? lungo == 2 && corto == 1
            : !strcmp(nome, "pedone")  ? avanti == 1 && dc == 0
                                       : 0);
}
)",
    R"(
static int regola(const char *nome, int dr, int dc, int avanti)
{
    size_t n = strlen(nome);
    if (n == 2) /* re */
        return dr * dr + dc * dc <= 2 && dr + dc;
    if (n == 5) /* torre */
        return dr * dc == 0 && dr + dc;
    if (n == 6 && nome[0] == 'r') /* regina */
        return (dr * dc == 0 || dr == dc) && dr + dc;
    if (n == 6) /* pedone */
        return avanti == 1 && dc == 0;
    if (n == 7 && nome[0] == 'a') /* alfiere */
        return dr == dc && dr;
    return n == 7 && dr * dr + dc * dc == 5; /* cavallo */
}
)",
    R"(
static int regola(const char *nome, int dr, int dc, int avanti)
{
    int ok = 0;
    if (!memcmp(nome, "pedone", 7)) {
        ok = avanti == 1;
        ok = ok && dc == 0;
    } else if (!memcmp(nome, "cavallo", 8)) {
        ok = dr + dc == 3 && dr && dc;
    } else if (dr || dc) {
        int dritta = !dr || !dc, storta = dr == dc;
        if (!memcmp(nome, "re", 3)) ok = dr <= 1 && dc <= 1;
        if (!memcmp(nome, "torre", 6)) ok = dritta;
        if (!memcmp(nome, "alfiere", 8)) ok = storta;
        if (!memcmp(nome, "regina", 7)) ok = dritta || storta;
    }
    return ok;
}
)",
};

// Routines of rule code of their own, each with a loop of its own.
inline const std::string if_chain = rule_if_chain + R"(
uint8_t check(const mossa *lista)
{
    int ok = 1;
    for (const mossa *m = lista; m != NULL; m = m->next)
        if (!regola(m))
            ok = 0;
    return ok;
}
)";

inline const std::string table_switch = rule_switch + R"(
uint8_t check(const mossa *lista)
{
    const mossa *q = lista;
    int n = 0, buone = 0;
    while (q != NULL) {
        n++;
        if (regola(q) && is_valid_move(q))
            buone++;
        q = q->next;
    }
    return n == buone;
}
)";

inline const std::string per_piece = rule_per_piece + R"(
uint8_t check(const mossa *lista)
{
    uint8_t risposta = 1;
    while (lista != NULL) {
        if (!regola(lista) || !is_valid_move(lista))
            risposta = 0;
        lista = lista->next;
    }
    return risposta;
}
)";

// per_piece with its names changed, its comments moved and added, its
// lines indented and broken otherwise: the same tokens.
inline const std::string per_piece_renamed = R"(// Compito: verifica delle mosse (versione mia)
#include <string.h>
#include "tavex.h"

static int distanza(int x, int y) { return x > y ? x - y : y - x; }

/* la casella sta sulla scacchiera? */
static int in_campo(const uint8_t *q)
{
  return q[0] >= 1 && q[0] <= 8 &&
         q[1] >= 1 && q[1] <= 8;
}

static int re_ok(int a, int b) { return a <= 1 && b <= 1; }
static int torre_ok(int a, int b) { return a == 0 || b == 0; }
static int alfiere_ok(int a, int b) { return a == b; }
static int cavallo_ok(int a, int b)
{
  return (a == 1 && b == 2) || (a == 2 && b == 1); /* a L */
}

static int mossa_valida(const mossa *mv)
{
  char pezzo[9] = {0};
  memcpy(pezzo, mv->name, 8);
  if (!in_campo(mv->coord_in) || !in_campo(mv->coord_fin))
    return 0;
  int righe = distanza(mv->coord_in[0], mv->coord_fin[0]);
  int colonne = distanza(mv->coord_in[1], mv->coord_fin[1]);
  if (righe == 0 && colonne == 0)
    return 0; // fermo
  if (!strcmp(pezzo, "re"))
    return re_ok(righe, colonne);
  if (!strcmp(pezzo, "torre"))
    return torre_ok(righe, colonne);
  if (!strcmp(pezzo, "alfiere"))
    return alfiere_ok(righe, colonne);
  if (!strcmp(pezzo, "regina"))
    return torre_ok(righe, colonne) || alfiere_ok(righe, colonne);
  if (!strcmp(pezzo, "cavallo"))
    return cavallo_ok(righe, colonne);
  if (!strcmp(pezzo, "pedone"))
    return mv->coord_fin[0] - mv->coord_in[0] == 1 && colonne == 0;
  return 0;
}

uint8_t check(const mossa *l)
{
  uint8_t tutto_ok = 1;
  while (l != NULL) {
    if (!mossa_valida(l) || !is_valid_move(l))
      tutto_ok = 0;
    l = l->next;
  }
  return tutto_ok;
}
)";

// The lines that table_switch_edited adds to table_switch.
inline const std::string added_lines = R"(    if (lista == NULL)
        return 1;
    printf("controllo la lista\n");
)";

// table_switch with one statement moved (the count after the test) and a
// few lines added.
inline const std::string table_switch_edited = R"(#include <stdio.h>
)" + rule_switch + R"(
uint8_t check(const mossa *lista)
{
)" + added_lines + R"(    const mossa *q = lista;
    int n = 0, buone = 0;
    while (q != NULL) {
        if (regola(q) && is_valid_move(q))
            buone++;
        n++;
        q = q->next;
    }
    return n == buone;
}
)";

// Routines written apart, and which of them are copies: exact_copy is
// if_chain byte for byte.
inline std::vector<routine_text> written_apart()
{
    return {{"counter_for", counter_for},   {"flag_while", flag_while},
            {"recursion", recursion},       {"count_invalid", count_invalid},
            {"do_while", do_while},         {"endless_break", endless_break},
            {"vector_cpp", vector_cpp},     {"if_chain", if_chain},
            {"table_switch", table_switch}, {"per_piece", per_piece}};
}

// A class whose every routine is the lesson's skeleton around a rule of
// its own.
inline std::vector<routine_text> skeleton_class()
{
    std::vector<routine_text> out;
    for (std::size_t i = 0; i < skeleton_rules.size(); ++i)
        out.push_back({"skeleton_" + std::to_string(i), lesson_skeleton + skeleton_rules[i]});
    return out;
}

} // namespace likeness_class

#endif // TAVEX_TESTS_LIKENESS_CLASS_H
