#!/usr/bin/env bash
# What grading costs, measured here and now, side by side in one run.
#
#   bash bench/grade.sh [--smoke] [BUILD_DIR]
#
# Builds the Release grader in BUILD_DIR (default build-bench), then prints:
#  - grading one routine (tavex-grade on one file, --jobs 1) against its
#    build floor: the one compiler call that compiles that routine and
#    links it with the judge's prebuilt objects, as the grader makes it;
#    medians of 7, alternating, for a C++ and a C routine;
#  - 120 routines with --jobs 1 against --jobs <cores>, and the speed-up
#    against the floor of 0.6 x min(cores, 15);
#  - the way a single routine is graded without the grader (CMake
#    configure and build of the whole project with TAVEX_SOLUTION, then a
#    run of tavex), against grading that routine with tavex-grade.
# --smoke runs each measurement once, on 8 routines: a check that the
# script still works, not a measurement.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

smoke=0
if [[ ${1:-} == --smoke ]]; then
    smoke=1
    shift
fi
build=${1:-build-bench}
reps=7
class_size=120
((smoke)) && reps=1 && class_size=8

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tavex-grade >/dev/null
grader=$build/tavex-grade
data=$build/grade-data
[[ -x $grader ]] || { echo "bench: FAILED: $grader was not built"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
cc=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
cores=$(nproc)
echo "tavex-grade benchmarks, $(date -u +%Y-%m-%d), $cores cores, $("$cxx" --version | head -n 1)"

now() { date +%s.%N; }
# seconds COMMAND...: wall-clock seconds the command took; it must succeed.
seconds() {
    local start end
    start=$(now)
    "$@" >/dev/null 2>&1 || { echo "bench: FAILED: $*" >&2; exit 1; }
    end=$(now)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# floor COMPILER STD SOURCE [LIBS...]: the grader's own compiler call,
# which links the routine statically after the whole judge library.
floor() {
    local compiler=$1 std=$2 source=$3
    shift 3
    "$compiler" "$std" -O2 -pipe -I"$data/include" -static -fuse-ld=gold -o "$scratch/judge" \
        -Wl,--whole-archive "$data/lib/libtavex_judge.a" -Wl,--no-whole-archive "$source" "$@"
}

# --- one routine against its build floor ---------------------------------------
echo
echo "one routine: tavex-grade --jobs 1 against one compiler call (medians of $reps)"
printf "  %-34s %9s %9s %7s\n" routine floor grading ratio
one_routine() {
    local source=$1 compiler=$2 std=$3
    shift 3
    local f=() g=() i
    for ((i = 0; i < reps; i++)); do
        f+=("$(seconds floor "$compiler" "$std" "$source" "$@")")
        g+=("$(seconds "$grader" --jobs 1 --seed 1 "$source")")
    done
    local fm gm
    fm=$(printf '%s\n' "${f[@]}" | median)
    gm=$(printf '%s\n' "${g[@]}" | median)
    awk -v n="$source" -v f="$fm" -v g="$gm" \
        'BEGIN { printf "  %-34s %8.3fs %8.3fs %7.2f\n", n, f, g, g / f }'
}
one_routine sol/tavex.cpp "$cxx" -std=c++20
one_routine tests/solutions/always_one.c "$cc" -std=c11 -lm

# --- a class of routines, one job against all cores ----------------------------
class=$scratch/class
mkdir -p "$class"
sources=(sol/tavex.cpp tests/solutions/*.c tests/solutions/*.cpp)
for ((i = 0; i < class_size; i++)); do
    s=${sources[i % ${#sources[@]}]}
    cp "$s" "$class/$(printf '%03d' "$i")-$(basename "$s")"
done
t1=$(seconds "$grader" --jobs 1 --seed 1 "$class")
tn=$(seconds "$grader" --jobs "$cores" --seed 1 "$class")
echo
echo "$class_size routines (one run each)"
awk -v a="$t1" -v b="$tn" -v c="$cores" 'BEGIN {
    want = 0.6 * (c < 15 ? c : 15)
    printf "  --jobs 1 %8.2fs   --jobs %d %8.2fs   speed-up %.2f (floor %.2f)\n", a, c, b, a / b, want
}'

# --- against a CMake build per routine -------------------------------------------
cmake_way() {
    rm -rf "$scratch/cmake"
    cmake -S "$root" -B "$scratch/cmake" -DTAVEX_SOLUTION="$root/$1" -DTAVEX_BUILD_TESTS=OFF \
        -DTAVEX_BUILD_BENCHMARKS=OFF >/dev/null &&
        cmake --build "$scratch/cmake" --target tavex >/dev/null &&
        { "$scratch/cmake/tavex" >/dev/null || true; }
}
c=() g=()
for ((i = 0; i < (reps < 5 ? reps : 5); i++)); do
    c+=("$(seconds cmake_way sol/tavex.cpp)")
    g+=("$(seconds "$grader" --jobs 1 --seed 1 sol/tavex.cpp)")
done
cm=$(printf '%s\n' "${c[@]}" | median)
gm=$(printf '%s\n' "${g[@]}" | median)
echo
echo "one routine, a CMake configure and build per routine against tavex-grade (medians)"
awk -v c="$cm" -v g="$gm" 'BEGIN { printf "  cmake %8.3fs   tavex-grade %8.3fs   cmake/tavex-grade %.1f\n", c, g, c / g }'
