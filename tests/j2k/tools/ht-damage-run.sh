#!/usr/bin/env bash
# Random damage to high-throughput codestreams, through both programs: two
# bytes 0xFF91 or 0xFF92 (the SOP and EPH marker codes) written at random
# places into the packet data of codestreams made with SOP and EPH markers,
# SOP alone and EPH alone (grk_compress -M 64), of the 256 x 256 sample and
# of a 384 x 320 cut of a real scene. Each copy goes through
# `tessaradecode` at -j 1 and -j 4 and through `tessarainfo -stats`; a run
# ended by a signal is counted and its copy kept. Not run by CI (minutes).
#
#   tests/j2k/tools/ht-damage-run.sh <folder of tessaradecode and tessarainfo>
#       <work folder> [copies per codestream (120)] [seed (1)]
set -euo pipefail
programs=$1
work=$2
copies=${3:-120}
seed=${4:-1}
root=$(cd "$(dirname "$0")/../../.." && pwd)
mkdir -p "$work/in" "$work/copies" "$work/signals"

gdal_translate -q -of PNM "$root/tests/data/samples/rgb-256.tif" "$work/in/sample.ppm"
# A real scene: a public high-throughput test image, decoded and cut.
scene=${ZV_REAL_SCENE:-/work/shared/repro/Bretagne1_ht_lossy.j2k}
opj_decompress -quiet -i "$scene" -o "$work/in/scene-full.ppm" >/dev/null 2>&1 ||
    opj_decompress -i "$scene" -o "$work/in/scene-full.ppm" >/dev/null
gdal_translate -q -of PNM -srcwin 0 0 384 320 "$work/in/scene-full.ppm" "$work/in/scene.ppm"
for image in sample scene; do
    for markers in "-S -E" "-S" "-E"; do
        name="$image-$(printf %s "$markers" | tr -d ' -' | tr 'A-Z' 'a-z')"
        # shellcheck disable=SC2086
        grk_compress -i "$work/in/$image.ppm" -o "$work/in/$name.j2k" -M 64 $markers >/dev/null
    done
done

python3 - "$work" "$copies" "$seed" <<'PY'
import os, random, sys
work, copies, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
for name in sorted(os.listdir(os.path.join(work, "in"))):
    if not name.endswith(".j2k"):
        continue
    data = open(os.path.join(work, "in", name), "rb").read()
    # Packet data: from the first SOD to EOC.
    begin, end = data.index(b"\xff\x93") + 2, len(data) - 2
    for i in range(copies):
        damaged = bytearray(data)
        at = rng.randrange(begin, end - 1)
        damaged[at:at + 2] = rng.choice([b"\xff\x91", b"\xff\x92"])
        open(os.path.join(work, "copies", "%s-%03d.j2k" % (name[:-4], i)), "wb").write(damaged)
PY

runs=0 signals=0 failed=0
for copy in "$work"/copies/*.j2k; do
    for run in "decode -j 1" "decode -j 4" "info"; do
        case $run in
        decode*) command=("$programs/tessaradecode" -i "$copy" -o "$work/out.tif" -progress none
            -quiet ${run#decode }) ;;
        info) command=("$programs/tessarainfo" -i "$copy" -stats -progress none) ;;
        esac
        status=0
        timeout 120 "${command[@]}" >/dev/null 2>&1 || status=$?
        runs=$((runs + 1))
        if ((status > 1)); then
            signals=$((signals + 1))
            cp "$copy" "$work/signals/"
            echo "signal: status $status: ${command[*]}"
        elif ((status == 1)); then
            failed=$((failed + 1))
        fi
        rm -f "$work/out.tif"
    done
done
copies_made=$(find "$work/copies" -name '*.j2k' | wc -l)
echo "ht-damage-run: $copies_made copies, $runs runs: $signals ended by a signal, $failed refused (exit 1)"
