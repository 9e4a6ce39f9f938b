// The likeness check on classes of student routines: copies found
// however they are disguised by names, comments and spacing, and however
// many they are, edited copies found with a lower score, routines written
// apart never grouped, the shape a whole class shares discounted; the
// same groups whatever the order of the routines; any bytes taken without
// a crash, and a class too large for every fingerprint still read; the
// formats that show the groups, which alone need them looked for.
#include "likeness_class.h"
#include "overview_sample.h"

#include "grade/report.h"
#include "grade/similar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using grade::byte_span;
using grade::likeness_group;
using grade::likeness_pair;
using grade::likeness_source;
using likeness_class::routine_text;

// The caller's index of routine i: far from i, so that a mix-up shows.
constexpr std::size_t index_of(const std::size_t i) { return 7 * i + 3; }

std::vector<likeness_source> sources_of(const std::vector<routine_text> &routines)
{
    std::vector<likeness_source> sources;
    for (std::size_t i = 0; i < routines.size(); ++i)
        sources.push_back({index_of(i), routines[i].text});
    return sources;
}

// The routine of a caller's index.
const routine_text &routine_at(const std::vector<routine_text> &routines, const std::size_t index)
{
    return routines.at((index - 3) / 7);
}

bool is_space(const char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// What must hold of any result: groups and pairs in their order, each
// routine in one group at most, scores within 0..1, spans in order, apart,
// within their text and beginning and ending on a token.
void expect_well_formed(const std::vector<likeness_group> &groups,
                        const std::vector<routine_text> &routines)
{
    std::set<std::size_t> seen;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const likeness_group &group = groups[g];
        if (g > 0) {
            EXPECT_GE(groups[g - 1].score, group.score);
        }
        ASSERT_GE(group.routines.size(), 2U);
        ASSERT_FALSE(group.pairs.empty());
        EXPECT_TRUE(std::is_sorted(group.routines.begin(), group.routines.end()));
        for (const std::size_t r : group.routines)
            EXPECT_TRUE(seen.insert(r).second) << "routine " << r << " in two groups";
        EXPECT_EQ(group.score, group.pairs.front().score);
        for (std::size_t p = 0; p < group.pairs.size(); ++p) {
            const likeness_pair &pair = group.pairs[p];
            if (p > 0) {
                EXPECT_GE(group.pairs[p - 1].score, pair.score);
            }
            EXPECT_LT(pair.a, pair.b);
            EXPECT_TRUE(std::binary_search(group.routines.begin(), group.routines.end(), pair.a));
            EXPECT_TRUE(std::binary_search(group.routines.begin(), group.routines.end(), pair.b));
            EXPECT_GT(pair.score, 0.0);
            EXPECT_LE(pair.score, 1.0);
            if (group.copies) {
                EXPECT_TRUE(pair.same_tokens);
            }
            for (const auto &[index, spans] :
                 {std::pair{pair.a, &pair.in_a}, {pair.b, &pair.in_b}}) {
                const std::string &text = routine_at(routines, index).text;
                EXPECT_FALSE(spans->empty());
                for (std::size_t s = 0; s < spans->size(); ++s) {
                    const byte_span &span = (*spans)[s];
                    ASSERT_LT(span.begin, span.end);
                    ASSERT_LE(span.end, text.size());
                    EXPECT_FALSE(is_space(text[span.begin]));
                    EXPECT_FALSE(is_space(text[span.end - 1]));
                    if (s > 0) {
                        EXPECT_LT((*spans)[s - 1].end, span.begin);
                    }
                }
            }
        }
    }
}

