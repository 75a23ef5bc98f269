#!/usr/bin/env bash
# JPEG 2000 read in many small areas, and high-throughput codestreams decoded
# whole (see bench/README.md, "JPEG 2000: many small reads, high-throughput
# codestreams"). One command from a clean checkout:
#
#     bash bench/j2k_small_reads_bench.sh
#     BASELINE=/path/to/older/tessaradecode bash bench/j2k_small_reads_bench.sh
#
# Makes 640 x 480 RGB codestreams with opj_compress from a plasma image:
# untiled lossless, untiled 9/7 in three layers, untiled in six layers (RLCP,
# precincts, SOP and EPH) and in 128 x 128 tiles; then reads each with
# `tessaradecode -testBlockRowOrder B` (blocks of B x B, each a read of its
# own) for every B of BENCH_BLOCKS (the tiled file for the first only), to
# the NULL output with all threads.
# Then a 2592 x 1944 RGB high-throughput codestream (grk_compress -M 64,
# lossy and lossless) decoded whole to TIFF beside `opj_decompress` to TIFF;
# our TIFF is checked against opj_decompress's pixels (gdalinfo -checksum).
# Median wall time and peak RSS of BENCH_REPS rounds after a warm-up
# (/usr/bin/time -v); BASELINE runs as a second program in the same rounds.
#
# Settings (environment): BENCH_BUILD_DIR (Release build folder, default
# build-release), BENCH_WORK_DIR (inputs and outputs, reused), BENCH_BLOCKS
# (default "16 8 4"), BENCH_REPS (default 3), BASELINE.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-release}
WORK=${BENCH_WORK_DIR:-$BUILD/j2k-small-reads-data}
BLOCKS=${BENCH_BLOCKS:-16 8 4}
REPS=${BENCH_REPS:-3}
OUT=$WORK/runs

bash "$ROOT/scripts/setup.sh" --bench >/dev/null
for tool in cmake ninja opj_compress opj_decompress grk_compress gdalinfo convert; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time" >&2; exit 1; }
# shellcheck source=lib/timing.sh
source "$ROOT/bench/lib/timing.sh"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target tessaradecode >/dev/null
OURS=$BUILD/zv_app_tessara_sdkApps/tessaradecode

mkdir -p "$WORK" "$OUT"
cd "$WORK"
if [ ! -f small.ppm ]; then
    convert -size 640x480 -seed 7 plasma:fractal -depth 8 small.ppm
    opj_compress -i small.ppm -o untiled.j2k >/dev/null
    opj_compress -i small.ppm -o lossy97.j2k -I -r 50,20,10 >/dev/null
    opj_compress -i small.ppm -o layered.j2k -r 80,40,20,10,5,1 -p RLCP \
        -c '[128,128],[64,64]' -SOP -EPH >/dev/null
    opj_compress -i small.ppm -o tiled.j2k -t 128,128 >/dev/null
fi
if [ ! -f large.ppm ]; then
    convert -size 2592x1944 -seed 7 plasma:fractal -blur 0x2 -depth 8 large.ppm
    grk_compress -i large.ppm -o ht-lossy.j2k -M 64 -I -q 30 >/dev/null
    grk_compress -i large.ppm -o ht-lossless.j2k -M 64 >/dev/null
fi

programs=(ours)
[ -n "${BASELINE:-}" ] && programs+=(baseline)
binary() { if [ "$1" = ours ]; then echo "$OURS"; else echo "$BASELINE"; fi; }

run_blocks() { # job = program+file+block
    local program file block
    IFS=+ read -r program file block <<<"$1"
    bench_timed "$1" "$OUT/$1" "$(binary "$program")" -i "$file" -o NULL -of NULL \
        -testBlockRowOrder "$block" -quiet
}

run_whole() { # job = program+file
    local program file
    IFS=+ read -r program file <<<"$1"
    if [ "$program" = opj ]; then
        bench_timed "$1" "$OUT/$1" opj_decompress -i "$file" -o "$OUT/$1.tif"
    else
        bench_timed "$1" "$OUT/$1" "$(binary "$program")" -i "$file" -o "$OUT/$1.tif" -quiet
    fi
}

echo "| run | median wall | median peak RSS |"
echo "|---|---|---|"
for file in untiled.j2k lossy97.j2k layered.j2k tiled.j2k; do
    blocks=$BLOCKS
    # A read of a part of a tile starts a decompressor of its own, so the
    # tiled file grows with nothing and takes long in small blocks: the
    # first size is enough.
    [ "$file" = tiled.j2k ] && blocks=${BLOCKS%% *}
    for block in $blocks; do
        jobs=()
        for program in "${programs[@]}"; do jobs+=("$program+$file+$block"); done
        bench_rounds "$REPS" run_blocks "${jobs[@]}"
        for job in "${jobs[@]}"; do
            bench_row "$job" "${job%%+*} $file in $block x $block blocks"
        done
    done
done
for file in ht-lossy.j2k ht-lossless.j2k; do
    jobs=()
    for program in "${programs[@]}" opj; do jobs+=("$program+$file"); done
    bench_rounds "$REPS" run_whole "${jobs[@]}"
    for job in "${jobs[@]}"; do bench_row "$job" "${job%%+*} $file whole"; done
    ours=$(gdalinfo -checksum "$OUT/ours+$file.tif" | grep Checksum)
    peer=$(gdalinfo -checksum "$OUT/opj+$file.tif" | grep Checksum)
    [ "$ours" = "$peer" ] || { echo "$file: pixels differ from opj_decompress" >&2; exit 1; }
done
