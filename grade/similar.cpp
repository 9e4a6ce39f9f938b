/*
 * similar.cpp - routines alike once comments, spacing and names are set
 * aside: a C and C++ tokenizer, winnowed fingerprints of its token
 * kinds, a weight per fingerprint that falls as more routines of the class
 * hold it, rings of routines with the same token stream, and groups of
 * the pairs alike above a threshold. Between its reading and its groups a
 * routine is held as its stream's hash and its fingerprints' hashes, a
 * share of them in a large class; its tokens are read again where a pair
 * needs them.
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
#include <memory>
#include <new>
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
 * very little (see weight_of()), but it never counts among the
 * fingerprints two routines must share to be alike, nor finds pairs in
 * the inverted index, which keeps the index's cost near linear in the
 * class. The share tells a ring of edited copies (7 in a class of 300)
 * from a lesson's shape (40 in 300); the floor keeps edited copies seen
 * in a small class, where two routines are already a large share. Whole
 * copies, the same token stream, are grouped apart from fingerprints, and
 * so however many they are (see copy_rings()).
 */
constexpr std::size_t common_floor = 8;
constexpr double common_share = 0.05;

/* The fewest distinct fingerprints, not the class's, that two alike
 * routines share: a routine of a line or two ("return 1;") is nobody's
 * copy, nor are two routines that share only the class's shape. */
constexpr std::size_t least_shared = 4;

/*
 * The most (routine, fingerprint) the check keeps for a class: some 48 MiB
 * of hashes and counts, and 64 MiB of index while the pairs are found. A
 * class of 300 routines of 60 lines keeps some 20,000; one that would keep
 * more (256 routines of 1 MiB keep 20 million) keeps the same share of
 * every routine's fingerprints, those whose hash is below a bound halved
 * until they are few enough (see read_all()), so that the check's memory
 * does not grow with the bytes of the class. Whole copies are found from
 * the token streams, which no sampling touches.
 */
constexpr std::size_t fingerprints_kept_at_most = std::size_t{1} << 22;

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
 * and where each stretch of what is left stood: from text offset at on,
 * the original offset is the offset and the shift of the last step at or
 * before it. A source without a splice is read where it stands. */
struct spliced_text {
    std::string_view text;
    std::string owned; /* the bytes left, when a splice was taken out */
    std::vector<std::pair<std::size_t, std::size_t>> steps; /* (at, shift), ascending */
};

/* The original offset of text offset i of s (its size included). */
std::size_t origin_of(const spliced_text &s, const std::size_t i)
{
    if (s.steps.empty())
        return i;
    const auto after =
        std::upper_bound(s.steps.begin(), s.steps.end(), i,
                         [](const std::size_t at, const std::pair<std::size_t, std::size_t> &step) {
                             return at < step.first;
                         });
    return after == s.steps.begin() ? i : i + (after - 1)->second;
}

/* Whether raw holds a line splice: a backslash before a line feed, or
 * before a CR and a line feed. */
bool has_splice(const std::string_view raw)
{
    for (std::size_t at = raw.find('\\'); at != std::string_view::npos;
         at = raw.find('\\', at + 1)) {
        const std::size_t j = at + 1 < raw.size() && raw[at + 1] == '\r' ? at + 2 : at + 1;
        if (j < raw.size() && raw[j] == '\n')
            return true;
    }
    return false;
}

/* raw with its splices taken out; the result views raw, or its own
 * bytes, and must not be copied once it does (it is returned in place). */
void splice(const std::string_view raw, spliced_text &out)
{
    if (!has_splice(raw)) {
        out.text = raw;
        return;
    }
    out.owned.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\') {
            std::size_t j = i + 1;
            if (j < raw.size() && raw[j] == '\r')
                ++j;
            if (j < raw.size() && raw[j] == '\n') {
                out.steps.emplace_back(out.owned.size(), j + 1 - out.owned.size());
                i = j;
                continue;
            }
        }
        out.owned.push_back(raw[i]);
    }
    out.text = out.owned;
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

/* The punctuators that begin with each byte, as indices into
 * punctuators in its order (longest first), ended by an index past it. */
