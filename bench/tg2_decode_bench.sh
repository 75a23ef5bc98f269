#!/usr/bin/env bash
# Whole-image TG2 decode against OpenJPEG (see bench/README.md, "TG2
# whole-image decode"). One command from a clean checkout:
#
#     bash bench/tg2_decode_bench.sh
#
# Builds a Release build of tessaradecode and of the bench encoder, makes the
# SIZE x SIZE RGB bench image by tiling ../shared/bench-data/RGB.byte.tif,
# codes it as TG2 (9/7, LEVELS levels, quantiser step STEP) with the
# test-only writer and as irreversible JPEG 2000 (9/7) with opj_compress -I,
# states both PSNRs against the source, then times single-threaded decodes
# alternately:
#
#     tessaradecode -i bench.tg2 -o x -of NULL -j 1
#     opj_decompress -threads 1 -i bench.j2k -o x.raw
#
# Note that opj_decompress also writes its output (a raw file of the whole
# image) while tessaradecode writes nothing; the raw write is part of its time.
# Each decoder's wall-clock time and CPU time (user + system, which a loaded
# machine disturbs less) are reported, with the ratios of both. With
# BASELINE_DECODE naming another tessaradecode (an earlier build), that one is
# timed in the same rounds too and checked to give the same pixels.
#
# Settings (environment): RUNS (rounds, default 3), SIZE (default 8192),
# LEVELS (default 5), STEP (default 4), BENCH_DATA (folder of RGB.byte.tif),
# BENCH_BUILD_DIR (build folder), BENCH_WORK_DIR (images and outputs; the
# coded images are reused when present).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=${BENCH_DATA:-$ROOT/../shared/bench-data}
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench-tg2}
RUNS=${RUNS:-3}
SIZE=${SIZE:-8192}
LEVELS=${LEVELS:-5}
STEP=${STEP:-4}
WORK=${BENCH_WORK_DIR:-$BUILD/tg2-decode-data-$SIZE-$LEVELS-$STEP}

# The comparison programs (OpenJPEG's tools) come with the set-up.
bash "$ROOT/scripts/setup.sh" --bench