// The groups as names: each group's names sorted, the groups sorted.
std::vector<std::vector<std::string>> names_of(const std::vector<likeness_group> &groups,
                                               const std::vector<routine_text> &routines)
{
    std::vector<std::vector<std::string>> out;
    for (const likeness_group &g : groups) {
        std::vector<std::string> names;
        for (const std::size_t r : g.routines)
            names.push_back(routine_at(routines, r).name);
        std::sort(names.begin(), names.end());
        out.push_back(names);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The pair of the routines named, or null when they are no alike pair.
const likeness_pair *pair_of(const std::vector<likeness_group> &groups,
                             const std::vector<routine_text> &routines, const std::string &x,
                             const std::string &y)
{
    for (const likeness_group &g : groups)
        for (const likeness_pair &p : g.pairs) {
            const std::string &a = routine_at(routines, p.a).name;
            const std::string &b = routine_at(routines, p.b).name;
            if ((a == x && b == y) || (a == y && b == x))
                return &p;
        }
    return nullptr;
}

// Routines written apart, with three copies of some of them: byte for
// byte, renamed and laid out anew, edited.
std::vector<routine_text> class_with_copies()
{
    std::vector<routine_text> c = likeness_class::written_apart();
    c.push_back({"exact_copy", likeness_class::if_chain});
    c.push_back({"per_piece_renamed", likeness_class::per_piece_renamed});
    c.push_back({"table_switch_edited", likeness_class::table_switch_edited});
    return c;
}

struct expected_group {
    std::vector<std::string> names; // sorted
    bool copies;
};

struct class_case {
    const char *what;
    std::vector<routine_text> routines;
    std::vector<expected_group> groups; // in the order of their names
};

std::vector<class_case> class_cases()
{
    using namespace likeness_class;
    std::vector<routine_text> skeleton_copied = skeleton_class();
    skeleton_copied.push_back(
        {"skeleton_copy", "// consegna di gruppo\n" + lesson_skeleton + skeleton_rules[2] + "\n"});
    // A student who handed in the skeleton with a rule that judges
    // nothing holds little but what every routine of the class holds.
    std::vector<routine_text> skeleton_stub = skeleton_class();
    skeleton_stub.push_back({"skeleton_only", lesson_skeleton + R"(
static int regola(const char *nome, int dr, int dc, int avanti) { return 1; }
)"});
    return {
        {"ten routines written apart", written_apart(), {}},
        {"ten written apart and three copies",
         class_with_copies(),
         {{{"exact_copy", "if_chain"}, true},
          {{"per_piece", "per_piece_renamed"}, true},
          {{"table_switch", "table_switch_edited"}, false}}},
        {"the lesson's skeleton around a rule of each student's", skeleton_class(), {}},
        {"the skeleton class with one routine copied",
         skeleton_copied,
         {{{"skeleton_2", "skeleton_copy"}, true}}},
        {"the skeleton class with the skeleton handed in alone", skeleton_stub, {}},
        {"three copies in a class of four",
         {{"if_chain", if_chain},
          {"exact_copy", if_chain},
          {"renamed_copy", per_piece_renamed},
          {"per_piece", per_piece}},
         {{{"exact_copy", "if_chain"}, true}, {{"per_piece", "renamed_copy"}, true}}},
        {"two correct routines alone",
         {{"counter_for", counter_for}, {"flag_while", flag_while}},
         {}},
        {"an edited copy alone with its original",
         {{"table_switch", table_switch}, {"table_switch_edited", table_switch_edited}},
         {{{"table_switch", "table_switch_edited"}, false}}},
    };
}

TEST(Similar, GroupsTheCopiesOfAClassAndNoRoutinesWrittenApart)
{
    for (const class_case &c : class_cases()) {
        SCOPED_TRACE(c.what);
        const std::vector<likeness_group> groups = grade::similar_groups(sources_of(c.routines));
        expect_well_formed(groups, c.routines);
        std::vector<std::vector<std::string>> want;
        for (const expected_group &g : c.groups)
            want.push_back(g.names);
        EXPECT_EQ(names_of(groups, c.routines), want);
        for (const likeness_group &g : groups) {
            const std::string first = routine_at(c.routines, g.routines.front()).name;
            for (const expected_group &e : c.groups)
                if (std::find(e.names.begin(), e.names.end(), first) != e.names.end()) {
                    EXPECT_EQ(g.copies, e.copies) << first;
                }
        }
    }
}

// A copy whose tokens are the original's scores 1, however its names,
// comments and spacing differ; an edited one less, and not as the same
// tokens.
TEST(Similar, ScoresACopyByTheShareOfItLeftAsItWas)
{
    const std::vector<routine_text> routines = class_with_copies();
    const std::vector<likeness_group> groups = grade::similar_groups(sources_of(routines));
    struct pair_case {
        const char *a;
        const char *b;
        bool same_tokens;
    };
    const pair_case table[] = {
        {"if_chain", "exact_copy", true},
        {"per_piece", "per_piece_renamed", true},
        {"table_switch", "table_switch_edited", false},
    };
    for (const pair_case &c : table) {
        SCOPED_TRACE(c.b);
        const likeness_pair *const p = pair_of(groups, routines, c.a, c.b);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->same_tokens, c.same_tokens);
        if (c.same_tokens) {
            EXPECT_EQ(p->score, 1.0);
        } else {
            EXPECT_LT(p->score, 1.0);
        }
    }
    const likeness_pair *const renamed =
        pair_of(groups, routines, "per_piece", "per_piece_renamed");
    const likeness_pair *const edited =
        pair_of(groups, routines, "table_switch", "table_switch_edited");
    ASSERT_NE(renamed, nullptr);
    ASSERT_NE(edited, nullptr);
    EXPECT_LT(edited->score, renamed->score);
}

// The stretches marked are those both hold: a copy whole, the same bytes
// in a byte for byte copy; never a comment before the code, nor lines
// that a copy added.
TEST(Similar, MarksTheStretchesThatBothRoutinesHold)
{
    const std::vector<routine_text> routines = class_with_copies();
    const std::vector<likeness_group> groups = grade::similar_groups(sources_of(routines));
    const likeness_pair *const exact = pair_of(groups, routines, "if_chain", "exact_copy");
    ASSERT_NE(exact, nullptr);
    // A copy is one stretch, its first token to its last.
    ASSERT_EQ(exact->in_a.size(), 1U);
    ASSERT_EQ(exact->in_a.size(), exact->in_b.size());
    for (std::size_t s = 0; s < exact->in_a.size(); ++s) {
        EXPECT_EQ(exact->in_a[s].begin, exact->in_b[s].begin);
        EXPECT_EQ(exact->in_a[s].end, exact->in_b[s].end);
    }

    struct stretch_case {
        const char *original;
        const char *copy;
        std::string unmarked; // bytes of the copy that no stretch may touch
    };
    const stretch_case table[] = {
        {"per_piece", "per_piece_renamed", "// Compito: verifica delle mosse (versione mia)\n"},
        {"table_switch", "table_switch_edited", likeness_class::added_lines},
    };
    for (const stretch_case &c : table) {
        SCOPED_TRACE(c.copy);
        const likeness_pair *const p = pair_of(groups, routines, c.original, c.copy);
        ASSERT_NE(p, nullptr);
        const bool copy_is_a = routine_at(routines, p->a).name == c.copy;
        const std::string &text = routine_at(routines, copy_is_a ? p->a : p->b).text;
        const std::size_t from = text.find(c.unmarked);
        ASSERT_NE(from, std::string::npos);
        const std::size_t to = from + c.unmarked.size();
        for (const byte_span &s : copy_is_a ? p->in_a : p->in_b)
            EXPECT_TRUE(s.end <= from || s.begin >= to)
                << text.substr(s.begin, s.end - s.begin) << " touches " << c.unmarked;
    }
}

TEST(Similar, FindsTheSameGroupsWhateverTheOrderOfTheRoutines)
{
    const std::vector<routine_text> routines = class_with_copies();
    const std::vector<likeness_group> first = grade::similar_groups(sources_of(routines));
    ASSERT_FALSE(first.empty());
    std::vector<std::vector<routine_text>> orders;
    orders.emplace_back(routines.rbegin(), routines.rend());
    std::vector<routine_text> rotated = routines;
    std::rotate(rotated.begin(), rotated.begin() + 5, rotated.end());
    orders.push_back(rotated);
    for (const std::vector<routine_text> &order : orders) {
        const std::vector<likeness_group> groups = grade::similar_groups(sources_of(order));
        EXPECT_EQ(names_of(groups, order), names_of(first, routines));
        for (const likeness_group &g : first) {
            const likeness_pair &p = g.pairs.front();
            const likeness_pair *const again = pair_of(
                groups, order, routine_at(routines, p.a).name, routine_at(routines, p.b).name);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->score, p.score);
        }
    }
}

// Bytes from a fixed generator, the same on every run.
std::string noise(const std::size_t n)
{
    std::string out(n, '\0');
    uint64_t x = 0x9E3779B97F4A7C15U;
    for (char &c : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 56);
    }
    return out;
}

