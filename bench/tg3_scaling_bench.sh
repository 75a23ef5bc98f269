#!/usr/bin/env bash
# Thread scaling of the whole-image TG4 decode (see bench/README.md, "TG4
# whole-image decode", "Thread scaling"). Times `tessaradecode -of NULL` on
# the 8192 x 8192 bench image at -j 1, 2, 4 and 8 and `grk_decompress -H 8`
# on the JPEG 2000 file of the same pixels, alternating, and prints wall and
# CPU (user + system) seconds per case with the load average.
#
#     bash bench/tg3_decode_bench.sh     # once: builds and codes the images
#     bash bench/tg3_scaling_bench.sh
#
# Settings (environment): RUNS (rounds, default 3), BENCH_BUILD_DIR and
# BENCH_WORK_DIR (as for tg3_decode_bench.sh), CPUS (a taskset CPU list every
# run is pinned to, default 0-7), BASELINE_DECODE (an earlier tessaradecode
# timed in the same rounds at -j 1 and -j 8).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench-tg3}
WORK=${BENCH_WORK_DIR:-$BUILD/tg3-decode-data}
RUNS=${RUNS:-3}
CPUS=${CPUS:-0-7}
PROGRAM=$BUILD/zv_app_tessara_sdkApps/tessaradecode

for file in "$WORK/bench.tg4" "$WORK/bench.j2k" "$PROGRAM"; do
    [ -e "$file" ] || { echo "missing: $file (run bench/tg3_decode_bench.sh first)" >&2; exit 1; }
done
cmake --build "$BUILD" --target tessaradecode >/dev/null
for tool in taskset grk_decompress python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

exec python3 - "$PROGRAM" "$WORK" "$RUNS" "$CPUS" "${BASELINE_DECODE:-}" <<'PYTHON'
import os, statistics, subprocess, sys, time

program, work, runs, cpus, baseline = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
tg4, j2k = os.path.join(work, "bench.tg4"), os.path.join(work, "bench.j2k")
null, tif = os.path.join(work, "scaling.null"), os.path.join(work, "scaling-grk.tif")

def ours(binary, threads):
    return [binary, "-i", tg4, "-o", null, "-of", "NULL", "-quiet", "-j", str(threads)]

cases = [(f"ours -j {j}", ours(program, j)) for j in (1, 2, 4, 8)]
if baseline:
    cases += [(f"baseline -j {j}", ours(baseline, j)) for j in (1, 8)]
cases.append(("grk_decompress -H 8", ["grk_decompress", "-i", j2k, "-o", tif, "-H", "8"]))

def run(command):
    """Wall and CPU (user + system) seconds of one pinned run."""
    if os.path.exists(tif):
        os.remove(tif)
    start = time.perf_counter()
    child = subprocess.Popen(["taskset", "-c", cpus, *command], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed ({status}): {' '.join(command)}\n{child.stderr.read().decode()}")
    return wall, usage.ru_utime + usage.ru_stime

load = [os.getloadavg()[0]]
wall = {name: [] for name, _ in cases}
cpu = {name: [] for name, _ in cases}
for round_ in range(runs):
    for name, command in cases:
        w, c = run(command)
        wall[name].append(w)
        cpu[name].append(c)
    load.append(os.getloadavg()[0])
    print(f"round {round_ + 1} of {runs} done", file=sys.stderr)
for path in (null, tif):
    if os.path.exists(path):
        os.remove(path)

print(f"CPUs {cpus}; load average (1 min) {', '.join(f'{v:.1f}' for v in load)} "
      f"(start, after each round); {runs} rounds, medians.\n")
one = statistics.median(wall["ours -j 1"])
print("| case | wall (s) | runs (s) | CPU (s) | speed-up over ours -j 1 | CPU / wall |")
print("|---|---|---|---|---|---|")
for name, _ in cases:
    w, c = statistics.median(wall[name]), statistics.median(cpu[name])
    shown = ", ".join(f"{v:.2f}" for v in wall[name])
    print(f"| {name} | {w:.2f} | {shown} | {c:.2f} | {one / w:.2f} | {c / w:.2f} |")
PYTHON
