// The likeness check on classes of student routines: copies found
// however they are disguised by names, comments and spacing, edited copies
// found with a lower score, routines written apart never grouped, the
// shape a whole class shares discounted; the same groups whatever the
// order of the routines; any bytes taken without a crash.
#include "likeness_class.h"

#include "grade/similar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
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

} // namespace