constexpr auto punctuators_by_byte = [] {
    std::array<std::array<uint8_t, 6>, 256> table{};
    for (auto &row : table)
        row.fill(static_cast<uint8_t>(punctuators.size()));
    for (std::size_t p = 0; p < punctuators.size(); ++p) {
        auto &row = table[static_cast<unsigned char>(punctuators[p][0])];
        std::size_t n = 0;
        while (row[n] != punctuators.size())
            ++n;
        row[n] = static_cast<uint8_t>(p);
    }
    return table;
}();

/* The kind of the punctuator at text[at] and its length, or other_kind
 * and 1 for a byte that begins none. */
std::pair<uint16_t, std::size_t> punctuator_at(const std::string_view text, const std::size_t at)
{
    for (const uint8_t p : punctuators_by_byte[static_cast<unsigned char>(text[at])]) {
        if (p == punctuators.size())
            break;
        if (text.substr(at, punctuators[p].size()) == punctuators[p])
            return {static_cast<uint16_t>(first_punctuator_kind + p), punctuators[p].size()};
    }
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

/* Calls take(kind, begin, end) for each token of a C or C++ source, in
 * order, comments, spacing and preprocessor lines dropped, with the
 * offsets of each in raw. */
template <typename Take> void for_each_token(const std::string_view raw, Take &&take)
{
    spliced_text s;
    splice(raw, s);
    const std::string_view text = s.text;
    bool line_start = true;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t end = skipped_end(text, i, &line_start); end != i) {
            i = end;
            continue;
        }
        const auto [kind, end] = token_at(text, i);
        take(kind, origin_of(s, i), origin_of(s, end - 1) + 1);
        i = end;
    }
}

/* A fingerprint: the hash of a k-gram and the index of its first token. */
struct fingerprint {
    uint64_t hash = 0;
    std::size_t gram = 0;
};

/*
 * Winnowing, one token kind at a time: of every window of w consecutive
 * k-grams, the one with the lowest hash (the rightmost of those tied),
 * each kept once, handed to emit(hash, gram) in order. A stream with
 * fewer than w k-grams is one window; one shorter than k has none. It
 * holds the last 2k kinds and the last w hashes, whatever the stream's
 * length.
 */
struct winnowing {
    std::array<uint16_t, 2 * gram_tokens> kinds{};
    std::size_t held = 0;                        /* kinds in kinds */
    std::array<uint64_t, window_grams> hashes{}; /* of the last grams, by gram % w */
    std::size_t grams = 0;                       /* k-grams hashed */
    std::size_t last = SIZE_MAX;                 /* the gram of the last fingerprint */
};

/* Hands to emit the lowest hash of the grams from first to the last one
 * hashed, unless it is the last one handed. */
template <typename Emit> void winnow_pick(winnowing &w, const std::size_t first, Emit &&emit)
{
    std::size_t low = first;
    for (std::size_t g = first + 1; g < w.grams; ++g)
        if (w.hashes[g % window_grams] <= w.hashes[low % window_grams])
            low = g;
    if (low != w.last) {
        emit(w.hashes[low % window_grams], low);
        w.last = low;
    }
}

/* The stream's next kind. */
template <typename Emit> void winnow_push(winnowing &w, const uint16_t kind, Emit &&emit)
{
    if (w.held == w.kinds.size()) {
        std::copy(w.kinds.end() - (gram_tokens - 1), w.kinds.end(), w.kinds.begin());
        w.held = gram_tokens - 1;
    }
    w.kinds[w.held++] = kind;
    if (w.held < gram_tokens)
        return;
    w.hashes[w.grams % window_grams] =
        XXH3_64bits(&w.kinds[w.held - gram_tokens], gram_tokens * sizeof(uint16_t));
    if (++w.grams >= window_grams)
        winnow_pick(w, w.grams - window_grams, emit);
}

/* The stream's end: a stream of fewer than w k-grams is one window. */
template <typename Emit> void winnow_finish(winnowing &w, Emit &&emit)
{
    if (w.grams > 0 && w.grams < window_grams)
        winnow_pick(w, 0, emit);
}

/* The fingerprints of a source, by hash, then by position, with its
 * tokens. */
struct read_whole {
    std::vector<token> tokens;
    std::vector<fingerprint> prints;
};

