#!/usr/bin/env bash
# Checks a quorvex Debian package the way a user meets it: unpacked into a temporary
# root, the binary runs from there (help and version), the manual page and the bash
# completion are in place and work, the package holds nothing but the tool, and every
# shared library the binary needs comes from a package it depends on.
#   tests/packaging/check_deb.sh build/package/quorvex_0.9.0_amd64.deb
set -euo pipefail
deb=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
contains() { # what text description
    grep -qF -- "$1" <<<"$2" || fail "$3 lacks \"$1\""
}

dpkg -x "$deb" "$root"
quorvex=$root/usr/bin/quorvex
version=$(dpkg-deb -f "$deb" Version)

# Nothing but the tool: no simulator, no test or benchmark binaries.
files=$(cd "$root" && find . -type f | sort)
expected=$(printf '%s\n' ./usr/bin/quorvex ./usr/share/bash-completion/completions/quorvex \
    ./usr/share/doc/quorvex/examples/quorvex.yaml ./usr/share/man/man1/quorvex.1.gz | sort)
[ "$files" = "$expected" ] || fail "package files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$files"))"

# Help and version from the unpacked root, in a fresh working directory and home.
mkdir -p "$tmp/work" "$tmp/home"
run() { (cd "$tmp/work" && env -i PATH=/usr/bin:/bin HOME="$tmp/home" "$quorvex" "$@"); }
help=$(run --help) || fail "quorvex --help exited with $?"
for text in "Usage: quorvex [OPTIONS] [SUBCOMMAND]" "quorvex pushIssues --config sync.yaml" \
    "quorvex config get" "-v,--version" "pushIssues"; do
    contains "$text" "$help" "quorvex --help"
done
shown=$(run --version) || fail "quorvex --version exited with $?"
[[ "$shown" =~ ^quorvex\ ${version//./\\.}(\ \(commit\ [0-9a-f]{12}(-dirty)?\))?$ ]] ||
    fail "quorvex --version printed \"$shown\", not the package version $version"

# Every library the binary links comes from a package named in Depends.
depends=$(dpkg-deb -f "$deb" Depends)
depended=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for soname in $(objdump -p "$quorvex" | awk '/NEEDED/ { print $2 }'); do
    owner=$(dpkg -S "*/$soname" 2>/dev/null | head -1 | cut -d: -f1)
    if [ -z "$owner" ]; then
        fail "no installed package provides $soname"
    elif ! grep -qxF "$owner" <<<"$depended"; then
        fail "$soname comes from $owner, which Depends ($depends) does not name"
    fi
done

# The manual page: documents every command and renders without warnings.
man=$root/usr/share/man/man1/quorvex.1.gz
if [ -f "$man" ]; then
    page=$(zcat "$man")
    contains ".TH QUORVEX 1" "$page" "the manual page"
    contains "$shown" "$page" "the manual page"
    rendered=$(groff -man -Tutf8 -ww -P-cbou <<<"$page" 2>"$tmp/groff.err")
    [ -s "$tmp/groff.err" ] && fail "groff warns about the manual page: $(cat "$tmp/groff.err")"
    for text in "quorvex pushIssues" "quorvex config get" "--reset" "--preFillRequired" \
        "Starts retrieving back from 0 and ignores startAt"; do
        contains "$text" "$rendered" "the rendered manual page"
    done
else
    fail "no manual page at /usr/share/man/man1/quorvex.1.gz"
fi

# The bash completion completes commands and their flags.
completion=$root/usr/share/bash-completion/completions/quorvex
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
             fn=$(complete -p quorvex | sed -E "s/.*-F ([^ ]+).*/\1/") && "$fn"
             echo "${COMPREPLY[*]}"' _ "$completion" "$@"
}
if [ -f "$completion" ]; then
    for c in "pushIssues|quorvex pu" "--reset|quorvex pushIssues --r" \
        "get|quorvex config g" "--version|quorvex --vers"; do
        want=${c%%|*}
        read -ra words <<<"${c#*|}"
        got=$(complete_words "${words[@]}")
        [ "$got" = "$want" ] || fail "completing \"${c#*|}\" gave \"$got\", not \"$want\""
    done
else
    fail "no bash completion at /usr/share/bash-completion/completions/quorvex"
fi

if [ "$failures" -ne 0 ]; then
    echo "package check: $failures problem(s) in $deb" >&2
    exit 1
fi
echo "package check: $deb is complete ($(wc -c <"$deb") bytes; Depends: $depends)"
