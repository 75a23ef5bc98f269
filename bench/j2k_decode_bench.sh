#!/usr/bin/env bash
# JPEG 2000 decode: tessaradecode against opj_decompress and grk_decompress,
# all writing TIFF (see bench/README.md, "JPEG 2000 decode"). One command
# from a clean checkout:
#
#     bash bench/j2k_decode_bench.sh
#
# Makes the 8192 x 8192 RGB bench image by tiling
# ../shared/bench-data/RGB.byte.tif, codes it with opj_compress four ways
# (reversible 5/3 lossless and irreversible 9/7 at 2 bits per pixel, each
# untiled and in 512 x 512 tiles; 6 resolutions, 64 x 64 code-blocks), then
# times, side by side in one run: the whole image at one thread and at all
# cores, 1/8 scale and a 1024 x 1024 region at the centre (all cores). Wall
# time, CPU time (user + system) and peak RSS come from /usr/bin/time -v; the
# programs' start-up alone (-h) is timed first. Each whole-image TIFF of ours
# is checked once against opj_decompress's with gdalinfo -checksum.
#
# Settings (environment): BENCH_DATA (folder of RGB.byte.tif),
# BENCH_BUILD_DIR (Release build folder, default build-release),
# BENCH_WORK_DIR (coded images and outputs; reused when present),
# BENCH_SIZE (image side, default 8192), BENCH_CASES (a subset of
# "full1 fullN eighth region", default all), BENCH_FILES (a subset of
# "53.j2k 53-tiled.j2k 97.j2k 97-tiled.j2k", default all).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA=${BENCH_DATA:-$ROOT/../shared/bench-data}
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-release}
WORK=${BENCH_WORK_DIR:-$BUILD/j2k-decode-data}
SIZE=${BENCH_SIZE:-8192}
CASES=${BENCH_CASES:-full1 fullN eighth region}
FILES=${BENCH_FILES:-53.j2k 53-tiled.j2k 97.j2k 97-tiled.j2k}

bash "$ROOT/scripts/setup.sh" --bench >/dev/null

for tool in cmake ninja opj_compress opj_decompress gdalinfo convert python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time" >&2; exit 1; }
[ -f "$DATA/RGB.byte.tif" ] || { echo "missing: $DATA/RGB.byte.tif" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCHMARKS=ON \
    >/dev/null
cmake --build "$BUILD" --target tessaradecode >/dev/null

mkdir -p "$WORK"
if [ ! -f "$WORK/bench.ppm" ]; then
    echo "making the ${SIZE} x ${SIZE} bench image" >&2
    convert -size "${SIZE}x${SIZE}" "tile:$DATA/RGB.byte.tif" -depth 8 "$WORK/bench.part.ppm"
    mv "$WORK/bench.part.ppm" "$WORK/bench.ppm"
fi
code() { # name, opj_compress options
    local name=$1
    shift
    if [ ! -f "$WORK/$name" ]; then
        echo "coding $name" >&2
        opj_compress -i "$WORK/bench.ppm" -o "$WORK/part-$name" -n 6 -b 64,64 "$@" >/dev/null
        mv "$WORK/part-$name" "$WORK/$name"
    fi
}
code 53.j2k
code 53-tiled.j2k -t 512,512
code 97.j2k -I -r 12
code 97-tiled.j2k -I -r 12 -t 512,512

exec python3 - "$BUILD/zv_app_tessara_sdkApps/tessaradecode" "$WORK" "$SIZE" "$CASES" "$FILES" \
    <<'PYTHON'
import os, re, shutil, subprocess, sys

program, work, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
wanted, files = sys.argv[4].split(), sys.argv[5].split()
cores = os.cpu_count() or 1
grok = shutil.which("grk_decompress")
x = y = size // 2 - 512
d = f"{x},{y},{x + 1024},{y + 1024}"

def measure(command, check=True):
    """Wall seconds, peak RSS (MB) and CPU seconds of one run."""
    run = subprocess.run(["/usr/bin/time", "-v", *command], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    if check and run.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}\n{run.stderr[-2000:]}")
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", run.stderr)[1]
    seconds = 0.0
    for part in wall.split(":"):
        seconds = seconds * 60 + float(part)
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)[1]) / 1024
    cpu = sum(float(re.search(rf"{kind} time \(seconds\): (\S+)", run.stderr)[1])
              for kind in ("User", "System"))
    return seconds, rss, cpu

def checksums(path):
    text = subprocess.run(["gdalinfo", "-checksum", path], capture_output=True, text=True).stdout
    return re.findall(r"Checksum=(\d+)", text)

print(f"load average before: {os.getloadavg()}", flush=True)
cell = lambda m: f"{m[0]:.2f} s ({m[2]:.2f} CPU), {m[1]:.0f} MB" if m else "n/a"
start = [measure([program, "-h"], False), measure(["opj_decompress", "-h"], False)]
print(f"start-up (-h): ours {cell(start[0])}, opj_decompress {cell(start[1])}")
print("| file | case | ours | opj_decompress | grk_decompress | ours / opj | CPU ours / opj |")
print("|---|---|---|---|---|---|---|")
for name in files:
    source = os.path.join(work, name)
    out = {k: os.path.join(work, f"out-{k}.tif") for k in ("ours", "opj", "grk")}
    cases = {
        "full1": ("whole, 1 thread", ["-j", "1"], ["-threads", "1"], ["-H", "1"]),
        "fullN": (f"whole, {cores} threads", [], ["-threads", "ALL_CPUS"], ["-H", str(cores)]),
        "eighth": (f"1/8, {cores} threads", ["-scale", "3"], ["-r", "3", "-threads", "ALL_CPUS"],
                   ["-r", "3", "-H", str(cores)]),
        "region": (f"1024 x 1024 centre, {cores} threads",
                   ["-coord", "image", "-ulxy", str(x), str(y), "-wh", "1024", "1024"],
                   ["-d", d, "-threads", "ALL_CPUS"], ["-d", d, "-H", str(cores)]),
    }
    for key in wanted:
        label, ours_options, opj_options, grk_options = cases[key]
        for path in out.values():
            if os.path.exists(path):
                os.remove(path)
        ours = measure([program, "-i", source, "-o", out["ours"], "-quiet", *ours_options])
        opj = measure(["opj_decompress", "-i", source, "-o", out["opj"], *opj_options])
        grk = measure(["grk_decompress", "-i", source, "-o", out["grk"], *grk_options]) \
            if grok else None
        if key == "fullN" and checksums(out["ours"]) != checksums(out["opj"]):
            sys.exit(f"{name}: our TIFF differs from opj_decompress's")
        print(f"| {name} | {label} | {cell(ours)} | {cell(opj)} | {cell(grk)} | "
              f"{ours[0] / opj[0]:.2f} | {ours[2] / opj[2]:.2f} |", flush=True)
print(f"load average after: {os.getloadavg()}")
PYTHON
