#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang in build/fuzz and runs each one over its
# seed corpus in fuzz/corpus/<target>. New inputs the fuzzer finds go to a temporary folder,
# so the corpus in the repository stays as it is; a crash leaves its input in
# build/fuzz/artifacts/ and fails the script.
#
#   scripts/fuzz.sh                      20 seconds per target (the run of scripts/test.sh)
#   scripts/fuzz.sh 3600                 an hour per target
#   scripts/fuzz.sh 0 -runs=1000000      a fixed number of executions per target
#   scripts/fuzz.sh 0 -runs=1000000 -fork=2   the same, spread over two worker processes
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift $(($# > 0 ? 1 : 0))

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-16 \
    -DQUORVEX_UNITY=ON -DQUORVEX_FUZZ=ON -DQUORVEX_TESTS=OFF -DQUORVEX_BENCH=OFF >/dev/null
cmake --build "$build" --target config_fuzz records_fuzz
mkdir -p "$build/artifacts"

# The targets fuzz side by side (each fuzzer is one process on one core); their reports
# follow in order once both are done.
targets=(config records)
pids=()
works=()
for target in "${targets[@]}"; do
    work=$(mktemp -d)
    works+=("$work")
    args=(-max_len=8192 -timeout=5 -rss_limit_mb=1024 -print_final_stats=1
        -artifact_prefix="$build/artifacts/$target-")
    if [ "$seconds" -gt 0 ]; then
        args+=(-max_total_time="$seconds")
    fi
    "$build/fuzz/${target}_fuzz" "${args[@]}" "$@" "$work" "fuzz/corpus/$target" \
        2>"$build/$target.log" &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    status=0
    wait "${pids[$i]}" || status=$?
    rm -rf "${works[$i]}"
    echo "== fuzzing $target"
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|Done [0-9]+ runs|fuzzed for [0-9]+' \
        "$build/$target.log" || true
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$build/$target.log" >&2
        failed=$status
    fi
done
exit "$failed"
