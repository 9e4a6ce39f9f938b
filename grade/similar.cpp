/*
 * similar.cpp - routines alike once comments, spacing and names are set
 * aside: a C and C++ tokenizer, winnowed fingerprints of its token
 * kinds, a weight per fingerprint that falls as more routines of the class
 * hold it, and groups of the pairs alike above a threshold.
 *
 * Every function here takes any bytes and runs in time linear in them,
 * but the pairs' scoring, which is linear in the two routines of a pair;
 * none can fail but for memory (allocation failure throws std::bad_alloc).
 */
#include "similar.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <utility>
#include <vector>

namespace grade {
namespace {

/*
 * The tunables of the likeness check.
 *
 * gram_tokens (k) and window_grams (w): the routines graded here are 10 to
 * 60 lines, 60 to 500 tokens; a line is 8 to 20 of them ("if ( id ( id ) )
 * id = num ;" is 12, a for loop's head about 20). With every name one
 * token kind, a stream of C is low in entropy, and k-grams shorter than
 * about a statement match between any two routines ("; } return id ;
 * }"): k = 10 is a short statement or half a loop's head, long enough to
 * say something, short enough that a 10-line routine still gives some 60
 * k-grams and a one-statement edit breaks only the k-grams across it.
 * w = 5 keeps about 2/(w+1), a third, of the k-grams (some 20 fingerprints
 * for 10 lines, enough for a ratio that a few edits move only a little),
 * and guarantees that any run of k + w - 1 = 14 shared tokens, one line,
 * gives a shared fingerprint.
 */
constexpr std::size_t gram_tokens = 10;
constexpr std::size_t window_grams = 5;

/* The score from which two routines are alike: the weight of the
 * fingerprints they share over the weight of all the fingerprints of
 * either (see pair_score()). A copy with a few statements moved or added
 * stays well above it, two routines written apart from one lesson well
 * below. */
constexpr double alike_score = 0.5;

/*
 * A fingerprint held by more routines than the larger of these is the
 * class's: the shape of a lesson that many wrote alike (the loop over the
 * list, the canonical ten lines), not a copy. It still weighs in scores,
 * very little (see set_weights()), but it never counts among the
 * fingerprints two routines must share to be alike, nor finds pairs in
 * the inverted index, which keeps the index's cost near linear in the
 * class. The share tells a ring of copies (7 in a class of 300) from a
 * lesson's shape (40 in 300); the floor keeps copies seen in a small
 * class, where two routines are already a large share.
 */
constexpr std::size_t common_floor = 8;
constexpr double common_share = 0.05;

/* The fewest distinct fingerprints, not the class's, that two alike
 * routines share: a routine of a line or two ("return 1;") is nobody's
 * copy, nor are two routines that share only the class's shape. */
constexpr std::size_t least_shared = 4;

/* The longest delimiter of a C++ raw string literal. */
constexpr std::size_t raw_delimiter_max = 16;

/* Token kinds: every name one, every number one, every string literal one,
 * every character literal one, any other byte one; then each punctuator
 * and each keyword its own. */
enum : uint16_t {
    identifier_kind = 1,
    number_kind,
    string_kind,
    char_kind,
    other_kind,
    first_punctuator_kind,
};

/* The punctuators, longest first: the tokenizer takes the first that
 * matches. */
constexpr std::array<std::string_view, 52> punctuators = {
    "<<=", ">>=", "...", "->*", "<=>", "::", "->", "++", "--", "<<", ">>", "<=", ">=",
    "==",  "!=",  "&&",  "||",  "+=",  "-=", "*=", "/=", "%=", "&=", "|=", "^=", ".*",
    "##",  "{",   "}",   "[",   "]",   "(",  ")",  ";",  ":",  ",",  ".",  "?",  "~",
    "!",   "+",   "-",   "*",   "/",   "%",  "^",  "&",  "|",  "=",  "<",  ">",  "#",
};

/* The keywords of C and of C++, sorted for a binary search. */
constexpr std::array<std::string_view, 106> keywords = {
    "_Alignas",
    "_Alignof",
    "_Atomic",
    "_Bool",
    "_Complex",
    "_Generic",
    "_Imaginary",
    "_Noreturn",
    "_Static_assert",
    "_Thread_local",
    "__asm__",
    "__attribute__",
    "__inline__",
    "alignas",
    "alignof",
    "and",
    "and_eq",
    "asm",
    "auto",
    "bitand",
    "bitor",
    "bool",
    "break",
    "case",
    "catch",
    "char",
    "char16_t",
    "char32_t",
    "char8_t",
    "class",
    "co_await",
    "co_return",
    "co_yield",
    "compl",
    "concept",
    "const",
    "const_cast",
    "consteval",
    "constexpr",
    "constinit",
    "continue",
    "decltype",
    "default",
    "delete",
    "do",
    "double",
    "dynamic_cast",
    "else",
    "enum",
    "explicit",
    "export",
    "extern",
    "false",
    "float",
    "for",
    "friend",
    "goto",
    "if",
    "inline",
    "int",
    "long",
    "mutable",
    "namespace",
    "new",
    "noexcept",
    "not",
    "not_eq",
    "nullptr",
    "operator",
    "or",
    "or_eq",
    "private",
    "protected",
    "public",
    "register",
    "reinterpret_cast",
    "requires",
    "restrict",
    "return",
    "short",
    "signed",
    "sizeof",
    "static",
    "static_assert",
    "static_cast",
    "struct",
    "switch",
    "template",
    "this",
    "thread_local",
    "throw",
    "true",
    "try",
    "typedef",
    "typeid",
    "typename",
    "union",
    "unsigned",
    "using",
    "virtual",
    "void",
    "volatile",
    "wchar_t",
    "while",
    "xor",
    "xor_eq",
};
static_assert(std::is_sorted(keywords.begin(), keywords.end()));

constexpr auto first_keyword_kind =
    static_cast<uint16_t>(first_punctuator_kind + punctuators.size());

/* One token: its kind and where it stands in the original bytes. */
struct token {
    uint16_t kind = 0;
    std::size_t begin = 0; /* of its first byte */
    std::size_t end = 0;   /* past its last byte */
};

/* A source with its line splices (a backslash ending a line) taken out,
 * and for each byte left the offset it had. */
struct spliced_text {
    std::string text;
    std::vector<std::size_t> origin; /* one per byte of text, and one past the end */
};

spliced_text splice(const std::string_view raw)
{
    spliced_text out;
    out.text.reserve(raw.size());
    out.origin.reserve(raw.size() + 1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\') {
            std::size_t j = i + 1;
            if (j < raw.size() && raw[j] == '\r')
                ++j;
            if (j < raw.size() && raw[j] == '\n') {
                i = j;
                continue;
            }
        }
        out.text.push_back(raw[i]);
        out.origin.push_back(i);
    }
    out.origin.push_back(raw.size());
    return out;
}

bool is_space(const char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(const char c) { return c >= '0' && c <= '9'; }

/* A byte that may begin a name: a letter, '_', '$', or any byte of a
 * UTF-8 sequence. */
bool starts_name(const char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '$' || u >= 0x80;
}

bool in_name(const char c) { return starts_name(c) || is_digit(c); }

/* The kind of a name: its keyword's, or identifier_kind. */
uint16_t name_kind(const std::string_view name)
{
    const auto *const at = std::lower_bound(keywords.begin(), keywords.end(), name);
    if (at != keywords.end() && *at == name)
        return static_cast<uint16_t>(first_keyword_kind + (at - keywords.begin()));
    return identifier_kind;
}

/* The end of a string or character literal whose opening quote is at
 * text[at]: past its closing quote, or at the end of its line when it has
 * none. */
std::size_t quoted_end(const std::string_view text, const std::size_t at)
{
    const char quote = text[at];
    std::size_t i = at + 1;
    while (i < text.size() && text[i] != quote && text[i] != '\n')
        i += text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n' ? 2 : 1;
    return i < text.size() && text[i] == quote ? i + 1 : i;
}

/* The end of a raw string literal R"delim(...)delim" whose quote is at
 * text[at]; 0 when what follows is no raw string's opening. An unclosed
 * one runs to the end of the text. */
std::size_t raw_end(const std::string_view text, const std::size_t at)
{
    std::size_t open = at + 1;
    while (open < text.size() && open - at - 1 <= raw_delimiter_max && text[open] != '(') {
        const char c = text[open];
        if (is_space(c) || c == ')' || c == '\\' || c == '"')
            return 0;
        ++open;
    }
    if (open >= text.size() || text[open] != '(')
        return 0;
    std::string closing = ")";
    closing.append(text.substr(at + 1, open - at - 1));
    closing.push_back('"');
    const std::size_t close = text.find(closing, open + 1);
    return close == std::string_view::npos ? text.size() : close + closing.size();
}

/* The end of a preprocessing number beginning at text[at]: digits,
 * letters, '_', '.', a sign after an exponent's letter, a digit
 * separator. */
std::size_t number_end(const std::string_view text, const std::size_t at)
{
    std::size_t i = at + 1;
    while (i < text.size()) {
        const char c = text[i];
        const char before = text[i - 1];
        const bool exponent_sign = (c == '+' || c == '-') && (before == 'e' || before == 'E' ||
                                                              before == 'p' || before == 'P');
        const bool separator = c == '\'' && i + 1 < text.size() && in_name(text[i + 1]);
        if (!in_name(c) && c != '.' && !exponent_sign && !separator)
            break;
        ++i;
    }
    return i;
}

/* The end of a preprocessor line beginning at text[at] ('#'): its
 * newline, comments and literals within it skipped whole. */
std::size_t directive_end(const std::string_view text, const std::size_t at)
{
    std::size_t i = at + 1;
    while (i < text.size() && text[i] != '\n') {
        if (text.substr(i, 2) == "/*") {
            const std::size_t close = text.find("*/", i + 2);
            i = close == std::string_view::npos ? text.size() : close + 2;
        } else if (text.substr(i, 2) == "//") {
            const std::size_t nl = text.find('\n', i);
            return nl == std::string_view::npos ? text.size() : nl;
        } else if (text[i] == '"' || text[i] == '\'') {
            i = quoted_end(text, i);
        } else {
            ++i;
        }
    }
    return i;
}

/* The kind of the punctuator at text[at] and its length, or other_kind
 * and 1 for a byte that begins none. */
std::pair<uint16_t, std::size_t> punctuator_at(const std::string_view text, const std::size_t at)
{
    for (std::size_t p = 0; p < punctuators.size(); ++p)
        if (text.substr(at, punctuators[p].size()) == punctuators[p])
            return {static_cast<uint16_t>(first_punctuator_kind + p), punctuators[p].size()};
    return {other_kind, 1};
}

/* Whether a name just before a quote is a literal's prefix: an encoding
 * (L, u, U, u8) and, for raw, R after it. */
bool literal_prefix(const std::string_view name, const bool raw)
{
    const std::string_view encoding =
        raw ? (name.ends_with('R') ? name.substr(0, name.size() - 1) : "-") : name;
    return encoding.empty() || encoding == "L" || encoding == "u" || encoding == "U" ||
           encoding == "u8";
}

/* The end of what text[at] begins that is no token: spacing, a comment,
 * a preprocessor line (a '#' that begins a line); at itself when it
 * begins a token. *line_start tells, and is told, whether only spacing
 * stands before at on its line. */
std::size_t skipped_end(const std::string_view text, const std::size_t at, bool *const line_start)
{
    const char c = text[at];
    if (is_space(c)) {
        *line_start = *line_start || c == '\n';
        return at + 1;
    }
    if (text.substr(at, 2) == "//") {
        const std::size_t nl = text.find('\n', at);
        return nl == std::string_view::npos ? text.size() : nl;
    }
    if (text.substr(at, 2) == "/*") {
        const std::size_t close = text.find("*/", at + 2);
        return close == std::string_view::npos ? text.size() : close + 2;
    }
    if (c == '#' && *line_start)
        return directive_end(text, at);
    *line_start = false;
    return at;
}

/* The kind and the end of the token that a name begins at text[at]: a
 * keyword, an identifier, or the prefix of a string or character
 * literal. */
std::pair<uint16_t, std::size_t> name_token(const std::string_view text, const std::size_t at)
{
    std::size_t i = at;
    while (i < text.size() && in_name(text[i]))
        ++i;
    const std::string_view name = text.substr(at, i - at);
    if (i == text.size() || (text[i] != '"' && text[i] != '\''))
        return {name_kind(name), i};
    if (text[i] == '"' && literal_prefix(name, true))
        if (const std::size_t end = raw_end(text, i); end != 0)
            return {string_kind, end};
    if (literal_prefix(name, false))
        return {text[i] == '"' ? string_kind : char_kind, quoted_end(text, i)};
    return {name_kind(name), i};
}

/* The kind and the end of the token that begins at text[at]. */
std::pair<uint16_t, std::size_t> token_at(const std::string_view text, const std::size_t at)
{
    const char c = text[at];
    if (starts_name(c))
        return name_token(text, at);
    if (is_digit(c) || (c == '.' && at + 1 < text.size() && is_digit(text[at + 1])))
        return {number_kind, number_end(text, at)};
    if (c == '"' || c == '\'')
        return {c == '"' ? string_kind : char_kind, quoted_end(text, at)};
    const auto [kind, length] = punctuator_at(text, at);
    return {kind, at + length};
}

/* The tokens of a C or C++ source, comments, spacing and preprocessor
 * lines dropped, with the offsets of each in raw. */
std::vector<token> tokenize(const std::string_view raw)
{
    const spliced_text s = splice(raw);
    const std::string_view text = s.text;
    std::vector<token> tokens;
    bool line_start = true;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t end = skipped_end(text, i, &line_start); end != i) {
            i = end;
            continue;
        }
        const auto [kind, end] = token_at(text, i);
        tokens.push_back({kind, s.origin[i], s.origin[end - 1] + 1});
        i = end;
    }
    return tokens;
}

