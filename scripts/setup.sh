#!/usr/bin/env bash
# Installs the Debian packages of the named groups (build, package and test without an
# argument):
#   build    building quorvex and jira-sim and running them: the compiler, CMake, Ninja and
#            the -dev libraries, plus curl and jq, which the demo reads the sites with
#   package  making the Debian package (scripts/package.sh)
#   test     the tests and benchmarks, the fuzzing toolchain (clang 16 with its sanitizer
#            runtime), ccache for the repeated builds, and groff for the manual page check
#   probe    an independent Jira client that drives jira-sim (python3-jira)
# scripts/demo.sh asks for build only; scripts/test.sh for all four.
# Idempotent: a machine that has them all installs nothing.
set -euo pipefail

build=(
    build-essential g++ cmake ninja-build pkg-config git ca-certificates curl jq
    libcurl4-openssl-dev nlohmann-json3-dev libyaml-cpp-dev libcli11-dev libre2-dev
    libfmt-dev libxml2-dev libcpp-httplib-dev libssl-dev
)
package=(dpkg-dev file)
test=(
    ccache libgtest-dev libgmock-dev libbenchmark-dev groff-base
    clang-16 libclang-rt-16-dev
)
probe=(python3-jira)

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
    groups=(build package test)
fi
packages=()
for group in "${groups[@]}"; do
    case "$group" in
    build) packages+=("${build[@]}") ;;
    package) packages+=("${package[@]}") ;;
    test) packages+=("${test[@]}") ;;
    probe) packages+=("${probe[@]}") ;;
    *)
        echo "setup: unknown group $group (build, package, test, probe)" >&2
        exit 2
        ;;
    esac
done

# One dpkg-query for all packages: the check runs at the start of every script.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    if ! grep -qxF "$p install ok installed" <<<"$installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
