#!/bin/bash
# Checks the #include lines of the library and programs against the layer
# graph that CMake writes when it configures (zv_layers.txt in the build
# folder: each layer and program, its folders and the layers it links).
#
# The rules:
# - Every source folder under the graph's top folders belongs to a target.
# - A folder includes only the folders of its own target and of the layers
#   that target links, directly or through other layers; no layer links itself
#   through others.
# - Every folder is one layer or a family within one: a folder inside the
#   folder of a layer belongs to that layer (a program's folder may sit inside
#   the folder of a layer it is built on); a folder of no target holds no
#   sources and only gathers folders.
# - Drawn by folder, the includes run one way: at every level of the folder
#   tree, the boxes of that level (each folder below it with everything
#   inside, written "folder/**", and the files of the level's own folder,
#   written "folder/*") form no loop. Two folders in a loop, of any length,
#   are such a loop on the level where they part.
# - No files include each other in a loop, of any length.
# - No units include each other in a loop, of any length: a header and the
#   source of the same base name in the same folder are one unit (X.h with
#   X.cpp), so X.cpp including Y.h while Y.cpp includes X.h is such a loop.
# Prints each fault and exits 1 on any; the build enforces the links as well,
# this also covers folders of one target and the drawing by folder.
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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The top folders the graph's folders lie in, searched whole, so that a
# folder with sources but no target shows up.
mapfile -t tops < <(awk -F'\t' '!/^#/ && NF >= 2 {
    n = split($2, folders, " ")
    for (i = 1; i <= n; i++) { split(folders[i], parts, "/"); print parts[1] }
}' "$graph" | sort -u | while read -r top; do [[ -d $top ]] && echo "$top"; done)