/* A fingerprint: the hash of a k-gram and the index of its first token. */
struct fingerprint {
    uint64_t hash = 0;
    std::size_t gram = 0;
};

/* The hash of the k-gram of kinds beginning at kinds[at]. */
uint64_t gram_hash(const std::vector<uint16_t> &kinds, const std::size_t at)
{
    return XXH3_64bits(&kinds[at], gram_tokens * sizeof(uint16_t));
}

/* Winnowing: of every window of w consecutive k-grams, the one with the
 * lowest hash (the rightmost of those tied), each kept once. A stream
 * with fewer than w k-grams is one window; one shorter than k has none. */
std::vector<fingerprint> winnow(const std::vector<uint16_t> &kinds)
{
    std::vector<fingerprint> prints;
    if (kinds.size() < gram_tokens)
        return prints;
    const std::size_t grams = kinds.size() - gram_tokens + 1;
    std::vector<uint64_t> hashes(grams);
    for (std::size_t g = 0; g < grams; ++g)
        hashes[g] = gram_hash(kinds, g);
    const std::size_t window = std::min(window_grams, grams);
    for (std::size_t first = 0; first + window <= grams; ++first) {
        std::size_t low = first;
        for (std::size_t g = first + 1; g < first + window; ++g)
            if (hashes[g] <= hashes[low])
                low = g;
        if (prints.empty() || prints.back().gram != low)
            prints.push_back({hashes[low], low});
    }
    return prints;
}

