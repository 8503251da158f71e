#!/usr/bin/env bash
# Runs scripts/demo.sh with the quorvex and jira-sim of BUILD_DIR and checks how it ends:
# both pushes clean, the first creating every mapped issue, the second creating nothing,
# and what both sites hold (issues, fields, comments, attachments) unchanged by it.
#
#   tests/demo/check_demo.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
src=$1
build=$2
work=$3

rm -rf "$work"
mkdir -p "$work"
out=$work/demo-output.txt
status=0
QUORVEX_DEMO_BUILD=$build QUORVEX_DEMO_WORK=$work/run "$src/scripts/demo.sh" >"$out" 2>&1 ||
    status=$?
cat "$out"

failed=0
fail() {
    echo "check_demo: $*" >&2
    failed=1
}
[ "$status" -eq 0 ] || fail "scripts/demo.sh exited with status $status"

expected_tail='== closing lines of the two runs
   first run:  Push finished: 7 issues created, 1 updated, 0 unchanged, 1 skipped, 0 failed (exit status 0)
   second run: Push finished: 0 issues created, 0 updated, 8 unchanged, 1 skipped, 0 failed (exit status 0)'
actual_tail=$(tail -n 3 "$out")
if [ "$actual_tail" != "$expected_tail" ]; then
    fail "the demo ends with"$'\n'"$actual_tail"$'\n'"instead of"$'\n'"$expected_tail"
fi
grep -qxF '   unchanged: no issue, comment or attachment was created again, and every field,' "$out" ||
    fail "the second run changed what is on the sites"
exit "$failed"
