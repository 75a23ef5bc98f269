#!/bin/bash
# Checks the #include lines of the library and programs against the layer
# order: no folder includes a folder of a higher layer, and no two folders
# include each other. Prints each fault and exits 1 on any; the build enforces
# the first rule as well, this also covers folders of the same layer.
# Usage: cmake/check_layers.sh [source-root]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# Folder, layer rank (lowest first). Folders of one rank are siblings.
ranks='
support 1
metadata 2
core 3
metadata/geo 4
tessara/common 5
tessara/lock 6
tessara/container 7
tessara/planestore 8
tessara/tg2decoder 9
tessara/tg3decoder 9
formats/* 10
formats/gdal 10
formats/shape 10
filters 10
filters/* 10
tessara/readers 11
nitf 11
j2k 11
opening 12
mosaics 12.5
zv_app_tessara_sdkApps 13
zv_app_tessara_sdkApps/* 14
'

folders=(support metadata core tessara formats filters nitf j2k opening mosaics zv_app_tessara_sdkApps)
existing=()
for f in "${folders[@]}"; do [[ -d $f ]] && existing+=("$f"); done

find "${existing[@]}" -name '*.h' -o -name '*.cpp' -o -name '*.c' | sort |
    xargs grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
    sed -E 's/^([^:]*):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1 \2/' |
    awk -v ranks="$ranks" '
    function folderof(p) { return (p ~ /\//) ? substr(p, 1, match(p, /\/[^\/]*$/) - 1) : "" }
    function rankof(f,   k, pat) {
        if (f in rank) return rank[f]
        for (k in wild) { pat = wild[k]; if (index(f, pat "/") == 1 && f !~ ("^" pat "/.*/")) return wildrank[k] }
        return -1
    }
    BEGIN {
        n = split(ranks, lines, "\n")
        for (i = 1; i <= n; i++) {
            if (split(lines[i], kv, " ") != 2) continue
            if (kv[1] ~ /\/\*$/) { w++; wild[w] = substr(kv[1], 1, length(kv[1]) - 2); wildrank[w] = kv[2] }
            else rank[kv[1]] = kv[2]
        }
    }
    {
        src = folderof($1); inc = $2
        if (inc !~ /\//) next              # a header beside the file
        dst = folderof(inc)
        if (src == dst) next
        rs = rankof(src); rd = rankof(dst)
        if (rs < 0) { if (!(src in told)) print "folder without a layer: " src; told[src] = 1; bad = 1; next }
        if (rd < 0) { if (!(dst in told)) print "folder without a layer: " dst; told[dst] = 1; bad = 1; next }
        if (rd > rs) { print "upward include: " $1 " -> " inc; bad = 1 }
        if (!((src, dst) in edge)) { edges++ }
        edge[src, dst] = $1 " -> " inc
        seen[src] = 1; seen[dst] = 1
    }
    END {
        for (k in edge) {
            split(k, p, SUBSEP)
            if ((p[2], p[1]) in edge && p[1] < p[2]) {
                print "folders include each other: " edge[p[1], p[2]] " and " edge[p[2], p[1]]; bad = 1
            }
        }
        nf = 0; for (f in seen) nf++
        if (bad) exit 1
        printf "layer check: %d folders, %d include edges between folders, none upward, no folder pair includes each other\n", nf, edges
    }'
