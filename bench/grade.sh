#!/usr/bin/env bash
# What grading costs, measured here and now, side by side in one run.
#
#   bash bench/grade.sh [--smoke] [BUILD_DIR]
#
# Builds the Release grader in BUILD_DIR (default build-bench), then prints:
#  - grading one routine (tavex-grade on one file, --jobs 1) against its
#    build floor: what a user types to build that routine with the
#    driver, the driver's objects built beforehand (libfloor.a), each
#    timed as a whole process; medians of 7, alternating, for a C++ and a
#    C routine, against the target of 1.25;
#  - 300 different routines with the default --jobs against their 300
#    floor builds run as many at a time as there are cores (target 1.25),
#    and --jobs 1 against the default, the speed-up against 0.6 x
#    min(cores, 15);
#  - the way a single routine is graded without the grader (CMake
#    configure and build of the whole project with TAVEX_SOLUTION, then a
#    run of tavex), against grading that routine with tavex-grade;
#  - a re-grade of the class with the cache: with the same seed, with a
#    new one (nothing built again), and with one file changed (that
#    routine alone built again), against the first run; and the peak
#    memory of the grader for the class's JSON report, and of a judge;
#  - the grader's peak memory on routines of 1 MiB each (a correct check
#    after a table of numbers, each its own): 200 of them, graded with the
#    text report, again from the cache, and from the cache with the JSON
#    report; and 256 of them, the 256 MiB of sources the caps allow a run,
#    with the text report, then the JSON and HTML reports from the cache.
# Every run of the grader has a cache of its own, new and empty, unless a
# figure is about the cache: nothing is served from an earlier run's.
# --smoke runs each measurement once, on 8 routines (and 8 and 10
# routines of 64 KiB): a check that the script still works, not a
# measurement. A figure that cannot be measured fails the script.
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
class_size=300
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
# seconds_err FILE COMMAND...: the same, with the command's standard error
# in FILE.
seconds_err() {
    local file=$1 start end
    shift
    start=$(now)
    "$@" >/dev/null 2>"$file" || { echo "bench: FAILED: $*" >&2; cat "$file" >&2; exit 1; }
    end=$(now)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}
# fresh_grader ARGS...: the grader with a cache of its own, new and empty.
fresh_grader() {
    local cache status=0
    cache=$(mktemp -d -p "$scratch")
    XDG_CACHE_HOME=$cache "$grader" "$@" || status=$?
    rm -rf "$cache"
    return "$status"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The driver's objects, built once as a user builds them before building a
# routine against them.
(cd "$scratch" && "$cxx" -std=c++20 -O2 -I"$root" -c "$root/tavex_moves.cpp" "$root/tavex_main.cpp" &&
    ar rcs libfloor.a tavex_moves.o tavex_main.o) ||
    { echo "bench: FAILED: the driver's objects were not built"; exit 1; }
# floor SOURCE [OUT]: the build floor of a routine, the one command a user
# types to build it with the driver's objects: C with gcc -std=c11, C++ with
# g++ -std=c++20, both at -O2.
floor() {
    local source=$1 out=${2:-$scratch/floor}
    case $source in
    *.c) "$cc" -std=c11 -O2 -I"$root" "$source" "$scratch/libfloor.a" -lstdc++ -o "$out" ;;
    *) "$cxx" -std=c++20 -O2 -I"$root" "$source" "$scratch/libfloor.a" -o "$out" ;;
    esac
}
export -f floor
export cc cxx root scratch

# --- one routine against its build floor ---------------------------------------
echo
echo "one routine: tavex-grade --jobs 1 against its build floor (medians of $reps; target 1.25)"
printf "  %-34s %9s %9s %7s\n" routine floor grading ratio
one_routine() {
    local source=$1
    local f=() g=() i
    for ((i = 0; i < reps; i++)); do
        f+=("$(seconds floor "$source")")
        g+=("$(seconds fresh_grader --jobs 1 --seed 1 "$source")")
    done
    local fm gm
    fm=$(printf '%s\n' "${f[@]}" | median)
    gm=$(printf '%s\n' "${g[@]}" | median)
    awk -v n="$source" -v f="$fm" -v g="$gm" \
        'BEGIN { printf "  %-34s %8.3fs %8.3fs %7.2f\n", n, f, g, g / f }'
}
one_routine sol/tavex.cpp
one_routine tests/solutions/always_one.c

