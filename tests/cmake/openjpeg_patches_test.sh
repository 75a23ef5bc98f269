#!/bin/bash
# scripts/apply-openjpeg-patches.sh over a made-up source package and patch
# folder: patches that fit go in; on another source version they go in only
# where each still applies with no fuzz, which is said; a patch that needs
# fuzz, or applies at other lines than it names on the version it was made
# for, stops it, naming the versions.
# Usage: openjpeg_patches_test.sh <source-root>
set -uo pipefail
root=$1
# shellcheck source-path=SCRIPTDIR source=check_test_common.sh
source "$(dirname "$0")/check_test_common.sh"

# A source package of one file of twelve numbered lines, at a version.
source_tree() {
    local tree=$1 version=$2
    mkdir -p "$tree/debian" "$tree/src"
    printf 'openjpeg2 (%s) bookworm; urgency=medium\n\n  * Test.\n\n -- A <a@example.org>  Mon, 01 Jan 2024 00:00:00 +0000\n' \
        "$version" >"$tree/debian/changelog"
    seq 1 12 | sed 's/^/line /' >"$tree/src/a.c"
}

# A patch folder made for a version, holding two patches of src/a.c: the
# first changes line 3, the second line 9 (of the file the first leaves).
patch_folder() {
    local folder=$1 version=$2
    mkdir -p "$folder"
    printf '# made for\n%s\n' "$version" >"$folder/source-version"
    cat >"$folder/01-first.patch" <<'EOF'
Description: the first
--- a/src/a.c
+++ b/src/a.c
@@ -1,5 +1,5 @@
 line 1
 line 2
-line 3
+line three
 line 4
 line 5
EOF
    cat >"$folder/02-second.patch" <<'EOF'
Description: the second
--- a/src/a.c
+++ b/src/a.c
@@ -7,5 +7,5 @@
 line 7
 line 8
-line 9
+line nine
 line 10
 line 11
EOF
}

# apply <what> <pass|fail> <text> <source version> [<tree edit>]: the
# script over a fresh tree at the version, edited by the command (run in
# the tree) if given, with the patches made for 2.5.0-2.
apply() {
    local what=$1 wanted=$2 text=$3 version=$4 edit=${5:-}
    rm -rf "$work/tree" "$work/patches"
    source_tree "$work/tree" "$version"
    patch_folder "$work/patches" 2.5.0-2
    if [[ -n $edit ]]; then
        (cd "$work/tree" && eval "$edit")
    fi
    expect "$what" "$wanted" "$text" bash "$root/scripts/apply-openjpeg-patches.sh" \
        "$work/tree" "$work/patches"
}

apply "the version the patches were made for" pass "" 2.5.0-2
if ! grep -qx "line three" "$work/tree/src/a.c" || ! grep -qx "line nine" "$work/tree/src/a.c"; then
    echo "FAIL: the patches were not applied"
    failures=$((failures + 1))
fi
# Quietly: a set-up that changes nothing says nothing.
rm -rf "$work/tree"
source_tree "$work/tree" 2.5.0-2
said=$(bash "$root/scripts/apply-openjpeg-patches.sh" "$work/tree" "$work/patches" 2>&1)
if [[ -n $said ]]; then
    echo "FAIL: the patches that fit were applied with: $said"
    failures=$((failures + 1))
fi
apply "another version, each patch still fitting" pass \
    "the patches were made for openjpeg2 2.5.0-2, the source is openjpeg2 2.5.0-2+deb12u9" \
    2.5.0-2+deb12u9
apply "another version, each patch still fitting: said" pass \
    "every patch applies to openjpeg2 2.5.0-2+deb12u9 with no fuzz" 2.5.0-2+deb12u9
# Two lines more at the top: the hunks apply, two lines further down.
apply "another version whose lines moved" pass "Hunk #1 succeeded at 3 (offset 2 lines)" \
    2.5.0-2+deb12u9 "sed -i '1i added 1\nadded 2' src/a.c"
apply "the version made for, lines moved" fail \
    "01-first.patch applies to openjpeg2 2.5.0-2, the version the patches were made for, only at other lines" \
    2.5.0-2 "sed -i '1i added 1\nadded 2' src/a.c"
# A context line changed: patch's default fuzz would apply the hunk.
apply "another version, a context line changed" fail \
    "02-second.patch does not apply to openjpeg2 2.5.0-3 with no fuzz (the patches were made for openjpeg2 2.5.0-2)" \
    2.5.0-3 "sed -i 's/^line 11\$/line eleven/' src/a.c"
apply "another version, a context line changed: the hunk named" fail "Hunk #1 FAILED" \
    2.5.0-3 "sed -i 's/^line 11\$/line eleven/' src/a.c"
apply "the version made for, a patch already in" fail \
    "01-first.patch does not apply to openjpeg2 2.5.0-2 with no fuzz" \
    2.5.0-2 "sed -i 's/^line 3\$/line three/' src/a.c"
apply "a source without its version" fail "debian/changelog names no version" \
    2.5.0-2 "rm debian/changelog"
apply "a patch folder without the version it was made for" fail \
    "source-version names no version the patches were made for" \
    2.5.0-2 "rm ../patches/source-version"

# The project's own folder names the version its patches were made for.
expect "the project's patches name their version" pass "2.5.0-" \
    grep -v '^#' "$root/scripts/patches/openjpeg/source-version"

exit $((failures > 0))
