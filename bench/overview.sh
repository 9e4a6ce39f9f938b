#!/usr/bin/env bash
# What the class overview costs in a browser, measured here and now.
#
#   bash bench/overview.sh [--smoke] [BUILD_DIR]
#
# Builds the Release grader in BUILD_DIR (default build-bench), grades a
# class of 300 students (each a copy of a routine of tests/solutions, a
# line of its own added, in a folder named as a learning-management system
# names it) with --format html, then opens the page in headless Chromium
# 7 times, sorted by grade as it opens (#sort=grade), and prints the
# medians of what the page measured itself with performance.now(): the
# time until it was parsed and laid out, ready (data-ready-ms, from the
# start of the navigation), and then one sort by grade, the new layout
# included (data-sort-ms), read back from the DOM (--dump-dom).
# --smoke runs once, on 20 students: a check that the script still works,
# not a measurement. Needs chromium (bash scripts/install-packages.sh).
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
((smoke)) && reps=1 && class_size=20

browser=$(command -v chromium || command -v chromium-browser || true)
[[ -n $browser ]] || { echo "bench: FAILED: chromium is not installed (bash scripts/install-packages.sh)"; exit 1; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tavex-grade >/dev/null
grader=$build/tavex-grade
[[ -x $grader ]] || { echo "bench: FAILED: $grader was not built"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "class overview benchmarks, $(date -u +%Y-%m-%d), $(nproc) cores, $("$browser" --version 2>/dev/null | head -n 1)"

# The class: student i hands in routine i mod the routines there are.
mapfile -t routines < <(ls "$root"/tests/solutions/*.c "$root"/tests/solutions/*.cpp | sort)
for ((i = 0; i < class_size; ++i)); do
    src=${routines[i % ${#routines[@]}]}
    folder=$scratch/class/"Student $i"_$((100000 + i))_assignsubmission_file_
    mkdir -p "$folder"
    { cat "$src"; printf '/* handed in by student %d */\n' "$i"; } >"$folder/${src##*/}"
done
timeout -k 10 1800 "$grader" --seed 2026 --format html -- "$scratch/class" >"$scratch/overview.html" ||
    { echo "bench: FAILED: grading the class"; exit 1; }
rows=$(grep -c '<tr class="student"' "$scratch/overview.html" || true)
[[ $rows == "$class_size" ]] || { echo "bench: FAILED: the page has $rows rows, not $class_size"; exit 1; }
echo "page: $class_size students, $(wc -c <"$scratch/overview.html") bytes"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# open_page OUT: the DOM of the page opened sorted by grade, in OUT; the
# browser bounded in time, its process group ended after it.
open_page() {
    local profile status=0
    profile=$(mktemp -d "$scratch/profile.XXXXXX")
    setsid timeout -k 5 120 "$browser" --headless --no-sandbox --disable-gpu --disable-dev-shm-usage \
        --no-first-run --user-data-dir="$profile" --dump-dom \
        "file://$scratch/overview.html#sort=grade" >"$1" 2>>"$scratch/browser.log" &
    local pid=$!
    wait "$pid" || status=$?
    kill -KILL -- "-$pid" 2>/dev/null || true
    rm -rf "$profile"
    return "$status"
}

ready=()
sorted=()
for ((r = 0; r < reps; ++r)); do
    open_page "$scratch/dom.html" || { echo "bench: FAILED: chromium"; tail -n 5 "$scratch/browser.log"; exit 1; }
    grep -q 'data-sorted="grade"' "$scratch/dom.html" || { echo "bench: FAILED: the page's script did not sort"; exit 1; }
    ready+=("$(grep -oE 'data-ready-ms="[0-9.]+"' "$scratch/dom.html" | grep -oE '[0-9.]+')")
    sorted+=("$(grep -oE 'data-sort-ms="[0-9.]+"' "$scratch/dom.html" | grep -oE '[0-9.]+')")
done
printf 'opened, parsed and laid out (ms from the navigation): median %s of %d\n' \
    "$(printf '%s\n' "${ready[@]}" | median)" "$reps"
printf 'one sort of %d rows, layout included (ms): median %s of %d\n' \
    "$class_size" "$(printf '%s\n' "${sorted[@]}" | median)" "$reps"
