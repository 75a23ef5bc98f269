#!/usr/bin/env bash
# Small reads of tiled TIFF and JPEG 2000 images, each rectangle a read of its
# own, against a Python loop of GDAL ReadRaster calls over the same
# rectangles (default block cache), in the same run (see bench/README.md,
# "Small reads against GDAL's block cache"). One command from a clean
# checkout:
#
#     bash bench/block_reads_bench.sh
#     BENCH_FILES="tiff-deflate tiff-jpeg" bash bench/block_reads_bench.sh
#     BASELINE=/path/to/older/tessaradecode bash bench/block_reads_bench.sh
#
# Inputs, made once in BENCH_WORK_DIR from the shared Landsat scene
# (bench_grid_source) repeated in a grid:
#  - a 3013 x 2517 RGB crop as
#      j2k-r20     opj_compress -t 512,512 -r 20
#      j2k-t1024   opj_compress -t 1024,1024 (lossless)
#      j2k-onetile opj_compress (lossless, one tile)
#      tiff-deflate  gdal_translate, 512 x 512 DEFLATE tiles
#      tiff-jpeg     gdal_translate, 256 x 256 JPEG tiles
#    each read whole by tessaradecode, and in 64 x 64 and 256 x 256 blocks by
#    tessaradecode (-testBlockRowOrder) and by GDAL;
#  - j2k-rows: an 8192 x 8192 RGB image, lossless in 1024 x 1024 tiles, of
#    which the scene ROW_SCENE (col row width height, default
#    "1000 1000 2048 2048", off the tile grid) is read whole by
#    tessaradecode, and in strips of 16 rows (-testRowOrder 16), 64 x 64
#    blocks and strips of one row by tessaradecode and by GDAL;
#  - tiff-wide: a 480000 x 32 RGB strip of the scene in 16 x 16 DEFLATE
#    tiles (30000 tiles across), read whole by tessaradecode at its default
#    strip height and with strips of one row (-sh 1).
# A second group, every input format, from one 2048 x 2048 RGB crop:
#      tiff-strips       gdal_translate -co COMPRESS=DEFLATE (GDAL's
#                        default strips, here of one row)
#      tiff-lzw          gdal_translate, one strip, LZW
#      png, bmp, nitf    gdal_translate -of PNG, BMP, NITF (uncompressed)
#      nitf-c3           gdal_translate -of NITF -co IC=C3, JPEG-compressed
#                        256 x 256 blocks
#      nitf-c3-one       the same in one block (GDAL's default): one JPEG
#                        stream that every read takes its rows from
#      j2k-r20-onetile   opj_compress -r 20 (one tile)
#      jpeg              gdal_translate -of JPEG (baseline)
#      jpeg-progressive  jpegtran -progressive of jpeg
#      jpeg-restart      jpegtran -restart 1 of jpeg (a restart marker after
#                        every row of blocks)
#    each read whole, in 64 x 64 and 256 x 256 blocks and in strips of one
#    row (-testRowOrder 1) by tessaradecode, and in the same blocks by GDAL;
#    BENCH_FILES names them (the default runs the first group);
#  - the same three JPEG forms of a 4096 x 4096 RGB crop of the grid:
#      jpeg-large, jpeg-large-progressive, jpeg-large-restart
#    read as the 2048 x 2048 ones.
# Every JPEG file is also read through the library's JPEG reader by
# jpeg_block_orders_bench (program "lib"), in 64 x 64 and 256 x 256 blocks
# in four orders: rows of blocks, columns of blocks, rows from the bottom up
# and shuffled (tests/common/ZVTestBlockOrder.h), each beside GDAL's loop
# over the same blocks in the same order; and whole, in full-width strips of
# 64 rows, the decode the orders are measured against. Each library run
# reads the image LIB_PASSES times (default 20; LIB_SLOW_PASSES, default 1,
# for "lib-capped" and "lib-baseline", which take seconds a pass), a reader
# of its own for each pass, so that a run lasts long enough to time; GDAL's
# loop and tessaradecode read it once. The library's times are given for
# one pass (the run's divided by its passes); GDAL's include starting Python and
# loading GDAL (its "start" rows). "lib-capped" reads the same with the reader's
# kept bands bounded to half the decoded image (BAND_LIMIT_MB to choose), to
# show what reads past the limit cost.
# tessaradecode writes to the NULL output (-of NULL) with its default
# threads. Beside them, "start": one 16 x 16 read at the image's corner by
# each program, what starting it, loading its libraries and opening the file
# cost. Median wall time, CPU time (user + system) and peak RSS of
# BENCH_REPS rounds after a warm-up round (/usr/bin/time -v), the programs
# alternating; the ratios of each read to GDAL's and to our whole decode.
# Before the runs, our whole decode of each input to TIFF is checked against
# GDAL's pixels (gdalinfo -checksum): equal for the lossy inputs too, which
# both decode through the same libjpeg and OpenJPEG.
#
# Settings (environment): BENCH_BUILD_DIR (Release build folder, default
# build-release), BENCH_WORK_DIR (inputs and outputs, reused), BENCH_REPS
# (default 3), BENCH_FILES (the inputs to run, by the names above; default
# the first group's seven), ROW_SCENE, BASELINE (another tessaradecode, run
# beside ours), BENCH_JOBS (build jobs, default nproc), BAND_LIMIT_MB (the
# bound of "lib-capped"; default half of each JPEG's decoded image),
# LIB_PASSES, LIB_SLOW_PASSES,
# LIB_BASELINE (another build of jpeg_block_orders_bench, run beside ours as
# "lib-baseline"). Only the inputs BENCH_FILES names are made.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-release}
WORK=${BENCH_WORK_DIR:-$BUILD/block-reads-data}
REPS=${BENCH_REPS:-3}
FILES=${BENCH_FILES:-j2k-r20 j2k-t1024 j2k-onetile tiff-deflate tiff-jpeg j2k-rows tiff-wide}
ROW_SCENE=${ROW_SCENE:-1000 1000 2048 2048}
LIB_PASSES=${LIB_PASSES:-20}
LIB_SLOW_PASSES=${LIB_SLOW_PASSES:-1}
OUT=$WORK/runs
# The Python that has GDAL's bindings (python3-gdal): Debian's own.
PYTHON=${BENCH_PYTHON:-/usr/bin/python3}

