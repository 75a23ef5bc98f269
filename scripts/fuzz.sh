#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while from
# its committed seed corpus. A crash fails the run and leaves the input in
# build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Hash sources relative to the checkout, so a fresh clone reuses the cache.
export CCACHE_BASEDIR=$PWD
# Debug info would otherwise put the build folder into every hash.
export CCACHE_NOHASHDIR=1

# A sanitizer report of undefined behaviour fails the run.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

SECONDS_PER_TARGET=${FUZZ_SECONDS:-20}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}

if ! ls tests/fuzz/fuzz_*.cpp >/dev/null 2>&1; then
    echo "fuzz: no targets"
    exit 0
fi

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_FUZZ=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

mkdir -p "$BUILD_DIR/artifacts"
run_one() {
    local name=$1 build=$2 seconds=$3
    local work="$build/corpus-work/$name"
    rm -rf "$work" && mkdir -p "$work"
    if [ -d "tests/fuzz/corpus/${name#fuzz_}" ]; then
        cp -r "tests/fuzz/corpus/${name#fuzz_}/." "$work/"
    fi
    if "$build/tests/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/$name-" "$work" >"$build/$name.log" 2>&1; then
        echo "fuzz: $name ok ($(grep -c '' "$build/$name.log") log lines)"
    else
        echo "fuzz: $name FAILED"
        tail -n 60 "$build/$name.log"
        return 1
    fi
}
export -f run_one

targets=$(cd "$BUILD_DIR/tests/fuzz" && ls fuzz_* 2>/dev/null | grep -v '\.' || true)
printf '%s\n' $targets | xargs -P "$(nproc)" -I{} bash -c "run_one {} $BUILD_DIR $SECONDS_PER_TARGET"
