// What check() costs per move, beside the floor: a bare walk of the same
// list that only follows next. Lists of 10^2 to 10^6 moves are built with
// nuova_mossa(), either random (one of the six pieces, squares on the
// board) or one valid move repeated; each list is built once and both
// check() and the walk run over it, one after the other.
#include "rules_model.h"
#include "tavex_moves.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>

namespace {

mossa *random_list(const std::int64_t n)
{
    // The same lists on every run, so that runs compare.
    std::mt19937 rng(20261222); // NOLINT(cert-msc32-c,cert-msc51-cpp)
    std::uniform_int_distribution<std::size_t> piece(0, model::pieces.size() - 1);
    std::uniform_int_distribution<int> square(1, 8);
    mossa *head = nullptr;
    for (std::int64_t i = 0; i < n; ++i)
        head = nuova_mossa(model::pieces[piece(rng)], square(rng), square(rng), square(rng),
                           square(rng), head);
    return head;
}

mossa *repeated_list(const std::int64_t n)
{
    mossa *head = nullptr;
    for (std::int64_t i = 0; i < n; ++i)
        head = nuova_mossa("regina", 1, 1, 8, 8, head);
    return head;
}

using list_maker = mossa *(*)(std::int64_t);

// The lists, built on first use and freed at the end of the run.
std::map<std::pair<list_maker, std::int64_t>, mossa *> lists;

const mossa *list_of(const list_maker make, const std::int64_t n)
{
    mossa *&head = lists[{make, n}];
    if (head == nullptr)
        head = make(n);
    return head;
}

// Follows next to the end and nothing else.
std::size_t walk(const mossa *head)
{
    std::size_t n = 0;
    for (const mossa *m = head; m != nullptr; m = m->next) {
        benchmark::DoNotOptimize(m);
        ++n;
    }
    return n;
}

// The time of one iteration, per move of the list.
void per_move(benchmark::State &state)
{
    state.counters["per_move"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void bm_check(benchmark::State &state, const list_maker make)
{
    const mossa *const head = list_of(make, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(check(head));
    per_move(state);
}

void bm_walk(benchmark::State &state, const list_maker make)
{
    const mossa *const head = list_of(make, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(head));
    per_move(state);
}

} // namespace

int main(int argc, char **argv)
{
    const std::array<std::pair<const char *, list_maker>, 2> kinds{
        {{"random", random_list}, {"repeated", repeated_list}}};
    for (const auto &[kind, make] : kinds) {
        for (std::int64_t n = 100; n <= 1000000; n *= 10) {
            benchmark::RegisterBenchmark((std::string("check/") + kind).c_str(), bm_check, make)
                ->Arg(n);
            benchmark::RegisterBenchmark((std::string("walk/") + kind).c_str(), bm_walk, make)
                ->Arg(n);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto &[key, head] : lists)
        libera_lista(head);
    return 0;
}
