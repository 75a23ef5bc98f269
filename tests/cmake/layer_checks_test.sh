#!/bin/bash
# The layer checks (cmake/check_layers.sh, cmake/check_architecture.sh) over
# small made-up trees and layer graphs: each case expects the check to pass or
# to fail with the fault it names.
# Usage: layer_checks_test.sh <source-root>
set -uo pipefail
root=$1
# shellcheck source-path=SCRIPTDIR source=check_test_common.sh
source "$(dirname "$0")/check_test_common.sh"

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
    "folders in a loop, drawn by folder: a/* -> a/x/** -> a/* (a/A.cpp -> a/x/X.h; a/x/X.cpp -> a/A.h)" \
    layers

new_tree
graph 'zv_a|a a/x a/y a/z|'
source_file a/x/X.cpp a/y/Y.h
source_file a/y/Y.cpp a/z/Z.h
source_file a/z/Z.cpp a/x/X.h
expect "three folders in a loop" fail \
    "folders in a loop, drawn by folder: a/x/** -> a/y/** -> a/z/** -> a/x/** (a/x/X.cpp -> a/y/Y.h; a/y/Y.cpp -> a/z/Z.h; a/z/Z.cpp -> a/x/X.h)" \
    layers

# Families p/ and q/ whose layers link one way each, p/1 above q/1 and q/2
# above p/2: no two folders include each other, but drawn by family the
# arrows run both ways.
new_tree
graph 'zv_q1|q/1|' 'zv_p1|p/1|zv_q1' 'zv_p2|p/2|' 'zv_q2|q/2|zv_p2'
source_file p/1/P1.cpp q/1/Q1.h
source_file q/2/Q2.cpp p/2/P2.h
expect "families drawn with arrows both ways" fail \
    "folders in a loop, drawn by folder: p/** -> q/** -> p/** (p/1/P1.cpp -> q/1/Q1.h; q/2/Q2.cpp -> p/2/P2.h)" \
    layers

source_file p/1/P1.cpp
expect "families drawn with arrows one way" pass "layer check:" layers

# A layer above core kept inside the folder of a layer below core, as the
# georeferencing once was inside metadata/: m/ then includes c/ and c/ it.
new_tree
graph 'zv_m|m|' 'zv_c|c|zv_m' 'zv_g|m/g|zv_m zv_c'
source_file c/C.cpp m/M.h
source_file m/g/G.cpp c/C.h m/M.h
expect "a layer's folder inside the folder of another layer" fail \
    "folder of zv_g inside the folder of another layer: m/g in m (zv_m)" layers
expect "a layer's folder inside another drawn as a loop" fail \
    "folders in a loop, drawn by folder: c/** -> m/** -> c/** (c/C.cpp -> m/M.h; m/g/G.cpp -> c/C.h)" \
    layers

new_tree
graph 'zv_a|a|' 'tool|a/tool|zv_a'
source_file a/tool/Main.cpp a/A.h
source_file a/A.cpp
expect "a program inside the folder of the layer it is built on" pass "layer check:" layers

new_tree
graph 'zv_a|f/a|' 'zv_b|f/b|zv_a'
source_file f/b/B.cpp f/a/A.h
source_file f/F.h
expect "sources in a family folder" fail "folder without a layer: f" layers

new_tree
graph 'zv_a|a|'
source_file a/A.h B.h
source_file a/B.h a/C.h
source_file a/C.h a/A.h
source_file a/D.cpp a/A.h
expect "files including each other in a loop" fail \
    "files include each other in a loop: a/A.h -> a/B.h -> a/C.h -> a/A.h" layers

source_file a/C.h
expect "files included without a loop" pass "layer check:" layers

source_file a/A.h A.h
expect "a file including itself" fail "files include each other in a loop: a/A.h -> a/A.h" layers

# A header and its source are one unit: X.cpp including Y.h while Y.cpp
# includes X.h is a loop although no file includes itself through others.
new_tree
graph 'zv_a|a|'
source_file a/X.h
source_file a/X.cpp a/X.h a/Y.h
source_file a/Y.h
source_file a/Y.cpp a/Y.h a/Z.h
source_file a/Z.h a/X.h
expect "units calling each other through a header and a source" fail \
    "units (header and source) include each other in a loop: a/X -> a/Y -> a/Z -> a/X (a/X.cpp -> a/Y.h; a/Y.cpp -> a/Z.h; a/Z.h -> a/X.h)" \
    layers

source_file a/Z.h
expect "units calling each other one way" pass "layer check:" layers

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
# table <row>...: ARCHITECTURE.md with these rows, "target|links[|folders]"
# each; the folders are the target's name without "zv_" unless given.
table() {
    {
        echo '| target | folders | links | what lives there |'
        echo '|---|---|---|---|'
        local row target rest links folders
        for row in "$@"; do
            target=${row%%|*} rest=${row#*|}
            links=${rest%%|*} folders="\`${target#zv_}/\`"
            [[ $rest == *'|'* ]] && folders=${rest#*|}
            echo "| \`$target\` | $folders | $links | things |"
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

graph 'zv_a|a|' 'zv_b|f/b f/b/x f/b/y|zv_a'
table 'zv_a|' 'zv_b|a|`f/b/`, `f/b/*/`'
expect "rows that name their target's folders" pass "architecture check: 2 layers" architecture

table 'zv_a|' 'zv_b|a|`f/b/`, `f/b/x/`'
expect "a row leaving out a folder" fail "zv_b's row leaves out its folder f/b/y" architecture

table 'zv_a|' 'zv_b|a|`f/b/`, `f/b/*/`, `f/c/`'
expect "a row naming a folder of another target or none" fail \
    "zv_b lists the folder f/c, which is not one of its folders" architecture

exit $((failures > 0))