bash "$ROOT/scripts/setup.sh" --bench >/dev/null
for tool in cmake ninja opj_compress gdal_translate gdalinfo "$PYTHON"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time" >&2; exit 1; }
"$PYTHON" -c 'from osgeo import gdal' || { echo "missing: python3-gdal" >&2; exit 1; }
# shellcheck source=lib/timing.sh
source "$ROOT/bench/lib/timing.sh"
# shellcheck source=lib/grid_image.sh
source "$ROOT/bench/lib/grid_image.sh"
SOURCE=$(cd "$ROOT" && bench_grid_source)
GDAL_READS=$ROOT/bench/lib/gdal_reads.py

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCHMARKS=ON \
    -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target tessaradecode jpeg_block_orders_bench -j "${BENCH_JOBS:-$(nproc)}" \
    >/dev/null
OURS=$BUILD/zv_app_tessara_sdkApps/tessaradecode
LIB=$BUILD/bench/jpeg_block_orders_bench
[ -n "${BASELINE:-}" ] && BASELINE=$(realpath "$BASELINE")
[ -n "${LIB_BASELINE:-}" ] && LIB_BASELINE=$(realpath "$LIB_BASELINE")

mkdir -p "$WORK" "$OUT"
cd "$WORK"

# The grid of the scene cut to width x height, as PPM for opj_compress.
make_ppm() { # width height ppm
    local side=$(($1 > $2 ? $1 : $2))
    bench_grid_vrt "$SOURCE" "$side" "grid-$side.vrt"
    gdal_translate -q -of PNM -srcwin 0 0 "$1" "$2" "grid-$side.vrt" "$3"
}
# Whether BENCH_FILES names one of the inputs.
needs() {
    local file name
    for file in $FILES; do
        for name in "$@"; do [ "$file" = "$name" ] && return 0; done
    done
    return 1
}
if needs j2k-r20 j2k-t1024 j2k-onetile tiff-deflate tiff-jpeg && [ ! -f tiff-jpeg.tif ]; then
    echo "making the 3013 x 2517 inputs in $WORK" >&2
    make_ppm 3013 2517 crop.ppm
    opj_compress -i crop.ppm -o j2k-r20.j2k -t 512,512 -r 20 >/dev/null
    opj_compress -i crop.ppm -o j2k-t1024.j2k -t 1024,1024 >/dev/null
    opj_compress -i crop.ppm -o j2k-onetile.j2k >/dev/null
    gdal_translate -q -co TILED=YES -co BLOCKXSIZE=512 -co BLOCKYSIZE=512 -co COMPRESS=DEFLATE \
        crop.ppm tiff-deflate.tif
    gdal_translate -q -of GTiff -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256 -co COMPRESS=JPEG \
        crop.ppm tiff-jpeg.tif.part
    mv tiff-jpeg.tif.part tiff-jpeg.tif
    rm -f crop.ppm
