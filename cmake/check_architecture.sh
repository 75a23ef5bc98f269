#!/bin/bash
# Checks the layer table of ARCHITECTURE.md against the layer graph that CMake
# writes when it configures (zv_layers.txt in the build folder). The table has
# one row per layer target ("| `zv_...` | folders | links | what lives there |");
# its folders cell names the target's folders ("x/", or "x/*/" for every
# folder of the target inside x/), its links cell the layers the target links
# without their "zv_" prefix, then, after a semicolon, third-party libraries
# (not checked). Every layer has exactly one row, its folders are exactly the
# target's folders, the names are exactly the layers CMake links, and each of
# them has a row above. Prints each fault and exits 1 on any.
# Usage: cmake/check_architecture.sh <ARCHITECTURE.md> <layer graph>
set -euo pipefail
if [[ $# -ne 2 ]]; then
    echo "usage: $0 <ARCHITECTURE.md> <layer graph (zv_layers.txt in a configured build folder)>" >&2
    exit 2
fi
for file in "$1" "$2"; do
    if [[ ! -r $file ]]; then
        echo "cannot read $file" >&2
        exit 2
    fi
done

awk -v graph="$2" '
    function trim(s) { gsub(/^[[:space:]`]+|[[:space:]`]+$/, "", s); return s }
    BEGIN {
        while ((getline line < graph) > 0) {
            if (line ~ /^#/ || line == "") continue
            split(line, cols, "\t")
            if (cols[1] !~ /^zv_/) continue   # a program
            layers[cols[1]] = 1
            n = split(cols[2], folders, " ")
            for (i = 1; i <= n; i++) folderOf[cols[1], folders[i]] = 1
            n = split(cols[3], links, " ")
            for (i = 1; i <= n; i++) built[cols[1], links[i]] = 1
        }
        close(graph)
    }
    /^\| `zv_[a-z0-9_]+` \|/ {
        split($0, cells, "|")
        target = trim(cells[2])
        if (target in row) { print "ARCHITECTURE.md: two rows for " target; bad = 1; next }
        row[target] = NR
        if (!(target in layers)) { print "ARCHITECTURE.md: row for " target ", which CMake does not make"; bad = 1; next }
        n = split(cells[3], names, ",")
        delete listed
        for (i = 1; i <= n; i++) {
            name = trim(names[i])
            sub(/\/$/, "", name)
            if (name == "") continue
            matched = 0
            for (k in folderOf) {
                split(k, p, SUBSEP)
                if (p[1] != target) continue
                if (p[2] == name || (name ~ /\/\*$/ && index(p[2], substr(name, 1, length(name) - 1)) == 1)) {
                    listed[p[2]] = 1; matched = 1
                }
            }
            if (!matched) {
                print "ARCHITECTURE.md: " target " lists the folder " name ", which is not one of its folders"; bad = 1
            }
        }
        for (k in folderOf) {
            split(k, p, SUBSEP)
            if (p[1] == target && !(p[2] in listed)) {
                print "ARCHITECTURE.md: " target "'"'"'s row leaves out its folder " p[2]; bad = 1
            }
        }
        linkText = cells[4]
        sub(/;.*/, "", linkText)
        n = split(linkText, names, ",")
        delete written
        for (i = 1; i <= n; i++) {
            name = trim(names[i])
            if (name == "") continue
            layer = "zv_" name
            written[layer] = 1
            if (!((target, layer) in built)) {
                print "ARCHITECTURE.md: " target " names " name ", which it does not link"; bad = 1
            } else if (!(layer in row)) {
                print "ARCHITECTURE.md: " target " links " name ", whose row is not above it"; bad = 1
            }
        }
        for (k in built) {
            split(k, p, SUBSEP)
            if (p[1] == target && !(p[2] in written)) {
                print "ARCHITECTURE.md: " target " links " substr(p[2], 4) ", which its row does not name"; bad = 1
            }
        }
    }
    END {
        for (layer in layers) if (!(layer in row)) { print "ARCHITECTURE.md: no row for " layer; bad = 1 }
        if (bad) exit 1
        n = 0; for (layer in layers) n++
        printf "architecture check: %d layers, each row names the folders and links CMake made, lowest first\n", n
    }' "$1"
