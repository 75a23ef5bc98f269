#!/usr/bin/env bash
# tessarainfo -stats against gdalinfo -stats (see bench/README.md,
# "Image statistics"). One command from a clean checkout:
#
#     bash bench/info_stats_bench.sh
#
# Builds a Release tessarainfo and the bench encoder, makes the 8192 x 8192
# RGB bench image by tiling ../shared/bench-data/RGB.byte.tif (coded
# losslessly as TG4 by the test encoder, and written as a strip TIFF by
# gdal_translate), then times, alternately and side by side, tessarainfo
# -stats on the TIFF and on the TG4 file and gdalinfo -stats on the TIFF
# (the TG4 file holds the same pixels; GDAL does not read TG4), with the TG4
# decode alone (tessaradecode to the NULL output) beside them. gdalinfo runs
# without its .aux.xml cache, so every run computes. Wall time and peak RSS
# per run; the statistics of the first round are compared band by band.
#
# Settings (environment): RUNS (rounds, default 3), BENCH_DATA (folder of
# RGB.byte.tif), BENCH_BUILD_DIR (build folder), BENCH_WORK_DIR (images; the
# coded images are reused when present).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=${BENCH_DATA:-$ROOT/../shared/bench-data}
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench-info}
WORK=${BENCH_WORK_DIR:-$BUILD/info-stats-data}
RUNS=${RUNS:-3}
SIZE=8192

for tool in cmake ninja gdalinfo gdal_translate python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -f "$DATA/RGB.byte.tif" ] || { echo "missing: $DATA/RGB.byte.tif" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCHMARKS=ON \
    -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target tg3_bench_encode tessarainfo tessaradecode >/dev/null

mkdir -p "$WORK"
if [ ! -f "$WORK/bench.tg4" ] || [ ! -f "$WORK/bench.ppm" ]; then
    echo "coding the bench image as TG4" >&2
    "$BUILD/bench/tg3_bench_encode" "$DATA/RGB.byte.tif" "$SIZE" "$WORK/bench.ppm" \
        "$WORK/bench.tg4.part"
    mv "$WORK/bench.tg4.part" "$WORK/bench.tg4"
fi
if [ ! -f "$WORK/bench.tif" ]; then
    echo "writing the bench image as TIFF" >&2
    gdal_translate -q -of GTiff "$WORK/bench.ppm" "$WORK/bench.part.tif"
    mv "$WORK/bench.part.tif" "$WORK/bench.tif"
fi

exec python3 - "$BUILD/zv_app_tessara_sdkApps/tessarainfo" "$BUILD/zv_app_tessara_sdkApps/tessaradecode" \
    "$WORK" "$RUNS" <<'PYTHON'
import os, re, statistics, subprocess, sys, time

program, decoder, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
tif, tg4 = os.path.join(work, "bench.tif"), os.path.join(work, "bench.tg4")
env = dict(os.environ, GDAL_PAM_ENABLED="NO", LC_ALL="C")

def run(command):
    """Wall seconds and stdout of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    out, err = child.communicate()
    seconds = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit(f"{' '.join(command)} failed: {err.decode(errors='replace')}")
    return seconds, out.decode()

def peak_rss_mb(command):
    """Peak RSS of one run through wait4."""
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(child.pid, 0)
    return usage.ru_maxrss / 1024.0

cases = {
    "tessarainfo -stats (TIFF)": [program, "-i", tif, "-stats", "-progress", "none"],
    "tessarainfo -stats (TG4)": [program, "-i", tg4, "-stats", "-progress", "none"],
    "gdalinfo -stats (TIFF)": ["gdalinfo", "-stats", "-nomd", "-noct", tif],
    # The decode alone, for how much of the TG4 time the statistics take.
    "tessaradecode TG4 -> NULL": [decoder, "-i", tg4, "-o", "none", "-of", "NULL", "-progress",
                                  "none", "-quiet"],
}
times = {name: [] for name in cases}
outputs = {}
for round_ in range(runs):
    for name, command in cases.items():
        seconds, out = run(command)
        times[name].append(seconds)
        outputs.setdefault(name, out)
rss = {name: peak_rss_mb(command) for name, command in cases.items()}

def ours(text):
    rows = re.findall(r"^(\d+)\t(\S+)\t(\S+)\t(\S+)\t(\S+)$", text, re.M)
    return [tuple(float(v) for v in row[1:]) for row in rows]

def gdal(text):
    rows = re.findall(r"Minimum=(\S+), Maximum=(\S+), Mean=(\S+), StdDev=(\S+)", text)
    return [tuple(float(v.rstrip(",")) for v in row) for row in rows]

reference = gdal(outputs["gdalinfo -stats (TIFF)"])
for name in ("tessarainfo -stats (TIFF)", "tessarainfo -stats (TG4)"):
    got = ours(outputs[name])
    same = len(got) == len(reference) and all(
        abs(a - b) <= 1e-3 * max(1.0, abs(b)) for g, r in zip(got, reference) for a, b in zip(g, r))
    print(f"{name}: statistics {'equal GDAL' if same else 'DIFFER from GDAL'}: {got}")
print(f"GDAL: {reference}")

base = statistics.median(times["gdalinfo -stats (TIFF)"])
load = os.getloadavg()
print(f"\n{runs} rounds, load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}, {os.cpu_count()} cores")
print("| run | median s | min s | vs gdalinfo | peak RSS MB |")
print("|---|---|---|---|---|")
for name in cases:
    median = statistics.median(times[name])
    print(f"| {name} | {median:.2f} | {min(times[name]):.2f} | {median / base:.2f} | {rss[name]:.0f} |")
PYTHON