/* One routine as the check holds it. */
struct routine_prints {
    std::size_t routine = 0;         /* the caller's index */
    std::vector<token> tokens;       /* with their offsets */
    std::vector<uint16_t> kinds;     /* the token stream */
    uint64_t stream = 0;             /* the hash of the whole stream */
    std::vector<fingerprint> prints; /* by hash, then by position */
    std::vector<uint64_t> hashes;    /* distinct, ascending */
    std::vector<double> weights;     /* per hash */
    std::vector<uint8_t> rare;       /* per hash: 1 when it is not the class's */
    double total = 0;                /* the weights' sum */
};

routine_prints read_routine(const likeness_source &source)
{
    routine_prints r;
    r.routine = source.routine;
    r.tokens = tokenize(source.text);
    r.kinds.reserve(r.tokens.size());
    for (const token &t : r.tokens)
        r.kinds.push_back(t.kind);
    r.stream = XXH3_64bits(r.kinds.data(), r.kinds.size() * sizeof(uint16_t));
    r.prints = winnow(r.kinds);
    std::sort(r.prints.begin(), r.prints.end(), [](const fingerprint &x, const fingerprint &y) {
        return x.hash != y.hash ? x.hash < y.hash : x.gram < y.gram;
    });
    for (const fingerprint &f : r.prints)
        if (r.hashes.empty() || r.hashes.back() != f.hash)
            r.hashes.push_back(f.hash);
    return r;
}

