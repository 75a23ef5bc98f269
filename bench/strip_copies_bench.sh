#!/usr/bin/env bash
# tessaradecode writing TIFF and JPEG from a TIFF, one thread, against the
# outside tools on the same jobs: the shared Landsat scene tiled to an
# 8192 x 8192 RGB uint8 GeoTIFF, as strips (GDAL's default, one row each)
# and as 256 x 256 tiles.
#
#   TIFF -> TIFF          tessaradecode -j 1, vips copy (its default threads
#                         and VIPS_CONCURRENCY=1), gdal_translate
#   TIFF -> JPEG q75      tessaradecode -j 1 (libjpeg's default quality 75),
#                         vips copy x.jpg[Q=75] (both ways), gdal_translate
#                         -of JPEG -co QUALITY=75, cjpeg -quality 75 from a
#                         PPM of the same pixels
#
# The tools of one job run alternating (one warm-up round, then REPS rounds);
# the script prints a Markdown table of median wall time and median peak RSS
# (GNU time -v) with the ratio to `vips copy`, then checks the outputs: every
# TIFF has the input's per-band checksums, tessaradecode's JPEG decodes to
# cjpeg's pixels. BASELINE may name another tessaradecode (an older build):
# it then runs in every job too (as "baseline"), and its outputs must equal
# this build's byte for byte.
#
#   bash bench/strip_copies_bench.sh               # from the repository root
#   REPS=7 BASELINE=/path/to/old/tessaradecode bash bench/strip_copies_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/timing.sh
source bench/lib/timing.sh
# shellcheck source=lib/grid_image.sh
source bench/lib/grid_image.sh
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1

# The comparison programs (vips, cjpeg, GNU time) come with the set-up.
bash scripts/setup.sh --bench

BUILD_DIR=${BUILD_DIR:-build-bench}
REPS=${REPS:-5}
SIDE=8192
SOURCE=$(bench_grid_source)

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-3}" --target tessaradecode >/dev/null
DECODER=$(realpath "$BUILD_DIR/zv_app_tessara_sdkApps/tessaradecode")

# The inputs, built once per build folder: striped and tiled GeoTIFFs of the
# same pixels, and those pixels as a PPM for cjpeg.
WORK=$BUILD_DIR/strip-copies-bench
mkdir -p "$WORK"
if [[ ! -f $WORK/striped.tif || ! -f $WORK/tiled.tif || ! -f $WORK/pixels.ppm ]]; then
    echo "building the ${SIDE} x ${SIDE} bench images in $WORK" >&2
    bench_grid_vrt "$SOURCE" "$SIDE" "$WORK/grid.vrt"
    gdal_translate -q -co INTERLEAVE=PIXEL "$WORK/grid.vrt" "$WORK/striped.tif"
    gdal_translate -q -co INTERLEAVE=PIXEL -co TILED=YES "$WORK/grid.vrt" "$WORK/tiled.tif"
    gdal_translate -q -of PNM "$WORK/striped.tif" "$WORK/pixels.ppm"
    rm -f "$WORK/pixels.ppm.aux.xml"
fi
OUT=$WORK/out
mkdir -p "$OUT"

# Jobs are named input-kind (striped or tiled, tif or jpg), a run job.tool;
# a run's output and timing files in OUT are named after it.
tiff_tools=(tessaradecode vips vips-1-thread gdal_translate)
jpeg_tools=(tessaradecode vips vips-1-thread gdal_translate cjpeg)
if [[ -n ${BASELINE:-} ]]; then
    BASELINE=$(realpath "$BASELINE")
    tiff_tools=(tessaradecode baseline "${tiff_tools[@]:1}")
    jpeg_tools=(tessaradecode baseline "${jpeg_tools[@]:1}")
fi
tool_command() { # tool input kind output: sets the array command
    local input=$WORK/$2.tif quality=
    [[ $3 == jpg ]] && quality="[Q=75]"
    case $1 in
        tessaradecode) command=("$DECODER" -j 1 -quiet -i "$input" -o "$4") ;;
        baseline) command=("$BASELINE" -j 1 -quiet -i "$input" -o "$4") ;;
        vips) command=(vips copy "$input" "$4$quality") ;;
        vips-1-thread) command=(env VIPS_CONCURRENCY=1 vips copy "$input" "$4$quality") ;;
        gdal_translate)
            if [[ $3 == jpg ]]; then
                command=(gdal_translate -q -of JPEG -co QUALITY=75 "$input" "$4")
            else
                command=(gdal_translate -q "$input" "$4")
            fi
            ;;
        cjpeg) command=(cjpeg -quality 75 -outfile "$4" "$WORK/pixels.ppm") ;;
    esac
}