read_whole read_fully(const std::string_view text)
{
    read_whole r;
    winnowing w;
    const auto emit = [&r](const uint64_t hash, const std::size_t gram) {
        r.prints.push_back({hash, gram});
    };
    for_each_token(text, [&](const uint16_t kind, const std::size_t begin, const std::size_t end) {
        r.tokens.push_back({kind, begin, end});
        winnow_push(w, kind, emit);
    });
    winnow_finish(w, emit);
    std::sort(r.prints.begin(), r.prints.end(), [](const fingerprint &x, const fingerprint &y) {
        return x.hash != y.hash ? x.hash < y.hash : x.gram < y.gram;
    });
    return r;
}

/* One routine as the check holds it between its reading and its groups:
 * what tells its token stream and the hashes of its fingerprints, not
 * the tokens themselves, which are read again where a pair needs them. */
struct routine_prints {
    std::size_t routine = 0; /* the caller's index */
    std::string_view text;
    std::size_t tokens = 0;        /* in its stream */
    uint64_t stream = 0;           /* the hash of its stream */
    std::size_t first_begin = 0;   /* of its first token */
    std::size_t last_end = 0;      /* past its last token */
    std::size_t distinct = 0;      /* distinct fingerprints, sampled or not */
    std::vector<uint64_t> hashes;  /* distinct, ascending, those kept by the sampling */
    std::vector<uint32_t> holders; /* per hash: the routines that hold it */
    double total = 0;              /* the weights' sum */
};

/* Reads a routine's stream and the distinct hashes of its fingerprints,
 * the token kinds one at a time, with scratch for the hashes while they
 * are sorted. Allocation failure throws std::bad_alloc. */
routine_prints read_routine(const likeness_source &source, std::vector<uint64_t> &scratch)
{
    routine_prints r;
    r.routine = source.routine;
    r.text = source.text;
    scratch.clear();
    const std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t *)> state(XXH3_createState(),
                                                                                 XXH3_freeState);
    if (state == nullptr || XXH3_64bits_reset(state.get()) != XXH_OK)
        throw std::bad_alloc();
    std::array<uint16_t, 1024> chunk{};
    std::size_t in_chunk = 0;
    winnowing w;
    const auto emit = [&scratch](const uint64_t hash, std::size_t) { scratch.push_back(hash); };
    for_each_token(r.text,
                   [&](const uint16_t kind, const std::size_t begin, const std::size_t end) {
                       if (r.tokens++ == 0)
                           r.first_begin = begin;
                       r.last_end = end;
                       chunk[in_chunk++] = kind;
                       if (in_chunk == chunk.size()) {
                           (void)XXH3_64bits_update(state.get(), chunk.data(), sizeof chunk);
                           in_chunk = 0;
                       }
                       winnow_push(w, kind, emit);
                   });
    winnow_finish(w, emit);
    (void)XXH3_64bits_update(state.get(), chunk.data(), in_chunk * sizeof(uint16_t));
    r.stream = XXH3_64bits_digest(state.get());
    std::sort(scratch.begin(), scratch.end());
    scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
    r.distinct = scratch.size();
    return r;
}

/* Whether a hash is kept when the sampling is at shift: all are at 0,
 * those below 2^(64 - shift) after. */
bool kept_at(const uint64_t hash, const unsigned shift)
{
    return shift == 0 || hash >> (64 - shift) == 0;
}

/*
 * Reads every source, keeping of the fingerprints of each those the
 * sampling keeps: all of them while the class holds no more than
 * fingerprints_kept_at_most (routine, fingerprint) in all; else only those
 * whose hash is below 2^(64 - shift), the least shift that brings them
 * within it. The same hashes are kept in every routine, so that two
 * routines' shared fingerprints are sampled alike; which are kept depends
 * on the sources, never on their order.
 */