/* One entry of the inverted index: a fingerprint's hash and a routine
 * (an index into the routines read) that holds it. */
struct posting {
    uint64_t hash = 0;
    uint32_t holder = 0;
};

/* The inverted index of routines: every (hash, routine) once, by hash,
 * then by routine. */
std::vector<posting> index_of(const std::vector<routine_prints> &routines)
{
    std::vector<posting> index;
    std::size_t n = 0;
    for (const routine_prints &r : routines)
        n += r.hashes.size();
    index.reserve(n);
    for (std::size_t i = 0; i < routines.size(); ++i)
        for (const uint64_t h : routines[i].hashes)
            index.push_back({h, static_cast<uint32_t>(i)});
    std::sort(index.begin(), index.end(), [](const posting &x, const posting &y) {
        return x.hash != y.hash ? x.hash < y.hash : x.holder < y.holder;
    });
    return index;
}

/* How many routines have a fingerprint at all. */
std::size_t holders_of_any(const std::vector<routine_prints> &routines)
{
    std::size_t n = 0;
    for (const routine_prints &r : routines)
        n += r.hashes.empty() ? 0 : 1;
    return n;
}

/* The most routines that may hold a fingerprint that is not the class's
 * (see common_floor). */
std::size_t common_limit(const std::vector<routine_prints> &routines)
{
    const double share = common_share * static_cast<double>(holders_of_any(routines));
    return std::max(common_floor, static_cast<std::size_t>(share));
}

