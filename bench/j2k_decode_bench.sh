#!/usr/bin/env bash
# JPEG 2000 decode: tessaradecode against opj_decompress and grk_decompress,
# all writing TIFF (see bench/README.md, "JPEG 2000 decode"). One command
# from a clean checkout does the whole side-by-side run:
#
#     bash bench/j2k_decode_bench.sh
#
# and the reads other than whole of the one-tile files and the small images
# (bench/README.md, "JPEG 2000 one-tile reads ..."):
#
#     BENCH_FILES="53.j2k r20.j2k frame.j2k l512.j2k 97-4k.j2k" \
#         BENCH_CASES="half eighths window strips" bash bench/j2k_decode_bench.sh
#
# Makes the 8192 x 8192 RGB bench image from the shared Landsat scene
# repeated in a grid (bench/lib/grid_image.sh: bench_grid_source,
# bench_grid_vrt) and codes it in one tile with opj_compress (6 resolutions,
# 64 x 64 code-blocks): 53.j2k reversible 5/3 lossless, r20.j2k 20:1
# (-r 20), 53-16k.j2k the same scene 16384 x 16384 lossless (7
# resolutions), and on request 97.j2k (irreversible 9/7, -I -r 12), the
# 512 x 512 tiled forms of each (53-tiled.j2k, r20-tiled.j2k, 97-tiled.j2k)
# and small images of the same scene in one tile: frame.j2k (1920 x 1080
# at about 100 KB, -r 62, a cinema frame's size), l512.j2k (512 x 512
# lossless) and 97-4k.j2k (4000 x 3000, 9/7 at -I -r 20).
# Then, for every file and case, runs the three programs in turn, a warm-up
# round first and then BENCH_REPS rounds (BENCH_REPS_LARGE, without the
# warm-up, for the 16384 x 16384 file), and prints a table of medians: wall
# time, CPU time (user + system) and peak RSS, all from /usr/bin/time -v,
# headed by the CPU model (lscpu) and the load average. Each whole-image
# TIFF of ours is checked once against
# opj_decompress's with gdalinfo -checksum. After the table: each program's
# gain from one thread to four and from four to eight, and the 16384 x 16384
# decode's time over the 8192 x 8192 one's at each thread count. All of it
# is printed and appended to $BENCH_WORK_DIR/results.md.
#
# Cases: "whole" (the whole image at each of BENCH_THREADS), "eighth" (1/8
# scale) and "region" (a 1024 x 1024 region at the centre), the last two at
# the largest of BENCH_THREADS; "half" (-s 1 against -r 1), "eighths" (-s 3
# against -r 3) and "window" (1024 x 1024 at 3000, 3000 against -d) at each
# of BENCH_THREADS; "strips" (-s 1 in strips of 16 and of 1024 rows, -sh,
# at the largest of BENCH_THREADS). The small images are read whole at the
# programs' default thread count (opj_decompress with one thread a core)
# and at one thread, whatever BENCH_CASES says. Before the table, the fixed
# cost of a run: an empty program (/bin/true), each program's -h and a
# 16 x 16 image (tiny.j2k) at one thread, medians of BENCH_REPS runs.
#
# Settings (environment): BENCH_DATA (folder of RGB.byte.tif, default the
# shared bench data beside the repository),
# BENCH_BUILD_DIR (Release build folder, default build-release),
# BENCH_WORK_DIR (coded images and outputs; reused when present),
# BENCH_SIZE (image side, default 8192; the 16k file is twice it), BENCH_FILES
# (default "53.j2k r20.j2k 53-16k.j2k"), BENCH_CASES (default "whole"),
# BENCH_THREADS (default "1 4 8"), BENCH_REPS (rounds after the warm-up,
# default 3), BENCH_REPS_LARGE (the same for the 16k file, default 1),
# BENCH_PERF (1:
# after the table, one whole decode of ours per file at one thread under
# perf record -e cpu-clock -g, and the shares of its samples in the kernel,
# under its page-fault entry, in memset, memmove and malloc/calloc/free, and
# in libopenjp2).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-release}
WORK=${BENCH_WORK_DIR:-$BUILD/j2k-decode-data}
SIZE=${BENCH_SIZE:-8192}
FILES=${BENCH_FILES:-53.j2k r20.j2k 53-16k.j2k}
CASES=${BENCH_CASES:-whole}
THREADS=${BENCH_THREADS:-1 4 8}
REPS=${BENCH_REPS:-3}
REPS_LARGE=${BENCH_REPS_LARGE:-1}

bash "$ROOT/scripts/setup.sh" --bench >/dev/null

