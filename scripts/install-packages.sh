#!/usr/bin/env bash
# Installs, with apt-get, every Debian package the project needs: to build
# and run the program (cmake make g++), and for the test suite, CI's checks
# (clang and its sanitizer and libFuzzer runtimes, valgrind, clang-tidy,
# clang-format), the benchmarks, the grader and the browser that its class
# overview is tested in.
#
#   bash scripts/install-packages.sh
#
# Runs apt-get through sudo when not root, and `apt-get update` only when a
# package is missing; when every package is installed it changes nothing.
# Prints one line: how many packages it installed, of how many needed.
set -euo pipefail

packages=(
    cmake make g++                 # the program
    clang libclang-rt-14-dev       # clang++ builds, sanitizers, libFuzzer
    libgtest-dev                   # the test suite
    libbenchmark-dev valgrind      # the benchmarks, memcheck
    clang-tidy clang-format        # the static checks
    bubblewrap libseccomp-dev      # the grader's sandbox
    nlohmann-json3-dev libpugixml-dev pkg-config # the grader's reports
    libcli11-dev                   # the grader's options
    libarchive-dev libelf-dev      # the grader's archives, and the symbols of an object
    gettext                        # the grader's messages in Italian
    libxxhash-dev                  # the grader's hashing: its cache's keys, fingerprints of routines alike
    chromium                       # the class overview, tested in a browser
)

missing=()
for p in "${packages[@]}"; do
    # Installed means dpkg's status "install ok installed", not merely known.
    if [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) != "install ok installed" ]]; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    sudo=()
    if ((EUID != 0)); then
        sudo=(sudo)
    fi
    apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
    "${apt[@]}" update -qq
    "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "install-packages: ${#missing[@]} installed (${missing[*]:-none missing}), ${#packages[@]} needed"
