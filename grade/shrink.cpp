/*
 * shrink.cpp - a failing list shrunk to a smallest one that fails the same
 * way: delta debugging over its moves and simplification of their fields,
 * each round of candidates judged as one group case (see shrink.h). Every
 * expected verdict is the rule's own (expected_verdict()), never the
 * routine's.
 */
#include "shrink.h"

#include "cases.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace grade {

namespace {

/* A way of failing: the outcome, the rule's verdict on the list, and what
 * check() said (a wrong verdict) or how the judge ended (a crash, an
 * exit). */
struct failure_way {
    outcome result = outcome::wrong;
    uint8_t expected = 1;
    std::optional<int> verdict;
    std::string detail;
};

/* Whether two ways are the same in all four. This function can't fail. */
bool same_way(const failure_way &a, const failure_way &b)
{
    return a.result == b.result && a.expected == b.expected && a.verdict == b.verdict &&
           a.detail == b.detail;
}

/* Whether an outcome is one that is shrunk: a wrong verdict, a crash, an
 * exit. This function can't fail. */
bool shrinkable(const outcome o)
{
    return o == outcome::wrong || o == outcome::crashed || o == outcome::exited;
}

/* The way in which list at of case c failed with result r. A wrong
 * verdict's detail only says the verdict again, and is left out; a wrong
 * without a verdict (bytes that are no reply) keeps it. Allocation failure
 * throws std::bad_alloc. */
failure_way way_of(const grade_case &c, const case_result &r, const std::size_t at)
{
    failure_way w;
    w.result = r.result;
    w.expected = at < c.expected.size() ? c.expected[at] : expected_of(c);
    if (r.result == outcome::wrong)
        w.verdict = r.verdict;
    if (r.result != outcome::wrong || !r.verdict)
        w.detail = r.detail;
    return w;
}

/* A failing list and the way it fails. */
struct failing_list {
    failure_way way;
    std::vector<wire_move> moves;
    std::size_t from_case = 0;
};

/* The distinct ways the results fail, at most ways of them, in the order
 * of the cases, each with the shortest list that failed that way (the
 * first of those). Allocation failure throws std::bad_alloc. */
std::vector<failing_list> ways_failed(const std::vector<grade_case> &cases,
                                      const std::vector<case_result> &results,
                                      const std::size_t ways)
{
    std::vector<failing_list> found;
    for (std::size_t i = 0; i < cases.size() && i < results.size(); ++i) {
        const case_result &r = results[i];
        if (!shrinkable(r.result) || r.at_list >= cases[i].lengths.size())
            continue;
        const std::span<const wire_move> moves = list_moves(cases[i], r.at_list);
        const failure_way w = way_of(cases[i], r, r.at_list);
        auto known =
            std::ranges::find_if(found, [&w](const failing_list &f) { return same_way(f.way, w); });
        if (known == found.end()) {
            if (found.size() < ways)
                found.push_back({w, {moves.begin(), moves.end()}, i});
        } else if (moves.size() < known->moves.size()) {
            known->moves.assign(moves.begin(), moves.end());
            known->from_case = i;
        }
    }
    return found;
}

/* The lists of moves of one list that delta debugging tries, as positions
 * kept: the empty list, then, for granularity n = 2, 4, 8, ... up to one
 * move a part, each of the n parts alone and each complement (the list
 * without that part), each set once, fewer moves first and, among lists
 * of as many moves, in the order made; no more moves in all than budget,
 * which is lowered by those made (to 0 when some were left out).
 * Allocation failure throws std::bad_alloc. */
std::vector<std::vector<uint32_t>> removal_candidates(const std::size_t length, std::size_t &budget)
{
    std::vector<std::vector<uint32_t>> made;
    std::set<std::vector<uint32_t>> seen;
    const auto add = [&made, &seen, &budget](std::vector<uint32_t> kept) {
        if (kept.size() <= budget && seen.insert(kept).second) {
            budget -= kept.size();
            made.push_back(std::move(kept));
        } else if (kept.size() > budget) {
            budget = 0;
        }
    };
    if (length == 0)
        return made;
    add({});
    for (std::size_t n = 2;; n = std::min(2 * n, length)) {
        n = std::min(n, length);
        for (std::size_t part = 0; part < n; ++part) {
            const std::size_t begin = part * length / n;
            const std::size_t end = (part + 1) * length / n;
            std::vector<uint32_t> alone;
            std::vector<uint32_t> without;
            for (std::size_t i = 0; i < length; ++i)
                (i >= begin && i < end ? alone : without).push_back(static_cast<uint32_t>(i));
            if (alone.size() < length)
                add(std::move(alone));
            if (without.size() < length)
                add(std::move(without));
        }
        if (n == length || budget == 0)
            break;
    }
    std::ranges::stable_sort(made, {}, &std::vector<uint32_t>::size);
    return made;
}

/* The simplest move the rule finds valid, and the simplest it finds
 * invalid. */
constexpr wire_move simplest_valid{"re", {1, 1}, {1, 2}};
constexpr wire_move simplest_invalid{"re", {1, 1}, {1, 1}};

/* The rule's verdict on one move. This function can't fail. */
bool rule_valid(const wire_move &m) { return expected_verdict(std::span(&m, 1)) == 1; }

/* How far a move is from the simplest: a name other than "re", each
 * coordinate's distance from 1, and an end square other than the start
 * square. Every simplification lowers it, so that shrinking ends. This
 * function can't fail. */
int complexity(const wire_move &m)
{
    const bool re = std::strncmp(m.name, "re", sizeof m.name) == 0 && m.name[2] == '\0';
    int sum = re ? 0 : 1000;
    for (const uint8_t c : {m.from[0], m.from[1], m.to[0], m.to[1]})
        sum += std::abs(int{c} - 1);
    const bool still = m.from[0] == m.to[0] && m.from[1] == m.to[1];
    return sum + (still ? 0 : 1);
}

/* How many ways simplified() has of making a move simpler. */
constexpr std::size_t simplifications = 12;

/* The square s moved by (dr, dc), kept within 0..255. This function can't
 * fail. */
void shift(uint8_t (&s)[2], const int dr, const int dc)
{
    s[0] = static_cast<uint8_t>(std::clamp(int{s[0]} + dr, 0, 255));
    s[1] = static_cast<uint8_t>(std::clamp(int{s[1]} + dc, 0, 255));
}

/* The move m made simpler in the way numbered how: 0 the simplest move of
 * its verdict, 1 the name "re", 2 both squares moved so that the nearest
 * row and column are 1, 3 the end square on the start square, 4..7 one
 * coordinate set to 1, 8..11 one coordinate a step towards 1. This
 * function can't fail. */
wire_move simplified(const wire_move &m, const std::size_t how)
{
    wire_move s = m;
    std::array<uint8_t *, 4> coords{&s.from[0], &s.from[1], &s.to[0], &s.to[1]};
    switch (how) {
    case 0:
        return rule_valid(m) ? simplest_valid : simplest_invalid;
    case 1:
        std::memset(s.name, 0, sizeof s.name);
        std::memcpy(s.name, "re", 2);
        return s;
    case 2:
        shift(s.from, 1 - std::min(s.from[0], s.to[0]), 1 - std::min(s.from[1], s.to[1]));
        shift(s.to, 1 - std::min(m.from[0], m.to[0]), 1 - std::min(m.from[1], m.to[1]));
        return s;
    case 3:
        s.to[0] = s.from[0];
        s.to[1] = s.from[1];
        return s;
    default:
        break;
    }
    uint8_t &c = *coords[(how - 4) % 4];
    if (how < 8)
        c = 1;
    else
        c = static_cast<uint8_t>(c > 1 ? c - 1 : c + 1);
    return s;
}

/* The list with every move the simplest of its verdict, where that is
 * simpler; empty when no move is. Allocation failure throws
 * std::bad_alloc. */
std::vector<wire_move> simplest_of(const std::vector<wire_move> &moves)
{
    std::vector<wire_move> all = moves;
    bool simpler = false;
    for (wire_move &m : all) {
        const wire_move s = simplified(m, 0);
        if (complexity(s) < complexity(m)) {
            m = s;
            simpler = true;
        }
    }
    return simpler ? all : std::vector<wire_move>{};
}

/* The lists of one list's moves with fields made simpler, simplification
 * by simplification, each move in turn made simpler that way; each only
 * when it is simpler than what it replaces; no more moves in all than
 * budget, as for removal_candidates(). Allocation failure throws
 * std::bad_alloc. */
std::vector<std::vector<wire_move>> field_candidates(const std::vector<wire_move> &moves,
                                                     std::size_t &budget)
{
    std::vector<std::vector<wire_move>> made;
    for (std::size_t how = 0; how < simplifications; ++how)
        for (std::size_t i = 0; i < moves.size(); ++i) {
            const wire_move s = simplified(moves[i], how);
            if (complexity(s) >= complexity(moves[i]))
                continue;
            if (moves.size() > budget) {
                budget = 0;
                return made;
            }
            budget -= moves.size();
            std::vector<wire_move> one = moves;
            one[i] = s;
            made.push_back(std::move(one));
        }
    return made;
}

/* A list as the key of what is known of it: its moves' bytes. Allocation
 * failure throws std::bad_alloc. */
std::string key_of(const std::span<const wire_move> moves)
{
    return {reinterpret_cast<const char *>(moves.data()), moves.size_bytes()};
}

/* The candidates of a list, and where a round stops asking: the simplest
 * list and its removals go in a round of their own, so that the round
 * that finds it shows it minimal too; then the removals of the list, then
 * its other simplifications. */
struct candidates {
    std::vector<std::vector<wire_move>> all;
    std::vector<std::size_t> round_breaks; /* where a round stops asking */
    bool cut = false;                      /* more candidates than the bounds let be made */
};

candidates candidates_of(const std::vector<wire_move> &list, const std::size_t moves_at_most)
{
    candidates made;
    std::size_t budget = moves_at_most;
    std::vector<std::vector<wire_move>> &all = made.all;
    /* A list of the same moves as one before it is asked once: removals of
     * a list of alike moves are mostly alike. */
    std::unordered_set<std::string> seen;
    const auto add = [&all, &seen](std::vector<wire_move> moves) {
        if (seen.insert(key_of(moves)).second)
            all.push_back(std::move(moves));
    };
    const auto add_removals = [&add, &budget](const std::vector<wire_move> &from) {
        for (const std::vector<uint32_t> &kept : removal_candidates(from.size(), budget)) {
            std::vector<wire_move> moves;
            moves.reserve(kept.size());
            for (const uint32_t i : kept)
                moves.push_back(from[i]);
            add(std::move(moves));
        }
    };
    if (!list.empty())
        add({});
    const std::vector<wire_move> simplest = simplest_of(list);
    const bool whole = !simplest.empty() && simplest.size() <= budget;
    if (whole) {
        budget -= simplest.size();
        add(simplest);
        add_removals(simplest);
        made.round_breaks.push_back(all.size());
    }
    add_removals(list);
    if (whole)
        made.round_breaks.push_back(all.size());
    for (std::vector<wire_move> &c : field_candidates(list, budget))
        add(std::move(c));
    made.cut = budget == 0;
    return made;
}

/* The longest list whose outcome is kept. */
constexpr std::size_t known_moves_at_most = 4096;

/* What is known of lists already judged in this run: pass (no way), or
 * the way each failed. */
using known_lists = std::unordered_map<std::string, std::optional<failure_way>>;

/* Learns from result r of case c what each of its lists did: all passed;
 * or those before the list decided on (at_list) passed, unless a judge
 * that stopped there had seen wrong verdicts it cannot place; that list
 * failed its way; and, when it was the only wrong verdict of a case that
 * came back whole, the lists after it passed. Allocation failure throws
 * std::bad_alloc. */
void learn(const grade_case &c, const case_result &r, known_lists &known)
{
    const std::size_t lists = c.lengths.size();
    if (r.result == outcome::not_run || (r.result != outcome::pass && r.at_list >= lists))
        return;
    const bool whole = r.result == outcome::wrong && r.verdict.has_value();
    const std::optional<failure_way> decided =
        r.result == outcome::pass ? std::nullopt : std::optional(way_of(c, r, r.at_list));
    /* The lists one after the other, each from where the one before ended
     * (list_moves() would add up the lengths afresh for each). */
    std::size_t start = 0;
    for (std::size_t i = 0; i < lists && start <= c.moves.size(); start += c.lengths[i++]) {
        const std::size_t n = std::min<std::size_t>(c.lengths[i], c.moves.size() - start);
        const bool passed = r.result == outcome::pass ||
                            (i < r.at_list && (whole || r.wrong == 0)) ||
                            (i > r.at_list && whole && r.wrong == 1);
        if (n > known_moves_at_most || (!passed && i != r.at_list))
            continue;
        const std::span<const wire_move> moves(c.moves.data() + start, n);
        known.insert_or_assign(key_of(moves), passed ? std::nullopt : decided);
    }
}

/* What shrinking has spent of its bounds. */
struct spent {
    std::size_t rounds = 0;
    std::size_t lists = 0;
    std::size_t moves = 0;
};

/* The next step over candidates: the one found, or those to ask. */
struct next_step {
    std::optional<std::size_t> found;
    std::vector<std::size_t> ask;
};

/* The next step over the candidates made: the first that is known to fail
 * the way sought, when every one before it is known to pass (found); else
 * the ones not known before it, up to a round's break, as many as a round
 * and what is left of the bounds allow (ask). Neither: every candidate is
 * known to pass or to fail otherwise. Allocation failure throws
 * std::bad_alloc. */
next_step step_over(const candidates &made, const known_lists &known, const failure_way &sought,
                    const shrink_bounds &bounds, const spent &used)
{
    const std::vector<std::vector<wire_move>> &all = made.all;
    next_step step;
    const std::size_t lists_left = std::min(bounds.round_lists, bounds.lists - used.lists);
    const std::size_t moves_left = std::min(bounds.round_moves, bounds.moves - used.moves);
    std::size_t moves = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto k =
            all[i].size() <= known_moves_at_most ? known.find(key_of(all[i])) : known.end();
        if (k != known.end()) {
            if (!k->second || !same_way(*k->second, sought))
                continue;
            if (step.ask.empty())
                step.found = i;
            return step;
        }
        const bool at_break =
            !step.ask.empty() && std::ranges::find(made.round_breaks, i) != made.round_breaks.end();
        if (at_break || step.ask.size() >= lists_left || moves + all[i].size() > moves_left)
            return step;
        step.ask.push_back(i);
        moves += all[i].size();
    }
    return step;
}

