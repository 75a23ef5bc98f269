#!/usr/bin/env bash
# tessaradecode against gdal_translate and vips copy on one TIFF-to-TIFF job:
# the whole of an 8192 x 8192 RGB 8-bit GeoTIFF (the shared Landsat scene tiled
# to size) copied to an uncompressed TIFF. Runs the three tools alternating,
# REPS times each after one warm-up round, and prints the median wall time and
# the median peak resident set size of each, their ratios to gdal_translate,
# and whether the three outputs hold the same pixels.
#
#   bash bench/decode_tiff_bench.sh            # from the repository root
#   REPS=9 BUILD_DIR=build-bench bash bench/decode_tiff_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/timing.sh
source bench/lib/timing.sh
# shellcheck source=lib/grid_image.sh
source bench/lib/grid_image.sh
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1

# The comparison programs (vips, GNU time) come with the set-up.
bash scripts/setup.sh --bench

BUILD_DIR=${BUILD_DIR:-build-bench}
REPS=${REPS:-5}
SIDE=8192
# The shared bench data sits beside the repository; a checkout elsewhere
# names it through BENCH_DATA.
BENCH_DATA=${BENCH_DATA:-../shared/bench-data}
SOURCE=$(realpath -m "$BENCH_DATA/RGB.byte.tif")

# Missing tools are named with the Debian package that provides them.
missing=()
need() { command -v "$1" >/dev/null 2>&1 || missing+=("$1 (Debian package $2)"); }
need cmake cmake
need ninja ninja-build
need gdal_translate gdal-bin
need gdalinfo gdal-bin
need vips libvips-tools
need python3 python3
[[ -x /usr/bin/time ]] || missing+=("/usr/bin/time (Debian package time)")
if ((${#missing[@]})); then
    echo "decode_tiff_bench: missing tools, install them with apt-get install -y:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi
if [[ ! -f $SOURCE ]]; then
    echo "decode_tiff_bench: the bench image source $SOURCE is missing" >&2
    exit 1
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-4}" --target tessaradecode >/dev/null
DECODER=$BUILD_DIR/zv_app_tessara_sdkApps/tessaradecode

# The bench image: the source repeated in a grid by a VRT of simple sources,
# cut to SIDE x SIDE, georeferenced from the source's own origin, pixel size
# and CRS, bands marked red, green and blue as in the source. Written by
# gdal_translate with its defaults (uncompressed, pixel-interleaved strips).
# Cached: built once per build folder.
WORK=$BUILD_DIR/decode-tiff-bench
BIG=$WORK/big.tif
mkdir -p "$WORK"
if [[ ! -f $BIG ]]; then
    echo "building the ${SIDE} x ${SIDE} bench image in $BIG" >&2
    bench_grid_vrt "$SOURCE" "$SIDE" "$WORK/grid.vrt"
    gdal_translate -q -of GTiff -co INTERLEAVE=PIXEL "$WORK/grid.vrt" "$BIG.part"
    mv "$BIG.part" "$BIG"
fi

OUT=$WORK/out
mkdir -p "$OUT"
tools=(tessaradecode gdal_translate vips)
tool_command() { # tool output: sets the array command
    case $1 in
        tessaradecode) command=("$DECODER" -i "$BIG" -o "$2") ;;
        gdal_translate) command=(gdal_translate -q "$BIG" "$2") ;;
        vips) command=(vips copy "$BIG" "$2") ;;
    esac
}

# One timed run: wall seconds and peak RSS in KiB, appended to the tool's log.
timed_run() { # tool
    local out=$OUT/$1.tif
    local command
    tool_command "$1" "$out"
    rm -f "$out" "$out.aux.xml"
    bench_timed "$1" "$OUT/$1" "${command[@]}"
}

bench_rounds "$REPS" timed_run "${tools[@]}"

bench_medians "${tools[@]}"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "input: $BIG (${SIDE} x ${SIDE} RGB uint8, $(($(stat -c %s "$BIG") / 1048576)) MiB), $REPS runs each, alternating"
printf '%-15s %12s %8s %16s %8s\n' tool "median wall" "/ gdal" "median peak RSS" "/ gdal"
for tool in "${tools[@]}"; do
    awk -v t="$tool" -v w="${wall[$tool]}" -v gw="${wall[gdal_translate]}" \
        -v r="${rss[$tool]}" -v gr="${rss[gdal_translate]}" \
        'BEGIN { printf "%-15s %10.2f s %8.2f %12.1f MiB %8.2f\n", t, w, w / gw, r / 1024, r / gr }'
done

# Same pixels: the per-band checksums of every output against the input's.
checksums() { gdalinfo -checksum "$1" | grep -o 'Checksum=[0-9]*' | paste -sd' '; }
reference=$(checksums "$BIG")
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
