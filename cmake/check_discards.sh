#!/bin/bash
# Lists every call whose result the library or the programs drop with a
# (void) or static_cast<void> and no reason beside it, and exits 1 if there
# is one. A discard is explained when its line carries a comment, when the
# line above is a comment (// or, inside a macro, /* */), or when it follows
# an explained discard directly (one comment over a run of discards). (void)
# on a plain name, an unused parameter or variable, drops no result and is
# not listed.
# The folders searched are the top folders of the layer graph CMake writes
# when it configures (zv_layers.txt in the build folder), so a moved or new
# folder is covered without a change here.
# Usage: cmake/check_discards.sh <source-root> <layer graph>
set -euo pipefail
[[ $# -eq 2 && -r $2 ]] || {
    echo "usage: $0 <source-root> <layer graph: zv_layers.txt of a configured build folder>" >&2
    exit 2
}
graph=$(realpath "$2")
cd "$1"
# The top folders of the graph's folders (second column), searched whole.
mapfile -t tops < <(grep -v '^#' "$graph" | cut -f2 | tr ' ' '\n' | cut -d/ -f1 | grep . | sort -u)
find "${tops[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.cc' \) \
    -print0 | sort -zu |
    xargs -0 awk '
    FNR == 1 { explained = 0; previousDiscard = 0; previous = "" }
    {
        line = $0
        discard = (line ~ /(^|[{;:])[[:space:]]*\(void\)[[:space:]]*[^;[:space:]][^;]*\(/ ||
                   line ~ /static_cast<void>\(/) &&
                  line !~ /^[[:space:]]*(\/\/|\*|\/\*)/
        if (discard) {
            explained = line ~ /\/[\/*]/ || previous ~ /^[[:space:]]*\/[\/*]/ ||
                        (previousDiscard && explained)
            if (!explained) {
                sub(/^[[:space:]]+/, "", line)
                print FILENAME ":" FNR ": " line
                bad = 1
            }
        }
        previousDiscard = discard
        previous = $0
    }
    END { exit bad }' || {
    echo "each (void) discard above needs a // comment on its line or the line above saying" \
         "why the dropped result cannot matter, or the result handled" >&2
    exit 1
}
