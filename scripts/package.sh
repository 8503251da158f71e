#!/usr/bin/env bash
# Builds the Debian package of quorvex: a Release build in build/package (tests,
# benchmarks and the simulator left out), then cpack. Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build package

build=build/package
mkdir -p "$build"
# Quiet unless a step fails; then its whole output is shown.
quiet() {
    if ! "$@" >"$build/step.log" 2>&1; then
        cat "$build/step.log" >&2
        echo "package: failed: $*" >&2
        exit 1
    fi
}
# -O2, Debian's own level for packages: -O3 buys nothing a tool that waits on the network
# would notice.
quiet cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
    -DQUORVEX_UNITY=ON -DQUORVEX_TESTS=OFF -DQUORVEX_BENCH=OFF
quiet cmake --build "$build" -j "$(nproc)" --target quorvex quorvex_docs
rm -f "$build"/quorvex_*.deb
quiet cpack -G DEB -B "$build" --config "$build/CPackConfig.cmake"
ls "$build"/quorvex_*.deb