std::vector<routine_prints> read_all(const std::vector<likeness_source> &sources)
{
    std::vector<routine_prints> routines;
    routines.reserve(sources.size());
    std::vector<uint64_t> scratch;
    unsigned shift = 0;
    std::size_t kept = 0;
    for (const likeness_source &s : sources) {
        routine_prints &r = routines.emplace_back(read_routine(s, scratch));
        const auto own = static_cast<std::size_t>(
            std::count_if(scratch.begin(), scratch.end(),
                          [shift](const uint64_t h) { return kept_at(h, shift); }));
        r.hashes.reserve(own);
        kept += own;
        for (const uint64_t h : scratch)
            if (kept_at(h, shift))
                r.hashes.push_back(h);
        while (kept > fingerprints_kept_at_most) {
            ++shift;
            kept = 0;
            for (routine_prints &o : routines) {
                std::erase_if(o.hashes, [shift](const uint64_t h) { return !kept_at(h, shift); });
                o.hashes.shrink_to_fit();
                kept += o.hashes.size();
            }
        }
    }
    return routines;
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

/* How many routines have a fingerprint at all, sampled or not. */
std::size_t holders_of_any(const std::vector<routine_prints> &routines)
{
    std::size_t n = 0;
    for (const routine_prints &r : routines)
        n += r.distinct == 0 ? 0 : 1;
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
 * The weight of a fingerprint that holders of the N routines with
 * fingerprints hold: log((N + 1) / n). One that every routine holds, the
 * common shape of routines written from one lesson, weighs log(1 + 1/N),
 * nearly nothing in a class; one of a single routine log(N + 1). A weight
 * is never 0, so that the routines of a ring of copies, whose every
 * fingerprint the ring holds, still share all their weight.
 */
double weight_of(const double n_plus_one, const uint32_t holders)
{
    return std::log(n_plus_one / static_cast<double>(holders));
}

/* Sets how many routines hold each fingerprint of each routine, and each
 * routine's total weight; then leaves in the index only the fingerprints
 * that can find a pair: held by 2 to common routines. */
void set_holders(std::vector<posting> &index, const std::size_t common,
                 std::vector<routine_prints> &routines)
{
    const double n_plus_one = static_cast<double>(holders_of_any(routines)) + 1;
    for (routine_prints &r : routines)
        r.holders.assign(r.hashes.size(), 0);
    std::vector<std::size_t> next(routines.size(), 0);
    std::size_t left = 0;
    for (std::size_t run = 0; run < index.size();) {
        std::size_t end = run;
        while (end < index.size() && index[end].hash == index[run].hash)
            ++end;
        const auto n = static_cast<uint32_t>(end - run);
        /* The index holds each routine's hashes in ascending order. */
        for (std::size_t e = run; e < end; ++e)
            routines[index[e].holder].holders[next[index[e].holder]++] = n;
        if (n >= 2 && n <= common)
            for (std::size_t e = run; e < end; ++e)
                index[left++] = index[e];
        run = end;
    }
    index.resize(left);
    index.shrink_to_fit();
    for (routine_prints &r : routines) {
        r.total = 0;
        for (const uint32_t n : r.holders)
            r.total += weight_of(n_plus_one, n);
    }
}

/* What two routines share: the weight of their common fingerprints, and
 * how many of those are not the class's. */
struct shared_prints {
    double weight = 0;
    std::size_t rare = 0;
};

shared_prints shared_of(const routine_prints &x, const routine_prints &y, const double n_plus_one,
                        const std::size_t common)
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
            s.weight += weight_of(n_plus_one, x.holders[i]);
            s.rare += x.holders[i] <= common ? 1 : 0;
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

/* The routines (indices into the routines read) after x that share with
 * it a fingerprint held by 2 to common routines, ascending, each once. */
std::vector<uint32_t> partners_of(const std::vector<routine_prints> &routines,
                                  const std::vector<posting> &index, const uint32_t x,
                                  const std::size_t common)
{
    std::vector<uint32_t> partners;
    const routine_prints &r = routines[x];
    for (std::size_t i = 0; i < r.hashes.size(); ++i) {
        if (r.holders[i] < 2 || r.holders[i] > common)
            continue;
        auto at = std::lower_bound(index.begin(), index.end(), r.hashes[i],
                                   [](const posting &p, const uint64_t h) { return p.hash < h; });
        for (; at != index.end() && at->hash == r.hashes[i]; ++at)
            if (at->holder > x)
                partners.push_back(at->holder);
    }
    std::sort(partners.begin(), partners.end());
    partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
    return partners;
}

/* The kinds of a source's tokens, in order. */
std::vector<uint16_t> kinds_of(const std::string_view text)
{
    std::vector<uint16_t> kinds;
    for_each_token(
        text, [&kinds](const uint16_t kind, std::size_t, std::size_t) { kinds.push_back(kind); });
    return kinds;
}

/* Whether a source's token kinds are kinds, read one at a time. */
bool has_kinds(const std::string_view text, const std::vector<uint16_t> &kinds)
{
    std::size_t at = 0;
    bool same = true;
    for_each_token(text, [&](const uint16_t kind, std::size_t, std::size_t) {
        same = same && at < kinds.size() && kinds[at] == kind;
        ++at;
    });
    return same && at == kinds.size();
}

/*
 * The rings of whole copies: routines whose token streams are the same
 * (names, comments and spacing aside) and hold at least least_shared
 * distinct fingerprints, whatever their number. Returns per routine read
 * the index of the first of its ring (the one of lowest caller's index),
 * or SIZE_MAX for a routine in none. The streams of a ring are compared
 * whole, not only by their hashes.
 */
std::vector<std::size_t> copy_rings(const std::vector<routine_prints> &routines)
{
    std::vector<std::size_t> ring(routines.size(), SIZE_MAX);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < routines.size(); ++i)
        if (routines[i].distinct >= least_shared)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&routines](const std::size_t x, const std::size_t y) {
        const routine_prints &a = routines[x];
        const routine_prints &b = routines[y];
        if (a.stream != b.stream)
            return a.stream < b.stream;
        return a.tokens != b.tokens ? a.tokens < b.tokens : a.routine < b.routine;
    });
    for (std::size_t run = 0; run < order.size();) {
        const routine_prints &first = routines[order[run]];
        std::size_t end = run + 1;
        while (end < order.size() && routines[order[end]].stream == first.stream &&
               routines[order[end]].tokens == first.tokens)
            ++end;
        if (end - run > 1) {
            const std::vector<uint16_t> kinds = kinds_of(first.text);
            for (std::size_t m = run + 1; m < end; ++m)
                if (has_kinds(routines[order[m]].text, kinds)) {
                    ring[order[run]] = order[run];
                    ring[order[m]] = order[run];
                }
        }
        run = end;
    }
    return ring;
}

