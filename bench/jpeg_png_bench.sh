#!/usr/bin/env bash
# tessaradecode's JPEG reader and its JPEG and PNG writers against djpeg,
# gdal_translate and vips on an 8192 x 8192 RGB 8-bit image (the shared
# Landsat scene resampled to size), at the same settings:
#
#   decode  big.jpg (quality 90) -> TIFF and -> NULL; djpeg -> PPM;
#           gdal_translate -> TIFF
#   encode  big.tif -> JPEG (libjpeg's default quality 75, 4:2:0) and
#           -> PNG (zlib level 6, libpng's default filters), against
#           gdal_translate -of JPEG/PNG and vips jpegsave/pngsave
#
# The tools of one job run alternating (one warm-up round, then REPS rounds);
# the script prints median wall time and median peak RSS (GNU time) and their
# ratios to gdal_translate, and checks that the decoders agree on the pixels.
#
#   bash bench/jpeg_png_bench.sh             # from the repository root
#   REPS=5 BUILD_DIR=build-bench bash bench/jpeg_png_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/grid_image.sh
source bench/lib/grid_image.sh
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1

bash scripts/setup.sh --bench

BUILD_DIR=${BUILD_DIR:-build-bench}
REPS=${REPS:-3}
SIDE=8192
SOURCE=$(bench_grid_source)

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-4}" --target tessaradecode >/dev/null
DECODER=$(realpath "$BUILD_DIR/zv_app_tessara_sdkApps/tessaradecode")

WORK=$BUILD_DIR/jpeg-png-bench
mkdir -p "$WORK"
BIG=$WORK/big.tif
JPG=$WORK/big.jpg
if [[ ! -f $BIG ]]; then
    gdal_translate -q -outsize $SIDE $SIDE -r bilinear -co TILED=NO "$SOURCE" "$BIG"
fi
if [[ ! -f $JPG ]]; then
    gdal_translate -q -of JPEG -co QUALITY=90 "$BIG" "$JPG"
fi
OUT=$WORK/out
mkdir -p "$OUT"

# name|command, run through bash; %O is the output folder.
run_job() {
    local job=$1
    shift
    local -a names=() commands=()
    for entry in "$@"; do
        names+=("${entry%%|*}")
        commands+=("${entry#*|}")
    done
    declare -A walls=() rss=()
    for ((round = 0; round <= REPS; round++)); do
        for i in "${!names[@]}"; do
            rm -f "$OUT"/*
            if ! /usr/bin/time -f '%e %M' -o "$WORK/time.txt" \
                bash -c "${commands[$i]//%O/$OUT}" >/dev/null 2>&1; then
                echo "jpeg_png_bench: failed: ${commands[$i]//%O/$OUT}" >&2
                exit 1
            fi
            local line
            line=$(tail -1 "$WORK/time.txt")
            if ((round > 0)); then
                walls[${names[$i]}]+="${line%% *} "
                rss[${names[$i]}]+="${line##* } "
            fi
        done
    done
    echo "== $job ($REPS rounds, load $(cut -d' ' -f1 /proc/loadavg))"
    local gw gr
    gw=$(tr ' ' '\n' <<<"${walls[gdal_translate]}" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    gr=$(tr ' ' '\n' <<<"${rss[gdal_translate]}" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    for name in "${names[@]}"; do
        local w r
        w=$(tr ' ' '\n' <<<"${walls[$name]}" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
        r=$(tr ' ' '\n' <<<"${rss[$name]}" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
        awk -v n="$name" -v w="$w" -v r="$r" -v gw="$gw" -v gr="$gr" \
            'BEGIN {printf "  %-26s %7.2f s  x%.2f   %7.1f MiB  x%.2f\n", n, w, w / gw, r / 1024, r / gr}'
    done
}

run_job "JPEG decode" \
    "tessaradecode -> TIFF|'$DECODER' -i '$JPG' -o %O/out.tif -quiet" \
    "tessaradecode -> NULL|'$DECODER' -i '$JPG' -o %O/out.null -of null -quiet" \
    "djpeg -> PPM|djpeg -outfile %O/out.ppm '$JPG'" \
    "gdal_translate|gdal_translate -q '$JPG' %O/out.tif"
run_job "JPEG encode (quality 75)" \
    "tessaradecode|'$DECODER' -i '$BIG' -o %O/out.jpg -quiet" \
    "gdal_translate|gdal_translate -q -of JPEG -co QUALITY=75 '$BIG' %O/out.jpg" \
    "vips jpegsave|vips jpegsave '$BIG' %O/out.jpg --Q 75"
run_job "PNG encode (zlib 6)" \
    "tessaradecode|'$DECODER' -i '$BIG' -o %O/out.png -png_compression 6 -quiet" \
    "gdal_translate|gdal_translate -q -of PNG -co ZLEVEL=6 '$BIG' %O/out.png" \
    "vips pngsave|vips pngsave '$BIG' %O/out.png --compression 6"

# The decoders agree on the pixels.
"$DECODER" -i "$JPG" -o "$OUT/mine.tif" -quiet >/dev/null
gdal_translate -q "$JPG" "$OUT/gdal.tif"
mine=$(gdalinfo -checksum "$OUT/mine.tif" | grep -o 'Checksum=[0-9]*' | tr '\n' ' ')
theirs=$(gdalinfo -checksum "$OUT/gdal.tif" | grep -o 'Checksum=[0-9]*' | tr '\n' ' ')
if [[ $mine != "$theirs" ]]; then
    echo "jpeg_png_bench: decoded pixels differ: $mine vs $theirs" >&2
    exit 1
fi
echo "decoded pixels equal gdal_translate's: $mine"