fi
if needs j2k-rows && [ ! -f j2k-rows.j2k ]; then
    echo "making the 8192 x 8192 input in $WORK" >&2
    make_ppm 8192 8192 large.ppm
    opj_compress -i large.ppm -o part-j2k-rows.j2k -t 1024,1024 >/dev/null
    mv part-j2k-rows.j2k j2k-rows.j2k
    rm -f large.ppm
fi
if needs tiff-wide && [ ! -f tiff-wide.tif ]; then
    echo "making the 480000 x 32 input in $WORK" >&2
    gdal_translate -q -srcwin 0 300 791 32 "$SOURCE" wide-source.tif
    bench_grid_vrt "$WORK/wide-source.tif" 480000 wide.vrt 32
    gdal_translate -q -of GTiff -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co COMPRESS=DEFLATE \
        wide.vrt tiff-wide.tif.part
    mv tiff-wide.tif.part tiff-wide.tif
fi
if needs tiff-strips tiff-lzw png bmp nitf nitf-c3 nitf-c3-one j2k-r20-onetile jpeg \
    jpeg-progressive jpeg-restart && [ ! -f jpeg-restart.jpg ]; then
    echo "making the 2048 x 2048 inputs in $WORK" >&2
    make_ppm 2048 2048 formats.ppm
    gdal_translate -q -co COMPRESS=DEFLATE formats.ppm tiff-strips.tif
    gdal_translate -q -co COMPRESS=LZW -co BLOCKYSIZE=2048 formats.ppm tiff-lzw.tif
    gdal_translate -q -of PNG formats.ppm png.png
    gdal_translate -q -of BMP formats.ppm bmp.bmp
    # The NITF files from the georeferenced grid: GDAL reports PROJ errors
    # on reading a NITF made without coordinates.
    gdal_translate -q -of NITF grid-2048.vrt nitf.ntf
    gdal_translate -q -of NITF -co IC=C3 -co BLOCKSIZE=256 grid-2048.vrt nitf-c3.ntf
    opj_compress -i formats.ppm -o j2k-r20-onetile.j2k -r 20 >/dev/null
    gdal_translate -q -of JPEG formats.ppm jpeg.jpg
    jpegtran -progressive -outfile jpeg-progressive.jpg jpeg.jpg
    jpegtran -restart 1 -outfile jpeg-restart.jpg.part jpeg.jpg
    mv jpeg-restart.jpg.part jpeg-restart.jpg
    rm -f formats.ppm
fi
if needs nitf-c3-one && [ ! -f nitf-c3-one.ntf ]; then
    gdal_translate -q -of NITF -co IC=C3 grid-2048.vrt nitf-c3-one.ntf.part
    mv nitf-c3-one.ntf.part nitf-c3-one.ntf
fi
if needs jpeg-large jpeg-large-progressive jpeg-large-restart && [ ! -f jpeg-large-restart.jpg ]; then
    echo "making the 4096 x 4096 JPEG inputs in $WORK" >&2
    make_ppm 4096 4096 jpeg-large.ppm
    gdal_translate -q -of JPEG jpeg-large.ppm jpeg-large.jpg
    jpegtran -progressive -outfile jpeg-large-progressive.jpg jpeg-large.jpg
    jpegtran -restart 1 -outfile jpeg-large-restart.jpg.part jpeg-large.jpg
    mv jpeg-large-restart.jpg.part jpeg-large-restart.jpg
    rm -f jpeg-large.ppm
fi
input() {
    case $1 in
    tiff-*) echo "$1.tif" ;;
    png | bmp) echo "$1.$1" ;;
    nitf*) echo "$1.ntf" ;;
    jpeg*) echo "$1.jpg" ;;
    *) echo "$1.j2k" ;;
    esac
}

# The scene of a file: "" for the whole image, else col row width height.
scene_of() { if [ "$1" = j2k-rows ]; then echo "$ROW_SCENE"; fi; }
# tessaradecode's options for the scene.
scene_options() { # file
    local scene col row width height
    scene=$(scene_of "$1")
    [ -z "$scene" ] && return
    read -r col row width height <<<"$scene"
    echo "-ulxy $col $row -wh $width $height"
}

# The bound of the capped library reads of a file, in MB: BAND_LIMIT_MB, or
# half of its decoded image.
band_limit_mb() { # file
    if [ -n "${BAND_LIMIT_MB:-}" ]; then echo "$BAND_LIMIT_MB"; return; fi
    gdalinfo "$(input "$1")" | awk '/^Size is/ { gsub(",", ""); w = $3; h = $4 }
        /^Band / { bands++ } END { printf "%d\n", w * h * bands / 2 / 1048576 }'
}

