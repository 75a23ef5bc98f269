#!/usr/bin/env bash
# Applies the project's OpenJPEG patches to an unpacked openjpeg2 source
# package, in name order, each with no fuzz (patch -F0: every context line of
# every hunk must match). The source's version is its debian/changelog's; the
# version the patches were made for is the one their folder's source-version
# file names.
#  - On the version they were made for, every hunk must also apply at the
#    lines it names: one that applies only elsewhere no longer follows the
#    patches before it (made over another state of them), and is refused.
#  - On another version, a hunk may apply at other lines (the source around
#    it moved); the version and each such hunk are said on stderr.
#  - A patch that does not apply with no fuzz stops it, named with its
#    failed hunks, the source's version and the one the patches were made
#    for.
#
#   scripts/apply-openjpeg-patches.sh <source tree> [<patch folder>]
#
# The folder is scripts/patches/openjpeg unless given. Exit status 1 when the
# patches are refused (the tree is then left part patched). Called by
# scripts/build-openjpeg.sh.
set -euo pipefail
src=$1
patch_dir=${2:-$(dirname "$0")/patches/openjpeg}
say() { echo "apply-openjpeg-patches: $*" >&2; }

made_for=""
if [[ -f $patch_dir/source-version ]]; then
    made_for=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$patch_dir/source-version" |
        grep -v '^$' | head -1 || true)
fi
if [[ -z $made_for ]]; then
    say "$patch_dir/source-version names no version the patches were made for"
    exit 1
fi
# The version in the changelog's first line: "openjpeg2 (<version>) <suite>; ...".
version=""
if [[ -f $src/debian/changelog ]]; then
    version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$src/debian/changelog")
fi
if [[ -z $version ]]; then
    say "$src/debian/changelog names no version of the source"
    exit 1
fi
if [[ $version != "$made_for" ]]; then
    say "the patches were made for openjpeg2 $made_for, the source is openjpeg2 $version:" \
        "each must apply to it with no fuzz"
fi

shopt -s nullglob
for file in "$patch_dir"/*.patch; do
    name=$(basename "$file")
    # -f: never taken for a reversed patch, no questions; -r -: no reject
    # files.
    if ! output=$(patch -d "$src" -p1 -F0 -f -r - --no-backup-if-mismatch <"$file" 2>&1); then
        say "$name does not apply to openjpeg2 $version with no fuzz" \
            "(the patches were made for openjpeg2 $made_for):"
        grep -v '^patching file' <<<"$output" >&2 || true
        exit 1
    fi
    moved=$(grep -E 'offset|fuzz' <<<"$output" || true)
    if [[ -z $moved ]]; then
        continue
    fi
    if [[ $version == "$made_for" ]]; then
        say "$name applies to openjpeg2 $version, the version the patches were made for," \
            "only at other lines than it names: make it again over the patches before it:"
        echo "$moved" >&2
        exit 1
    fi
    say "$name applies at other lines than it names:"
    echo "$moved" >&2
done
if [[ $version != "$made_for" ]]; then
    say "every patch applies to openjpeg2 $version with no fuzz"
fi