/* The group case of the candidates asked, in order. Allocation failure
 * throws std::bad_alloc. */
grade_case round_case(const std::vector<std::vector<wire_move>> &all,
                      const std::vector<std::size_t> &ask)
{
    grade_case c{suite::extended, "shrinking", {}, {}, {}, true};
    for (const std::size_t i : ask) {
        c.moves.insert(c.moves.end(), all[i].begin(), all[i].end());
        c.lengths.push_back(static_cast<uint32_t>(all[i].size()));
        c.expected.push_back(expected_verdict(all[i]));
    }
    return c;
}

/* How the shrinking of one list ended. */
enum class ended : uint8_t { minimal, bounded, judge_failed };

/* Shrinks the list of f while the bounds allow, learning into known what
 * each round shows. Allocation failure throws std::bad_alloc. */
shrunk_failure shrink_one(const failing_list &f, const case_judge &judge,
                          const shrink_bounds &bounds, spent &used, known_lists &known)
{
    std::vector<wire_move> list = f.moves;
    uint32_t rounds = 0;
    ended end = ended::bounded;
    candidates made = candidates_of(list, bounds.round_moves);
    while (used.rounds < bounds.rounds) {
        const next_step step = step_over(made, known, f.way, bounds, used);
        if (step.found) {
            list = std::move(made.all[*step.found]);
            made = candidates_of(list, bounds.round_moves);
            continue;
        }
        if (step.ask.empty()) {
            /* Every candidate is known; none fails this way, unless the
             * bounds left no room to ask. */
            const bool room = !made.cut && used.lists < bounds.lists && used.moves < bounds.moves;
            end = room ? ended::minimal : ended::bounded;
            break;
        }
        const grade_case c = round_case(made.all, step.ask);
        ++used.rounds;
        ++rounds;
        used.lists += c.lengths.size();
        used.moves += c.moves.size();
        const case_result r = judge(c);
        if (r.result == outcome::not_run) {
            end = ended::judge_failed;
            break;
        }
        learn(c, r, known);
    }
    shrunk_failure out;
    out.result = f.way.result;
    out.detail = f.way.detail;
    out.expected = f.way.expected;
    out.verdict = f.way.verdict;
    out.from_case = f.from_case;
    out.from_moves = f.moves.size();
    out.wraps_at_256 =
        end == ended::minimal && f.way.result == outcome::wrong && list.size() == 256;
    out.rounds = rounds;
    if (list.size() > shrunk_moves_kept) {
        const wire_move &last = list[shrunk_moves_kept - 1];
        out.dropped = list.size() - shrunk_moves_kept;
        out.dropped_alike = std::all_of(list.begin() + shrunk_moves_kept, list.end(),
                                        [&last](const wire_move &m) { return same_move(m, last); });
        list.resize(shrunk_moves_kept);
        list.shrink_to_fit();
    }
    out.moves = std::move(list);
    return out;
}

} // namespace

std::vector<shrunk_failure> shrink_failures(const std::vector<grade_case> &cases,
                                            const std::vector<case_result> &results,
                                            const case_judge &judge, const shrink_bounds &bounds)
{
    std::vector<shrunk_failure> shrunk;
    const std::vector<failing_list> ways = ways_failed(cases, results, bounds.ways);
    if (ways.empty())
        return shrunk;
    /* What the cases already showed of their lists needs no asking again. */
    known_lists known;
    for (std::size_t i = 0; i < cases.size() && i < results.size(); ++i)
        learn(cases[i], results[i], known);
    spent used;
    for (const failing_list &f : ways)
        shrunk.push_back(shrink_one(f, judge, bounds, used, known));
    return shrunk;
}

} // namespace grade
