#!/usr/bin/env bash
# Runs each libFuzzer target for a short while from its committed seed corpus.
# The targets come from the clang build under AddressSanitizer and
# UndefinedBehaviorSanitizer (ZV_FUZZ), the same build that runs the tests in
# CI; on its own this script configures that build and makes only the fuzz
# programs. A crash or any undefined behaviour fails the run and leaves the
# input in <build>/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Hash sources relative to the checkout, so a fresh clone reuses the cache.
export CCACHE_BASEDIR=$PWD
# Debug info would otherwise put the build folder into every hash.
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# A sanitizer report of undefined behaviour fails the run.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}

sources=(tests/fuzz/fuzz_*.cpp)
if [ ! -e "${sources[0]}" ]; then
    echo "fuzz: no targets"
    exit 0
fi
targets=()
for src in "${sources[@]}"; do
    name=${src##*/}
    targets+=("${name%.cpp}")
done

if [ "${1:-}" != "--no-build" ]; then
    bash scripts/configure-sanitized.sh "$BUILD_DIR"
    cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${targets[@]}"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}

# Targets run nproc at a time. Unless FUZZ_SECONDS says otherwise, every
# target gets the same share of a budget of FUZZ_CORE_SECONDS core-seconds
# (between 5 and 20 s each), whatever the number of cores: each target is
# fuzzed as long on a small machine as on a large one, and the wall time
# falls as the cores grow (22 targets: 10 s each, under 2 minutes on two cores).
jobs=$(nproc)
budget_share=$(( ${FUZZ_CORE_SECONDS:-220} / ${#targets[@]} ))
default_seconds=$(( budget_share < 5 ? 5 : (budget_share > 20 ? 20 : budget_share) ))
SECONDS_PER_TARGET=${FUZZ_SECONDS:-$default_seconds}
echo "fuzz: ${#targets[@]} targets, $SECONDS_PER_TARGET s each, $jobs at a time"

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

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c "run_one {} $BUILD_DIR $SECONDS_PER_TARGET"
