#!/usr/bin/env bash
# Whole-image TG4 decode against OpenJPEG and Grok (see bench/README.md,
# "TG4 whole-image decode"). One command from a clean checkout:
#
#     bash bench/tg3_decode_bench.sh
#
# Builds a Release build of the two benchmark programs, makes the 8192 x 8192
# RGB bench image by tiling ../shared/bench-data/RGB.byte.tif, codes it
# losslessly as TG4 (S = 64, 6 levels, YIQ) with the test encoder and as
# JPEG 2000 with opj_compress, then times the decoders alternately.
#
# Settings (environment): RUNS (rounds, default 3), BENCH_DATA (folder of
# RGB.byte.tif), BENCH_BUILD_DIR (build folder), BENCH_WORK_DIR (images and
# outputs; the coded images are reused when present).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=${BENCH_DATA:-$ROOT/../shared/bench-data}
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench-tg3}
WORK=${BENCH_WORK_DIR:-$BUILD/tg3-decode-data}
RUNS=${RUNS:-3}
SIZE=8192

for tool in cmake ninja opj_compress opj_decompress python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -f "$DATA/RGB.byte.tif" ] || { echo "missing: $DATA/RGB.byte.tif" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCHMARKS=ON \
    -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target tg3_decode_bench tg3_bench_encode >/dev/null

mkdir -p "$WORK"
if [ ! -f "$WORK/bench.tg4" ] || [ ! -f "$WORK/bench.ppm" ]; then
    echo "coding the bench image as TG4" >&2
    "$BUILD/bench/tg3_bench_encode" "$DATA/RGB.byte.tif" "$SIZE" "$WORK/bench.ppm" \
        "$WORK/bench.tg4.part"
    mv "$WORK/bench.tg4.part" "$WORK/bench.tg4"
fi
if [ ! -f "$WORK/bench.j2k" ]; then
    echo "coding the bench image as JPEG 2000" >&2
    opj_compress -i "$WORK/bench.ppm" -o "$WORK/bench.part.j2k" -n 6 -b 64,64 >/dev/null
    mv "$WORK/bench.part.j2k" "$WORK/bench.j2k"
fi

exec python3 - "$BUILD/bench/tg3_decode_bench" "$WORK" "$RUNS" <<'PYTHON'
import os, shutil, statistics, subprocess, sys, time

ours, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
cores = os.cpu_count() or 1
tg4, j2k = os.path.join(work, "bench.tg4"), os.path.join(work, "bench.j2k")
out = os.path.join(work, "out.raw")
grok = shutil.which("grk_decompress")
region = (3584, 3584, 1024, 1024)
x, y, w, h = region
d = f"{x},{y},{x + w},{y + h}"

def opj(*extra):
    return ["opj_decompress", "-i", j2k, "-o", out, *extra]

def grk(*extra):
    return ["grk_decompress", "-i", j2k, "-o", out, *extra] if grok else None

# (case, decoder, command)
cases = [
    ("full, 1 thread", "ours", [ours, tg4, out, "1"]),
    ("full, 1 thread", "opj", opj("-threads", "1")),
    ("full, 1 thread", "grk", grk("-H", "1")),
    (f"full, {cores} threads", "ours", [ours, tg4, out, str(cores)]),
    (f"full, {cores} threads", "opj", opj("-threads", "ALL_CPUS")),
    (f"full, {cores} threads", "grk", grk("-H", str(cores))),
    (f"1/8, {cores} threads", "ours", [ours, tg4, out, str(cores), "3"]),
    (f"1/8, {cores} threads", "opj", opj("-r", "3", "-threads", "ALL_CPUS")),
    (f"1/8, {cores} threads", "grk", grk("-r", "3", "-H", str(cores))),
    (f"1024 x 1024 region, {cores} threads", "ours",
     [ours, tg4, out, str(cores), "0", *map(str, region)]),
    (f"1024 x 1024 region, {cores} threads", "opj", opj("-d", d, "-threads", "ALL_CPUS")),
    (f"1024 x 1024 region, {cores} threads", "grk", grk("-d", d, "-H", str(cores))),
]
cases = [c for c in cases if c[2] is not None]

def run(command):
    """Wall-clock seconds, and for our program its own peak RSS in MB (a
    child's rusage would count the pages it shares with this script)."""
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {' '.join(command)}\n"
                 f"{result.stderr.decode(errors='replace')}")
    peak = None
    for line in result.stdout.decode().splitlines():
        if line.startswith("peak RSS:"):
            peak = int(line.split()[2]) / 1024.0
    return elapsed, peak

# Our full decode must give the source back.
run(cases[0][2])
with open(os.path.join(work, "bench.ppm"), "rb") as f:
    ppm = f.read()
pixels = ppm[ppm.index(b"255\n") + 4:]
with open(out, "rb") as f:
    if f.read() != pixels[0::3] + pixels[1::3] + pixels[2::3]:
        sys.exit("our decode differs from the source image")
del ppm, pixels

times = {(c, n): [] for c, n, _ in cases}
rss = {(c, n): [] for c, n, _ in cases}
for round_ in range(runs):
    for case, name, command in cases:
        elapsed, peak = run(command)
        times[(case, name)].append(elapsed)
        rss[(case, name)].append(peak)
    print(f"round {round_ + 1} of {runs} done", file=sys.stderr)
os.remove(out)

med = {k: statistics.median(v) for k, v in times.items()}
print(f"Machine: {os.uname().machine}, {cores} cores; load average at the end "
      f"{os.getloadavg()[0]:.1f}; {runs} rounds, medians of wall-clock seconds.\n")
print("| case | ours (s) | OpenJPEG (s) | Grok (s) | ours / OpenJPEG | ours / Grok | our peak RSS (MB) |")
print("|---|---|---|---|---|---|---|")
for case in dict.fromkeys(c for c, _, _ in cases):
    o = med[(case, "ours")]
    p = med.get((case, "opj"))
    g = med.get((case, "grk"))
    cell = lambda v: f"{v:.2f}" if v is not None else "-"
    ratio = lambda v: f"{o / v:.2f}" if v else "-"
    print(f"| {case} | {o:.2f} | {cell(p)} | {cell(g)} | {ratio(p)} | {ratio(g)} | "
          f"{max(rss[(case, 'ours')]):.0f} |")
full1 = med[("full, 1 thread", "ours")]
fulln = med[(f"full, {cores} threads", "ours")]
eighth = med[(f"1/8, {cores} threads", "ours")]
print(f"\n1/8 decode / full decode ({cores} threads): {eighth / fulln:.3f} (target < 0.05)")
print(f"full decode peak RSS: {max(rss[('full, 1 thread', 'ours')] + rss[(f'full, {cores} threads', 'ours')]):.0f} MB (target < 128)")
PYTHON
