// What finding the alike routines of a class costs: similar_groups() over
// classes of generated routines, each a loop of one of five shapes, a
// verdict of one of four, names and a few lines of its own and, for two
// in three, rule code of its own (the pieces in an order and each in a way
// of its own); one in ten a renamed copy of another; and the largest
// class of sources a run takes, of tokens drawn at random. The same
// classes on every run.
#include "likeness_class.h"

#include "grade/similar.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// text with every whole word from replaced by to.
std::string renamed(const std::string &text, const std::string &from, const std::string &to)
{
    const auto in_word = [](const char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = text.find(from, i);
        if (at == std::string::npos)
            break;
        const bool whole = (at == 0 || !in_word(text[at - 1])) &&
                           (at + from.size() == text.size() || !in_word(text[at + from.size()]));
        out.append(text, i, at - i);
        out += whole ? to : from;
        i = at + from.size();
    }
    out.append(text, i, std::string::npos);
    return out;
}

const std::array<const char *, 8> words = {"mossa", "lista", "conta",    "esito",
                                           "pezzo", "passo", "verifica", "tot"};

// The loops, with @ where the verdict's update goes and the names m (the
// record), L (the list), OK (the verdict's variable).
const std::array<const char *, 5> loops = {
    "    for (const mossa *m = L; m != NULL; m = m->next) {\n@    }\n",
    "    const mossa *m = L;\n    while (m != NULL) {\n@        m = m->next;\n    }\n",
    "    const mossa *m = L;\n    if (m != NULL)\n        do {\n@            m = m->next;\n"
    "        } while (m);\n",
    "    const mossa *m = L;\n    for (;;) {\n        if (!m)\n            break;\n@"
    "        m = m->next;\n    }\n",
    "    for (const mossa *m = L; m; m = m->next)\n    {\n@    }\n",
};

// The verdicts: declarations, the update in the loop, the answer.
struct verdict {
    const char *declare;
    const char *update;
    const char *answer;
};
const std::array<verdict, 4> verdicts = {{
    {"    int OK = 1;\n", "        if (!JUDGE(m))\n            OK = 0;\n", "    return OK;\n"},
    {"    unsigned long OK = 0, n = 0;\n", "        n++;\n        OK += JUDGE(m) ? 1 : 0;\n",
     "    return OK == n;\n"},
    {"    int OK = 0;\n", "        if (JUDGE(m) == 0)\n            OK++;\n",
     "    return OK == 0 ? 1 : 0;\n"},
    {"    uint8_t OK = 1;\n", "        OK = OK && JUDGE(m);\n", "    return OK;\n"},
}};

// Lines a student adds of their own.
const std::array<const char *, 6> extras = {
    "    if (L == NULL)\n        return 1;\n",
    "    int passi = 0;\n    (void)passi;\n",
    "    /* controllo ogni mossa */\n",
    "    const char *msg = \"verifica\";\n    (void)msg;\n",
    "    unsigned char tmp[4] = {0, 0, 0, 0};\n    (void)tmp;\n",
    "    long limite = 1000000L;\n    (void)limite;\n",
};

