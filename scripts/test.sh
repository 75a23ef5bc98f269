#!/usr/bin/env bash
# Set-up, one optimised clang build under AddressSanitizer and
# UndefinedBehaviorSanitizer that serves both the tests and the libFuzzer
# targets, short fuzz runs, the worker-thread tests under ThreadSanitizer, and
# every test in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
# Hash sources relative to the checkout, so a fresh clone reuses the cache.
export CCACHE_BASEDIR=$PWD
# Debug info would otherwise put the build folder into every hash.
export CCACHE_NOHASHDIR=1
# Precompiled headers are cacheable only with these relaxations.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# The set-up also builds the sanitized build's OpenJPEG, beside its others.
ZV_SETUP_SANITIZED=1 bash scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build-ci}
JOBS=$(nproc)
# Each target's sources compile 16 at a time (cmake/ZVUnityBuild.cmake).
export ZV_UNITY_BATCH=${ZV_UNITY_BATCH:-16}
# How long each step took, for the CI duration figures.
step() { echo "ci: $1 done at ${SECONDS}s"; }
step setup

# The ThreadSanitizer build folder is configured beside the main build: a
# configure run keeps one core busy for a quarter of a minute, which the
# compiles fill on the other.
TSAN_DIR=${TSAN_BUILD_DIR:-build-tsan}
TSAN_CONFIGURE_LOG=$(mktemp)
bash scripts/configure-sanitized.sh "$TSAN_DIR" thread >"$TSAN_CONFIGURE_LOG" 2>&1 &
tsan_configure=$!
# A step that fails ends the run: the configure is stopped, not left
# running without its log.
trap 'kill "$tsan_configure" 2>/dev/null || true; rm -f "$TSAN_CONFIGURE_LOG"' EXIT

bash scripts/configure-sanitized.sh "$BUILD_DIR"
cmake --build "$BUILD_DIR" -j "$JOBS"
step build

# Short libFuzzer runs over every file-format parser, from the same build.
FUZZ_BUILD_DIR=$BUILD_DIR bash scripts/fuzz.sh --no-build
step fuzz

# The code that runs on worker threads, under ThreadSanitizer (a build of its
# own: it cannot be combined with AddressSanitizer).
if ! wait "$tsan_configure"; then
    cat "$TSAN_CONFIGURE_LOG" >&2
    echo "ci: configuring the ThreadSanitizer build failed" >&2
    exit 1
fi
cmake --build "$TSAN_DIR" -j "$JOBS" --target test_tg3_pipeline test_j2k_threads test_warp_threads
ctest --test-dir "$TSAN_DIR" -L tsan -j "$JOBS" --output-on-failure --timeout 1800
step tsan

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# One shard more than the cores: the tests start many short processes
# (the programs, GDAL's tools), whose start-up and file waits leave a core
# idle now and then.
ctest --test-dir "$BUILD_DIR" -j "$((JOBS + 1))" --output-on-failure --timeout 1200
step tests
