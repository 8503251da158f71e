#!/usr/bin/env bash
# Drives jira-sim with an independent Jira client, the python jira library (Debian package
# python3-jira), through the probe kept next to the checkout (../shared/tools/
# real_client_probe.py, or the file QUORVEX_JIRA_PROBE names), on the demo seed: every
# ordinary operation of the client on both demo sites must pass.
#
# The demo's Cloud site has only the enhanced search, as current Jira Cloud; the library of
# Debian 12 still searches through the old resource, which such a site answers with 410
# Gone. So the probe runs twice: on a copy of the demo seed whose Cloud site keeps the old
# search, where every operation must pass, and on the demo seed itself, where only the old
# searches of the Cloud site may fail, and only with 410.
#
#   scripts/probe_jira_sim.sh PATH/TO/jira-sim
#
# Without python3-jira or the probe it says so and succeeds: the rest of the test command
# does not depend on them.
set -euo pipefail
cd "$(dirname "$0")/.."

sim=${1:?usage: scripts/probe_jira_sim.sh PATH/TO/jira-sim}
probe=${QUORVEX_JIRA_PROBE:-../shared/tools/real_client_probe.py}
seed=examples/demo/jira-sim-seed.json

if ! /usr/bin/python3 -c 'import jira' 2>/dev/null; then
    echo "probe: python3-jira is not installed; jira-sim is not driven by an independent client"
    exit 0
fi
if [ ! -f "$probe" ]; then
    echo "probe: $probe not found; jira-sim is not driven by an independent client"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

jq '.sites |= map(if .flavour == "cloud" then .searchApi = "legacy" else . end)' "$seed" \
    >"$work/seed-with-old-cloud-search.json"
echo "probe: the demo seed, its Cloud site keeping the old search"
/usr/bin/python3 "$probe" "$sim" "$work/seed-with-old-cloud-search.json" >"$work/all.txt" || {
    grep -v '^PASS' "$work/all.txt" >&2
    echo "probe: an operation did not pass" >&2
    exit 1
}
tail -n 1 "$work/all.txt"

echo "probe: the demo seed as it is"
/usr/bin/python3 "$probe" "$sim" "$seed" >"$work/demo.txt" || true
tail -n 1 "$work/demo.txt"
if grep -v -e '^PASS' -e '^[0-9]* operations:' "$work/demo.txt" |
    grep -v -e '^\(FAIL\|DIFF\) \[to\] .*HTTP 410' >"$work/other.txt"; then
    cat "$work/other.txt" >&2
    echo "probe: the demo seed fails where the old Cloud search is not the cause" >&2
    exit 1
fi
