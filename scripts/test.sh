#!/usr/bin/env bash
# Sets up the machine, builds quorvex with warnings as errors, runs every test (the last one
# searches the logs the tests left for credentials), builds the Debian package and checks it
# unpacked, builds and runs the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then fuzzes the configuration loader and the record decoders
# for 20 seconds each.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)

run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVEX_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== debug build and tests"
run_suite build/debug -DQUORVEX_SANITIZE=OFF

echo "== Debian package"
deb=$(scripts/package.sh | tail -n 1)
tests/packaging/check_deb.sh "$deb"

echo "== address and undefined-behaviour sanitizer build and tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build/asan -DQUORVEX_SANITIZE=ON -DQUORVEX_BENCH=OFF

echo "== fuzzing the configuration loader and the record decoders"
scripts/fuzz.sh 20