for tool in cmake ninja opj_compress opj_decompress gdal_translate gdalinfo python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time" >&2; exit 1; }
# shellcheck source=lib/grid_image.sh
source "$ROOT/bench/lib/grid_image.sh"
SOURCE=$(cd "$ROOT" && bench_grid_source)

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_BENCHMARKS=ON \
    >/dev/null
cmake --build "$BUILD" --target tessaradecode >/dev/null

mkdir -p "$WORK"
# The bench image of $1 x $2 pixels (bench.ppm at BENCH_SIZE square), made
# once.
bench_image() {
    local width=$1 height=$2 image="$WORK/bench.ppm"
    [ "$width $height" = "$SIZE $SIZE" ] || image="$WORK/bench-$width-$height.ppm"
    if [ ! -f "$image" ]; then
        echo "making the ${width} x ${height} bench image" >&2
        bench_grid_vrt "$SOURCE" "$width" "$WORK/grid-$width-$height.vrt" "$height"
        gdal_translate -q -of PNM "$WORK/grid-$width-$height.vrt" "$image.part.ppm"
        mv "$image.part.ppm" "$image"
        rm -f "$image.part.ppm.aux.xml"
    fi
    echo "$image"
}
for name in $FILES tiny.j2k; do
    width=$SIZE
    height=$SIZE
    levels=6
    case $name in
    53.j2k) options=() ;;
    53-tiled.j2k) options=(-t 512,512) ;;
    53-16k.j2k)
        options=()
        width=$((SIZE * 2))
        height=$width
        levels=7
        ;;
    frame.j2k)
        options=(-r 62)
        width=1920
        height=1080
        ;;
    l512.j2k)
        options=()
        width=512
        height=512
        ;;
    97-4k.j2k)
        options=(-I -r 20)
        width=4000
        height=3000
        ;;
    tiny.j2k)
        options=()
        width=16
        height=16
        levels=2
        ;;
    r20.j2k) options=(-r 20) ;;
    r20-tiled.j2k) options=(-r 20 -t 512,512) ;;
    97.j2k) options=(-I -r 12) ;;
    97-tiled.j2k) options=(-I -r 12 -t 512,512) ;;
    *)
        echo "unknown bench file: $name" >&2
        exit 1
        ;;
    esac
    if [ ! -f "$WORK/$name" ]; then
        image=$(bench_image "$width" "$height")
        echo "coding $name" >&2
        opj_compress -i "$image" -o "$WORK/part-$name" -n "$levels" -b 64,64 "${options[@]}" \
            >/dev/null
        mv "$WORK/part-$name" "$WORK/$name"
    fi
done

exec python3 - "$BUILD/zv_app_tessara_sdkApps/tessaradecode" "$WORK" "$SIZE" "$CASES" "$FILES" \
    "$THREADS" "$REPS" "${BENCH_PERF:-0}" "$REPS_LARGE" <<'PYTHON'
import os, re, shutil, statistics, subprocess, sys, time

program, work, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
wanted, files = sys.argv[4].split(), sys.argv[5].split()
threads, reps = [int(t) for t in sys.argv[6].split()], int(sys.argv[7])
profile = sys.argv[8] == "1" and shutil.which("perf")
reps_large = int(sys.argv[9])
grok = shutil.which("grk_decompress")
most = max(threads)
cores = os.cpu_count()
x = y = size // 2 - 512
d = f"{x},{y},{x + 1024},{y + 1024}"
# Read whole at the default thread count and at one, whatever the cases.
small = {"frame.j2k", "l512.j2k", "97-4k.j2k"}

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

def medians(runs):
    return tuple(statistics.median(r[i] for r in runs) for i in range(3)) if runs else None

def checksums(path):
    text = subprocess.run(["gdalinfo", "-checksum", path], capture_output=True, text=True).stdout
    return re.findall(r"Checksum=(\d+)", text)

def thread_label(t):
    return f"{t} thread{'s' if t > 1 else ''}"

def scaled(label, scale, t):
    """A read at 1/2^scale on t threads."""
    return (f"{label}, {thread_label(t)}", ["-j", str(t), "-s", str(scale)],
            ["-r", str(scale), "-threads", str(t)], ["-r", str(scale), "-H", str(t)], False)

