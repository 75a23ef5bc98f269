#!/usr/bin/env bash
# Raw BIP, BIL and BSQ against GDAL's ENVI driver, side by side in one run:
# an 8192 x 8192 RGB 8-bit image (the shipped GeoTIFF sample enlarged) is
# written in each interleave from an uncompressed TIFF (tessaradecode's BBB
# output against gdal_translate -of ENVI -co INTERLEAVE=...), and each tool's
# file is read back whole (tessaradecode into the null output against
# gdal_translate -of MEM). Runs the pairs alternating, REPS times after one
# warm-up round, and prints the median wall times and their ratios, then the
# system calls per MiB of image of one run of each job under strace -c, and
# checks that both tools wrote the same data bytes.
#
#   bash bench/raw_bench.sh                  # from the repository root
#   REPS=7 BUILD_DIR=build-bench bash bench/raw_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/timing.sh
source bench/lib/timing.sh
export CCACHE_BASEDIR=$PWD
export CCACHE_NOHASHDIR=1

# strace and GNU time come with the benchmark set-up.
bash scripts/setup.sh --bench

BUILD_DIR=${BUILD_DIR:-build-bench}
REPS=${REPS:-5}
SIDE=8192
missing=()
need() { command -v "$1" >/dev/null 2>&1 || missing+=("$1 (Debian package $2)"); }
need gdal_translate gdal-bin
need strace strace
[[ -x /usr/bin/time ]] || missing+=("/usr/bin/time (Debian package time)")
if ((${#missing[@]})); then
    echo "raw_bench: missing tools, install them with apt-get install -y:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-2}" --target tessaradecode >/dev/null
DECODER=$BUILD_DIR/zv_app_tessara_sdkApps/tessaradecode

WORK=$BUILD_DIR/raw-bench
BIG=$WORK/big.tif
mkdir -p "$WORK"
if [[ ! -f $BIG ]]; then
    gdal_translate -q -of GTiff -co INTERLEAVE=PIXEL -r nearest -outsize $SIDE $SIDE \
        tests/data/samples/rgb-256.tif "$BIG.part"
    mv "$BIG.part" "$BIG"
fi
MIB=$((SIDE * SIDE * 3 / 1048576))

# job tool interleave: sets the array command.
job_command() {
    local lower=${3,,}
    case $1-$2 in
        write-ours) command=("$DECODER" -i "$BIG" -o "$WORK/ours-$lower.$lower" -quiet) ;;
        write-gdal) command=(gdal_translate -q -of ENVI -co "INTERLEAVE=$3" "$BIG" "$WORK/gdal-$lower.$lower") ;;
        read-ours) command=("$DECODER" -i "$WORK/ours-$lower.$lower" -o "$WORK/read.null" -quiet) ;;
        read-gdal) command=(gdal_translate -q -of MEM "$WORK/gdal-$lower.$lower" /dev/null) ;;
    esac
}

timed() { # job tool interleave
    local command
    job_command "$@"
    /usr/bin/time -f %e -o "$WORK/t" "${command[@]}" >/dev/null
    cat "$WORK/t" >>"$WORK/$1-$2-$3.runs"
}


# System calls of one run: total, and the reads, writes and seeks among them.
syscalls() { # job tool interleave
    local command
    job_command "$@"
    strace -f -c -o "$WORK/strace" "${command[@]}" >/dev/null 2>&1
    awk -v mib=$MIB '
        $NF ~ /^(read|pread64|readv)$/ { r += $4 }
        $NF ~ /^(write|pwrite64|writev)$/ { w += $4 }
        $NF == "lseek" { s += $4 }
        $NF == "total" { t = $4 }
        END { printf "%8.1f %8.1f %8.1f %8.1f", t / mib, r / mib, w / mib, s / mib }' "$WORK/strace"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "image: ${SIDE} x ${SIDE} RGB uint8 ($MIB MiB), $REPS runs of each pair, alternating"
printf '%-6s %-5s %12s %12s %8s   %s\n' job layout "ours (s)" "gdal (s)" "ours/gdal" \
    "syscalls per MiB, ours | gdal: total read write lseek"
status=0
for layout in BIP BIL BSQ; do
    for job in write read; do
        rm -f "$WORK/$job-"*"-$layout.runs"
        for tool in ours gdal; do timed $job $tool $layout; done # warm-up
        rm -f "$WORK/$job-"*"-$layout.runs"
        for ((rep = 1; rep <= REPS; rep++)); do
            for tool in ours gdal; do timed $job $tool $layout; done
        done
        ours=$(median <"$WORK/$job-ours-$layout.runs")
        gdal=$(median <"$WORK/$job-gdal-$layout.runs")
        printf '%-6s %-5s %12.2f %12.2f %8.2f   %s | %s\n' $job $layout "$ours" "$gdal" \
            "$(awk -v a="$ours" -v b="$gdal" 'BEGIN { print (b > 0) ? a / b : 0 }')" \
            "$(syscalls $job ours $layout)" "$(syscalls $job gdal $layout)"
    done
    if ! cmp -s "$WORK/ours-${layout,,}.${layout,,}" "$WORK/gdal-${layout,,}.${layout,,}"; then
        echo "data: $layout files of the two tools DIFFER" >&2
        status=1
    fi
done
[[ $status == 0 ]] && echo "data: the two tools wrote identical bytes in every layout"
exit $status
