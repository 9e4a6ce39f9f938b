#!/usr/bin/env bash
# What a run and a verdict cost, measured here and now.
#
#   bash bench/run.sh [--smoke] [BUILD_DIR]
#
# Builds the Release programs and bench_check in BUILD_DIR (default
# build-bench), then prints:
#  - check() per move on lists of 10^2..10^6 moves, beside a bare walk of
#    the same list (medians of 5 repetitions), with the ratios check/walk and
#    check per move against its own figure at 10^3;
#  - the instructions of a whole run of tavex from exec to exit (callgrind),
#    against the floor programs, and the ratios;
#  - heap allocations per record and the peak heap of a run (valgrind).
# --smoke runs every benchmark once, briefly: a check that they still build
# and run, not a measurement. The run fails when the program allocates
# anything but one block per record.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0
if [[ ${1:-} == --smoke ]]; then
    smoke=1
    shift
fi
build=${1:-build-bench}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tavex tavex_floor tavex_floor_bare bench_check >/dev/null

compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "tavex benchmarks, $(date -u +%Y-%m-%d), $(nproc) cores, $("$compiler" --version | head -n 1)"

# --- check() per move ---------------------------------------------------------
if ((smoke)); then
    bench_args=(--benchmark_min_time=0.001)
else
    bench_args=(--benchmark_min_time=0.2 --benchmark_repetitions=5
                --benchmark_report_aggregates_only=true)
fi
"$build/bench/bench_check" "${bench_args[@]}" --benchmark_format=csv 2>/dev/null |
    awk -F, -v smoke="$smoke" '
    NR == 1 { next }
    {
        name = $1; gsub(/"/, "", name)
        if (!smoke && name !~ /_median$/) next
        sub(/_median$/, "", name)
        split(name, part, "/")       # routine, list kind, size
        ns[part[1], part[2], part[3]] = $NF * 1e9
    }
    END {
        printf "\ncheck() per move, ns (%s)\n", smoke ? "smoke run, not a measurement" : "medians of 5"
        printf "%-9s %9s %9s %9s %11s %14s\n", "list", "moves", "check", "walk", "check/walk", "check/at 10^3"
        split("random repeated", kinds, " ")
        for (k = 1; k <= 2; k++)
            for (s = 100; s <= 1000000; s *= 10) {
                kind = kinds[k]
                printf "%-9s %9d %9.2f %9.2f %11.2f %14.2f\n", kind, s, ns["check", kind, s],
                       ns["walk", kind, s], ns["check", kind, s] / ns["walk", kind, s],
                       ns["check", kind, s] / ns["check", kind, 1000]
            }
    }'

# --- a whole run --------------------------------------------------------------
# Each valgrind run exits with the program's status, the score: not a failure.
instructions() {
    { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null || true; } |
        awk '/Collected :/ { print $NF }'
}
run=$(instructions "$build/tavex")
floor=$(instructions "$build/bench/tavex_floor")
bare=$(instructions "$build/bench/tavex_floor_bare")
echo
echo "a whole run, instructions from exec to exit (callgrind)"
awk -v run="$run" -v floor="$floor" -v bare="$bare" 'BEGIN {
    printf "  tavex                                %9d\n", run
    printf "  floor: the same printf() lines only  %9d   tavex/floor %.3f\n", floor, run / floor
    printf "  bare floor: one ready-made write     %9d   tavex/bare  %.3f\n", bare, run / bare
}'

# --- memory -------------------------------------------------------------------
# allocs PROGRAM: blocks and bytes allocated over the run (memcheck's heap
# summary); peak PROGRAM: bytes and blocks live at the heap's peak (dhat).
allocs() {
    { valgrind "$1" 2>&1 >/dev/null || true; } | awk '/total heap usage/ { gsub(/,/, ""); print $5, $9 }'
}
peak() {
    { valgrind --tool=dhat --dhat-out-file=/dev/null "$1" 2>&1 >/dev/null || true; } |
        awk '/At t-gmax/ { gsub(/,/, ""); print $4, $7 }'
}
read -r run_allocs run_bytes <<<"$(allocs "$build/tavex")"
read -r floor_allocs floor_bytes <<<"$(allocs "$build/bench/tavex_floor")"
read -r run_peak run_peak_blocks <<<"$(peak "$build/tavex")"
records=$(grep -c 'nuova_mossa(' tavex_main.cpp)
echo
echo "memory (valgrind)"
echo "  heap blocks: tavex $run_allocs ($run_bytes bytes), floor $floor_allocs ($floor_bytes bytes, the output buffer)"
echo "  records built: $records; blocks beyond the floor's: $((run_allocs - floor_allocs))"
echo "  peak heap: $run_peak bytes in $run_peak_blocks blocks"
if ((run_allocs - floor_allocs != records)); then
    echo "bench: FAILED: $((run_allocs - floor_allocs)) blocks for $records records, want one each"
    exit 1
fi
