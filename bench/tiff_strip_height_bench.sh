#!/usr/bin/env bash
# tessaradecode on a tiled DEFLATE TIFF in strips of 256 rows and of one row,
# against gdal_translate with a block cache of 1 MB (which holds less than a
# row of the file's tiles, so it too must cope with strips lower than the
# tiles): the shared Landsat scene tiled to a 4096 x 4096 RGB uint8 GeoTIFF
# in 256 x 256 DEFLATE tiles, copied whole to an uncompressed TIFF.
#
#   tessaradecode -sh 256 -i tiled.tif -o out.tif
#   tessaradecode -sh 1 -i tiled.tif -o out.tif
#   gdal_translate --config GDAL_CACHEMAX 1 tiled.tif out.tif
#
# The commands run alternating (one warm-up round, then REPS rounds); the
# script prints a Markdown table of median wall time and median peak RSS
# (GNU time -v) with the ratios to gdal_translate and of -sh 1 to -sh 256,
# and fails unless every output has the input's per-band checksums.
# BASELINE may name another tessaradecode (an older build): it then runs the
# two strip heights too.
#
#   bash bench/tiff_strip_height_bench.sh          # from the repository root
#   REPS=7 BASELINE=/path/to/old/tessaradecode bash bench/tiff_strip_height_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/timing.sh
source bench/lib/timing.sh
# shellcheck source=lib/grid_image.sh
source bench/lib/grid_image.sh
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1

# GNU time comes with the set-up.
bash scripts/setup.sh --bench

BUILD_DIR=${BUILD_DIR:-build-bench}
REPS=${REPS:-5}
SIDE=4096
SOURCE=$(bench_grid_source)

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-3}" --target tessaradecode >/dev/null
DECODER=$(realpath "$BUILD_DIR/zv_app_tessara_sdkApps/tessaradecode")

# The input, built once per build folder.
WORK=$BUILD_DIR/tiff-strip-height-bench
INPUT=$WORK/tiled.tif
mkdir -p "$WORK"
if [[ ! -f $INPUT ]]; then
    echo "building the ${SIDE} x ${SIDE} bench image in $INPUT" >&2
    bench_grid_vrt "$SOURCE" "$SIDE" "$WORK/grid.vrt"
    gdal_translate -q -of GTiff -co INTERLEAVE=PIXEL -co TILED=YES -co BLOCKXSIZE=256 \
        -co BLOCKYSIZE=256 -co COMPRESS=DEFLATE "$WORK/grid.vrt" "$INPUT.part"
    mv "$INPUT.part" "$INPUT"
fi
OUT=$WORK/out
mkdir -p "$OUT"

tools=(sh256 sh1 gdal_translate)
if [[ -n ${BASELINE:-} ]]; then
    BASELINE=$(realpath "$BASELINE")
    tools=(sh256 sh1 baseline-sh256 baseline-sh1 gdal_translate)
fi
tool_command() { # tool output: sets the array command
    case $1 in
        sh256) command=("$DECODER" -quiet -sh 256 -i "$INPUT" -o "$2") ;;
        sh1) command=("$DECODER" -quiet -sh 1 -i "$INPUT" -o "$2") ;;
        baseline-sh256) command=("$BASELINE" -quiet -sh 256 -i "$INPUT" -o "$2") ;;
        baseline-sh1) command=("$BASELINE" -quiet -sh 1 -i "$INPUT" -o "$2") ;;
        gdal_translate) command=(gdal_translate -q --config GDAL_CACHEMAX 1 "$INPUT" "$2") ;;
    esac
}
timed_run() { # tool
    local out=$OUT/$1.tif command
    tool_command "$1" "$out"
    rm -f "$out" "$out.aux.xml"
    bench_timed "$1" "$OUT/$1" "${command[@]}"
}

bench_rounds "$REPS" timed_run "${tools[@]}"

bench_medians "${tools[@]}"
name() {
    case $1 in
        sh256) echo "\`tessaradecode -sh 256\`" ;;
        sh1) echo "\`tessaradecode -sh 1\`" ;;
        baseline-sh256) echo "baseline \`-sh 256\`" ;;
        baseline-sh1) echo "baseline \`-sh 1\`" ;;
        gdal_translate) echo "\`gdal_translate\`, 1 MB cache" ;;
    esac
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "input: $INPUT (${SIDE} x ${SIDE} RGB uint8, 256 x 256 DEFLATE tiles, $(($(stat -c %s "$INPUT") / 1048576)) MiB), $REPS runs each, alternating"
echo
echo "| command | median wall | / gdal_translate | median peak RSS | / gdal_translate |"
echo "|---|---|---|---|---|"
for tool in "${tools[@]}"; do
    awk -v t="$(name "$tool")" -v w="${wall[$tool]}" -v gw="${wall[gdal_translate]}" \
        -v r="${rss[$tool]}" -v gr="${rss[gdal_translate]}" \
        'BEGIN { printf "| %s | %.2f s | %.2f | %.1f MiB | %.2f |\n", t, w, w / gw, r / 1024, r / gr }'
done
echo
awk -v a="${wall[sh1]}" -v b="${wall[sh256]}" \
    'BEGIN { printf "tessaradecode -sh 1 / -sh 256: %.2f\n", a / b }'
if [[ -n ${BASELINE:-} ]]; then
    awk -v a="${wall[baseline-sh1]}" -v b="${wall[baseline-sh256]}" \
        'BEGIN { printf "baseline -sh 1 / -sh 256: %.2f\n", a / b }'
fi

# Same pixels: the per-band checksums of every output against the input's.
checksums() { gdalinfo -checksum "$1" | grep -o 'Checksum=[0-9]*' | paste -sd' '; }
reference=$(checksums "$INPUT")
status=0
for tool in "${tools[@]}"; do
    got=$(checksums "$OUT/$tool.tif")
    if [[ $got == "$reference" ]]; then
        echo "pixels: $tool output matches the input ($got)"
    else
        echo "pixels: $tool output DIFFERS from the input: $got, expected $reference" >&2
        status=1
    fi
done
exit $status