timed_run() { # job.tool
    local job=${1%%.*} tool=${1#*.}
    local output=$OUT/$1.${job#*-} command
    tool_command "$tool" "${job%-*}" "${job#*-}" "$output"
    rm -f "$output" "$output.aux.xml"
    bench_timed "$1" "$OUT/$1" "${command[@]}"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load before $(cut -d' ' -f1-3 /proc/loadavg)"
echo "input: ${SIDE} x ${SIDE} RGB uint8, striped ($(($(stat -c %s "$WORK/striped.tif") / 1048576)) MiB, one row per strip) and tiled (256 x 256); $REPS runs each, alternating"
echo
echo "| job | tool | median wall | / vips copy | median peak RSS | / vips copy |"
echo "|---|---|---|---|---|---|"
for job in striped-tif tiled-tif striped-jpg tiled-jpg; do
    tools=("${tiff_tools[@]}")
    [[ $job == *-jpg ]] && tools=("${jpeg_tools[@]}")
    runs=()
    for tool in "${tools[@]}"; do runs+=("$job.$tool"); done
    bench_rounds "$REPS" timed_run "${runs[@]}"
    declare -A wall=() rss=()
    for tool in "${tools[@]}"; do
        wall[$tool]=$(cut -d' ' -f1 "$OUT/$job.$tool.runs" | median)
        rss[$tool]=$(cut -d' ' -f2 "$OUT/$job.$tool.runs" | median)
    done
    label="${job%-*} TIFF -> $([[ $job == *-jpg ]] && echo "JPEG q75" || echo TIFF)"
    for tool in "${tools[@]}"; do
        awk -v j="$label" -v t="$tool" -v w="${wall[$tool]}" -v vw="${wall[vips]}" \
            -v r="${rss[$tool]}" -v vr="${rss[vips]}" \
            'BEGIN { printf "| %s | %s | %.2f s | %.2f | %.1f MiB | %.2f |\n", j, t, w, w / vw, r / 1024, r / vr }'
    done
    unset wall rss
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Same pixels: every TIFF has the input's checksums; tessaradecode's JPEG
# decodes to cjpeg's pixels.
status=0
checksums() { gdalinfo -checksum "$1" | grep -o 'Checksum=[0-9]*' | paste -sd' '; }
reference=$(checksums "$WORK/striped.tif")
for job in striped-tif tiled-tif; do
    for tool in "${tiff_tools[@]}"; do
        got=$(checksums "$OUT/$job.$tool.tif")
        if [[ $got != "$reference" ]]; then
            echo "pixels: $tool's TIFF from $job DIFFERS from the input: $got, expected $reference" >&2
            status=1
        fi
    done
done
for job in striped-jpg tiled-jpg; do
    djpeg -outfile "$OUT/mine.ppm" "$OUT/$job.tessaradecode.jpg"
    djpeg -outfile "$OUT/cjpeg.ppm" "$OUT/$job.cjpeg.jpg"
    if ! cmp -s "$OUT/mine.ppm" "$OUT/cjpeg.ppm"; then
        echo "pixels: tessaradecode's JPEG from $job does not decode to cjpeg's pixels" >&2
        status=1
    fi
done
((status == 0)) && echo "pixels: every TIFF output has the input's checksums; tessaradecode's JPEGs decode to cjpeg's pixels"

# The same bytes as the other build, when one is named.
if [[ -n ${BASELINE:-} ]]; then
    for job in striped-tif tiled-tif striped-jpg tiled-jpg; do
        if cmp -s "$OUT/$job.baseline.${job#*-}" "$OUT/$job.tessaradecode.${job#*-}"; then
            echo "baseline: $job byte for byte the same as $BASELINE's"
        else
            echo "baseline: $job DIFFERS from $BASELINE's output" >&2
            status=1
        fi
    done
fi
exit $status