# The passes of a library run: the capped reads and the old reader's can
# take seconds a pass.
lib_passes() { if [ "$1" = lib ]; then echo "$LIB_PASSES"; else echo "$LIB_SLOW_PASSES"; fi; }

# job = program+file+reads; program ours, baseline, gdal, lib or lib-capped;
# reads whole, start, blocks-B, rows-H (strips of H rows, each a read of its
# own) or sh-H (whole, in strips of H rows); for lib, lib-capped and gdal
# also columns-B, up-B and shuffled-B (B x B blocks in those orders).
run() {
    local program file reads order size
    IFS=+ read -r program file reads <<<"$1"
    IFS=- read -r order size <<<"$reads"
    if [[ $program == lib* ]]; then
        local options=(--passes "$(lib_passes "$program")") lib=$LIB
        [ "$program" = lib-capped ] && options+=(--limit "$(band_limit_mb "$file")")
        [ "$program" = lib-baseline ] && lib=$LIB_BASELINE
        [ "$order" = blocks ] && order=rows
        [ "$order" = whole ] && size=64
        bench_timed "$1" "$OUT/$1" "$lib" "$(input "$file")" "$order" "$size" "${options[@]}"
        return
    fi
    if [ "$reads" = start ]; then
        if [ "$program" = gdal ]; then
            bench_timed "$1" "$OUT/$1" "$PYTHON" "$GDAL_READS" "$(input "$file")" blocks 16 0 0 16 16
        else
            bench_timed "$1" "$OUT/$1" "$(binary "$program")" -i "$(input "$file")" -o NULL \
                -of NULL -quiet -ulxy 0 0 -wh 16 16
        fi
        return
    fi
    if [ "$program" = gdal ]; then
        # shellcheck disable=SC2046
        bench_timed "$1" "$OUT/$1" "$PYTHON" "$GDAL_READS" "$(input "$file")" "$order" "$size" \
            $(scene_of "$file")
        return
    fi
    local binary
    binary=$(binary "$program")
    local test=()
    case $order in
    blocks) test=(-testBlockRowOrder "$size") ;;
    rows) test=(-testRowOrder "$size") ;;
    sh) test=(-sh "$size") ;;
    esac
    # shellcheck disable=SC2046
    bench_timed "$1" "$OUT/$1" "$binary" -i "$(input "$file")" -o NULL -of NULL -quiet \
        $(scene_options "$file") "${test[@]}"
}

# Our whole decode to TIFF has GDAL's pixels.
check_pixels() { # file
    local file=$1 ours gdal scene col row width height
    # shellcheck disable=SC2046
    "$OURS" -i "$(input "$file")" -o "$OUT/$file.check.tif" -quiet $(scene_options "$file") \
        >"$OUT/$file.check.log" 2>&1 || { cat "$OUT/$file.check.log" >&2; exit 1; }
    scene=$(scene_of "$file")
    if [ -n "$scene" ]; then
        read -r col row width height <<<"$scene"
        gdal_translate -q -srcwin "$col" "$row" "$width" "$height" "$(input "$file")" \
            "$OUT/$file.gdal.tif"
    else
        gdal_translate -q "$(input "$file")" "$OUT/$file.gdal.tif"
    fi
    ours=$(gdalinfo -checksum "$OUT/$file.check.tif" 2>/dev/null | grep -o 'Checksum=[0-9]*' | paste -sd' ')
    gdal=$(gdalinfo -checksum "$OUT/$file.gdal.tif" 2>/dev/null | grep -o 'Checksum=[0-9]*' | paste -sd' ')
    [ "$ours" = "$gdal" ] || { echo "$file: our pixels ($ours) differ from GDAL's ($gdal)" >&2; exit 1; }
    rm -f "$OUT/$file.check.tif" "$OUT/$file.gdal.tif"
}

programs=(ours)
[ -n "${BASELINE:-}" ] && programs+=(baseline)
binary() { if [ "$1" = baseline ]; then echo "$BASELINE"; else echo "$OURS"; fi; }