std::string repeated(const std::string &piece, const std::size_t bytes)
{
    std::string out;
    while (out.size() < bytes)
        out += piece;
    return out;
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct hostile_case {
    const char *what;
    std::string text;
    bool alike;       // alike to if_chain
    bool same_tokens; // its tokens are if_chain's
};

std::vector<hostile_case> hostile_cases()
{
    const std::string &routine = likeness_class::if_chain;
    constexpr std::size_t mib = std::size_t{1} << 20;
    return {
        {"an empty file", "", false, false},
        {"only spacing and comments", " \n\t// nothing\n/* nothing */\n", false, false},
        {"an unterminated comment after the routine", routine + "/* never closed\nint x;", true,
         true},
        {"the routine inside an unterminated comment", "/*" + routine, false, false},
        {"an unterminated string before the routine", "const char *s = \"never closed\n" + routine,
         true, false},
        {"an unterminated raw string before the routine", "auto s = R\"x(" + routine, false, false},
        {"preprocessor lines continued by splices",
         "#define LUNGO 1 \\\n  + 2\n#include <stdio.h> /* a\ncomment */\n" + routine, true, true},
        {"splices inside names", replaced(routine, "dentro", "den\\\ntro"), true, true},
        {"CR LF line ends", replaced(routine, "\n", "\r\n"), true, true},
        {"NUL bytes and a backslash at the end", routine + std::string("\0\0\\", 3), true, false},
        {"binary bytes", noise(std::size_t{64} * 1024), false, false},
        {"a MiB of binary bytes", noise(mib), false, false},
        {"a MiB of one statement", repeated("x = x + 1;\n", mib), false, false},
        {"a MiB of the routine over and over", repeated(routine, mib), true, false},
    };
}

TEST(Similar, TakesAnyBytesAndStillFindsWhatTheyHold)
{
    for (const hostile_case &c : hostile_cases()) {
        SCOPED_TRACE(c.what);
        const std::vector<routine_text> routines{{"hostile", c.text},
                                                 {"if_chain", likeness_class::if_chain}};
        const std::vector<likeness_group> groups = grade::similar_groups(sources_of(routines));
        expect_well_formed(groups, routines);
        const likeness_pair *const p = pair_of(groups, routines, "hostile", "if_chain");
        ASSERT_EQ(p != nullptr, c.alike);
        if (p != nullptr) {
            EXPECT_EQ(p->same_tokens, c.same_tokens);
        }
    }
}

// The n-th disguised copy of a routine: a comment of its own, every name
// of a list renamed, and every other one laid out with tabs.
std::string disguised(const std::string &text, const std::size_t n)
{
    std::string out = "/* consegna " + std::to_string(n) + " */\n" + text;
    for (const char *name : {"regola", "dentro", "lista", "ok"})
        out = replaced(out, name, std::string(name) + "_" + std::to_string(n));
    return n % 2 == 0 ? replaced(out, "    ", "\t") : out;
}

// Where the first line of a routine's code begins, after its blank
// lines, #-lines and lines of comments alone (as the routines of
// likeness_class.h and disguised() write them).
std::size_t first_code(const std::string &text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t", at);
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = std::string_view(text).substr(start, end - start);
        const bool comment =
            line.starts_with("//") || (line.starts_with("/*") && line.ends_with("*/"));
        if (!line.empty() && !line.starts_with("#") && !comment)
            return start;
        at = end + 1;
    }
    return text.size();
}

