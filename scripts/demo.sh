#!/usr/bin/env bash
# Shows quorvex at work without any Jira of your own: installs what the build needs, builds
# quorvex and the jira-sim simulator, starts two simulated sites from the demo seed on
# 127.0.0.1, pushes the source project into the target project, prints what arrived on
# both sites, then pushes once more to show that a second run creates nothing again.
#
# QUORVEX_DEMO_BUILD=DIR   use the quorvex and jira-sim already built in the build tree DIR
#                          (no package installation, no build of its own); the demo's test
#                          runs it that way.
# QUORVEX_DEMO_WORK=DIR    keep the configuration and the logs of both runs in DIR instead
#                          of a temporary folder removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if [ -n "${QUORVEX_DEMO_BUILD:-}" ]; then
    build=$(cd "$QUORVEX_DEMO_BUILD" && pwd)
else
    scripts/setup.sh build
    build=$root/build/demo
    echo "== building quorvex and jira-sim (Release, in build/demo)"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF \
        -DQUORVEX_BENCH=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" --target quorvex jira-sim >/dev/null
fi
quorvex=$build/src/app/quorvex
jira_sim=$build/tools/jira-sim/jira-sim

if [ -n "${QUORVEX_DEMO_WORK:-}" ]; then
    mkdir -p "$QUORVEX_DEMO_WORK"
    work=$(cd "$QUORVEX_DEMO_WORK" && pwd)
    rm -f "$work/sim.fifo"
else
    work=$(mktemp -d)
fi
sim_pid=""
cleanup() {
    exec 3<&- 2>/dev/null || true
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -f "$work/sim.fifo"
    if [ -z "${QUORVEX_DEMO_WORK:-}" ]; then
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 143' INT TERM

echo "== starting jira-sim with examples/demo/jira-sim-seed.json"
# jira-sim prints one line per site ("from http://127.0.0.1:PORT/jira") once it listens;
# reading them through a pipe waits exactly as long as that takes.
mkfifo "$work/sim.fifo"
"$jira_sim" --seed examples/demo/jira-sim-seed.json >"$work/sim.fifo" 2>"$work/sim.err" &
sim_pid=$!
exec 3<"$work/sim.fifo"
source_url=""
target_url=""
read -r -t 60 -u 3 _ source_url || true
read -r -t 60 -u 3 _ target_url || true
case "$source_url $target_url" in
http://127.0.0.1:*" http://127.0.0.1:"*) ;;
*)
    echo "jira-sim did not start:" >&2
    cat "$work/sim.err" >&2
    exit 1
    ;;
esac
echo "   source site (Jira Server, project DEMO): $source_url"
echo "   target site (Jira Cloud, project SHOP):  $target_url"

# host, port and context path of a base URL such as http://127.0.0.1:41715/jira
port_of() { echo "$1" | sed -E 's#^http://127\.0\.0\.1:([0-9]+).*#\1#'; }
path_of() { echo "$1" | sed -E 's#^http://127\.0\.0\.1:[0-9]+##'; }

# The passwords come from the environment (see run_push), never from the file. The demo
# sites' users exist only in examples/demo/jira-sim-seed.json and only on 127.0.0.1.
cat >"$work/quorvex.yaml" <<YAML
serverFrom:
  host: 127.0.0.1
  port: $(port_of "$source_url")
  scheme: http
  path: "$(path_of "$source_url")"
  projectkey: DEMO
  auth:
    username: sync
    password: ""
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
  syncComments: two-way
  syncAttachments: two-way
  syncOtherSystemFields: true
  syncOtherSystemFieldsList:
    fixVersion: true
    affectsVersion: true
    component: true
    labels: true
  syncCustomFields: true
  customFieldMapping:
    mapping:
      customfield_10020: customfield_10041   # Customer Impact (a select) -> Customer Impact (text)
      issuekey: customfield_10040            # the source key -> Source Key
