#!/usr/bin/env bash
# Installs the Debian packages quorvex needs to build, test and run the demo.
# Idempotent: a machine that has them all installs nothing.
set -euo pipefail

packages=(
    build-essential g++ cmake ninja-build pkg-config ccache git ca-certificates curl
    libcurl4-openssl-dev nlohmann-json3-dev libyaml-cpp-dev libcli11-dev libre2-dev
    libfmt-dev libxml2-dev libcpp-httplib-dev libssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev jq
    clang-16 libclang-rt-16-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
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