reads_of() {
    case $1 in
    j2k-rows) echo "start rows-16 blocks-64 rows-1" ;;
    tiff-wide) echo "sh-1" ;;
    tiff-deflate | tiff-jpeg | j2k-r20 | j2k-t1024 | j2k-onetile) echo "start blocks-64 blocks-256" ;;
    jpeg*) echo "start blocks-64 blocks-256 rows-1" ;;
    *) echo "blocks-64 blocks-256 rows-1" ;;
    esac
}
# The library's reads of a JPEG file, in the orders of blocks.
lib_reads_of() {
    case $1 in
    jpeg*) echo "blocks-64 columns-64 up-64 shuffled-64 blocks-256 columns-256 up-256 shuffled-256" ;;
    esac
}
# Whether GDAL reads the same rectangles beside ours: in the second group
# its blocks only.
gdal_reads() { # file reads
    case $2 in
    sh-*) return 1 ;;
    rows-*) [ "$1" = j2k-rows ] ;;
    esac
}
label() { # reads
    local size=${1#*-}
    case $1 in
    whole) echo "whole" ;;
    start) echo "start: 16 x 16" ;;
    blocks-*) echo "$size x $size blocks" ;;
    columns-*) echo "$size x $size blocks, columns" ;;
    up-*) echo "$size x $size blocks, up" ;;
    shuffled-*) echo "$size x $size blocks, shuffled" ;;
    rows-*) echo "strips of ${1#rows-} rows" ;;
    sh-*) echo "whole, -sh ${1#sh-}" ;;
    esac
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$REPS rounds after a warm-up, medians; GDAL $(gdalinfo --version | cut -d, -f1 | cut -d' ' -f2)"
echo
echo "| file | reads | program | wall | CPU | peak RSS | / GDAL (wall) | / whole (wall) | RSS / GDAL |"
echo "|---|---|---|---|---|---|---|---|---|"
lib_jobs=()
for file in $FILES; do
    check_pixels "$file"
    jobs=()
    for program in "${programs[@]}"; do jobs+=("$program+$file+whole"); done
    for reads in $(reads_of "$file"); do
        for program in "${programs[@]}"; do jobs+=("$program+$file+$reads"); done
        if gdal_reads "$file" "$reads"; then jobs+=("gdal+$file+$reads"); fi
    done
    if [ -n "$(lib_reads_of "$file")" ]; then
        libs=(lib lib-capped)
        [ -n "${LIB_BASELINE:-}" ] && libs+=(lib-baseline)
        for program in "${libs[@]}"; do jobs+=("$program+$file+whole"); done
        for reads in $(lib_reads_of "$file"); do
            for program in "${libs[@]}"; do jobs+=("$program+$file+$reads"); done
            case " ${jobs[*]} " in
            *" gdal+$file+$reads "*) ;;
            *) jobs+=("gdal+$file+$reads") ;;
            esac
        done
    fi
    bench_rounds "$REPS" run "${jobs[@]}"
    bench_medians "${jobs[@]}"
    for job in "${jobs[@]}"; do
        case $job in lib*) lib_jobs+=("$job") ;; esac
    done
    for job in "${jobs[@]}"; do
        IFS=+ read -r program _ reads <<<"$job"
        peer=gdal+$file+$reads
        whole=$program+$file+whole
        if [ "$program" = gdal ] || [ "$reads" = start ]; then whole=""; fi
        awk -v f="$file" -v r="$(label "$reads")" -v p="$program" -v w="${wall[$job]}" \
            -v c="${cpu[$job]}" -v m="${rss[$job]}" -v gw="${wall[$peer]:-}" \
            -v gm="${rss[$peer]:-}" -v ww="${whole:+${wall[$whole]}}" -v self="$job" -v wj="$whole" \
            -v passes="$(lib_passes "$program")" \
            'BEGIN {
                # A library run reads the image `passes` times: a pass each.
                if (p ~ /^lib/) { w /= passes; c /= passes; if (ww != "") ww /= passes }
                printf "| %s | %s | %s | %.2f s | %.2f s | %.0f MB |", f, r, p, w, c, m / 1024
                if (gw != "" && p != "gdal") printf " %.2f |", w / gw; else printf " |"
                if (ww != "" && self != wj) printf " %.2f |", w / ww; else printf " |"
                if (gm != "" && p != "gdal") printf " %.2f |\n", m / gm; else printf " |\n"
            }'
    done
done
if [ ${#lib_jobs[@]} -gt 0 ]; then
    # What the JPEG reader's decoder did in each library read (the last run's
    # report: the same in every run).
    echo
    echo "| file | reads | program | starts | passes | rows decoded / height | rows passed over / height |"
    echo "|---|---|---|---|---|---|---|"
    for job in "${lib_jobs[@]}"; do
        IFS=+ read -r program file reads <<<"$job"
        tail -n 1 "$OUT/$job.log" | awk -v f="$file" -v r="$(label "$reads")" -v p="$program" '
            { for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] } }
            END { printf "| %s | %s | %s | %d | %d | %.2f | %.2f |\n", f, r, p, v["starts"],
                  v["passes"], v["images_decoded"], v["images_skipped"] }'
    done
fi
