#!/usr/bin/env bash
# ZVIGDALWarpFilter against gdalwarp on one reprojection: an 8192 x 8192 RGB
# 8-bit GeoTIFF in UTM (the shared bench scene, resampled to size) warped to
# geographic coordinates (EPSG:4326), bilinear, error threshold 0.125, written
# as an uncompressed GeoTIFF on the same output grid. Runs, alternating, REPS
# times each after one warm-up round:
#   warp_bench-1        the library's filter, strips of 256 rows, on a oneTBB
#                       pool of one thread (as tessaradecode -j 1)
#   warp_bench-all      the same on the pool at its default size (one per core)
#   gdalwarp-1          gdalwarp -r bilinear -et 0.125 -wo NUM_THREADS=1
#   gdalwarp-all        gdalwarp -r bilinear -et 0.125 -multi -wo NUM_THREADS=ALL_CPUS
# and prints median wall time and peak resident set size with their ratios to
# the one-thread and all-core gdalwarp runs, the transformer sets the filter
# made for its read, and how far the pixels differ from gdalwarp's.
# Everything runs in one invocation so the ratios share the machine's load.
#
#   bash bench/warp_bench.sh            # from the repository root
#   REPS=5 BUILD_DIR=build-release bash bench/warp_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/timing.sh
source bench/lib/timing.sh
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1

BUILD_DIR=${BUILD_DIR:-build-release}
REPS=${REPS:-3}
SIDE=8192
BENCH_DATA=${BENCH_DATA:-../shared/bench-data}
SOURCE=$(realpath -m "$BENCH_DATA/RGB.byte.tif")
TARGET=EPSG:4326

missing=()
need() { command -v "$1" >/dev/null 2>&1 || missing+=("$1 (Debian package $2)"); }
need cmake cmake
need ninja ninja-build
need gdal_translate gdal-bin
need gdalwarp gdal-bin
[[ -x /usr/bin/time ]] || missing+=("/usr/bin/time (Debian package time)")
if ((${#missing[@]})); then
    echo "warp_bench: missing tools, install them with apt-get install -y:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi
if [[ ! -f $SOURCE ]]; then
    echo "warp_bench: the bench image source $SOURCE is missing" >&2
    exit 1
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-2}" --target warp_bench >/dev/null
PROGRAM=$BUILD_DIR/bench/warp_bench

# The bench image: the UTM scene resampled to SIDE x SIDE (cached per build folder).
WORK=$BUILD_DIR/warp-bench
BIG=$WORK/utm.tif
mkdir -p "$WORK"
if [[ ! -f $BIG ]]; then
    gdal_translate -q -of GTiff -co INTERLEAVE=PIXEL -outsize $SIDE $SIDE -r bilinear \
        "$SOURCE" "$BIG.part"
    mv "$BIG.part" "$BIG"
fi
read -r -a GRID <<<"$("$PROGRAM" grid "$BIG" "$TARGET")"

OUT=$WORK/out
mkdir -p "$OUT"
tools=(warp_bench-1 warp_bench-all gdalwarp-1 gdalwarp-all)
tool_command() { # tool output: sets the array command
    case $1 in
        warp_bench-1) command=("$PROGRAM" warp "$BIG" "$TARGET" "$2" 2 256 1) ;;
        warp_bench-all) command=("$PROGRAM" warp "$BIG" "$TARGET" "$2" 2 256 0) ;;
        gdalwarp-1) command=(gdalwarp -q -overwrite -r bilinear -et 0.125 -wo NUM_THREADS=1
                             -t_srs "$TARGET" "${GRID[@]}" "$BIG" "$2") ;;
        gdalwarp-all) command=(gdalwarp -q -overwrite -r bilinear -et 0.125 -multi
                               -wo NUM_THREADS=ALL_CPUS -t_srs "$TARGET" "${GRID[@]}" "$BIG" "$2") ;;
    esac
}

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
echo "input: $BIG (${SIDE} x ${SIDE} RGB uint8, UTM) -> $TARGET, bilinear; $REPS runs each, alternating"
echo "grid: ${GRID[*]}"
printf '%-15s %12s %8s %8s %16s\n' tool "median wall" "/ gdal1" "/ gdalN" "median peak RSS"
for tool in "${tools[@]}"; do
    awk -v t="$tool" -v w="${wall[$tool]}" -v g1="${wall[gdalwarp-1]}" -v gn="${wall[gdalwarp-all]}" \
        -v r="${rss[$tool]}" \
        'BEGIN { printf "%-15s %10.2f s %8.2f %8.2f %12.1f MiB\n", t, w, w / g1, w / gn, r / 1024 }'
done
grep -h "transformer" "$OUT/warp_bench-1.log" "$OUT/warp_bench-all.log" || true

# Pixel agreement with gdalwarp's one-thread output.
"$PROGRAM" compare "$OUT/warp_bench-1.tif" "$OUT/gdalwarp-1.tif"
"$PROGRAM" compare "$OUT/warp_bench-all.tif" "$OUT/warp_bench-1.tif"