def cases(name):
    """(label, ours, opj_decompress, grk_decompress options, whole image)."""
    if name in small:
        yield (f"whole, default threads ({cores})", [], ["-threads", str(cores)],
               ["-H", str(cores)], True)
        yield ("whole, 1 thread", ["-j", "1"], ["-threads", "1"], ["-H", "1"], True)
        return
    for key in wanted:
        if key == "whole":
            for t in threads:
                yield (f"whole, {thread_label(t)}", ["-j", str(t)],
                       ["-threads", str(t)], ["-H", str(t)], True)
        elif key == "half":
            for t in threads:
                yield scaled("1/2", 1, t)
        elif key == "eighths":
            for t in threads:
                yield scaled("1/8", 3, t)
        elif key == "window":
            for t in threads:
                yield (f"1024 x 1024 at 3000, 3000, {thread_label(t)}",
                       ["-j", str(t), "-coord", "image", "-ulxy", "3000", "3000", "-wh", "1024",
                        "1024"],
                       ["-d", "3000,3000,4024,4024", "-threads", str(t)],
                       ["-d", "3000,3000,4024,4024", "-H", str(t)], False)
        elif key == "strips":
            for rows in (16, 1024):
                label, ours, opj, grk, whole = scaled(f"1/2 in strips of {rows} rows", 1, most)
                yield label, [*ours, "-sh", str(rows)], opj, grk, whole
        elif key == "eighth":
            yield (f"1/8, {most} threads", ["-j", str(most), "-scale", "3"],
                   ["-r", "3", "-threads", str(most)], ["-r", "3", "-H", str(most)], False)
        elif key == "region":
            yield (f"1024 x 1024 centre, {most} threads",
                   ["-j", str(most), "-coord", "image", "-ulxy", str(x), str(y), "-wh", "1024",
                    "1024"],
                   ["-d", d, "-threads", str(most)], ["-d", d, "-H", str(most)], False)
        else:
            sys.exit(f"unknown case: {key}")

lines = []
def say(text=""):
    print(text, flush=True)
    lines.append(text)

model = re.search(r"^Model name:\s*(.+)$", subprocess.run(["lscpu"], capture_output=True,
                                                          text=True).stdout, re.M)
say(f"{time.strftime('%Y-%m-%d %H:%M')}, {model[1] if model else 'CPU model unknown'}, "
    f"{os.cpu_count()} cores, load average before: "
    f"{' '.join(f'{v:.1f}' for v in os.getloadavg())}; medians of {reps} rounds after a "
    f"warm-up round ({reps_large} without one for the 16384 x 16384 file)")
cell = lambda m: f"{m[0]:.2f} s ({m[2]:.2f} CPU), {m[1]:.0f} MB" if m else "n/a"
# What a run costs before it decodes: an empty program, each program's -h
# and a 16 x 16 image.
tiny = os.path.join(work, "tiny.j2k")
fixed = {
    "an empty program (/bin/true)": ["/bin/true"],
    "ours -h": [program, "-h"],
    "ours, 16 x 16 image": [program, "-i", tiny, "-o", os.path.join(work, "out-tiny.tif"),
                            "-quiet", "-j", "1"],
    "opj_decompress -h": ["opj_decompress", "-h"],
    "opj_decompress, 16 x 16 image": ["opj_decompress", "-i", tiny, "-o",
                                      os.path.join(work, "out-tiny-opj.tif"), "-threads", "1"],
}
say("fixed cost of a run: " + "; ".join(
    f"{what} {cell(medians([measure(command, False) for _ in range(max(reps, 1))]))}"
    for what, command in fixed.items()))
say()
say("| file | case | ours | opj_decompress | grk_decompress | ours / opj | CPU ours / opj "
    "| RSS ours / opj |")
say("|---|---|---|---|---|---|---|---|")
wholes = {}
for name in files:
    source = os.path.join(work, name)
    out = {k: os.path.join(work, f"out-{k}.tif") for k in ("ours", "opj", "grk")}
    for label, ours_options, opj_options, grk_options, whole in cases(name):
        commands = {
            "ours": [program, "-i", source, "-o", out["ours"], "-quiet", *ours_options],
            "opj": ["opj_decompress", "-i", source, "-o", out["opj"], *opj_options],
        }
        if grok:
            commands["grk"] = ["grk_decompress", "-i", source, "-o", out["grk"], *grk_options]
        runs = {k: [] for k in commands}
        # The large file's rounds are long and its data was just read: no
        # warm-up round for it.
        rounds, warm = (reps_large, 0) if "16k" in name else (reps, 1)
        for round in range(rounds + warm):
            for key, command in commands.items():
                if os.path.exists(out[key]):
                    os.remove(out[key])
                result = measure(command)
                if round >= warm:
                    runs[key].append(result)
            if round == 0 and whole and checksums(out["ours"]) != checksums(out["opj"]):
                sys.exit(f"{name}: our TIFF differs from opj_decompress's")
        ours, opj, grk = medians(runs["ours"]), medians(runs["opj"]), medians(runs.get("grk"))
        if whole and name not in small:
            wholes[(name, label.split(", ")[1])] = {"ours": ours, "opj": opj, "grk": grk}
        say(f"| {name} | {label} | {cell(ours)} | {cell(opj)} | {cell(grk)} | "
            f"{ours[0] / opj[0]:.2f} | {ours[2] / opj[2]:.2f} | {ours[1] / opj[1]:.2f} |")
