#!/usr/bin/env bash
# Configures the one clang build under AddressSanitizer and
# UndefinedBehaviorSanitizer that serves both the tests and the libFuzzer
# targets: scripts/configure-sanitized.sh <build folder>.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$1

# A folder configured earlier with another compiler cannot be switched over.
if [ -f "$build_dir/CMakeCache.txt" ] &&
    ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build_dir/CMakeCache.txt"; then
    rm -rf "$build_dir"
fi

# Line tables are all the sanitizers' reports need, and much cheaper to build
# and link than full debug information.
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DZV_FUZZ=ON \
    -DZV_BUILD_BENCHMARKS=OFF >/dev/null
