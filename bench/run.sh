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
# and run, not a measurement. The run fails when a benchmark or a valgrind
# run fails or gives no figure, when a program measured does not exit with
# its status 6, and when the program allocates anything but one block per
# record.
set -euo pipefail
cd "$(dirname "$0")/.."

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# fail MESSAGE [LOG...]: say why the run fails, show the end of each LOG,
# and stop.
fail() {
    local message=$1
    shift
    for log in "$@"; do
        [[ -s $log ]] && tail -n 20 "$log"
    done
    echo "bench: FAILED: $message"
    exit 1
}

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
    bench_limit=300
else
    bench_args=(--benchmark_min_time=0.2 --benchmark_repetitions=5
                --benchmark_report_aggregates_only=true)
    bench_limit=1800
fi
status=0
timeout -k 10 "$bench_limit" "$build/bench/bench_check" "${bench_args[@]}" --benchmark_format=csv \
    >"$scratch/bench_check.csv" 2>"$scratch/bench_check.err" || status=$?
if ((status != 0)); then
    fail "bench_check exited with status $status" "$scratch/bench_check.err"
fi
# Every routine, list kind and size must have its figure: a run that printed
# nothing, or lost a benchmark, fails here.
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
        split("random repeated", kinds, " ")
        split("check walk", routines, " ")
        missing = 0
        for (r = 1; r <= 2; r++)
            for (k = 1; k <= 2; k++)
                for (s = 100; s <= 1000000; s *= 10)
                    if (!((routines[r], kinds[k], s) in ns) || ns[routines[r], kinds[k], s] <= 0) {
                        if (!missing++)
                            first = routines[r] "/" kinds[k] "/" s
                    }
        if (missing) {
            if (NR <= 1)
                print "bench: FAILED: bench_check printed no figure at all"
            else
                printf "bench: FAILED: bench_check gave no figure for %s (%d of 20 missing)\n", first, missing
            exit 1
        }
        printf "\ncheck() per move, ns (%s)\n", smoke ? "smoke run, not a measurement" : "medians of 5"
        printf "%-9s %9s %9s %9s %11s %14s\n", "list", "moves", "check", "walk", "check/walk", "check/at 10^3"
        for (k = 1; k <= 2; k++)
            for (s = 100; s <= 1000000; s *= 10) {
                kind = kinds[k]
                printf "%-9s %9d %9.2f %9.2f %11.2f %14.2f\n", kind, s, ns["check", kind, s],
                       ns["walk", kind, s], ns["check", kind, s] / ns["walk", kind, s],
                       ns["check", kind, s] / ns["check", kind, 1000]
            }
    }' "$scratch/bench_check.csv"

# --- valgrind runs ------------------------------------------------------------
# valgrind_run NAME VALGRIND_ARGS... PROGRAM: run PROGRAM under valgrind, its
# standard output thrown away, valgrind's own messages in $scratch/NAME.log.
# Valgrind exits with the program's status, which must be 6, the score of a
# right run and the floors' status alike: any other status is a failure of
# valgrind (a bad option, say: 1), a memory error (99) or of the program.
valgrind_run() {
    local name=$1
    shift
    local status=0
    timeout -k 10 300 valgrind --log-file="$scratch/$name.log" "$@" \
        >/dev/null 2>"$scratch/$name.err" || status=$?
    if ((status != 6)); then
        fail "valgrind $*: exit status $status, want 6" "$scratch/$name.log" "$scratch/$name.err"
    fi
}

# figure VAR NAME AWK_PROGRAM WHAT: set VAR to the figures that AWK_PROGRAM
# finds in the log of the valgrind run NAME; the run fails when it finds none.
figure() {
    local found
    found=$(awk "$3" "$scratch/$2.log")
    if [[ ! $found =~ ^[0-9]+( [0-9]+)*$ ]]; then
        fail "no $4 in valgrind's output for $2" "$scratch/$2.log"
    fi
    printf -v "$1" '%s' "$found"
}

# --- a whole run --------------------------------------------------------------
collected='/Collected :/ { print $NF }'
valgrind_run run --tool=callgrind --callgrind-out-file=/dev/null "$build/tavex"
valgrind_run floor --tool=callgrind --callgrind-out-file=/dev/null "$build/bench/tavex_floor"
valgrind_run bare --tool=callgrind --callgrind-out-file=/dev/null "$build/bench/tavex_floor_bare"
figure run run "$collected" "instruction count"
figure floor floor "$collected" "instruction count"
figure bare bare "$collected" "instruction count"
echo
echo "a whole run, instructions from exec to exit (callgrind)"
awk -v run="$run" -v floor="$floor" -v bare="$bare" 'BEGIN {
    printf "  tavex                                %9d\n", run
    printf "  floor: the same printf() lines only  %9d   tavex/floor %.3f\n", floor, run / floor
    printf "  bare floor: ready-made lines only    %9d   tavex/bare  %.3f\n", bare, run / bare
}'

# --- memory -------------------------------------------------------------------
# Blocks and bytes allocated over the run (memcheck's heap summary), and
# bytes and blocks live at the heap's peak (dhat).
heap_usage='/total heap usage/ { gsub(/,/, ""); print $5, $9 }'
heap_peak='/At t-gmax/ { gsub(/,/, ""); print $4, $7 }'
valgrind_run run-heap --error-exitcode=99 "$build/tavex"
valgrind_run floor-heap --error-exitcode=99 "$build/bench/tavex_floor"
valgrind_run run-peak --tool=dhat --dhat-out-file=/dev/null "$build/tavex"
figure run_heap run-heap "$heap_usage" "heap summary"
figure floor_heap floor-heap "$heap_usage" "heap summary"
figure peak run-peak "$heap_peak" "heap peak"
read -r run_allocs run_bytes <<<"$run_heap"
read -r floor_allocs floor_bytes <<<"$floor_heap"
read -r run_peak run_peak_blocks <<<"$peak"
# The records the run builds: one per move of the fixed cases' table, whose
# rows read {"name", r1, c1, r2, c2}.
records=$(grep -o '{"[^"]*", *-\?[0-9]' fixed_cases.h | wc -l)
echo
echo "memory (valgrind)"
echo "  heap blocks: tavex $run_allocs ($run_bytes bytes), floor $floor_allocs ($floor_bytes bytes, the output buffer)"
echo "  records built: $records; blocks beyond the floor's: $((run_allocs - floor_allocs))"
echo "  peak heap: $run_peak bytes in $run_peak_blocks blocks"
if ((run_allocs - floor_allocs != records)); then
    fail "$((run_allocs - floor_allocs)) blocks for $records records, want one each"
fi