# --- a class of routines, one job against all cores ----------------------------
class=$scratch/class
mkdir -p "$class"
sources=(sol/tavex.cpp tests/solutions/*.c tests/solutions/*.cpp)
# Each copy differs from every other by a comment of its own: no two
# routines of the class are the same bytes.
for ((i = 0; i < class_size; i++)); do
    s=${sources[i % ${#sources[@]}]}
    copy=$class/$(printf '%03d' "$i")-$(basename "$s")
    { cat "$s"; printf '/* routine %d of the class */\n' "$i"; } >"$copy"
done
if (($(for f in "$class"/*; do md5sum <"$f"; done | sort -u | wc -l) != class_size)); then
    echo "bench: FAILED: the class's routines are not all different"
    exit 1
fi
# floors_at_once: the class's floor builds, as many at a time as there are
# cores.
floors_at_once() {
    mkdir -p "$scratch/floors"
    printf '%s\n' "$class"/* | xargs -P "$cores" -I{} bash -c 'floor "$1" "$scratch/floors/$(basename "$1").out"' _ {}
}
fl=$(seconds floors_at_once)
tn=$(seconds fresh_grader --seed 1 "$class")
t1=$(seconds fresh_grader --jobs 1 --seed 1 "$class")
echo
echo "$class_size different routines (one run each)"
awk -v a="$t1" -v b="$tn" -v c="$cores" -v f="$fl" 'BEGIN {
    want = 0.6 * (c < 15 ? c : 15)
    printf "  floor builds, %d at a time %8.2fs   default --jobs %8.2fs   ratio %.2f (target 1.25)\n", c, f, b, b / f
    printf "  --jobs 1 %8.2fs   speed-up %.2f (target %.2f)\n", a, a / b, want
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
    g+=("$(seconds fresh_grader --jobs 1 --seed 1 sol/tavex.cpp)")
done
cm=$(printf '%s\n' "${c[@]}" | median)
gm=$(printf '%s\n' "${g[@]}" | median)
echo
echo "one routine, a CMake configure and build per routine against tavex-grade (medians)"
awk -v c="$cm" -v g="$gm" 'BEGIN { printf "  cmake %8.3fs   tavex-grade %8.3fs   cmake/tavex-grade %.1f\n", c, g, c / g }'

# --- a re-grade with the cache ----------------------------------------------------
# figure NAME FILE: a number of the --stats line in FILE (1: built, 2: builds
# from the cache, 3: results from the cache, 4: the grader's peak memory in
# MiB, 5: a judge's); the script fails without it.
figure() {
    local value
    value=$(sed -nE "s/.*tavex-grade: ([0-9]+) built, ([0-9]+) builds and ([0-9]+) results from the cache; peak memory ([0-9.]+) MiB, of a judge ([0-9.]+) MiB.*/\\$1/p" "$2")
    [[ -n $value ]] || { echo "bench: FAILED: no figure in $2: $(cat "$2")"; exit 1; }
    echo "$value"
}
built=1 result_hits=3 grader_mib=4 judge_mib=5
regrade_reps=3
((smoke)) && regrade_reps=1
changed=$class/000-$(basename "${sources[0]}")
cp "$changed" "$scratch/kept"
# cached_grader CACHE ERR ARGS...: seconds of a text report of the class
# with the cache in CACHE and --stats, its standard error in ERR.
cached_grader() {
    local cache=$1 err=$2
    shift 2
    seconds_err "$err" env XDG_CACHE_HOME="$cache" "$grader" --stats "$@" "$class"
}
first=() same=() fresh_seed=() one=() one_builds=() seed_builds=() judge=()
for ((r = 0; r < regrade_reps; r++)); do
    cache=$(mktemp -d -p "$scratch")
    first+=("$(cached_grader "$cache" "$scratch/first.err" --seed 1)")
    (($(figure $built "$scratch/first.err") == class_size)) ||
        { echo "bench: FAILED: the first run did not build every routine"; exit 1; }
    judge+=("$(figure $judge_mib "$scratch/first.err")")
    same+=("$(cached_grader "$cache" "$scratch/same.err" --seed 1)")
    (($(figure $result_hits "$scratch/same.err") > 0)) ||
        { echo "bench: FAILED: the same seed took no result from the cache"; exit 1; }
    fresh_seed+=("$(cached_grader "$cache" "$scratch/seed.err" --seed $((r + 2)))")
    seed_builds+=("$(figure $built "$scratch/seed.err")")
    printf '/* changed */\n' >>"$changed"
    one+=("$(cached_grader "$cache" "$scratch/one.err" --seed 1)")
    one_builds+=("$(figure $built "$scratch/one.err")")
    cp "$scratch/kept" "$changed"
    rm -rf "$cache"
done
fm=$(printf '%s\n' "${first[@]}" | median)
sm=$(printf '%s\n' "${same[@]}" | median)
nm=$(printf '%s\n' "${fresh_seed[@]}" | median)
om=$(printf '%s\n' "${one[@]}" | median)
echo
echo "a re-grade of the $class_size routines with the cache, text report, --jobs $cores (medians of $regrade_reps)"
awk -v f="$fm" -v s="$sm" -v n="$nm" -v o="$om" -v nb="$(printf '%s\n' "${seed_builds[@]}" | median)" \
    -v ob="$(printf '%s\n' "${one_builds[@]}" | median)" 'BEGIN {
    printf "  first run %8.3fs\n", f
    printf "  same seed %8.3fs   re-grade ratio %.3f (target 0.05)\n", s, s / f
    printf "  new seed  %8.3fs   re-grade ratio %.3f (target 0.35), %d built (target 0)\n", n, n / f, nb
    printf "  one file changed %8.3fs   ratio %.3f, %d built (target 1)\n", o, o / f, ob
}'

# --- peak memory -------------------------------------------------------------------
# The grader's own (its peak resident memory, not its children's) for a JSON
# report of the class graded afresh, and the largest judge's of the runs above.
cache=$(mktemp -d -p "$scratch")
json_seconds=$(cached_grader "$cache" "$scratch/json.err" --seed 1 --format json)
rm -rf "$cache"
echo
echo "peak memory"
awk -v g="$(figure $grader_mib "$scratch/json.err")" -v t="$json_seconds" \
    -v j="$(printf '%s\n' "${judge[@]}" | median)" -v n="$class_size" -v r="$regrade_reps" 'BEGIN {
    printf "  the grader, a JSON report of %d routines: %.1f MiB (%.2fs)\n", n, g, t
    printf "  the largest judge: %.1f MiB (median of %d runs)\n", j, r
}'

# --- the grader's peak memory on large routines ---------------------------------
# big_class DIR N BYTES: N routines of BYTES bytes at most (the cap of a
# source is 1 MiB), each a correct check after a table of constant
# expressions of 18 shapes drawn for it alone, so that no two are alike
# and each holds some 100,000 fingerprints.
big_class() {
    mkdir -p "$1"
    awk -v dir="$1" -v n="$2" -v bytes="$3" 'BEGIN {
        tail = "};\n\nuint8_t check(const mossa *head)\n{\n    unsigned long seen = 0, valid = 0;\n" \
               "    for (const mossa *m = head; m != NULL; m = m->next) {\n        ++seen;\n" \
               "        if (is_valid_move(m) != 0)\n            ++valid;\n    }\n" \
               "    return seen == valid ? 1 : 0;\n}\n"
        nshapes = split("V|-V|(V)|V + W|V - W|V * W|V / W|V % W|V << W|V >> W|V & W|V ^ W|" \
                        "~V|!V|V > W ? V : W|(V + W) * W|sizeof(int) * V|V == W", shapes, "|")
        for (i = 0; i < n; i++) {
            f = sprintf("%s/%03d-table.c", dir, i)
            srand(i + 1)
            head = "/* routine " i " */\n#include \"tavex.h\"\n\nconst int table_" i "[] = {\n"
            size = length(head) + length(tail)
            printf "%s", head >f
            line = ""
            while (1) {
                v = int(rand() * 1000) + 1
                w = int(rand() * 9) + 1
                e = shapes[int(rand() * nshapes) + 1]
                gsub(/V/, v, e)
                gsub(/W/, w, e)
                e = e ", "
                if (size + length(line) + length(e) + 1 > bytes)
                    break
                line = line e
                if (length(line) > 70) {
                    printf "%s\n", line >f
                    size += length(line) + 1
                    line = ""
                }
            }
            if (line != "")
                printf "%s\n", line >f
            printf "%s", tail >f
            close(f)
        }
    }'
    (($(find "$1" -type f | wc -l) == $2 && $(find "$1" -type f -size +"$3"c | wc -l) == 0)) ||
        { echo "bench: FAILED: $1 does not hold $2 routines of $3 bytes at most"; exit 1; }
}
# big_peak CACHE ERR ARGS...: the grader's peak memory in MiB and the
# seconds of a run with --stats on ARGS, its cache in CACHE, its standard
# error in ERR.
big_peak() {
    local cache=$1 err=$2 t
    shift 2
    t=$(seconds_err "$err" env XDG_CACHE_HOME="$cache" "$grader" --stats --seed 1 "$@")
    echo "$(figure $grader_mib "$err") $t"
}
# all_graded ERR N WHAT: the run of ERR built N routines or took them all
# from the cache.
all_graded() {
    (($(figure $built "$1") == $2 || $(figure $result_hits "$1") == $2)) ||
        { echo "bench: FAILED: $3: not every routine was graded"; exit 1; }
}
big_bytes=$((1 << 20))
big_few=200 big_cap=256
if ((smoke)); then
    big_bytes=$((1 << 16))
    big_few=8 big_cap=10
