#!/usr/bin/env bash
# Looks through the logs that the test suite's runs of quorvex left in LOG_DIR (kept by
# tests/support/startup_run.cpp, one folder per run with the secrets that run was given)
# for credentials: the passwords and tokens of every run, those the test seeds and sample
# files hold, Authorization values, and user:password parts of URLs. Lists each finding and
# fails when there is one.
#
#   scripts/check_test_logs.sh LOG_DIR SOURCE_DIR
set -euo pipefail
logs=$1
src=$2

if [ ! -d "$logs" ]; then
    echo "check_test_logs: no runs of quorvex left logs in $logs"
    exit 0
fi

secrets=$(mktemp)
trap 'rm -f "$secrets" "$secrets.all"' EXIT
find "$logs" -name secrets.txt -exec cat {} + >"$secrets.all" 2>/dev/null || true
# Seeds and sample files: "password": "x" (JSON and initializer lists) and password: x (YAML).
grep -rhoE '"(password|token|personalAccessToken)"[[:space:]]*[:,][[:space:]]*"[^"]+"' \
    "$src/tests" "$src/tools" "$src/examples" "$src/bench" 2>/dev/null |
    sed -E 's/.*"([^"]*)"$/\1/' >>"$secrets.all" || true
grep -rhoiE '(password|personalAccessToken):[[:space:]]+[^][[:space:],{}"'"'"']+' \
    "$src/tests" "$src/tools" "$src/examples" "$src/bench" 2>/dev/null |
    sed -E 's/^[^:]*:[[:space:]]*//' >>"$secrets.all" || true
# Texts this short would match ordinary words of the log.
awk 'length($0) >= 6' "$secrets.all" | sort -u >"$secrets"

found=0
if [ -s "$secrets" ] && grep -rnF --exclude=secrets.txt -f "$secrets" "$logs"; then
    found=1
fi
if grep -rnE --exclude=secrets.txt \
    'Authorization|(Basic|Bearer) [A-Za-z0-9+/._=-]{8,}|[a-zA-Z][a-zA-Z0-9+.-]*://[^/@[:space:]"]+:[^/@[:space:]"]+@' \
    "$logs" | grep -v ':xxxxx@'; then
    found=1
fi

runs=$(find "$logs" -mindepth 1 -maxdepth 1 -type d | wc -l)
if [ "$found" -ne 0 ]; then
    echo "check_test_logs: credentials found in the logs above" >&2
    exit 1
fi
echo "check_test_logs: $runs runs' logs hold none of $(wc -l <"$secrets") known secrets, no Authorization value and no URL credentials"
