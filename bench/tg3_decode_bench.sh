#!/usr/bin/env bash
# Whole-image TG4 decode against OpenJPEG and Grok (see bench/README.md,
# "TG4 whole-image decode"). One command from a clean checkout:
#
#     bash bench/tg3_decode_bench.sh
#
# Builds a Release build of the two benchmark programs, makes the 8192 x 8192
# RGB bench image by tiling ../shared/bench-data/RGB.byte.tif, codes it
# losslessly as TG4 (S = 64, 6 levels, YIQ) with the test encoder and as
# JPEG 2000 with opj_compress, then times the decoders alternately: our
# library's decode of the image into memory, and tessaradecode end to end,
# TG4 -> TIFF and TG4 -> NULL, plain and locked (the same image with every
# plane enciphered, opened with -pwd), against opj_decompress and
# grk_decompress writing TIFF. Every TIFF output is checked once against the
# source pixels with gdalinfo -checksum.
#
# Settings (environment): RUNS (rounds, default 3), BENCH_DATA (folder of
# RGB.byte.tif), BENCH_BUILD_DIR (build folder), BENCH_WORK_DIR (images and
# outputs; the coded images are reused when present), BENCH_PASSWORD (the
# locked image's password).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=${BENCH_DATA:-$ROOT/../shared/bench-data}
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench-tg3}
WORK=${BENCH_WORK_DIR:-$BUILD/tg3-decode-data}
RUNS=${RUNS:-3}
export BENCH_PASSWORD=${BENCH_PASSWORD:-bench-lock}
SIZE=8192

# The comparison programs (OpenJPEG's and Grok's tools) come with the set-up.
bash "$ROOT/scripts/setup.sh" --bench