struct ring_case {
    const char *what;
    std::vector<routine_text> routines;
    std::vector<std::vector<std::string>> rings; // each by names, its first first
};

// A class written apart with rings of disguised copies of some of its
// routines, each (original, copies in all) named original and
// original_copy_N.
ring_case with_rings(const char *what,
                     const std::vector<std::pair<std::string, std::size_t>> &rings)
{
    ring_case c{what, likeness_class::written_apart(), {}};
    std::size_t copy = 0;
    for (const auto &ring : rings) {
        const std::string &original = ring.first;
        const std::size_t size = ring.second;
        const auto at = std::find_if(c.routines.begin(), c.routines.end(),
                                     [&](const routine_text &r) { return r.name == original; });
        const std::string text = at->text;
        std::vector<std::string> names{original};
        for (std::size_t i = 1; i < size; ++i, ++copy) {
            names.push_back(original + "_copy_" + std::to_string(i));
            c.routines.push_back({names.back(), disguised(text, copy)});
        }
        c.rings.push_back(names);
    }
    return c;
}

// Whole copies are one group however many they are, each paired with the
// first of them, marked whole; the discount of what many routines share
// never hides them.
TEST(Similar, ShowsEveryRingOfWholeCopiesAsOneGroupHoweverMany)
{
    const ring_case table[] = {
        with_rings("two copies", {{"if_chain", 2}}),
        with_rings("eight copies", {{"if_chain", 8}}),
        with_rings("nine copies", {{"if_chain", 9}}),
        with_rings("ten copies", {{"if_chain", 10}}),
        with_rings("300 copies", {{"if_chain", 300}}),
        with_rings("rings of 9 and 40 and a pair",
                   {{"if_chain", 9}, {"table_switch", 40}, {"counter_for", 2}}),
    };
    for (const ring_case &c : table) {
        SCOPED_TRACE(c.what);
        const std::vector<likeness_group> groups = grade::similar_groups(sources_of(c.routines));
        expect_well_formed(groups, c.routines);
        std::vector<std::vector<std::string>> want;
        for (std::vector<std::string> ring : c.rings) {
            std::sort(ring.begin(), ring.end());
            want.push_back(ring);
        }
        std::sort(want.begin(), want.end());
        ASSERT_EQ(names_of(groups, c.routines), want);
        for (const likeness_group &g : groups) {
            EXPECT_TRUE(g.copies);
            EXPECT_EQ(g.score, 1.0);
            ASSERT_EQ(g.pairs.size(), g.routines.size() - 1);
            const std::string &first = routine_at(c.routines, g.routines.front()).name;
            EXPECT_EQ(first.find("_copy_"), std::string::npos) << first;
            for (const likeness_pair &p : g.pairs) {
                EXPECT_EQ(p.a, g.routines.front());
                EXPECT_TRUE(p.same_tokens);
                EXPECT_EQ(p.score, 1.0);
                // Marked whole: from its first token to its last '}'.
                for (const auto &[index, spans] : {std::pair{p.a, &p.in_a}, {p.b, &p.in_b}}) {
                    const std::string &text = routine_at(c.routines, index).text;
                    ASSERT_EQ(spans->size(), 1U);
                    EXPECT_EQ(spans->front().begin, first_code(text));
                    EXPECT_EQ(spans->front().end, text.rfind('}') + 1);
                }
            }
        }
    }
}