/*
 * Sets each fingerprint's weight from the routines holding it: log((N +
 * 1) / n) for a fingerprint n of the N routines with fingerprints hold.
 * One that every routine holds, the common shape of routines written
 * from one lesson, weighs log(1 + 1/N), nearly nothing in a class; one of
 * a single routine log(N + 1). A weight is never 0, so that the routines
 * of a ring of copies, whose every fingerprint the ring holds, still
 * share all their weight. Marks too which fingerprints are not the
 * class's, held by common routines at most.
 */
void set_weights(const std::vector<posting> &index, const std::size_t common,
                 std::vector<routine_prints> &routines)
{
    const double n_plus_one = static_cast<double>(holders_of_any(routines)) + 1;
    for (routine_prints &r : routines) {
        r.weights.assign(r.hashes.size(), 0);
        r.rare.assign(r.hashes.size(), 0);
    }
    std::vector<std::size_t> next(routines.size(), 0);
    for (std::size_t run = 0; run < index.size();) {
        std::size_t end = run;
        while (end < index.size() && index[end].hash == index[run].hash)
            ++end;
        const double w = std::log(n_plus_one / static_cast<double>(end - run));
        const bool rare = end - run <= common;
        /* The index holds each routine's hashes in ascending order. */
        for (std::size_t e = run; e < end; ++e) {
            routine_prints &r = routines[index[e].holder];
            r.rare[next[index[e].holder]] = rare ? 1 : 0;
            r.weights[next[index[e].holder]++] = w;
        }
        run = end;
    }
    for (routine_prints &r : routines)
        r.total = std::accumulate(r.weights.begin(), r.weights.end(), 0.0);
}

