#!/usr/bin/env bash
# Shows quorvex at work without any Jira of your own: installs what the build needs, builds
# quorvex and the jira-sim simulator, starts two simulated sites from the demo seed on
# 127.0.0.1, pushes the source project into the target project, and prints what happened.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh

build=build/demo
echo "== building quorvex and jira-sim (Release, in $build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF \
    -DQUORVEX_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvex jira-sim >/dev/null

work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "== starting jira-sim with examples/demo/jira-sim-seed.json"
"$build/tools/jira-sim/jira-sim" --seed examples/demo/jira-sim-seed.json >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 1 100); do
    [ "$(grep -c 'http://127.0.0.1:' "$work/sim.out" || true)" -ge 2 ] && break
    sleep 0.1
done
source_url=$(grep -o 'http://127.0.0.1:[0-9]*[^ ]*' "$work/sim.out" | sed -n 1p)
target_url=$(grep -o 'http://127.0.0.1:[0-9]*[^ ]*' "$work/sim.out" | sed -n 2p)
if [ -z "$source_url" ] || [ -z "$target_url" ]; then
    echo "jira-sim did not start:" >&2
    cat "$work/sim.out" >&2
    exit 1
fi
echo "   source site: $source_url"
echo "   target site: $target_url"

# host, port and context path of a base URL such as http://127.0.0.1:41715/jira
port_of() { echo "$1" | sed -E 's#^http://127\.0\.0\.1:([0-9]+).*#\1#'; }
path_of() { echo "$1" | sed -E 's#^http://127\.0\.0\.1:[0-9]+##'; }

# The demo sites' users exist only in examples/demo/jira-sim-seed.json and only on 127.0.0.1.
cat >"$work/quorvex.yaml" <<YAML
serverFrom:
  host: 127.0.0.1
  port: $(port_of "$source_url")
  scheme: http
  path: "$(path_of "$source_url")"
  projectkey: DEMO
  auth:
    username: sync
    password: demo-sync
  customFields:
    epicName: customfield_10011
    epicLink: customfield_10014
  issueTypes:
    epic: "10000"
    story: "10001"
    task: "10002"
    subtask: "10003"
    bug: _ignore_
  createTargetRemoteLink: true
  syncIssueKeyOnSummary: true
  syncComments: disabled
  syncAttachments: disabled
serverTo:
  host: 127.0.0.1
  port: $(port_of "$target_url")
  scheme: http
  path: "$(path_of "$target_url")"
  projectkey: SHOP
  isCloud: true
  auth:
    username: sync@example.com
    password: demo-sync-token
    accountId: 5b109f2e9729b51b54dc274d
  customFields:
    epicName: customfield_10011
    epicLink: customfield_10014
  issueTypes:
    epic: "10000"
    story: "10001"
    task: "10002"
    subtask: "10003"
YAML

echo "== quorvex pushIssues (DEMO on the Server site -> SHOP on the Cloud site)"
status=0
(cd "$work" && "$root/$build/src/app/quorvex" pushIssues --config "$work/quorvex.yaml" \
    >"$work/run.out" 2>&1) || status=$?

echo
echo "== what the log says (from ./quorvex.log of the run)"
jq -r 'select(.msg | test("Issue created|will be skipped|will be ignored|MIRRANT ERROR|Push finished")) | "   \(.level): \(.msg)"' \
    "$work/quorvex.log"
echo "   exit status: $status"

echo
echo "== issues now in SHOP on the target site"
curl -sf -u "sync@example.com:demo-sync-token" \
    "$target_url/rest/api/2/search?jql=project%3DSHOP%20order%20by%20created%20asc&fields=summary,issuetype,parent&maxResults=100" |
    jq -r '.issues[] | "   \(.key)\t\(.fields.issuetype.name)\t\(.fields.summary)\(if .fields.parent then "\t(parent \(.fields.parent.key))" else "" end)"'

echo
echo "== source summaries now carry the target key (DEMO on the source site)"
curl -sf -u "sync:demo-sync" \
    "$source_url/rest/api/2/search?jql=project%3DDEMO%20order%20by%20created%20asc&fields=summary&maxResults=100" |
    jq -r '.issues[] | "   \(.key)\t\(.fields.summary)"'
exit "$status"
