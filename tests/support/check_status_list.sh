#!/bin/bash
# The list of status codes (support/ZVStatusCodes.def) refuses a code or a
# name used twice at compile time. Compiles the message table and the named
# constants over a copy of the list, first unchanged (both must compile), then
# with one row added that repeats a code or a name (each must fail with its
# own diagnostic).
# Usage: check_status_list.sh <c++ compiler> <source-root>
set -uo pipefail
compiler=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/support"
# The table's source is compiled from the copy's folder, so that its include
# of the list finds the copy, not the list beside the original.
cp "$root/support/ZVStatusTable.cpp" "$work/support/"
echo '#include "support/ZVStatus.h"' >"$work/names.cpp"

# compile <source>: the compiler's messages; fails when the source does.
compile() {
    "$compiler" -std=c++20 -fsyntax-only -I "$work" -I "$root" "$1" 2>&1
}

# list_with <row>: the list with the row added at its end.
list_with() {
    { cat "$root/support/ZVStatusCodes.def"; echo "$1"; } >"$work/support/ZVStatusCodes.def"
}

# expect_refused <source> <diagnostic> <what>
expect_refused() {
    local output
    if output=$(compile "$1"); then
        echo "FAIL: $3 compiles"
        return 1
    fi
    if ! grep -q -- "$2" <<<"$output"; then
        echo "FAIL: $3 fails without '$2':"
        echo "$output" | head -20
        return 1
    fi
    echo "ok: $3 refused"
}

bad=0
list_with ''
for source in "$work/support/ZVStatusTable.cpp" "$work/names.cpp"; do
    if ! output=$(compile "$source"); then
        echo "FAIL: the unchanged list does not compile ($source):"
        echo "$output" | head -20
        exit 1
    fi
done

list_with 'ZV_STATUS_UNNAMED(50018, "a second row for 50018")'
expect_refused "$work/support/ZVStatusTable.cpp" "have the same code" "an unnamed row repeating 50018" || bad=1

list_with 'ZV_STATUS(2008, ZVI_STS_J2K_NotJpeg2000, "a second name")'
expect_refused "$work/names.cpp" "redefinition" "a row repeating the name ZVI_STS_J2K_NotJpeg2000" || bad=1

list_with 'ZV_STATUS(4294967296, ZVI_STS_Test_TooWide, "beyond 32 bits")'
expect_refused "$work/support/ZVStatusTable.cpp" "have the same code" "a code beyond 32 bits" || bad=1

exit $bad
