#!/usr/bin/env bash
# The GDAL-backed readers and the shape mask against GDAL's own tools, side
# by side in one run:
# 1. an 8192 x 8192 RGB 8-bit Erdas Imagine (HFA) and PCIDSK file decoded to
#    an uncompressed TIFF by tessaradecode and by gdal_translate;
# 2. a shapefile of 10,000 polygons (a 100 x 100 grid of jittered hexagons
#    over 20 km, every third with a hole) rendered as a 20000 x 20000 byte
#    mask by shape_mask_bench (the shape database's mask source, strip by
#    strip, written as raw bytes) and by gdal_rasterize (to a GeoTIFF).
# Each job runs REPS times after a warm-up, alternating the tools; the
# median wall time and median peak resident set size are printed with the
# ratio to GDAL's tool, and the outputs are compared (decodes: checksums;
# masks: covered pixel counts).
#
#   bash bench/gdal_shape_bench.sh               # from the repository root
#   REPS=5 BUILD_DIR=build-release bash bench/gdal_shape_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/timing.sh
source bench/lib/timing.sh

bash scripts/setup.sh --bench >/dev/null

BUILD_DIR=${BUILD_DIR:-build-release}
REPS=${REPS:-3}
BENCH_DATA=${BENCH_DATA:-../shared/bench-data}
SOURCE=$(realpath -m "$BENCH_DATA/RGB.byte.tif")
for tool in cmake ninja gdal_translate gdal_rasterize gdalinfo ogr2ogr python3; do
    command -v "$tool" >/dev/null || { echo "gdal_shape_bench: $tool is missing" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "gdal_shape_bench: /usr/bin/time is missing (package time)" >&2; exit 1; }

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-2}" --target tessaradecode shape_mask_bench >/dev/null
DECODER=$BUILD_DIR/zv_app_tessara_sdkApps/tessaradecode
MASKER=$BUILD_DIR/bench/shape_mask_bench

WORK=$BUILD_DIR/gdal-shape-bench
OUT=$WORK/out
mkdir -p "$WORK" "$OUT"

# Inputs, cached per build folder.
if [[ ! -f $WORK/big.img ]]; then
    if [[ -f $SOURCE ]]; then
        gdal_translate -q -outsize 8192 8192 -r bilinear "$SOURCE" "$WORK/big.tif"
    else
        gdal_create -q -of GTiff -outsize 8192 8192 -bands 3 -burn 40 -burn 90 -burn 160 \
            -a_srs EPSG:32633 -a_ullr 500000 4008192 508192 4000000 "$WORK/big.tif"
    fi
    gdal_translate -q -of PCIDSK "$WORK/big.tif" "$WORK/big.pix"
    gdal_translate -q -of HFA "$WORK/big.tif" "$WORK/big.img.part"
    mv "$WORK/big.img.part" "$WORK/big.img"
fi
if [[ ! -f $WORK/polygons.shp ]]; then
    python3 - "$WORK/polygons.geojson" <<'PY'
import json, math, random, sys
random.seed(26)
features = []
for row in range(100):
    for col in range(100):
        cx, cy = col * 200 + 100, row * 200 + 100
        radius = random.uniform(40, 95)
        turn = random.uniform(0, math.pi)
        outer = [[cx + radius * math.cos(turn + k * math.pi / 3) * random.uniform(0.8, 1.0),
                  cy + radius * math.sin(turn + k * math.pi / 3) * random.uniform(0.8, 1.0)]
                 for k in range(6)]
        rings = [outer + [outer[0]]]
        if (row * 100 + col) % 3 == 0:
            hole = [[cx + 15 * math.cos(k * math.pi / 2), cy + 15 * math.sin(k * math.pi / 2)]
                    for k in range(4)]
            rings.append(hole[::-1] + [hole[-1]])
        features.append({"type": "Feature", "properties": {"id": len(features)},
                         "geometry": {"type": "Polygon", "coordinates": rings}})