for tool in cmake ninja opj_compress opj_decompress python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -f "$DATA/RGB.byte.tif" ] || { echo "missing: $DATA/RGB.byte.tif" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCHMARKS=ON \
    -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target tg2_bench_encode tessaradecode >/dev/null
ENCODE=$BUILD/bench/tg2_bench_encode
DECODE=$BUILD/zv_app_tessara_sdkApps/tessaradecode

mkdir -p "$WORK"
if [ ! -f "$WORK/bench.tg2" ] || [ ! -f "$WORK/bench.ppm" ]; then
    echo "coding the bench image as TG2" >&2
    "$ENCODE" "$DATA/RGB.byte.tif" "$SIZE" "$LEVELS" "$STEP" "$WORK/bench.ppm" \
        "$WORK/bench.tg2.part"
    mv "$WORK/bench.tg2.part" "$WORK/bench.tg2"
fi
if [ ! -f "$WORK/bench.j2k" ]; then
    echo "coding the bench image as JPEG 2000 (irreversible)" >&2
    opj_compress -I -i "$WORK/bench.ppm" -o "$WORK/bench.part.j2k" >/dev/null
    mv "$WORK/bench.part.j2k" "$WORK/bench.j2k"
fi

# Quality of both codings against the source, from decoded copies.
"$DECODE" -i "$WORK/bench.tg2" -o "$WORK/check-tg2.tif" -quiet
opj_decompress -i "$WORK/bench.j2k" -o "$WORK/check-j2k.tif" >/dev/null
PSNR_TG2=$("$ENCODE" --psnr "$WORK/bench.ppm" "$WORK/check-tg2.tif")
PSNR_J2K=$("$ENCODE" --psnr "$WORK/bench.ppm" "$WORK/check-j2k.tif")
if [ -n "${BASELINE_DECODE:-}" ]; then
    "$BASELINE_DECODE" -i "$WORK/bench.tg2" -o "$WORK/check-baseline.tif" -quiet
    cmp -s "$WORK/check-tg2.tif" "$WORK/check-baseline.tif" ||
        { echo "the baseline decodes different pixels" >&2; exit 1; }
    rm -f "$WORK/check-baseline.tif"
fi
rm -f "$WORK/check-tg2.tif" "$WORK/check-j2k.tif"

exec python3 - "$DECODE" "$WORK" "$RUNS" "$SIZE" "$LEVELS" "$STEP" "$PSNR_TG2" "$PSNR_J2K" \
    "${BASELINE_DECODE:-}" <<'PYTHON'
import os, statistics, subprocess, sys, time

decode, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
size, levels, step, psnr_tg2, psnr_j2k, baseline = sys.argv[4:10]
tg2, j2k = os.path.join(work, "bench.tg2"), os.path.join(work, "bench.j2k")
raw = os.path.join(work, "x.raw")
tessara_args = ["-i", tg2, "-o", os.path.join(work, "x"), "-of", "NULL", "-j", "1", "-quiet"]
cases = [
    ("tessaradecode", [decode] + tessara_args),
    ("opj_decompress", ["opj_decompress", "-threads", "1", "-i", j2k, "-o", raw]),
]
if baseline:
    cases.append(("tessaradecode (baseline)", [baseline] + tessara_args))

def run(command):
    """Wall-clock seconds, the child's CPU seconds (user + system) and its
    peak RSS in MB."""
    if os.path.exists(raw):
        os.remove(raw)
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    stderr = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if status != 0:
        sys.exit(f"failed ({status}): {' '.join(command)}\n{stderr}")
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0

load_at_start = os.getloadavg()[0]
times = {n: [] for n, _ in cases}
cpu = {n: [] for n, _ in cases}
rss = {n: [] for n, _ in cases}
for round_ in range(runs):
    for name, command in cases:
        elapsed, used, peak = run(command)
        times[name].append(elapsed)
        cpu[name].append(used)
        rss[name].append(peak)
    print(f"round {round_ + 1} of {runs}: " +
          ", ".join(f"{n} {times[n][-1]:.2f} s" for n, _ in cases), file=sys.stderr)
if os.path.exists(raw):
    os.remove(raw)

med = {n: statistics.median(v) for n, v in times.items()}
med_cpu = {n: statistics.median(v) for n, v in cpu.items()}
model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
              if line.startswith("model name")), os.uname().machine)
mb = lambda path: os.path.getsize(path) / 1e6
print(f"Machine: {model}, nproc {os.cpu_count()}; load average (1 min) {load_at_start:.1f} at "
      f"the start, {os.getloadavg()[0]:.1f} at the end; {runs} rounds alternating, medians of "
      f"wall-clock seconds, single-threaded.\n")
print(f"Image: {size} x {size} RGB. TG2: {levels} levels, step {step}, {mb(tg2):.1f} MB, "
      f"PSNR {psnr_tg2} dB. JPEG 2000 (opj_compress -I): {mb(j2k):.1f} MB, PSNR {psnr_j2k} dB.\n")
print("| decoder | median wall (s) | runs (s) | median CPU (s) | peak RSS (MB) |")
print("|---|---|---|---|---|")
for name, _ in cases:
    print(f"| {name} | {med[name]:.2f} | {', '.join(f'{t:.2f}' for t in times[name])} | "
          f"{med_cpu[name]:.2f} | {max(rss[name]):.0f} |")
ratio = med["tessaradecode"] / med["opj_decompress"]
ratio_cpu = med_cpu["tessaradecode"] / med_cpu["opj_decompress"]
print(f"\ntessaradecode / opj_decompress: {ratio:.2f} wall, {ratio_cpu:.2f} CPU (target <= 0.60)")
if baseline:
    print(f"tessaradecode / baseline: {med['tessaradecode'] / med['tessaradecode (baseline)']:.2f} "
          f"wall, {med_cpu['tessaradecode'] / med_cpu['tessaradecode (baseline)']:.2f} CPU")
PYTHON
