#!/usr/bin/env bash
# Opening NITF files: the library's reader manager (bench/nitfopen) against
# gdalinfo on the same files, side by side. Two inputs made with GDAL:
#   raw.ntf  8 uncompressed image segments of 11584 x 11584 grey 8-bit in
#            256 x 256 blocks (about 1.07 GB)
#   jpeg.ntf 8 JPEG (C3) image segments of 8192 x 8192 grey in 256 x 256
#            blocks (1024 blocks each)
# For each: open time and bytes read (read(2) total) of the library's open,
# of its first reader per segment (the JPEG marker scan happens there, once)
# and of a second round of readers; gdalinfo's wall time for comparison.
# Runs REPS rounds and prints every round.
#
#   bash bench/nitf_open_bench.sh            # from the repository root
#   REPS=5 BUILD_DIR=build-release bash bench/nitf_open_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1

BUILD_DIR=${BUILD_DIR:-build-release}
REPS=${REPS:-3}
WORK=${WORK:-$(mktemp -d)}
trap 'rm -rf "$WORK"' EXIT

for tool in gdal_create gdal_translate gdalinfo cmake ninja; do
    command -v "$tool" >/dev/null || { echo "nitf_open_bench: $tool is missing" >&2; exit 1; }
done

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD_DIR" --target nitf_open_bench -j2 >/dev/null
BENCH="$BUILD_DIR/bench/nitf_open_bench"

make_file() { # output, side, IC
    local out=$1 side=$2 ic=$3
    gdal_create -q -of GTiff -outsize "$side" "$side" -bands 1 -ot Byte -burn 90 \
        -co TILED=YES "$WORK/src-$side.tif" 2>/dev/null || true
    gdal_translate -q -of NITF -co NUMI=8 -co IC="$ic" -co BLOCKXSIZE=256 -co BLOCKYSIZE=256 \
        "$WORK/src-$side.tif" "$out"
    for _ in 2 3 4 5 6 7 8; do
        gdal_translate -q -of NITF -co APPEND_SUBDATASET=YES -co IC="$ic" -co BLOCKXSIZE=256 \
            -co BLOCKYSIZE=256 "$WORK/src-$side.tif" "$out"
    done
}

make_file "$WORK/raw.ntf" 11584 NC
make_file "$WORK/jpeg.ntf" 8192 C3
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for file in raw.ntf jpeg.ntf; do
    echo "== $file ($(stat -c %s "$WORK/$file") bytes)"
    for ((r = 1; r <= REPS; r++)); do
        ours=$("$BENCH" "$WORK/$file")
        start=$(date +%s.%N)
        gdalinfo "$WORK/$file" >/dev/null
        gdal=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')
        echo "round $r: $ours gdalinfo_s=$gdal"
    done
done
