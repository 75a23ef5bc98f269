#!/bin/bash
# List-file and image-index mosaics of 1,000 tiles of 256 x 256 (40 x 25),
# read at full scale and at 1/16: what the mosaic opens (tiles opened per
# strip, peak open tiles), peak RSS and MPix/s, then tessaradecode on the list
# and the index against gdalbuildvrt + gdal_translate of GeoTIFF twins of the
# same tiles, side by side in the same run. Needs the Release build:
#     cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCHMARKS=ON
#     cmake --build build-release
# Usage: bench/mosaic_index_bench.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
data=$build/mosaic-bench
columns=40
rows=25
size=256

if [ ! -f "$data/overview.index" ]; then
    rm -rf "$data"
    mkdir -p "$data"
    "$build/bench/mosaic_bench_make" "$data" $columns $rows $size
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== the mosaic's own figures"
for input in tiles.txt tiles.index overview.index; do
    for scale in 0 4; do
        "$build/bench/mosaic_index_bench" "$data/$input" $scale
    done
done

timed() { # label, command...: wall seconds and peak RSS of the command
    local label=$1
    shift
    /usr/bin/time -f "$label: %e s, peak RSS %M KB" "$@" > /dev/null 2> "$data/time.txt" ||
        { cat "$data/time.txt"; return 1; }
    tail -1 "$data/time.txt"
}

echo "== tessaradecode against gdalbuildvrt + gdal_translate (TIFF output)"
width=$((columns * size))
height=$((rows * size))
for scale in 0 4; do
    timed "tessaradecode list  1/$((1 << scale))" "$build/zv_app_tessara_sdkApps/tessaradecode" \
        -i "$data/tiles.txt" -o "$data/list-$scale.tif" -s $scale -quiet
    timed "tessaradecode index 1/$((1 << scale))" "$build/zv_app_tessara_sdkApps/tessaradecode" \
        -i "$data/tiles.index" -o "$data/index-$scale.tif" -s $scale -quiet
    timed "tessaradecode index+overview 1/$((1 << scale))" \
        "$build/zv_app_tessara_sdkApps/tessaradecode" \
        -i "$data/overview.index" -o "$data/overview-$scale.tif" -s $scale -quiet
    outsize=()
    if [ $scale -gt 0 ]; then
        outsize=(-r nearest -outsize $(((width + 15) / 16)) $(((height + 15) / 16)))
    fi
    timed "gdalbuildvrt + gdal_translate 1/$((1 << scale))" bash -c \
        "gdalbuildvrt -q -resolution highest -input_file_list '$data/tiffs.txt' '$data/gdal.vrt' &&
         gdal_translate -q ${outsize[*]:-} '$data/gdal.vrt' '$data/gdal-$scale.tif'"
done
awk -v w=$width -v h=$height 'BEGIN { printf "full scale: %.1f MPix per decode\n", w * h / 1e6 }'
# The full-scale outputs hold the same pixels.
for name in list-0 index-0; do
    a=$(gdalinfo -checksum "$data/$name.tif" | grep Checksum)
    b=$(gdalinfo -checksum "$data/gdal-0.tif" | grep Checksum)
    [ "$a" = "$b" ] && echo "$name.tif equals the GDAL mosaic ($a)" ||
        echo "$name.tif differs from the GDAL mosaic ($a vs $b)"
done