std::string replaced_all(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The tests of a piece's name, with NAME for it.
const std::array<const char *, 4> name_tests = {
    "strcmp(nome, NAME) == 0", "!strncmp(nome, NAME, 8)", "memcmp(nome, NAME, sizeof NAME) == 0",
    "strstr(nome, NAME) == nome"};

// Of each piece (re, regina, torre, alfiere, cavallo, pedone), its name
// and ways of telling its rule from dr, dc (the distances) and av (rows
// forward).
struct piece_rules {
    const char *name;
    std::array<const char *, 3> rules;
};
const std::array<piece_rules, 6> pieces = {{
    {"\"re\"",
     {"dr <= 1 && dc <= 1 && dr + dc > 0", "dr * dr + dc * dc <= 2 && (dr || dc)",
      "(dr > dc ? dr : dc) == 1"}},
    {"\"regina\"",
     {"(dr == dc || !dr || !dc) && dr + dc", "dr + dc > 0 && (dr * dc == 0 || dr == dc)",
      "(dr == 0) != (dc == 0) || (dr == dc && dr > 0)"}},
    {"\"torre\"", {"(dr == 0) != (dc == 0)", "dr * dc == 0 && dr + dc != 0", "!dr ^ !dc"}},
    {"\"alfiere\"", {"dr == dc && dr", "dr == dc && dr > 0", "dr - dc == 0 && dc != 0"}},
    {"\"cavallo\"",
     {"dr * dc == 2", "(dr == 1 && dc == 2) || (dr == 2 && dc == 1)", "dr * dr + dc * dc == 5"}},
    {"\"pedone\"", {"av == 1 && dc == 0", "av == 1 && !dc", "dc == 0 && av - 1 == 0"}},
}};

// The squares on the board, in three ways, of the record r.
const std::array<const char *, 3> board_tests = {
    "    if (r->coord_in[0] < 1 || r->coord_in[0] > 8 || r->coord_in[1] < 1 || r->coord_in[1] > "
    "8)\n"
    "        return 0;\n    if (r->coord_fin[0] < 1 || r->coord_fin[0] > 8 || r->coord_fin[1] < 1 "
    "||"
    " r->coord_fin[1] > 8)\n        return 0;\n",
    "    for (int k = 0; k < 2; k++)\n        if (!r->coord_in[k] || r->coord_in[k] > 8 || "
    "!r->coord_fin[k] || r->coord_fin[k] > 8)\n            return 0;\n",
    "    int fuori = r->coord_in[0] - 1u > 7u || r->coord_in[1] - 1u > 7u;\n"
    "    fuori |= r->coord_fin[0] - 1u > 7u || r->coord_fin[1] - 1u > 7u;\n"
    "    if (fuori)\n        return 0;\n",
};

// Rule code of a student's own, named judge: the board tested, the
// distances, then each piece in an order and a way of its own.
std::string rule_code(std::mt19937 &rng, const std::string &judge)
{
    const auto pick = [&rng](const std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    std::string text = "#include <string.h>\n\nstatic int " + judge + "(const mossa *r)\n{\n";
    text += board_tests[pick(board_tests.size())];
    text += pick(2) == 0 ? "    int dr = abs(r->coord_fin[0] - r->coord_in[0]);\n"
                           "    int dc = abs(r->coord_fin[1] - r->coord_in[1]);\n"
                         : "    int dr = r->coord_fin[0] > r->coord_in[0] ? r->coord_fin[0] - "
                           "r->coord_in[0] : r->coord_in[0] - r->coord_fin[0];\n"
                           "    int dc = r->coord_fin[1] > r->coord_in[1] ? r->coord_fin[1] - "
                           "r->coord_in[1] : r->coord_in[1] - r->coord_fin[1];\n";
    text += "    int av = r->coord_fin[0] - r->coord_in[0];\n    const char *nome = r->name;\n";
    std::array<std::size_t, 6> order = {0, 1, 2, 3, 4, 5};
    std::shuffle(order.begin(), order.end(), rng);
    const std::string test = name_tests[pick(name_tests.size())];
    for (const std::size_t p : order)
        text += "    if (" + replaced_all(test, "NAME", pieces[p].name) + ")\n        return " +
                pieces[p].rules[pick(3)] + ";\n";
    return text + "    return 0;\n}\n";
}

// Ways of writing the same thing, one of which each routine takes.
struct alternatives {
    const char *what;
    std::array<const char *, 4> ways;
};
const std::array<alternatives, 7> styles = {{
    {"!= NULL", {"!= NULL", "!= 0", "!= (const mossa *)0", "!= NULL"}},
    {"int OK", {"int OK", "unsigned OK", "long OK", "short OK"}},
    {"if (!JUDGE(m))",
     {"if (!JUDGE(m))", "if (JUDGE(m) == 0)", "if (!(JUDGE(m)))", "if (JUDGE(m) != 1)"}},
    {"n++;", {"n++;", "++n;", "n += 1;", "n = n + 1;"}},
    {"OK++;", {"OK++;", "++OK;", "OK += 1;", "OK = OK + 1;"}},
    {"return OK;", {"return OK;", "return OK ? 1 : 0;", "return (uint8_t)OK;", "return !!OK;"}},
    {"m = m->next;", {"m = m->next;", "m = (*m).next;", "m = m->next;", "m = (m)->next;"}},
}};

// One routine drawn from rng.
std::string routine(std::mt19937 &rng)
{
    const auto pick = [&rng](const std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    const std::string name =
        std::string(words[pick(words.size())]) + "_" + std::to_string(pick(1000));
    std::string text = "/* " + name + " */\n#include \"tavex.h\"\n#include <stdlib.h>\n";
    std::string judge = "is_valid_move";
    if (pick(3) != 0) {
        judge = "regola_" + name;
        text += rule_code(rng, judge);
    }
    const verdict &v = verdicts[pick(verdicts.size())];
    std::string body = v.declare;
    for (std::size_t e = pick(3); e > 0; --e)
        body += extras[pick(extras.size())];
    body += replaced_all(loops[pick(loops.size())], "@", v.update);
    body += v.answer;
    for (const alternatives &a : styles)
        body = replaced_all(body, a.what, a.ways[pick(a.ways.size())]);
    body = replaced_all(body, "JUDGE", judge);
    body = replaced_all(body, "OK", "ok_" + name);
    std::string record = "p";
    record += std::to_string(pick(10));
    body = renamed(body, "m", record);
    body = renamed(body, "L", "lista");
    text += "\nuint8_t check(const mossa *lista)\n{\n" + body + "}\n";
    return text;
}

// A class of n routines, one in ten a copy of an earlier one renamed.
std::vector<std::string> class_of(const std::size_t n)
{
    std::mt19937 rng(20261223); // NOLINT(cert-msc32-c,cert-msc51-cpp)
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < n; ++i)
        texts.push_back(i % 10 == 9 ? renamed(texts[i / 2], "lista", "head") : routine(rng));
    return texts;
}

void similar_groups_of_a_class(benchmark::State &state)
{
    const std::vector<std::string> texts = class_of(static_cast<std::size_t>(state.range(0)));
    std::vector<grade::likeness_source> sources;
    for (std::size_t i = 0; i < texts.size(); ++i)
        sources.push_back({i, texts[i]});
    std::size_t grouped = 0;
    for (auto _ : state) {
        const std::vector<grade::likeness_group> groups = grade::similar_groups(sources);
        grouped = 0;
        for (const grade::likeness_group &g : groups)
            grouped += g.routines.size();
        benchmark::DoNotOptimize(grouped);
    }
    state.counters["grouped"] = static_cast<double>(grouped);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(similar_groups_of_a_class)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// A routine of n bytes of C tokens drawn from a generator seeded by seed:
// nearly every run of 10 of them is its own, the most fingerprints a
// routine of n bytes of such tokens gives.
std::string dense_tokens(const std::size_t n, uint64_t seed)
{
    static const std::array<const char *, 36> tokens = {
        "{", "}", "[",  "]",  "(",   ")",   ";",     ",",      "+",   "-",     "*",    "/",
        "%", "=", "<",  ">",  "!",   "~",   "?",     ":",      "&&",  "||",    "==",   "->",
        "x", "1", "if", "do", "for", "int", "while", "return", "'c'", "\"s\"", "else", "char"};
    std::string out;
    out.reserve(n + 8);
    while (out.size() < n) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        out += tokens[seed % tokens.size()];
        out += ' ';
    }
    out.resize(n);
    return out;
}

// The peak resident memory of this process so far, in MiB.
double peak_mib()
{
    rusage self{};
    (void)getrusage(RUSAGE_SELF, &self);
    return static_cast<double>(self.ru_maxrss) / 1024;
}

// The largest class of sources a run takes by bytes, 256 routines of
// 1 MiB, each of tokens of its own: some 34 million fingerprints, which
// the check samples. Beside the time, the peak memory the check took
// beyond the sources (the growth of the process's peak resident memory
// across its first run).
void similar_groups_of_large_routines(benchmark::State &state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < n; ++i)
        texts.push_back(dense_tokens(std::size_t{1} << 20, 0x9E3779B97F4A7C15U + i));
    std::vector<grade::likeness_source> sources;
    for (std::size_t i = 0; i < texts.size(); ++i)
        sources.push_back({i, texts[i]});
    const double before = peak_mib();
    double beyond = -1;
    for (auto _ : state) {
        const std::vector<grade::likeness_group> groups = grade::similar_groups(sources);
        benchmark::DoNotOptimize(groups.data());
        if (beyond < 0)
            beyond = peak_mib() - before;
    }
    state.counters["sources_mib"] = static_cast<double>(n);
    state.counters["peak_beyond_mib"] = beyond;
}
BENCHMARK(similar_groups_of_large_routines)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
