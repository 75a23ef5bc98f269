#!/usr/bin/env bash
# Set-up, an optimised build of both programs (tessaradecode and tessarainfo),
# and the main job on the samples shipped in the repository: decode a Tessara
# TG4 image whole and at half size, and a 128 x 128 scene of a small GeoTIFF
# into a GeoTIFF with a world file.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1

bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build-release}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF >/dev/null
# The compile lines go to a log; the console shows the outcome, and any
# warning or error in full.
BUILD_LOG="$BUILD_DIR/build.log"
PROGRAMS_DIR="$BUILD_DIR/zv_app_tessara_sdkApps"
echo "building tessaradecode and tessarainfo (log: $BUILD_LOG)"
if ! cmake --build "$BUILD_DIR" -j "$(nproc)" --target tessaradecode tessarainfo \
    >"$BUILD_LOG" 2>&1; then
    grep -v '^\[[0-9]*/[0-9]*\] ' "$BUILD_LOG" | tail -n 60
    echo "build failed"
    exit 1
fi
if grep -q 'warning:' "$BUILD_LOG"; then
    grep -v '^\[[0-9]*/[0-9]*\] ' "$BUILD_LOG"
fi
echo "built $PROGRAMS_DIR/tessaradecode and $PROGRAMS_DIR/tessarainfo"

OUT_DIR=${OUT_DIR:-sample-out}
mkdir -p "$OUT_DIR"
DECODE="$PROGRAMS_DIR/tessaradecode"
"$DECODE" -i tests/data/samples/rgb-256.tg4 -o "$OUT_DIR/rgb-256.tif"
"$DECODE" -i tests/data/samples/rgb-256.tg4 -o "$OUT_DIR/rgb-128.tif" -s 1
"$DECODE" -i tests/data/samples/rgb-256.tif -o "$OUT_DIR/rgb-scene.tif" \
    -ulxy 64 64 -wh 128 128 -wf
echo "wrote $OUT_DIR/rgb-256.tif, $OUT_DIR/rgb-128.tif and $OUT_DIR/rgb-scene.tif (with its world file)"
