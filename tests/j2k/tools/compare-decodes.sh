#!/usr/bin/env bash
# Valid JPEG 2000 files decoded by two builds of the programs, byte for byte:
# every JPEG 2000 file of tests/data and of the shared reproducers that
# decodes, and the encoder forms made here (SOP and EPH markers, precincts,
# tiles, tile-parts, the five progression orders, high-throughput
# code-blocks, COD and COC repeated in the tile-part headers), each whole and
# in a window, at full resolution and half, on one thread and on four. A
# pair that differs, or that one build refuses and the other decodes, is
# listed. Not run by CI (minutes).
#
#   tests/j2k/tools/compare-decodes.sh <old programs> <new programs> <work folder>
set -euo pipefail
old=$1
new=$2
work=$3
root=$(cd "$(dirname "$0")/../../.." && pwd)
mkdir -p "$work/in"
in=$work/in

gdal_translate -q -of PNM "$root/tests/data/samples/rgb-256.tif" "$in/sample.ppm"
forms=(
    "part1:opj_compress"
    "sop:opj_compress -SOP"
    "sop-eph:opj_compress -SOP -EPH"
    "precincts:opj_compress -c [64,64],[32,32],[16,16]"
    "tiles:opj_compress -t 64,64"
    "tile-parts:opj_compress -t 128,128 -TP R"
    "lrcp:opj_compress -p LRCP -t 128,128"
    "rlcp:opj_compress -p RLCP -t 128,128"
    "rpcl:opj_compress -p RPCL -t 128,128"
    "pcrl:opj_compress -p PCRL -t 128,128"
    "cprl:opj_compress -p CPRL -t 128,128"
    "irreversible:opj_compress -I -r 20"
    "ht:grk_compress -M 64"
    "ht-sop-eph:grk_compress -M 64 -S -E"
    "ht-tiles:grk_compress -M 64 -t 64,64"
    "ht-tile-parts:grk_compress -M 64 -t 128,128 -u R -S"
    "ht-precincts:grk_compress -M 64 -c [32,32] -n 4"
)
for form in "${forms[@]}"; do
    name=${form%%:*}
    read -r -a command <<<"${form#*:}"
    "${command[@]}" -i "$in/sample.ppm" -o "$in/$name.j2k" >/dev/null
done
# The main header's COD repeated in each tile's first tile-part header, as
# a COD and as a COC per component.
python3 - "$in" <<'PY'
import os, struct, sys
folder = sys.argv[1]
for source in ("tiles", "ht-tiles", "sop"):
    data = open(os.path.join(folder, source + ".j2k"), "rb").read()
    at = data.index(b"\xff\x52")
    cod = data[at:at + 2 + struct.unpack(">H", data[at + 2:at + 4])[0]]
    components = struct.unpack(">H", data[data.index(b"\xff\x51") + 38:][:2])[0]
    # COC: Ccoc, Scoc (precincts bit of Scod), then SPcod.
    cocs = b"".join(b"\xff\x53" + struct.pack(">HBB", 2 + 2 + len(cod) - 9, c, cod[4] & 1)
                    + cod[9:] for c in range(components))
    for kind, segment in (("cod", cod), ("coc", cocs)):
        out, pos = bytearray(data[:data.index(b"\xff\x90")]), data.index(b"\xff\x90")
        seen = set()
        while data[pos:pos + 2] == b"\xff\x90":
            tile, length = struct.unpack(">HI", data[pos + 4:pos + 10])
            part = data[pos:pos + length] if length else data[pos:-2]
            if tile not in seen:
                seen.add(tile)
                part = part[:12] + segment + part[12:]
                part = part[:6] + struct.pack(">I", len(part)) + part[10:]
            out += part
            pos += len(data[pos:pos + length]) if length else len(part)
        out += b"\xff\xd9"
        open(os.path.join(folder, "%s-tile-part-%s.j2k" % (source, kind)), "wb").write(out)
PY
files=("$in"/*.j2k "$root"/tests/data/j2k/*.j2k "$root"/tests/data/j2k/*.jp2)
for shared in /work/shared/repro/*.j2k /work/shared/repro/*.jp2; do
    [[ -e $shared ]] && files+=("$shared")
done

pairs=0 same=0 bothRefused=0
differ=()
for file in "${files[@]}"; do
    for options in "" "-s 1" "-ulxy 30 20 -wh 100 70" "-s 1 -ulxy 10 10 -wh 40 30"; do
        for threads in 1 4; do
            # shellcheck disable=SC2086
            set -- -i "$file" -progress none -quiet -j "$threads" $options
            a=0 b=0
            timeout 300 "$old/tessaradecode" "$@" -o "$work/old.tif" >/dev/null 2>&1 || a=$?
            timeout 300 "$new/tessaradecode" "$@" -o "$work/new.tif" >/dev/null 2>&1 || b=$?
            pairs=$((pairs + 1))
            what="${file##*/} -j $threads $options (old $a, new $b)"
            if ((a == 0 && b == 0)); then
                if cmp -s "$work/old.tif" "$work/new.tif"; then
                    same=$((same + 1))
                else
                    differ+=("$what: samples differ")
                fi
            elif ((a != 0 && b != 0)); then
                bothRefused=$((bothRefused + 1))
            else
                differ+=("$what")
            fi
            rm -f "$work/old.tif" "$work/new.tif"
        done
    done
done
echo "compare-decodes: ${#files[@]} files, $pairs decodes: $same the same bytes, $bothRefused refused by both, ${#differ[@]} otherwise"
printf '  %s\n' "${differ[@]}"
