#!/bin/bash
# Checks the #include lines of the library and programs against the layer
# graph that CMake writes when it configures (zv_layers.txt in the build
# folder: each layer and program, its folders and the layers it links).
# A folder may include the folders of its own target and of the layers that
# target links, directly or through other layers; no two folders may include
# each other; no layer may link itself through others. Every source folder
# under the graph's top folders must belong to a target. Prints each fault and
# exits 1 on any; the build enforces the links as well, this also covers
# folders of one target.
# Usage: cmake/check_layers.sh <source-root> <layer graph>
set -euo pipefail
if [[ $# -ne 2 ]]; then
    echo "usage: $0 <source-root> <layer graph (zv_layers.txt in a configured build folder)>" >&2
    exit 2
fi
graph=$(realpath "$2")
cd "$1"
if [[ ! -r $graph ]]; then
    echo "no layer graph at $graph: configure a build folder first" >&2
    exit 2
fi

# The top folders the graph's folders lie in, searched whole, so that a
# folder with sources but no target shows up.
mapfile -t tops < <(awk -F'\t' '!/^#/ && NF >= 2 {
    n = split($2, folders, " ")
    for (i = 1; i <= n; i++) { split(folders[i], parts, "/"); print parts[1] }
}' "$graph" | sort -u)

find "${tops[@]}" \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.cc' \) | sort |
    xargs grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
    sed -E 's/^([^:]*):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1 \2/' |
    awk -v graph="$graph" '
    function folderof(p) { return (p ~ /\//) ? substr(p, 1, match(p, /\/[^\/]*$/) - 1) : "" }
    function ownerof(f) {
        if (f in owner) return owner[f]
        if (!(f in told)) { print "folder without a layer: " f; told[f] = 1 }
        bad = 1
        return ""
    }
    BEGIN {
        while ((getline line < graph) > 0) {
            if (line ~ /^#/ || line == "") continue
            split(line, cols, "\t")
            target = cols[1]; targets[target] = 1
            n = split(cols[2], folders, " ")
            for (i = 1; i <= n; i++) owner[folders[i]] = target
            n = split(cols[3], links, " ")
            for (i = 1; i <= n; i++) reach[target, links[i]] = 1
        }
        close(graph)
        # What each target reaches through its links (transitive closure).
        for (k in targets) for (i in targets) if ((i, k) in reach)
            for (j in targets) if ((k, j) in reach) reach[i, j] = 1
        for (t in targets) if ((t, t) in reach) { print "layer links itself through others: " t; bad = 1 }
    }
    {
        src = folderof($1); inc = $2
        if (inc !~ /\//) next              # a header beside the file
        dst = folderof(inc)
        if (src == dst) next
        s = ownerof(src); d = ownerof(dst)
        if (s == "" || d == "") next
        if (s != d && !((s, d) in reach)) {
            print "include outside the layers " s " links: " $1 " -> " inc " (" d ")"; bad = 1
        }
        if (!((src, dst) in edge)) edges++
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
        printf "layer check: %d folders, %d include edges between folders, all within the links of the layer graph, no folder pair includes each other\n", nf, edges
    }'
