#!/usr/bin/env bash
# Decode cost that follows the scene (see bench/README.md, "TG4 windows and
# thumbnails of large images"). One command from a clean checkout:
#
#     bash bench/tessara_scene_cost_bench.sh
#
# Builds a Release build of the two benchmark programs, makes lossless TG4
# images of 2048 x 2048, 8192 x 8192 and 16384 x 16384 RGB with the bench
# encoder (../shared/bench-data/RGB.byte.tif repeated; S = 64, 6 levels,
# YIQ) and JPEG 2000 files of the same pixels (opj_compress -n 6 -b 64,64,
# tiles of 1024 for the largest), then times, round by round and side by
# side: a 256 x 256 window at the image centre at full resolution and a
# thumbnail (ours at scale 6, 1/64; OpenJPEG and Grok at their smallest
# scale, -r 5, 1/32, the most that 6 resolutions allow), all cores; and on
# the 8192 x 8192 image our 1/8 decode against our whole decode. Each case
# is one process (open, decode, write a raw file); ours runs at all cores
# and (ours1) at one thread; wall-clock seconds and the process's peak
# resident memory (GNU time), medians over the rounds;
# for our decoder also the best round and the median CPU time (user and
# system), which the machine's load disturbs less than the wall clock.
# The window of every decoder is checked once against the source pixels.
#
# Settings (environment): RUNS (rounds, default 5), SIZES (default
# "2048 8192 16384"), BENCH_DATA (folder of RGB.byte.tif), BENCH_BUILD_DIR
# (build folder), BENCH_WORK_DIR (images and outputs; coded images are
# reused when present), JOBS (build jobs, default 2).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=${BENCH_DATA:-$ROOT/../shared/bench-data}
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench-scene}
WORK=${BENCH_WORK_DIR:-$BUILD/scene-cost-data}
RUNS=${RUNS:-5}
SIZES=${SIZES:-"2048 8192 16384"}

# The comparison programs (OpenJPEG's and Grok's tools) come with the set-up.
for tool in opj_compress opj_decompress /usr/bin/time; do
    command -v "$tool" >/dev/null || { bash "$ROOT/scripts/setup.sh" --bench; break; }
done
for tool in cmake ninja opj_compress opj_decompress python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -f "$DATA/RGB.byte.tif" ] || { echo "missing: $DATA/RGB.byte.tif" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCHMARKS=ON \
    -DZV_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "${JOBS:-2}" --target tg3_decode_bench tg3_bench_encode >/dev/null

mkdir -p "$WORK"
for size in $SIZES; do
    if [ ! -f "$WORK/bench-$size.tg4" ] || [ ! -f "$WORK/bench-$size.ppm" ]; then
        echo "coding the $size x $size image as TG4" >&2
        "$BUILD/bench/tg3_bench_encode" "$DATA/RGB.byte.tif" "$size" "$WORK/bench-$size.ppm" \
            "$WORK/bench-$size.tg4.part"
        mv "$WORK/bench-$size.tg4.part" "$WORK/bench-$size.tg4"
    fi
    if [ ! -f "$WORK/bench-$size.j2k" ]; then
        echo "coding the $size x $size image as JPEG 2000" >&2
        tiles=()
        [ "$size" -gt 8192 ] && tiles=(-t 1024,1024)
        opj_compress -i "$WORK/bench-$size.ppm" -o "$WORK/bench-$size.part.j2k" -n 6 -b 64,64 \
            "${tiles[@]}" >/dev/null
        mv "$WORK/bench-$size.part.j2k" "$WORK/bench-$size.j2k"
    fi
done

exec python3 - "$BUILD/bench/tg3_decode_bench" "$WORK" "$RUNS" $SIZES <<'PYTHON'
import os, shutil, statistics, subprocess, sys, time

ours, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
sizes = [int(s) for s in sys.argv[4:]]
cores = os.cpu_count() or 1
grok = shutil.which("grk_decompress")
out = os.path.join(work, "out.raw")
W = 256

def window(size):
    x = size // 2 - W // 2
    return x, x

cases = []  # (case, size, decoder, command)
for size in sizes:
    tg4 = os.path.join(work, f"bench-{size}.tg4")
    j2k = os.path.join(work, f"bench-{size}.j2k")
    x, y = window(size)
    d = f"{x},{y},{x + W},{y + W}"
    name = f"window {W}, {size}"
    cases += [
        (name, size, "ours", [ours, tg4, out, "0", "0", str(x), str(y), str(W), str(W)]),
        (name, size, "ours1", [ours, tg4, out, "1", "0", str(x), str(y), str(W), str(W)]),
        (name, size, "opj", ["opj_decompress", "-i", j2k, "-o", out, "-d", d,
                             "-threads", "ALL_CPUS"]),
    ]
    if grok:
        cases.append((name, size, "grk", [grok, "-i", j2k, "-o", out, "-d", d, "-H", str(cores)]))
    name = f"thumbnail, {size}"
    cases += [
        (name, size, "ours", [ours, tg4, out, "0", "6"]),
        (name, size, "ours1", [ours, tg4, out, "1", "6"]),
        (name, size, "opj", ["opj_decompress", "-i", j2k, "-o", out, "-r", "5",
                             "-threads", "ALL_CPUS"]),
    ]
    if grok:
        cases.append((name, size, "grk", [grok, "-i", j2k, "-o", out, "-r", "5", "-H", str(cores)]))
if 8192 in sizes:
    tg4 = os.path.join(work, "bench-8192.tg4")
    cases += [
        ("1/8 of 8192", 8192, "ours", [ours, tg4, out, "0", "3"]),
        ("whole 8192", 8192, "ours", [ours, tg4, out, "0"]),
    ]

cpu_times = {}

peak_file = os.path.join(work, "peak.txt")

def run(command):
    """Wall-clock seconds and the decoder's peak resident memory (MB), the
    latter from GNU time, whose own small process is what the decoder's
    process holds before exec (a Python child would start from the
    interpreter's size)."""
    if os.path.exists(out):
        os.remove(out)
    start = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file, *command],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"failed ({process.returncode}): {' '.join(command)}\n"
                 + process.stderr.read().decode())
    cpu_times.setdefault(tuple(command), []).append(usage.ru_utime + usage.ru_stime)
    with open(peak_file) as f:
        peak = int(f.read().split()[-1]) / 1024.0
    return elapsed, peak