: >"$work/files"
if ((${#tops[@]})); then
    find "${tops[@]}" \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.cc' -o -name '*.def' \) |
        sort >"$work/files"
fi
# "<file> <included>" for every quoted include, in file order.
xargs grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' <"$work/files" |
    sed -E 's/^([^:]*):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1 \2/' \
        >"$work/includes" || true

awk -v graph="$graph" '
    function folderof(p) { return (p ~ /\//) ? substr(p, 1, match(p, /\/[^\/]*$/) - 1) : "" }
    function isprogram(t) { return t !~ /^zv_/ }
    # A header and the source of the same base name form one unit.
    function unitof(p) { return (p ~ /\.(h|cpp|c|cc)$/) ? substr(p, 1, match(p, /\.[^.\/]*$/) - 1) : p }
    # The deepest folder holding both folders.
    function commonof(a, b,    pa, pb, na, nb, i, common) {
        na = split(a, pa, "/"); nb = split(b, pb, "/")
        common = ""
        for (i = 1; i <= na && i <= nb && pa[i] == pb[i]; i++) common = (i == 1) ? pa[i] : common "/" pa[i]
        return common
    }
    # The box of folder f on the level of folder level (which holds it).
    function boxof(level, f,    rest) {
        if (f == level) return (level == "" ? "" : level "/") "*"
        rest = (level == "") ? f : substr(f, length(level) + 2)
        sub(/\/.*/, "", rest)
        return (level == "" ? "" : level "/") rest "/**"
    }
    function addedge(g, from, to, witness) {
        if ((g, from, to) in edge) return
        edge[g, from, to] = witness
        out[g, from, ++nout[g, from]] = to
        if (!((g, from) in node)) { node[g, from] = 1; nodes[g, ++nnodes[g]] = from }
        if (!((g, to) in node)) { node[g, to] = 1; nodes[g, ++nnodes[g]] = to }
    }
    # Tarjan: the strongly connected components of graph g, each numbered in
    # component[g, v]; those that hold a loop are reported.
    function strong(g, v,    i, w, n, first) {
        order[g, v] = low[g, v] = ++counter
        stack[++sp] = v; onstack[g, v] = 1
        for (i = 1; i <= nout[g, v]; i++) {
            w = out[g, v, i]
            if (!((g, w) in order)) {
                strong(g, w)
                if (low[g, w] < low[g, v]) low[g, v] = low[g, w]
            } else if (onstack[g, w] && order[g, w] < low[g, v]) {
                low[g, v] = order[g, w]
            }
        }
        if (low[g, v] != order[g, v]) return
        ++components; n = 0; first = v
        do {
            w = stack[sp--]; onstack[g, w] = 0; component[g, w] = components; n++
            if (w < first) first = w
        } while (w != v)
        if (n > 1 || ((g, v, v) in edge)) reportloop(g, first)
    }
    # The shortest loop through v within its component, found breadth first.
    function reportloop(g, v,    queue, head, tail, previous, u, i, w, path, steps) {
        head = 1; tail = 0; queue[++tail] = v
        while (head <= tail && !(v in previous)) {
            u = queue[head++]
            for (i = 1; i <= nout[g, u]; i++) {
                w = out[g, u, i]
                if (component[g, w] != component[g, v] || w in previous) continue
                previous[w] = u
                if (w == v) break
                queue[++tail] = w
            }
        }
        path = v; steps = ""; w = v
        do {
            u = previous[w]
            path = u " -> " path
            steps = edge[g, u, w] (steps == "" ? "" : "; " steps)
            w = u
        } while (w != v)
        if (g == "file") print "files include each other in a loop: " path
        else if (g == "unit") print "units (header and source) include each other in a loop: " path " (" steps ")"
        else print "folders in a loop, drawn by folder: " path " (" steps ")"
        bad = 1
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
    FNR == NR {
        isfile[$0] = 1
        f = folderof($0)
        if (!(f in owner) && !(f in told)) { print "folder without a layer: " f; told[f] = 1; bad = 1 }
        sourcefolder[f] = 1
        next
    }
    {
        file = $1; inc = $2
        src = folderof(file)
        if (inc !~ /\//) {                 # a header beside the file
            dst = src
            included = (src == "") ? inc : src "/" inc
        } else {
            dst = folderof(inc)
            included = inc
        }
        if (included in isfile) addedge("file", file, included, "")
        if ((included in isfile) && unitof(file) != unitof(included))
            addedge("unit", unitof(file), unitof(included), file " -> " inc)
        if (src == dst) next
        s = owner[src]; d = owner[dst]
        if (s == "" || d == "") next
        if (s != d && !((s, d) in reach)) {
            print "include outside the layers " s " links: " file " -> " inc " (" d ")"; bad = 1
        }
        if (!((src, dst) in folderedge)) edges++
        folderedge[src, dst] = 1
        seen[src] = 1; seen[dst] = 1
        level = commonof(src, dst)
        addedge("folder", boxof(level, src), boxof(level, dst), file " -> " inc)
    }
    END {
        for (f in owner) {
            for (a = folderof(f); a != ""; a = folderof(a)) {
                if (!(a in owner)) continue
                if (owner[a] != owner[f] && !(isprogram(owner[f]) && ((owner[f], owner[a]) in reach))) {
                    print "folder of " owner[f] " inside the folder of another layer: " f " in " a \
                          " (" owner[a] ")"
                    bad = 1
                }
                break
            }
        }
        for (i = 1; i <= nnodes["folder"]; i++)
            if (!(("folder", nodes["folder", i]) in order)) strong("folder", nodes["folder", i])
        for (i = 1; i <= nnodes["file"]; i++)
            if (!(("file", nodes["file", i]) in order)) strong("file", nodes["file", i])
        for (i = 1; i <= nnodes["unit"]; i++)
            if (!(("unit", nodes["unit", i]) in order)) strong("unit", nodes["unit", i])
        nf = 0; for (f in seen) nf++
        if (bad) exit 1
        printf "layer check: %d folders, %d include edges between folders, all within the links of the layer graph; each folder one layer or a family within one; no loop of folders drawn by folder, none of files or of units\n", nf, edges
    }' "$work/files" "$work/includes"