serverTo:
  host: 127.0.0.1
  port: $(port_of "$target_url")
  scheme: http
  path: "$(path_of "$target_url")"
  projectkey: SHOP
  isCloud: true
  auth:
    username: sync@example.com
    password: ""
    accountId: 5b109f2e9729b51b54dc274d
  customFields:
    epicName: customfield_10011
    epicLink: customfield_10014
  issueTypes:
    epic: "10000"
    story: "10001"
    task: "10002"
    subtask: "10003"
syncSettings:
  workflowStatus:
    enabled: true
    direction: one-way
    mappings:
      workflows:
        shop:
          issueTypes: [Epic, Story, Task, Sub-task]
          # source status id -> the transition to run on the target, unless the target
          # already stands there (keyed by the target's current status id)
          sourceToTarget:
            "1": {transitions: {"1": _ignore_}, default: "51"}          # Open: Reopen
            "3": {transitions: {"3": _ignore_}, default: "11"}          # In Progress: Start Progress
            "10001": {transitions: {"10001": _ignore_}, default: "21"}  # In Review: Send to Review
            "5": {transitions: {"5": _ignore_}, default: "31"}          # Resolved: Resolve
            "6": {transitions: {"6": _ignore_}, default: "41"}          # Closed: Close
YAML

# GET a REST resource of one site as the sync user; $1 = from|to, $2 = path and query.
site_get() {
    if [ "$1" = from ]; then
        curl -sf -u "sync:demo-sync" "$source_url$2"
    else
        curl -sf -u "sync@example.com:demo-sync-token" "$target_url$2"
    fi
}
# Every issue of a project with the fields the demo shows, oldest first (one page holds
# them all). The Cloud site has only the enhanced search, as current Jira Cloud.
issues_of() { # $1 = from|to, $2 = project key
    local resource=search
    [ "$1" = to ] && resource=search/jql
    site_get "$1" "/rest/api/2/$resource?jql=project%3D$2%20order%20by%20created%20asc&maxResults=100&fields=summary,issuetype,status,parent,labels,fixVersions,versions,components,comment,attachment,customfield_10040,customfield_10041"
}

last_status=0
run_push() { # $1 = name of the run's log copy
    last_status=0
    rm -f "$work/quorvex.log"
    (cd "$work" && env "SERVERFROM.AUTH.PASSWORD=demo-sync" \
        "SERVERTO.AUTH.PASSWORD=demo-sync-token" \
        "$quorvex" pushIssues --config "$work/quorvex.yaml" >"$work/$1.out" 2>&1) ||
        last_status=$?
    if [ ! -f "$work/quorvex.log" ]; then
        echo "quorvex did not run:" >&2
        cat "$work/$1.out" >&2
        exit 1
    fi
    cp "$work/quorvex.log" "$work/$1.log"
}
summary_line() { # $1 = log file
    jq -r 'select(.msg | startswith("Push finished")) | .msg' "$1" | tail -n 1
}
# What a run left on both sites, as counts: issues, comments and attachments per side.
counts() {
    local from to
    from=$(issues_of from DEMO)
    to=$(issues_of to SHOP)
    jq -rn --argjson f "$from" --argjson t "$to" '
        def c($s): [$s.issues | length,
                    ([$s.issues[].fields.comment.comments | length] | add),
                    ([$s.issues[].fields.attachment | length] | add)];
        (c($f) | "DEMO: \(.[0]) issues, \(.[1]) comments, \(.[2]) attachments"),
        (c($t) | "SHOP: \(.[0]) issues, \(.[1]) comments, \(.[2]) attachments")'
}

echo
echo "== quorvex pushIssues (DEMO on the Server site -> SHOP on the Cloud site)"
run_push first-run
first_status=$last_status

echo
echo "== what the log says (./quorvex.log of the run)"
jq -r 'select(.msg | test("Issue created|Updating issue based|will be skipped|will be ignored|creating version|has successfully been transitioned|Ignoring sync transition|Inserting comments|new attachments to be inserted|MIRRANT ERROR|Error|Push finished")) | "   \(.level): \(.msg)"' \
    "$work/first-run.log"
echo "   exit status: $first_status"

from_issues=$(issues_of from DEMO)
to_issues=$(issues_of to SHOP)