for tool in cmake ninja opj_compress opj_decompress gdalinfo python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -f "$DATA/RGB.byte.tif" ] || { echo "missing: $DATA/RGB.byte.tif" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCHMARKS=ON \
    -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target tg3_decode_bench tg3_bench_encode tessaradecode >/dev/null

mkdir -p "$WORK"
if [ ! -f "$WORK/bench.tg4" ] || [ ! -f "$WORK/bench-locked.tg4" ] || [ ! -f "$WORK/bench.ppm" ]
then
    echo "coding the bench image as TG4, plain and locked" >&2
    "$BUILD/bench/tg3_bench_encode" "$DATA/RGB.byte.tif" "$SIZE" "$WORK/bench.ppm" \
        "$WORK/bench.tg4.part" "$WORK/bench-locked.tg4.part" "$BENCH_PASSWORD"
    mv "$WORK/bench.tg4.part" "$WORK/bench.tg4"
    mv "$WORK/bench-locked.tg4.part" "$WORK/bench-locked.tg4"
fi
if [ ! -f "$WORK/bench.j2k" ]; then
    echo "coding the bench image as JPEG 2000" >&2
    opj_compress -i "$WORK/bench.ppm" -o "$WORK/bench.part.j2k" -n 6 -b 64,64 >/dev/null
    mv "$WORK/bench.part.j2k" "$WORK/bench.j2k"
fi

exec python3 - "$BUILD/bench/tg3_decode_bench" "$BUILD/zv_app_tessara_sdkApps/tessaradecode" \
    "$WORK" "$RUNS" <<'PYTHON'
import os, re, shutil, statistics, subprocess, sys, time

ours, program, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
password = os.environ["BENCH_PASSWORD"]
cores = os.cpu_count() or 1
tg4, j2k = os.path.join(work, "bench.tg4"), os.path.join(work, "bench.j2k")
locked = os.path.join(work, "bench-locked.tg4")
out = os.path.join(work, "out.raw")
# One TIFF per decoder, so that the pixel check reads what each one wrote.
tiff = {n: os.path.join(work, f"out-{n}.tif") for n in ("ours", "locked", "opj", "grk")}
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
def tessaradecode(source, output, *extra):
    return [program, "-i", source, "-o", output, "-quiet", *extra]

tiff_case = f"TG4 -> TIFF, {cores} threads"
null_case = f"TG4 -> NULL, {cores} threads"
program_cases = [
    (tiff_case, "ours", tessaradecode(tg4, tiff["ours"])),
    (tiff_case, "locked", tessaradecode(locked, tiff["locked"], "-pwd", password)),
    (tiff_case, "opj", ["opj_decompress", "-i", j2k, "-o", tiff["opj"], "-threads", "ALL_CPUS"]),
    (tiff_case, "grk", ["grk_decompress", "-i", j2k, "-o", tiff["grk"], "-H", str(cores)]
     if grok else None),
    (null_case, "ours", tessaradecode(tg4, os.path.join(work, "out.null"), "-of", "NULL")),
    (null_case, "locked",
     tessaradecode(locked, os.path.join(work, "out.null"), "-of", "NULL", "-pwd", password)),
]
cases = [c for c in cases + program_cases if c[2] is not None]

def remove_outputs():
    """No decoder finds a TIFF of an earlier run (ours would not replace it
    the same way as one it creates)."""
    for path in tiff.values():
        if os.path.exists(path):
            os.remove(path)

def run(command):
    """Wall-clock seconds, and for our program its own peak RSS in MB (a
    child's rusage would count the pages it shares with this script)."""
    remove_outputs()
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        shown = " ".join("***" if word == password else word for word in command)
        sys.exit(f"failed ({result.returncode}): {shown}\n"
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

# Every TIFF output holds the source pixels: the same per-band checksums.
def checksums(path):
    result = subprocess.run(["gdalinfo", "-checksum", path], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit(f"gdalinfo cannot read {path}")
    return re.findall(r"Checksum=(\d+)", result.stdout.decode())

source_sums = checksums(os.path.join(work, "bench.ppm"))
for case, name, command in program_cases:
    if case != tiff_case or command is None:
        continue
    run(command)
    sums = checksums(tiff[name])
    if sums != source_sums:
        sys.exit(f"{name}: TIFF checksums {sums} differ from the source's {source_sums}")
print(f"TIFF outputs hold the source pixels (band checksums {', '.join(source_sums)})",
      file=sys.stderr)

load_at_start = os.getloadavg()[0]
times = {(c, n): [] for c, n, _ in cases}
rss = {(c, n): [] for c, n, _ in cases}
for round_ in range(runs):
    for case, name, command in cases:
        elapsed, peak = run(command)
        times[(case, name)].append(elapsed)
        rss[(case, name)].append(peak)
    print(f"round {round_ + 1} of {runs} done", file=sys.stderr)
os.remove(out)
remove_outputs()

med = {k: statistics.median(v) for k, v in times.items()}
model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
              if line.startswith("model name")), os.uname().machine)
print(f"Machine: {model}, {cores} cores; load average (1 min) {load_at_start:.1f} at the start, "
      f"{os.getloadavg()[0]:.1f} at the end; {runs} rounds, medians of wall-clock seconds.\n")
print("| case | ours (s) | OpenJPEG (s) | Grok (s) | ours / OpenJPEG | ours / Grok | our peak RSS (MB) |")
print("|---|---|---|---|---|---|---|")
for case in dict.fromkeys(c for c, _, _ in cases):
    if case in (tiff_case, null_case):
        continue
    o = med[(case, "ours")]
    p = med.get((case, "opj"))
    g = med.get((case, "grk"))
    cell = lambda v: f"{v:.2f}" if v is not None else "-"
    ratio = lambda v: f"{o / v:.2f}" if v else "-"
    print(f"| {case} | {o:.2f} | {cell(p)} | {cell(g)} | {ratio(p)} | {ratio(g)} | "
          f"{max(rss[(case, 'ours')]):.0f} |")

print("\ntessaradecode end to end (ours: plain TG4; locked: the same image locked, opened "
      "with -pwd):\n")
print("| case | ours (s) | locked (s) | OpenJPEG (s) | Grok (s) | ours / OpenJPEG | "
      "ours / Grok | locked / ours | locked / OpenJPEG | locked / Grok |")
print("|---|---|---|---|---|---|---|---|---|---|")
for case in (tiff_case, null_case):
    v = {n: med.get((case, n)) for n in ("ours", "locked", "opj", "grk")}
    cell = lambda x: f"{x:.2f}" if x is not None else "-"
    ratio = lambda a, b: f"{a / b:.2f}" if a is not None and b else "-"
    print(f"| {case} | {cell(v['ours'])} | {cell(v['locked'])} | {cell(v['opj'])} | "
          f"{cell(v['grk'])} | {ratio(v['ours'], v['opj'])} | {ratio(v['ours'], v['grk'])} | "
          f"{ratio(v['locked'], v['ours'])} | {ratio(v['locked'], v['opj'])} | "
          f"{ratio(v['locked'], v['grk'])} |")

full1 = med[("full, 1 thread", "ours")]
fulln = med[(f"full, {cores} threads", "ours")]
eighth = med[(f"1/8, {cores} threads", "ours")]
print(f"\n1/8 decode / full decode ({cores} threads): {eighth / fulln:.3f} (target < 0.05)")
print(f"full decode peak RSS: {max(rss[('full, 1 thread', 'ours')] + rss[(f'full, {cores} threads', 'ours')]):.0f} MB (target < 128)")
PYTHON
