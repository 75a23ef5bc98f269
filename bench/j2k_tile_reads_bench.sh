#!/usr/bin/env bash
# JPEG 2000 read whole and in many small reads against opj_decompress (see
# bench/README.md, "JPEG 2000: tiles read in order, small reads of large
# images"). One command from a clean checkout:
#
#     bash bench/j2k_tile_reads_bench.sh
#     BASELINE=/path/to/older/tessaradecode bash bench/j2k_tile_reads_bench.sh
#
# Makes three inputs, once, in BENCH_WORK_DIR:
#  - packed.j2k: a 20000 x 12000 grey image, white but for a grey rectangle
#    and a band of texture, in 1024 x 1024 tiles (opj_compress -SOP -EPH),
#    its packet headers then packed into the main header by
#    j2k_bench_rewrite (a decoder reads such tiles only in order);
#  - lossless.j2k: an 8192 x 8192 RGB plasma image, lossless, in one tile;
#  - ht-tiled.j2k: the same image as high-throughput code-blocks in
#    1024 x 1024 tiles (grk_compress -M 64).
# Runs, each to the NULL output unless said (opj_decompress writes TIFF, as
# do ours beside it):
#  - packed.j2k whole with -j 1 and all threads (TIFF), opj_decompress;
#  - lossless.j2k whole (TIFF), opj_decompress, and its top 8192 x 1024 read
#    in 64 x 64 blocks (`-testBlockRowOrder 64`, every block a read of its
#    own);
#  - ht-tiled.j2k whole (TIFF), opj_decompress; its first tile row in
#    1024 x 1024 and 64 x 64 blocks; the whole image in 32 x 32 blocks.
# Our TIFFs are checked against opj_decompress's (gdalinfo -checksum).
# Median wall time and peak RSS of BENCH_REPS rounds after a warm-up
# (/usr/bin/time -v); BASELINE runs as a second program in the same rounds,
# but for the whole image in 32 x 32 blocks (which it does not finish in
# minutes).
#
# Settings (environment): BENCH_BUILD_DIR (Release build folder, default
# build-release), BENCH_WORK_DIR (inputs and outputs, reused), BENCH_REPS
# (default 3), BASELINE.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-release}
WORK=${BENCH_WORK_DIR:-$BUILD/j2k-tile-reads-data}
REPS=${BENCH_REPS:-3}
OUT=$WORK/runs

bash "$ROOT/scripts/setup.sh" --bench >/dev/null
for tool in cmake ninja opj_compress opj_decompress grk_compress gdalinfo convert python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time" >&2; exit 1; }
# shellcheck source=lib/timing.sh
source "$ROOT/bench/lib/timing.sh"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCHMARKS=ON \
    -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target tessaradecode j2k_bench_rewrite >/dev/null
OURS=$BUILD/zv_app_tessara_sdkApps/tessaradecode

mkdir -p "$WORK" "$OUT"
cd "$WORK"
if [ ! -f packed.j2k ]; then
    python3 - <<'EOF'
width, height = 20000, 12000
white = b"\xff" * width
with open("blank.pgm", "wb") as out:
    out.write(b"P5\n%d %d\n255\n" % (width, height))
    for y in range(height):
        row = bytearray(white)
        if 2000 <= y < 2600:
            row[3000:5000] = b"\x50" * 2000
        elif 7000 <= y < 7300:
            row[12000:12400] = bytes((x * 7 + y) & 255 for x in range(400))
        out.write(row)
EOF
    opj_compress -i blank.pgm -o markers.j2k -t 1024,1024 -SOP -EPH >/dev/null
    "$BUILD/bench/j2k_bench_rewrite" pack markers.j2k packed.j2k
    rm -f blank.pgm markers.j2k
fi
if [ ! -f ht-tiled.j2k ]; then
    # ImageMagick's default limits would page the 8192 x 8192 image to disk.
    convert -limit memory 4GiB -limit map 4GiB -limit area 2GP -limit disk 8GiB \
        -size 8192x8192 -seed 7 plasma:fractal -depth 8 large.ppm
    opj_compress -i large.ppm -o lossless.j2k >/dev/null
    grk_compress -i large.ppm -o ht-tiled.j2k -M 64 -t 1024,1024 >/dev/null
    rm -f large.ppm
fi

programs=(ours)
[ -n "${BASELINE:-}" ] && programs+=(baseline)
binary() { if [ "$1" = ours ]; then echo "$OURS"; else echo "$BASELINE"; fi; }

# job = program+file+reads, reads one of: whole, j1 (whole with one thread),
# blocks-B-WxH (B x B blocks over the top W x H).
run() {
    local program file reads
    IFS=+ read -r program file reads <<<"$1"
    if [ "$program" = opj ]; then
        bench_timed "$1" "$OUT/$1" opj_decompress -i "$file" -o "$OUT/$1.tif"
        return
    fi
    case $reads in
    whole) bench_timed "$1" "$OUT/$1" "$(binary "$program")" -i "$file" -o "$OUT/$1.tif" -quiet ;;
    j1) bench_timed "$1" "$OUT/$1" "$(binary "$program")" -i "$file" -o "$OUT/$1.tif" -quiet -j 1 ;;
    blocks-*)
        local block size
        IFS=- read -r _ block size <<<"$reads"
        bench_timed "$1" "$OUT/$1" "$(binary "$program")" -i "$file" -o NULL -of NULL -quiet \
            -testBlockRowOrder "$block" -ulxy 0 0 -wh "${size%x*}" "${size#*x}"
        ;;
    esac
}

# Our TIFF of the job against opj_decompress's.
same_pixels() { # job opj-job
    local ours peer
    ours=$(gdalinfo -checksum "$OUT/$1.tif" | grep Checksum)
    peer=$(gdalinfo -checksum "$OUT/$2.tif" | grep Checksum)
    [ "$ours" = "$peer" ] || { echo "$1: pixels differ from opj_decompress" >&2; exit 1; }
}

cases() { # file reads... (each read by every program; opj when "opj")
    local file=$1 reads job
    shift
    local jobs=()
    for reads in "$@"; do
        if [ "$reads" = opj ]; then
            jobs+=("opj+$file+whole")
            continue
        fi
        for program in "${programs[@]}"; do
            # The baseline does not finish the whole image in small blocks.
            [ "$program" = baseline ] && [ "$reads" = "blocks-32-8192x8192" ] && continue
            jobs+=("$program+$file+$reads")
        done
    done
    bench_rounds "$REPS" run "${jobs[@]}"
    for job in "${jobs[@]}"; do bench_row "$job" "${job//+/ }"; done
    for job in "${jobs[@]}"; do
        case $job in
        *+whole | *+j1) [[ $job == opj+* ]] || same_pixels "$job" "opj+$file+whole" ;;
        esac
    done
}

echo "| run | median wall | median peak RSS |"
echo "|---|---|---|"
cases packed.j2k j1 whole opj
cases lossless.j2k whole opj blocks-64-8192x1024
cases ht-tiled.j2k whole opj blocks-1024-8192x1024 blocks-64-8192x1024 blocks-32-8192x8192