echo
echo "== statuses on both sides (source -> target)"
jq -rn --argjson f "$from_issues" --argjson t "$to_issues" '
    [$t.issues[] | {src: (.fields.summary | capture("\\((epic:)?(?<k>[A-Z]+-[0-9]+)\\)$").k), t: .}] as $pairs
    | $f.issues[]
    | . as $s
    | ([$pairs[] | select(.src == $s.key) | .t] | first) as $t
    | "   \($s.key)\t\($s.fields.status.name)\t-> " +
      (if $t then "\($t.key)\t\($t.fields.status.name)\t\($t.fields.issuetype.name): \($t.fields.summary)"
       else "(not pushed: \($s.fields.issuetype.name))" end)'

echo
echo "== versions, labels, components and custom fields in SHOP"
jq -r '.issues[] | "   \(.key)\tfixVersions=\([.fields.fixVersions[]?.name] | join(","))\taffects=\([.fields.versions[]?.name] | join(","))\tlabels=\(.fields.labels | join(","))\tcomponents=\([.fields.components[]?.name] | join(","))"
    + (if .fields.customfield_10041 then "\tCustomer Impact=\(.fields.customfield_10041)" else "" end)
    + (if .fields.customfield_10040 then "\tSource Key=\(.fields.customfield_10040)" else "" end)' \
    <<<"$to_issues"
echo "   versions of the project SHOP: $(site_get to /rest/api/2/project/SHOP/versions | jq -r '[.[].name] | join(", ")')"

echo
echo "== comments (first line of each: the header of a copy names author, times and origin)"
comments_of() { # $1 = issues JSON
    jq -r '.issues[] | select((.fields.comment.comments | length) > 0)
        | "   \(.key)", (.fields.comment.comments[] | "     - \(.body | split("\n")[0])")' <<<"$1"
}
comments_of "$to_issues"
echo "   copied back to the source (two-way; Jira Cloud gives no user names, so no author):"
jq -r '.issues[] | . as $i | .fields.comment.comments[] | select(.body | test("External-Comment-To-ID"))
    | "   \($i.key)", "     - \(.body | split("\n")[0])"' <<<"$from_issues"

echo
echo "== attachments (name and size; copies are named after their origin)"
jq -r '.issues[] | select((.fields.attachment | length) > 0)
    | "   \(.key)", (.fields.attachment[] | "     - \(.filename)  (\(.size) bytes)")' <<<"$to_issues"
echo "   copied back to the source (two-way):"
jq -r '.issues[] | . as $i | .fields.attachment[] | select(.filename | startswith("[External-Attachment-To-ID"))
    | "   \($i.key)", "     - \(.filename)  (\(.size) bytes)"' <<<"$from_issues"

echo
echo "== source summaries now carry the target key"
jq -r '.issues[] | "   \(.key)\t\(.fields.summary)"' <<<"$from_issues"

before=$(counts)
before_state=$(issues_of from DEMO; issues_of to SHOP)
echo
echo "== quorvex pushIssues again: everything is in step, nothing is created twice"
run_push second-run
second_status=$last_status
after=$(counts)
after_state=$(issues_of from DEMO; issues_of to SHOP)
echo "   before the second run: $(echo "$before" | paste -sd';' | sed 's/;/; /')"
echo "   after the second run:  $(echo "$after" | paste -sd';' | sed 's/;/; /')"
if [ "$before" != "$after" ]; then
    echo "   CHANGED: the second run created something again"
    second_status=1
elif [ "$before_state" != "$after_state" ]; then
    echo "   CHANGED: the second run changed fields, comments or attachments shown above"
    diff <(jq -S . <<<"$before_state") <(jq -S . <<<"$after_state") | sed 's/^/   /' | head -n 20
    second_status=1
else
    echo "   unchanged: no issue, comment or attachment was created again, and every field,"
    echo "   comment and attachment shown above is as the first run left it"
fi

echo
echo "== closing lines of the two runs"
echo "   first run:  $(summary_line "$work/first-run.log") (exit status $first_status)"
echo "   second run: $(summary_line "$work/second-run.log") (exit status $second_status)"
if [ "$first_status" -ne 0 ]; then
    exit "$first_status"
fi
exit "$second_status"