// The discount of what many routines share still holds for routines
// alike in part: a ring of whole copies of one routine of the skeleton
// class is one group, but neither the skeleton handed in alone nor the
// class's other routines join it through the skeleton they share; a
// copy of a routine of the ring with a line written twice, whose every
// fingerprint the ring holds, joins it while the ring is small, and not
// once those fingerprints are held by too many routines to tell them from
// the class's shape; an edited copy of another routine still pairs with
// its original.
TEST(Similar, KeepsTheDiscountOfTheClassShapeForRoutinesAlikeInPart)
{
    using namespace likeness_class;
    const std::string stub = lesson_skeleton + R"(
static int regola(const char *nome, int dr, int dc, int avanti) { return 1; }
)";
    // skeleton_3 with one of its lines written twice: no run of tokens of
    // it is not skeleton_3's.
    const std::string edited_3 =
        replaced(lesson_skeleton + skeleton_rules[3], "int corto = dr > dc ? dc : dr;",
                 "int corto = dr > dc ? dc : dr;\n    int basso = dr > dc ? dc : dr;");
    const std::string edited_5 =
        replaced(lesson_skeleton + skeleton_rules[5], "ok = dr + dc == 3 && dr && dc;",
                 "ok = dr && dc && dr + dc == 3;\n        ok = ok ? 1 : 0;");
    struct discount_case {
        const char *what;
        std::size_t ring; // whole copies of skeleton_3, beside it
        std::vector<routine_text> more;
        std::vector<std::vector<std::string>> groups; // but the ring's
        bool edited_joins_ring;
    };
    const discount_case table[] = {
        {"the skeleton alone beside a ring of 20", 20, {}, {}, false},
        {"a line written twice in a ring of 2", 2, {{"edited_3", edited_3}}, {}, true},
        {"a line written twice in a ring of 20", 20, {{"edited_3", edited_3}}, {}, false},
        {"an edited copy of another routine beside a ring of 20",
         20,
         {{"edited_5", edited_5}},
         {{"edited_5", "skeleton_5"}},
         false},
    };
    for (const discount_case &c : table) {
        SCOPED_TRACE(c.what);
        std::vector<routine_text> routines = skeleton_class();
        routines.push_back({"skeleton_only", stub});
        std::vector<std::string> ring{"skeleton_3"};
        for (std::size_t i = 1; i < c.ring; ++i) {
            ring.push_back("ring_" + std::to_string(i));
            routines.push_back({ring.back(), "// copia " + std::to_string(i) + "\n" +
                                                 lesson_skeleton + skeleton_rules[3]});
        }
        routines.insert(routines.end(), c.more.begin(), c.more.end());
        const std::vector<likeness_group> groups = grade::similar_groups(sources_of(routines));
        expect_well_formed(groups, routines);
        std::vector<std::vector<std::string>> want = c.groups;
        if (c.edited_joins_ring)
            ring.push_back("edited_3");
        std::sort(ring.begin(), ring.end());
        want.push_back(ring);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names_of(groups, routines), want);
        for (const likeness_group &g : groups) {
            const bool of_ring = routine_at(routines, g.routines.front()).name == "skeleton_3";
            EXPECT_EQ(g.copies, of_ring && !c.edited_joins_ring);
        }
        for (const char *edited : {"edited_3", "edited_5"})
            if (const likeness_pair *const p = pair_of(
                    groups, routines, edited, edited[7] == '3' ? "skeleton_3" : "skeleton_5")) {
                EXPECT_FALSE(p->same_tokens);
                EXPECT_GE(p->score, 0.5);
            }
    }
}