def ppm_window(size):
    """The window's source pixels, band after band (the raw layout)."""
    x0, y0 = window(size)
    path = os.path.join(work, f"bench-{size}.ppm")
    with open(path, "rb") as f:
        header = b""
        while header.count(b"\n") < 3:
            header += f.read(1)
        base = f.tell()
        rows = []
        for r in range(W):
            f.seek(base + ((y0 + r) * size + x0) * 3)
            rows.append(f.read(W * 3))
    return b"".join(bytes(row[b::3]) for b in range(3) for row in rows)

# Every decoder's window once against the source pixels.
for case, size, decoder, command in cases:
    if not case.startswith("window"):
        continue
    run(command)
    with open(out, "rb") as f:
        got = f.read()
    if got != ppm_window(size):
        sys.exit(f"{decoder}: the {size} window differs from the source")
print(f"windows checked against the source pixels ({len([c for c in cases if c[0].startswith('window')])})",
      file=sys.stderr)

cpu_times.clear()
load_start = os.getloadavg()
times = {}
memory = {}
for round_index in range(runs):
    for case, size, decoder, command in cases:
        elapsed, peak = run(command)
        times.setdefault((case, decoder), []).append(elapsed)
        memory.setdefault((case, decoder), []).append(peak)
    print(f"round {round_index + 1} of {runs} done", file=sys.stderr)
load_end = os.getloadavg()

print(f"cores {cores}, rounds {runs}, load average (1/5/15 min) "
      f"{load_start[0]:.1f}/{load_start[1]:.1f}/{load_start[2]:.1f} at the start, "
      f"{load_end[0]:.1f}/{load_end[1]:.1f}/{load_end[2]:.1f} at the end")
print()
decoders = ["ours", "ours1", "opj"] + (["grk"] if grok else [])
print("| case | " + " | ".join(f"{d} (ms)" for d in decoders) + " | "
      + " | ".join(f"{d} peak (MB)" for d in decoders) + " | ours min (ms) | ours CPU (ms) |")
print("|---" * (2 * len(decoders) + 3) + "|")
seen = []
for case, *_ in cases:
    if case in seen:
        continue
    seen.append(case)
    cells = []
    for d in decoders:
        t = times.get((case, d))
        cells.append(f"{statistics.median(t) * 1000:.0f}" if t else "-")
    for d in decoders:
        m = memory.get((case, d))
        cells.append(f"{statistics.median(m):.0f}" if m else "-")
    best = min(times[(case, "ours")]) * 1000
    command = next(c[3] for c in cases if c[0] == case and c[2] == "ours")
    cpu = statistics.median(cpu_times[tuple(command)]) * 1000
    print(f"| {case} | " + " | ".join(cells) + f" | {best:.0f} | {cpu:.0f} |")
PYTHON