/* The stretches of a source's bytes that its k-grams beginning at grams
 * cover, k-grams that overlap or abut merged, in order. */
std::vector<byte_span> spans_of(const std::vector<token> &tokens, std::vector<std::size_t> grams)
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
            spans.push_back({tokens[first].begin, tokens[last - 1].end});
        first = g;
        last = g + gram_tokens;
    }
    if (last != 0)
        spans.push_back({tokens[first].begin, tokens[last - 1].end});
    return spans;
}

/* The stretches of a routine read whole that its fingerprints whose hash
 * the other routine of a pair holds (hashes: distinct, ascending) cover. */
std::vector<byte_span> shared_spans(const read_whole &r, const std::vector<uint64_t> &hashes)
{
    std::vector<std::size_t> grams;
    std::size_t j = 0;
    for (const fingerprint &f : r.prints) {
        while (j < hashes.size() && hashes[j] < f.hash)
            ++j;
        if (j < hashes.size() && hashes[j] == f.hash)
            grams.push_back(f.gram);
    }
    return spans_of(r.tokens, std::move(grams));
}

/* An alike pair, by the routines read (x < y), and where it goes. */
struct found_pair {
    uint32_t x = 0, y = 0;
    likeness_pair pair;
};

/* The pair of x and y as the caller sees it: a the lower of the callers'
 * indices, and, for a copy, each marked whole, its first token to its
 * last, not only where its fingerprints fell (the stretches of others are
 * marked later, see mark_stretches()). */
found_pair pair_of(const routine_prints &x, const routine_prints &y, const uint32_t ix,
                   const uint32_t iy, const double score, const bool copy)
{
    found_pair f;
    f.x = ix;
    f.y = iy;
    likeness_pair &p = f.pair;
    p.score = score;
    p.same_tokens = copy;
    const bool x_first = x.routine < y.routine;
    p.a = x_first ? x.routine : y.routine;
    p.b = x_first ? y.routine : x.routine;
    if (copy) {
        const routine_prints &a = x_first ? x : y;
        const routine_prints &b = x_first ? y : x;
        p.in_a = {{a.first_begin, a.last_end}};
        p.in_b = {{b.first_begin, b.last_end}};
    }
    return f;
}

