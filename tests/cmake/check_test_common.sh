# shellcheck shell=bash
# What the fault tests of the tree checks share; sourced, never run. Sets
# `work` (a folder removed at exit) and `failures`, which the test's exit
# status reports.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect <what> <pass|fail> <text> <check command>...: runs the check and
# wants its exit status and a line holding the text.
expect() {
    local what=$1 wanted=$2 text=$3
    shift 3
    local output status
    output=$("$@" 2>&1)
    status=$?
    if [[ $wanted == pass && $status -ne 0 ]] || [[ $wanted == fail && $status -ne 1 ]] ||
        ! grep -qF -- "$text" <<<"$output"; then
        echo "FAIL: $what: wanted $wanted with '$text', got status $status:"
        echo "$output"
        failures=$((failures + 1))
    else
        echo "ok: $what"
    fi
}