# Gains from one thread to four and from four to eight, and the 16384 x
# 16384 decode's time over the 8192 x 8192 one's, wall seconds.
programs = ("ours", "opj", "grk")
if {1, 4} <= set(threads) and "whole" in wanted:
    say()
    say("| file | gain 1 -> 4 threads: ours, opj, grk | gain 4 -> 8 threads: ours, opj, grk |")
    say("|---|---|---|")
    for name in [f for f in files if f not in small]:
        def gains(a, b):
            cells = []
            for key in programs:
                x, y = wholes.get((name, thread_label(a)), {}), wholes.get((name, thread_label(b)), {})
                cells.append(f"{x[key][0] / y[key][0]:.2f}" if x.get(key) and y.get(key) else "n/a")
            return ", ".join(cells)
        say(f"| {name} | {gains(1, 4)} | {gains(4, 8) if 8 in threads else 'n/a'} |")
if "53.j2k" in files and "53-16k.j2k" in files:
    say()
    say("| threads | 16384 / 8192 wall: ours, opj, grk | CPU: ours, opj, grk |")
    say("|---|---|---|")
    for t in threads:
        small, large = wholes.get(("53.j2k", thread_label(t))), wholes.get(("53-16k.j2k", thread_label(t)))
        if small and large:
            ratio = lambda i: ", ".join(f"{large[k][i] / small[k][i]:.2f}" if large.get(k) and small.get(k)
                                        else "n/a" for k in programs)
            say(f"| {t} | {ratio(0)} | {ratio(2)} |")
if profile:
    say()
    say("| file | kernel | page faults | memset | page faults + memset | memmove | malloc, calloc, free | libopenjp2 |")
    say("|---|---|---|---|---|---|---|---|")
    for name in files:
        data = os.path.join(work, "perf.data")
        subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-g", "-o", data, "--", program,
                        "-i", os.path.join(work, name), "-o", os.path.join(work, "out-perf.tif"),
                        "-quiet", "-j", "1"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        report = subprocess.run(["perf", "report", "-i", data, "--no-children", "--sort",
                                 "dso,sym", "--stdio", "-g", "none"],
                                capture_output=True, text=True).stdout
        # The page faults' share: the samples under the kernel's fault entry,
        # the zeroing of the pages it hands out included.
        inclusive = subprocess.run(["perf", "report", "-i", data, "--children", "--sort", "sym",
                                    "--stdio", "-g", "none"], capture_output=True, text=True).stdout
        faults = max([float(m[1]) for m in re.finditer(
            r"^\s*([\d.]+)%\s+[\d.]+%\s+\[k\]\s+(?:asm_)?exc_page_fault\s*$", inclusive, re.M)],
                     default=0.0)
        share = {"kernel": 0.0, "memset": 0.0, "memmove": 0.0, "malloc": 0.0, "openjp2": 0.0}
        for line in report.splitlines():
            row = re.match(r"\s*([\d.]+)%\s+(\S+)\s+\[.\]\s+(\S+)", line)
            if not row:
                continue
            percent, dso, symbol = float(row[1]), row[2], row[3]
            if dso.startswith("[kernel"):
                share["kernel"] += percent
            elif "memset" in symbol:
                share["memset"] += percent
            elif "memmove" in symbol or "memcpy" in symbol:
                share["memmove"] += percent
            elif re.search(r"malloc|calloc|free|sysmalloc", symbol):
                share["malloc"] += percent
            elif "openjp2" in dso:
                share["openjp2"] += percent
        say(f"| {name} | {share['kernel']:.1f} % | {faults:.1f} % | {share['memset']:.1f} % | "
            f"{faults + share['memset']:.1f} % | {share['memmove']:.1f} % | {share['malloc']:.1f} % | "
            f"{share['openjp2']:.1f} % |")
say()
say(f"load average after: {' '.join(f'{v:.1f}' for v in os.getloadavg())}")
with open(os.path.join(work, "results.md"), "a") as results:
    results.write("\n".join(lines) + "\n\n")
PYTHON
