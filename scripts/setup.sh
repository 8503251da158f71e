#!/usr/bin/env bash
# Installs the Debian packages quorvex needs to build, test, package and run the demo.
# Idempotent: a machine that has them all installs nothing.
#
#   scripts/setup.sh          what building, packaging and the demo need
#   scripts/setup.sh --test   and what only the test command uses on top (an independent Jira
#                             client that drives jira-sim)
set -euo pipefail

packages=(
    build-essential g++ cmake ninja-build pkg-config ccache git ca-certificates curl
    libcurl4-openssl-dev nlohmann-json3-dev libyaml-cpp-dev libcli11-dev libre2-dev
    libfmt-dev libxml2-dev libcpp-httplib-dev libssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev jq
    dpkg-dev file groff-base
    clang-16 libclang-rt-16-dev
)
test_packages=(
    python3-jira
)

case "${1:-}" in
--test) packages+=("${test_packages[@]}") ;;
"") ;;
*)
    echo "usage: scripts/setup.sh [--test]" >&2
    exit 2
    ;;
esac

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
