#!/usr/bin/env bash
# Writes quorvex's manual page, gzip-compressed, from the binary's own --version and
# --help pages (the root's and every command's), so the page cannot drift from the
# program it documents.
#   cmake/manpage.sh QUORVEX_BINARY OUTPUT.1.gz
set -euo pipefail
quorvex=$(realpath "$1")
out=$(realpath -m "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Help and --version write no log; a scratch folder all the same, should that ever change.
cd "$work"

# Turns one help page into roff. mode "root" writes the SYNOPSIS, DESCRIPTION, OPTIONS
# and the COMMANDS list; mode "command" writes a subsection for the command.
read -r -d '' to_roff <<'AWK' || true
function esc(s) {
    gsub(/\\/, "\\e", s)
    gsub(/-/, "\\-", s)
    return s
}
function text(s) {
    s = esc(s)
    if (s ~ /^[.']/) s = "\\&" s
    return s
}
# "-h,--help" or "--config TEXT" as bold names and an italic argument.
function names(s,   n, parts, i, out, word, arg, sp) {
    n = split(s, parts, ",")
    out = ""
    for (i = 1; i <= n; i++) {
        word = parts[i]; arg = ""
        sp = index(word, " ")
        if (sp > 0) { arg = substr(word, sp + 1); word = substr(word, 1, sp - 1) }
        out = out (i > 1 ? ", " : "") "\\fB" esc(word) "\\fR" (arg != "" ? " \\fI" esc(arg) "\\fR" : "")
    }
    return out
}
# "quorvex config get [OPTIONS] [SUBCOMMAND]" as bold words and italic brackets.
function usage(s,   n, w, i, out) {
    n = split(s, w, " ")
    out = ""
    for (i = 1; i <= n; i++) {
        if (w[i] ~ /^\[/) { sub(/^\[/, "", w[i]); sub(/\]$/, "", w[i]); w[i] = "[\\fI" esc(w[i]) "\\fR]" }
        else w[i] = "\\fB" esc(w[i]) "\\fR"
        out = out (i > 1 ? " " : "") w[i]
    }
    return out
}
function entry(tag, body) { print ".TP"; print tag; if (body != "") print text(body) }
# The description is collected first: it is printed after the usage line it precedes.
function add(line) { desc = desc line "\n" }
function paragraph() { if (nofill) { add(".fi"); add(".RE"); nofill = 0 } }
BEGIN { state = "desc"; para = 0; nofill = 0 }
state == "desc" && /^Usage: / {
    paragraph()
    cmd = substr($0, 8); sub(/ \[.*$/, "", cmd)
    if (mode == "root") { print ".SH SYNOPSIS"; print usage(substr($0, 8)); print ".SH DESCRIPTION" }
    else { print ".SS \"" esc(cmd) "\""; print usage(substr($0, 8)); print ".PP" }
    printf "%s", desc
    state = "usage"; next
}
state == "desc" && $0 == "" { para = desc != ""; next }
state == "desc" {
    if (para) { paragraph(); add(".PP"); para = 0 }
    if ($0 ~ /^[ \t]/) {
        line = $0; sub(/^[ \t]+/, "", line)
        if (!nofill) { add(".RS 4"); add(".nf"); nofill = 1 }
        add(text(line))
    } else {
        paragraph()
        add(text($0))
    }
    next
}
/^Options:$/ { state = "options"; print (mode == "root" ? ".SH OPTIONS" : ".PP\nOptions:"); next }
/^Subcommands:$/ { state = "commands"; print (mode == "root" ? ".SH COMMANDS" : ".PP\nCommands:"); next }
(state == "options" || state == "commands") && /^  [^ ]/ {
    line = substr($0, 3)
    gap = match(line, /  +/)
    if (gap) { tag = substr(line, 1, RSTART - 1); body = substr(line, RSTART + RLENGTH) }
    else { tag = line; body = "" }
    entry(state == "options" ? names(tag) : "\\fB" esc(tag) "\\fR", body)
    next
}
(state == "options" || state == "commands") && /^   / { line = $0; sub(/^ +/, "", line); print text(line); next }
AWK

# The commands below a command, as listed on its help page.
subcommands() {
    "$quorvex" "$@" --help | awk '/^Subcommands:$/ { on = 1; next } on && /^  [^ ]/ { print $1 } /^$/ { on = 0 }'
}

page() {
    local version
    version=$("$quorvex" --version)
    printf '.TH QUORVEX 1 "" "%s" "User Commands"\n' "$version"
    printf '.SH NAME\nquorvex \\- keep two Jira sites in step\n'
    "$quorvex" --help | awk -v mode=root "$to_roff"
    document_commands
    cat <<'ROFF'
.SH FILES
.TP
\fI$HOME/.quorvex.yaml\fR
The configuration file when \fB\-\-config\fR is not given (see DESCRIPTION for the
other names looked for).
.TP
\fI./quorvex.log\fR
The log of a push, check or report, one JSON object a line, also written to standard
output; each run appends to it. \fB\-\-log\-file\fR or the configuration's
\fBlogs.file\fR name another file. Help, \fB\-\-version\fR and \fBcompletion\fR never
write it.
.TP
\fI$HOME/.local/state/quorvex/push\-SRC\-to\-TGT\-HASH.lock\fR
The lock of one pair of projects, held by the push that runs them; its text names the
holder. A run killed leaves the file but not the lock.
ROFF
}

# Every command's page, depth first in the order help lists them.
document_commands() {
    local cmd
    for cmd in $(subcommands "$@"); do
        "$quorvex" "$@" "$cmd" --help | awk -v mode=command "$to_roff"
        document_commands "$@" "$cmd"
    done
}

page | gzip -9n >"$out.tmp"
mv "$out.tmp" "$out"
