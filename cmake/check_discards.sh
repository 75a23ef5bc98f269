#!/bin/bash
# Lists every call whose result the library or the programs drop with a
# (void) or static_cast<void> and no reason beside it, and exits 1 if there
# is one: a discard that starts a statement, one after a condition, else or
# do on the same line (`if (x) (void)f();`), one under a unary operator
# (`(void)!f();`), and one whose call is wrapped onto the line after the cast.
# A discard is explained when its line (or, wrapped, one of its two lines)
# carries a comment, when the line above is a comment (// or, inside a
# macro, /* */), or when it follows an explained discard directly (one
# comment over a run of discards). (void) on a plain name, an unused
# parameter or variable, drops no result and is not listed.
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
    # A result dropped by a cast to void: at the start of a statement, or
    # after a condition, else or do on the same line, the cast followed by a
    # call in the same statement (also under a unary operator: (void)!f()).
    function isDiscard(code) {
        return (code ~ /(^|[{;:)?]|(^|[^[:alnum:]_])(else|do))[[:space:]]*\(void\)[[:space:]]*[[:alnum:]_:*(&!~+-][^;{]*\(/ ||
                code ~ /static_cast<void>[[:space:]]*\(/) &&
               code !~ /^[[:space:]]*(\*|\/\*)/
    }
    FNR == 1 { explained = 0; previousDiscard = 0; previous = ""; held = "" }
    {
        # The code of each line loses its // comment before lines are joined,
        # so a comment ends with its own line.
        code = $0
        sub(/\/\/.*$/, "", code)
        # A cast that ends its line is read with the line after it, so that
        # a call wrapped onto the next line is still judged.
        if (held != "") {
            text = held " " $0
            code = heldCode " " code
            line = heldLine
            above = heldAbove
            held = ""
        } else {
            text = $0
            line = FNR
            above = previous
        }
        if (code ~ /(\(void\)|static_cast<void>\(?)[[:space:]]*$/ &&
            code !~ /^[[:space:]]*(\*|\/\*)/) {
            held = text
            heldCode = code
            heldLine = line
            heldAbove = above
            previous = $0
            next
        }
        discard = isDiscard(code)
        if (discard) {
            explained = text ~ /\/[\/*]/ || above ~ /^[[:space:]]*\/[\/*]/ ||
                        (previousDiscard && explained)
            if (!explained) {
                sub(/^[[:space:]]+/, "", text)
                gsub(/[[:space:]]+/, " ", text)
                print FILENAME ":" line ": " text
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