/* Marks the stretches of every pair that is no copy: each routine of one
 * is read again, once, and marked against each routine it is paired
 * with. */
void mark_stretches(const std::vector<routine_prints> &routines, std::vector<found_pair> &pairs)
{
    std::vector<std::pair<uint32_t, std::size_t>> sides; /* (routine read, pair) */
    for (std::size_t p = 0; p < pairs.size(); ++p)
        if (!pairs[p].pair.same_tokens) {
            sides.emplace_back(pairs[p].x, p);
            sides.emplace_back(pairs[p].y, p);
        }
    std::sort(sides.begin(), sides.end());
    for (std::size_t s = 0; s < sides.size();) {
        const uint32_t r = sides[s].first;
        const read_whole whole = read_fully(routines[r].text);
        for (; s < sides.size() && sides[s].first == r; ++s) {
            found_pair &f = pairs[sides[s].second];
            const routine_prints &other = routines[f.x == r ? f.y : f.x];
            std::vector<byte_span> spans = shared_spans(whole, other.hashes);
            if (routines[r].routine == f.pair.a)
                f.pair.in_a = std::move(spans);
            else
                f.pair.in_b = std::move(spans);
        }
    }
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

/* The alike pairs of the routines read: every copy with the first of its
 * ring, and every other pair that shares at least least_shared
 * fingerprints that are not the class's and scores at least alike_score. */
std::vector<found_pair> alike_pairs(std::vector<routine_prints> &routines,
                                    const std::vector<std::size_t> &ring)
{
    std::vector<found_pair> alike;
    for (std::size_t i = 0; i < routines.size(); ++i)
        if (ring[i] != SIZE_MAX && ring[i] != i)
            alike.push_back(pair_of(routines[ring[i]], routines[i], static_cast<uint32_t>(ring[i]),
                                    static_cast<uint32_t>(i), 1.0, true));
    std::vector<posting> index = index_of(routines);
    const std::size_t common = common_limit(routines);
    set_holders(index, common, routines);
    const double n_plus_one = static_cast<double>(holders_of_any(routines)) + 1;
    for (uint32_t x = 0; x < routines.size(); ++x)
        for (const uint32_t y : partners_of(routines, index, x, common)) {
            if (ring[x] != SIZE_MAX && ring[x] == ring[y])
                continue; /* a copy, paired with its ring's first above */
            const shared_prints s = shared_of(routines[x], routines[y], n_plus_one, common);
            const double score = pair_score(routines[x], routines[y], s);
            if (s.rare >= least_shared && score >= alike_score)
                alike.push_back(pair_of(routines[x], routines[y], x, y, score, false));
        }
    mark_stretches(routines, alike);
    return alike;
}

} // namespace

std::vector<likeness_group> similar_groups(const std::vector<likeness_source> &sources)
{
    std::vector<routine_prints> routines = read_all(sources);
    const std::vector<std::size_t> ring = copy_rings(routines);
    std::vector<found_pair> alike = alike_pairs(routines, ring);

    /* The sets of alike routines. */
    std::vector<uint32_t> parent(routines.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (const found_pair &f : alike)
        parent[root_of(parent, f.x)] = root_of(parent, f.y);

    /* One group per set of more than one routine; a group is of copies
     * when each of its routines is in the ring of the first. */
    std::vector<std::size_t> group_of(routines.size(), SIZE_MAX);
    std::vector<likeness_group> groups;
    std::vector<uint32_t> first_of;
    for (found_pair &f : alike) {
        const uint32_t root = root_of(parent, f.x);
        if (group_of[root] == SIZE_MAX) {
            group_of[root] = groups.size();
            groups.emplace_back().copies = true;
            first_of.push_back(f.x);
        }
        groups[group_of[root]].pairs.push_back(std::move(f.pair));
    }
    for (uint32_t i = 0; i < routines.size(); ++i) {
        const std::size_t g = group_of[root_of(parent, i)];
        if (g == SIZE_MAX)
            continue;
        groups[g].routines.push_back(routines[i].routine);
        groups[g].copies = groups[g].copies && ring[i] != SIZE_MAX && ring[i] == ring[first_of[g]];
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
