#!/bin/bash
# The layer checks (cmake/check_layers.sh, cmake/check_architecture.sh) over
# small made-up trees and layer graphs: each case expects the check to pass or
# to fail with the fault it names.
# Usage: layer_checks_test.sh <source-root>
set -uo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# graph <line>...: the layer graph of the case, "target|folders|links" a line.
graph() {
    printf '# target<TAB>folders<TAB>linked layers\n' >"$work/graph.txt"
    local line
    for line in "$@"; do
        tr '|' '\t' <<<"$line" >>"$work/graph.txt"
    done
}

# source <path> <included>...: a source file of the case's tree.
source_file() {
    local path=$work/tree/$1
    shift
    mkdir -p "$(dirname "$path")"
    : >"$path"
    local included
    for included in "$@"; do
        echo "#include \"$included\"" >>"$path"
    done
}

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

layers() { bash "$root/cmake/check_layers.sh" "$work/tree" "$work/graph.txt"; }

new_tree() { rm -rf "$work/tree"; mkdir -p "$work/tree"; }

# Includes ----------------------------------------------------------------

new_tree
graph 'zv_a|a|' 'zv_b|b|zv_a' 'zv_c|c|zv_b'
source_file a/A.h
source_file b/B.h a/A.h
source_file c/C.cpp a/A.h b/B.h
expect "a layer includes what it links, directly or through others" pass "layer check:" layers

source_file a/A.cpp b/B.h
expect "an include of a layer not linked" fail \
    "include outside the layers zv_a links: a/A.cpp -> b/B.h (zv_b)" layers

new_tree
graph 'zv_a|a|' 'zv_b|b|zv_a' 'zv_c|c|zv_a'
source_file b/B.cpp c/C.h
source_file c/C.h a/A.h
expect "an include of a sibling layer" fail "include outside the layers zv_b links" layers

new_tree
graph 'zv_a|a a/x|'
source_file a/A.cpp a/x/X.h
source_file a/x/X.cpp a/A.h
expect "two folders of one target including each other" fail \
    "folders include each other: a/A.cpp -> a/x/X.h and a/x/X.cpp -> a/A.h" layers

new_tree
graph 'zv_a|a|'
source_file a/y/Y.cpp a/A.h
expect "a source folder of no target" fail "folder without a layer: a/y" layers

new_tree
graph 'zv_a|a|zv_b' 'zv_b|b|zv_a'
source_file b/B.cpp a/A.h
expect "layers that link each other" fail "layer links itself through others: zv_a" layers

# The architecture table ----------------------------------------------------

graph 'zv_a|a|' 'zv_b|b|zv_a' 'zv_c|c|zv_a zv_b' 'tool|tool|zv_c'
# table <row>...: ARCHITECTURE.md with these rows, "target|links" each.
table() {
    {
        echo '| target | folders | links | what lives there |'
        echo '|---|---|---|---|'
        local row
        for row in "$@"; do
            echo "| \`${row%%|*}\` | \`x/\` | ${row#*|} | things |"
        done
    } >"$work/ARCHITECTURE.md"
}
architecture() { bash "$root/cmake/check_architecture.sh" "$work/ARCHITECTURE.md" "$work/graph.txt"; }

table 'zv_a|; zlib' 'zv_b|a' 'zv_c|a, b; GDAL'
expect "rows that name what CMake links, lowest first" pass "architecture check: 3 layers" \
    architecture

table 'zv_a|' 'zv_b|a, c' 'zv_c|a, b'
expect "a row naming a layer its target does not link" fail "zv_b names c, which it does not link" \
    architecture

table 'zv_a|' 'zv_b|a' 'zv_c|a'
expect "a row leaving out a link" fail "zv_c links b, which its row does not name" architecture

table 'zv_a|' 'zv_c|a, b' 'zv_b|a'
expect "a row above a layer it links" fail "zv_c links b, whose row is not above it" architecture

table 'zv_a|' 'zv_b|a'
expect "a layer without a row" fail "no row for zv_c" architecture

table 'zv_a|' 'zv_b|a' 'zv_c|a, b' 'zv_d|a'
expect "a row for a target CMake does not make" fail "row for zv_d, which CMake does not make" \
    architecture

exit $((failures > 0))