/* A pair of routines read, by their indices, the lower first, packed in
 * one number so that pairs sort and compare as numbers. */
uint64_t pack_pair(const uint32_t x, const uint32_t y)
{
    return x < y ? uint64_t{x} << 32 | y : uint64_t{y} << 32 | x;
}

/* The pairs worth scoring: those that share a fingerprint that is not
 * the class's (held by common routines at most), each once, ascending.
 * Two routines that share none cannot be alike. */
std::vector<uint64_t> candidate_pairs(const std::vector<posting> &index, const std::size_t common)
{
    std::vector<uint64_t> pairs;
    for (std::size_t run = 0; run < index.size();) {
        std::size_t end = run;
        while (end < index.size() && index[end].hash == index[run].hash)
            ++end;
        if (end - run <= common)
            for (std::size_t x = run; x < end; ++x)
                for (std::size_t y = x + 1; y < end; ++y)
                    pairs.push_back(pack_pair(index[x].holder, index[y].holder));
        run = end;
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

/* What two routines share: the weight of their common fingerprints, and
 * how many of those are not the class's. */
struct shared_prints {
    double weight = 0;
    std::size_t rare = 0;
};

shared_prints shared_of(const routine_prints &x, const routine_prints &y)
{
    shared_prints s;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < x.hashes.size() && j < y.hashes.size()) {
        if (x.hashes[i] < y.hashes[j]) {
            ++i;
        } else if (y.hashes[j] < x.hashes[i]) {
            ++j;
        } else {
            s.weight += x.weights[i];
            s.rare += x.rare[i];
            ++i;
            ++j;
        }
    }
    return s;
}

/*
 * The score of a pair: the weight of the fingerprints both hold over the
 * weight of those either holds (a weighted Jaccard index), 0..1. The
 * union and not the smaller routine: measured on the smaller, a routine
 * that is little more than the common loop of the class would be found in
 * every routine that has it, and join them all into one group; on the
 * union, a copy padded with code of its own scores lower, but still high
 * while the padding is a few lines.
 */
double pair_score(const routine_prints &x, const routine_prints &y, const shared_prints &s)
{
    const double either = x.total + y.total - s.weight;
    return either > 0 ? std::min(1.0, s.weight / either) : 0;
}

bool same_stream(const routine_prints &x, const routine_prints &y)
{
    return x.stream == y.stream && x.kinds == y.kinds;
}

/* The stretches of r's bytes that its k-grams beginning at grams cover,
 * k-grams that overlap or abut merged, in order. */
std::vector<byte_span> spans_of(const routine_prints &r, std::vector<std::size_t> grams)
{
    std::sort(grams.begin(), grams.end());
    std::vector<byte_span> spans;
    std::size_t first = 0;
    std::size_t last = 0; /* tokens [first, last) of the stretch under way */
    for (const std::size_t g : grams) {
        if (last != 0 && g <= last) {
            last = std::max(last, g + gram_tokens);
            continue;
        }
        if (last != 0)
            spans.push_back({r.tokens[first].begin, r.tokens[last - 1].end});
        first = g;
        last = g + gram_tokens;
    }
    if (last != 0)
        spans.push_back({r.tokens[first].begin, r.tokens[last - 1].end});
    return spans;
}

/* The pair of x and y with the stretches of each that their shared
 * fingerprints cover, a being the lower of the callers' indices. */
likeness_pair make_pair(const routine_prints &x, const routine_prints &y, const double score)
{
    std::vector<std::size_t> in_x;
    std::vector<std::size_t> in_y;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < x.prints.size() && j < y.prints.size()) {
        const uint64_t h = std::min(x.prints[i].hash, y.prints[j].hash);
        const bool both = x.prints[i].hash == h && y.prints[j].hash == h;
        for (; i < x.prints.size() && x.prints[i].hash == h; ++i)
            if (both)
                in_x.push_back(x.prints[i].gram);
        for (; j < y.prints.size() && y.prints[j].hash == h; ++j)
            if (both)
                in_y.push_back(y.prints[j].gram);
    }
    likeness_pair p;
    p.score = score;
    p.same_tokens = same_stream(x, y);
    const bool x_first = x.routine < y.routine;
    p.a = x_first ? x.routine : y.routine;
    p.b = x_first ? y.routine : x.routine;
    const routine_prints &a = x_first ? x : y;
    const routine_prints &b = x_first ? y : x;
    if (p.same_tokens && !a.tokens.empty() && !b.tokens.empty()) {
        /* A copy is shared from its first token to its last, not only
         * where its fingerprints fell. */
        p.in_a = {{a.tokens.front().begin, a.tokens.back().end}};
        p.in_b = {{b.tokens.front().begin, b.tokens.back().end}};
        return p;
    }
    p.in_a = spans_of(a, x_first ? in_x : in_y);
    p.in_b = spans_of(b, x_first ? in_y : in_x);
    return p;
}