// A routine of n bytes of C tokens drawn from a fixed generator: nearly
// every run of 10 of them is its own.
std::string dense_tokens(const std::size_t n, uint64_t seed)
{
    static const char *const tokens[] = {
        "{", "}", "[",  "]",  "(",   ")",   ";",     ",",      "+",   "-",     "*",    "/",
        "%", "=", "<",  ">",  "!",   "~",   "?",     ":",      "&&",  "||",    "==",   "->",
        "x", "1", "if", "do", "for", "int", "while", "return", "'c'", "\"s\"", "else", "char"};
    std::string out;
    out.reserve(n + 8);
    while (out.size() < n) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        out += tokens[seed % std::size(tokens)];
        out += ' ';
    }
    return out;
}

// A class of 48 routines of 256 KiB of tokens each holds far more
// fingerprints than the check keeps of a class: it keeps the same share of
// each, and still finds a copy and an edited copy among them, and no
// other.
TEST(Similar, FindsTheCopiesOfAClassTooLargeForEveryFingerprint)
{
    constexpr std::size_t kib = 1024;
    std::vector<routine_text> routines;
    for (uint64_t i = 0; i < 48; ++i)
        routines.push_back({"dense_" + std::to_string(i), dense_tokens(256 * kib, 0x9E37 + i)});
    routines.push_back({"copy_of_1", "/* mia */\n" + routines[1].text});
    routines.push_back({"edited_2", routines[2].text.substr(0, 240 * kib)});
    const std::vector<likeness_group> groups = grade::similar_groups(sources_of(routines));
    expect_well_formed(groups, routines);
    const std::vector<std::vector<std::string>> want{{"copy_of_1", "dense_1"},
                                                     {"dense_2", "edited_2"}};
    EXPECT_EQ(names_of(groups, routines), want);
    const likeness_pair *const edited = pair_of(groups, routines, "dense_2", "edited_2");
    ASSERT_NE(edited, nullptr);
    EXPECT_FALSE(edited->same_tokens);
    EXPECT_GT(edited->score, 0.8);
    EXPECT_LT(edited->score, 1.0);
}

// Whether a format shows the likeness groups is what its bytes tell: the
// sample class formatted with its groups and the sources kept for them,
// and without, differs exactly in the formats that say they show them; a
// run in any other format need not look for them, and its report is the
// same.
TEST(Similar, OnlyTheFormatsThatShowTheGroupsNeedThem)
{
    std::size_t showing = 0;
    for (const char *name : {"text", "json", "csv", "junit", "grades", "gradescope", "html"}) {
        SCOPED_TRACE(name);
        const std::optional<grade::report_format> format = grade::format_named(name);
        ASSERT_TRUE(format.has_value());
        overview_test::sample_class with;
        overview_test::fill_sample(with);
        overview_test::sample_class without;
        overview_test::fill_sample(without);
        without.report.similar.clear();
        for (grade::routine_result &r : without.report.routines)
            r.source.clear();
        ASSERT_FALSE(with.report.similar.empty());
        bool differs = false;
        for (const bool verbose : {false, true})
            differs = differs || grade::format_report(with.report, *format, verbose) !=
                                     grade::format_report(without.report, *format, verbose);
        EXPECT_EQ(differs, grade::format_shows_likeness(*format));
        showing += differs ? 1 : 0;
    }
    EXPECT_EQ(showing, 2U) << "JSON's similar and the overview's likeness hints";
}

} // namespace