fi
big_class "$scratch/big" "$big_few" "$big_bytes"
big_class "$scratch/cap" "$big_cap" "$big_bytes"
cache=$(mktemp -d -p "$scratch")
read -r few_text few_text_s < <(big_peak "$cache" "$scratch/big1.err" "$scratch/big")
all_graded "$scratch/big1.err" "$big_few" "$big_few routines, text"
read -r few_again few_again_s < <(big_peak "$cache" "$scratch/big2.err" "$scratch/big")
all_graded "$scratch/big2.err" "$big_few" "$big_few routines, text from the cache"
read -r few_json few_json_s < <(big_peak "$cache" "$scratch/big3.err" --format json "$scratch/big")
all_graded "$scratch/big3.err" "$big_few" "$big_few routines, JSON from the cache"
rm -rf "$cache"
cache=$(mktemp -d -p "$scratch")
read -r cap_text cap_text_s < <(big_peak "$cache" "$scratch/cap1.err" "$scratch/cap")
all_graded "$scratch/cap1.err" "$big_cap" "$big_cap routines, text"
read -r cap_json cap_json_s < <(big_peak "$cache" "$scratch/cap2.err" --format json "$scratch/cap")
all_graded "$scratch/cap2.err" "$big_cap" "$big_cap routines, JSON from the cache"
read -r cap_html cap_html_s < <(big_peak "$cache" "$scratch/cap3.err" --format html "$scratch/cap")
all_graded "$scratch/cap3.err" "$big_cap" "$big_cap routines, HTML from the cache"
rm -rf "$cache"
echo
echo "peak memory of the grader on routines of $((big_bytes >> 10)) KiB each (a check after a table)"
printf "  %-9s %-14s %-24s %12s %9s\n" routines sources report "the grader" time
row() {
    awk -v n="$1" -v k="$((big_bytes >> 10))" -v r="$2" -v m="$3" -v t="$4" \
        'BEGIN { printf "  %-9d %-14s %-24s %8.1f MiB %8.2fs\n", n, sprintf("%.1f MiB", n * k / 1024), r, m, t }'
}
row "$big_few" "text, built" "$few_text" "$few_text_s"
row "$big_few" "text, from the cache" "$few_again" "$few_again_s"
row "$big_few" "json, from the cache" "$few_json" "$few_json_s"
row "$big_cap" "text, built" "$cap_text" "$cap_text_s"
row "$big_cap" "json, from the cache" "$cap_json" "$cap_json_s"
row "$big_cap" "html, from the cache" "$cap_html" "$cap_html_s"