json.dump({"type": "FeatureCollection",
           "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::32633"}},
           "features": features}, open(sys.argv[1], "w"))
PY
    ogr2ogr -f "ESRI Shapefile" "$WORK/polygons.shp" "$WORK/polygons.geojson"
fi

# jobs: name "command ..." with OUTPUT for the output file
declare -A JOBS_CMD=(
    [hfa_tessaradecode]="$DECODER -i $WORK/big.img -o OUTPUT -progress none -quiet"
    [hfa_gdal_translate]="gdal_translate -q $WORK/big.img OUTPUT"
    [pcidsk_tessaradecode]="$DECODER -i $WORK/big.pix -o OUTPUT -progress none -quiet"
    [pcidsk_gdal_translate]="gdal_translate -q $WORK/big.pix OUTPUT"
    [mask_shape_mask_bench]="$MASKER $WORK/polygons.shp 0 20000 20000 20000 256 OUTPUT"
    [mask_gdal_rasterize]="gdal_rasterize -q -burn 255 -ot Byte -te 0 0 20000 20000 -tr 1 1 $WORK/polygons.shp OUTPUT"
)
ORDER=(hfa_tessaradecode hfa_gdal_translate pcidsk_tessaradecode pcidsk_gdal_translate
       mask_shape_mask_bench mask_gdal_rasterize)
output_of() { case $1 in mask_shape_mask_bench) echo "$OUT/$1.raw" ;; *) echo "$OUT/$1.tif" ;; esac; }

timed_run() { # job
    local out
    out=$(output_of "$1")
    rm -f "$out" "$out.aux.xml"
    # shellcheck disable=SC2086
    bench_timed "$1" "$OUT/$1" ${JOBS_CMD[$1]//OUTPUT/$out}
}

bench_rounds "$REPS" timed_run "${ORDER[@]}"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$REPS runs each after a warm-up, alternating"
printf '%-24s %12s %8s %16s %8s\n' job "median wall" "/ gdal" "median peak RSS" "/ gdal"
for job in "${ORDER[@]}"; do
    peer=${job%%_*}
    case $peer in mask) peer=mask_gdal_rasterize ;; *) peer=${peer}_gdal_translate ;; esac
    w=$(cut -d' ' -f1 "$OUT/$job.runs" | median); r=$(cut -d' ' -f2 "$OUT/$job.runs" | median)
    pw=$(cut -d' ' -f1 "$OUT/$peer.runs" | median); pr=$(cut -d' ' -f2 "$OUT/$peer.runs" | median)
    awk -v t="$job" -v w="$w" -v pw="$pw" -v r="$r" -v pr="$pr" \
        'BEGIN { printf "%-24s %10.2f s %8.2f %12.1f MiB %8.2f\n", t, w, w / pw, r / 1024, r / pr }'
done

status=0
checksums() { gdalinfo -checksum "$1" | grep -o 'Checksum=[0-9]*' | paste -sd' '; }
for format in hfa pcidsk; do
    a=$(checksums "$OUT/${format}_tessaradecode.tif"); b=$(checksums "$OUT/${format}_gdal_translate.tif")
    if [[ $a == "$b" ]]; then echo "pixels: $format decodes equal ($a)"; else echo "pixels: $format DIFFER: $a vs $b" >&2; status=1; fi
done
ours=$(grep -o 'covered [0-9]*' "$OUT/mask_shape_mask_bench.log" | cut -d' ' -f2)
mean=$(gdalinfo -stats "$OUT/mask_gdal_rasterize.tif" | grep -o 'Mean=[0-9.]*' | head -1 | cut -d= -f2)
awk -v o="$ours" -v m="$mean" 'BEGIN { g = m / 255 * 20000 * 20000;
    printf "mask: covered pixels %d (shape_mask_bench) vs %.0f (gdal_rasterize), difference %.3f %%\n", o, g, (o - g) / g * 100 }'
exit $status
