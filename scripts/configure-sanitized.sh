#!/usr/bin/env bash
# Configures a clang build under the sanitizers:
#   scripts/configure-sanitized.sh <build folder>         AddressSanitizer and
#       UndefinedBehaviorSanitizer, one build for the tests and the libFuzzer
#       targets;
#   scripts/configure-sanitized.sh <build folder> thread  ThreadSanitizer.
# With ZV_UNITY_BATCH=<n> (CI sets it) each target compiles its sources n at
# a time as one translation unit: the headers are parsed once per batch
# instead of once per file. Without it every file compiles on its own, as in
# the Release build, which is quicker to rebuild after an edit.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$1
kind=${2:-address}

# A folder configured earlier with another compiler cannot be switched over.
if [ -f "$build_dir/CMakeCache.txt" ] &&
    ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build_dir/CMakeCache.txt"; then
    rm -rf "$build_dir"
fi

# The OpenJPEG build the programs link (scripts/build-openjpeg.sh, kept while
# its sources stay), under the build's own sanitizer: AddressSanitizer with
# the fuzzer's coverage, so that memory faults inside the decoder show in the
# tests and the fuzz runs, or ThreadSanitizer, so that the decoder's threads
# are checked with the project's.
case $kind in
# The test programs' own files compile without optimisation (what they test
# keeps it): most of the build's compile time for a few seconds of tests.
address)
    sanitizer=(-DZV_FUZZ=ON -DZV_UNOPTIMIZED_TESTS=ON)
    bash scripts/build-openjpeg.sh address
    ;;
thread)
    sanitizer=(-DZV_TSAN=ON)
    bash scripts/build-openjpeg.sh thread
    ;;
*)
    echo "configure-sanitized: unknown kind '$kind' (address or thread)" >&2
    exit 2
    ;;
esac

unity=(-DCMAKE_UNITY_BUILD=OFF)
if [ -n "${ZV_UNITY_BATCH:-}" ]; then
    unity=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE="$ZV_UNITY_BATCH")
fi

# lld links the large instrumented test programs several times faster than
# the default linker.
linker=()
if command -v ld.lld >/dev/null; then
    linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)
fi

# Line tables are all the sanitizers' reports need, and much cheaper to build
# and link than full debug information. -O1, the level the sanitizers' own
# advice names: the layers compile a quarter quicker than at -O2, and the
# tests, whose time goes mostly to GDAL, OpenJPEG and the outside tools, run
# as fast.
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
    "${sanitizer[@]}" "${unity[@]}" "${linker[@]}" \
    -DZV_BUILD_BENCHMARKS=OFF >/dev/null
