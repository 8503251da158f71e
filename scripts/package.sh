#!/usr/bin/env bash
# Builds the Debian package of quorvex: a Release build in build/package (tests,
# benchmarks and the simulator left out), then cpack. Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF \
    -DQUORVEX_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvex quorvex_docs >/dev/null
rm -f "$build"/quorvex_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quorvex_*.deb)
echo "$deb"