/* The root of i's set, paths halved on the way. */
uint32_t root_of(std::vector<uint32_t> &parent, uint32_t i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

bool pair_before(const likeness_pair &x, const likeness_pair &y)
{
    if (x.score != y.score)
        return x.score > y.score;
    return x.a != y.a ? x.a < y.a : x.b < y.b;
}

} // namespace

std::vector<likeness_group> similar_groups(const std::vector<likeness_source> &sources)
{
    std::vector<routine_prints> routines;
    routines.reserve(sources.size());
    for (const likeness_source &s : sources)
        routines.push_back(read_routine(s));
    const std::vector<posting> index = index_of(routines);
    const std::size_t common = common_limit(routines);
    set_weights(index, common, routines);

    /* The alike pairs, by the routines read, and their sets. */
    std::vector<uint32_t> parent(routines.size());
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<std::pair<uint32_t, likeness_pair>> alike;
    for (const uint64_t packed : candidate_pairs(index, common)) {
        const auto x = static_cast<uint32_t>(packed >> 32);
        const auto y = static_cast<uint32_t>(packed & 0xFFFFFFFFU);
        const shared_prints s = shared_of(routines[x], routines[y]);
        const double score = pair_score(routines[x], routines[y], s);
        if (s.rare < least_shared || score < alike_score)
            continue;
        alike.emplace_back(x, make_pair(routines[x], routines[y], score));
        parent[root_of(parent, x)] = root_of(parent, y);
    }

    /* One group per set of more than one routine; a group is of copies
     * when each of its routines has the stream of the first. */
    std::vector<std::size_t> group_of(routines.size(), SIZE_MAX);
    std::vector<likeness_group> groups;
    std::vector<uint32_t> first_of;
    for (auto &[x, pair] : alike) {
        const uint32_t root = root_of(parent, x);
        if (group_of[root] == SIZE_MAX) {
            group_of[root] = groups.size();
            groups.emplace_back().copies = true;
            first_of.push_back(x);
        }
        groups[group_of[root]].pairs.push_back(std::move(pair));
    }
    for (uint32_t i = 0; i < routines.size(); ++i) {
        const std::size_t g = group_of[root_of(parent, i)];
        if (g == SIZE_MAX)
            continue;
        groups[g].routines.push_back(routines[i].routine);
        groups[g].copies = groups[g].copies && same_stream(routines[first_of[g]], routines[i]);
    }
    for (likeness_group &group : groups) {
        std::sort(group.routines.begin(), group.routines.end());
        std::sort(group.pairs.begin(), group.pairs.end(), pair_before);
        group.score = group.pairs.front().score;
    }
    std::sort(groups.begin(), groups.end(), [](const likeness_group &x, const likeness_group &y) {
        return x.score != y.score ? x.score > y.score : x.routines.front() < y.routines.front();
    });
    return groups;
}

} // namespace grade
