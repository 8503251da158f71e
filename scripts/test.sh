#!/usr/bin/env bash
# Sets up the machine, builds quorvex, jira-sim, the tests and the benchmarks with warnings as
# errors under AddressSanitizer and UndefinedBehaviorSanitizer and runs every test (the last
# one searches the logs the tests left for credentials), drives jira-sim with an independent
# Jira client (the python jira library), builds the Debian package (a Release build) and
# checks it unpacked, then fuzzes the configuration loader and the record decoders for 20
# seconds each. One sanitized suite rather than a plain one and a sanitized one: on two cores
# a second full build of the tree costs more than the whole test run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build package test
# python3-jira comes with the probe group; a machine whose archive lacks it still runs
# everything else.
if ! scripts/setup.sh probe; then
    echo "== python3-jira could not be installed; jira-sim is not driven by an independent client"
fi

jobs=$(nproc)

run_suite() {
    local dir=$1
    shift
    # -g1: line tables only, enough for the sanitizers' stack traces, and a good deal quicker
    # to compile and link than full debug information.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
        -DQUORVEX_WERROR=ON -DQUORVEX_UNITY=ON -DQUORVEX_TEST_BATCHES=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== address and undefined-behaviour sanitizer build and tests"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build/asan -DQUORVEX_SANITIZE=ON

# The probe mostly waits on its client's own pauses, so it runs beside the package build
# and reports after it.
probe_log=build/probe.log
scripts/probe_jira_sim.sh build/asan/tools/jira-sim/jira-sim >"$probe_log" 2>&1 &
probe=$!

echo "== Debian package"
deb=$(scripts/package.sh | tail -n 1)
tests/packaging/check_deb.sh "$deb"

echo "== jira-sim driven by an independent Jira client"
probe_status=0
wait "$probe" || probe_status=$?
cat "$probe_log"
if [ "$probe_status" -ne 0 ]; then
    exit "$probe_status"
fi

echo "== fuzzing the configuration loader and the record decoders"
scripts/fuzz.sh 20
