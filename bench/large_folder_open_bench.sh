#!/usr/bin/env bash
# Opening a GDAL-backed input that lies in a folder of 200,000 files, with and
# without the side-file switches (-ignorewf, -ignoreaux, both): tessaradecode
# of this tree against an earlier build (BEFORE, default the baseline
# programs in /work/baseline-bin), gdalinfo on the same file as the peer.
# Inputs, made once and cached in the build folder:
#   a 256 x 256 RGB PNG placed by its .aux.xml (GDAL writes it),
#   a 256 x 256 grey NITF frame (opened as CADRG, whose driver looks its
#   world file up while it opens),
#   a list file of 20 copies of the PNG,
# all beside 200,000 empty files. Each job decodes to the NULL output; the
# jobs alternate, REPS rounds after a warm-up; medians of wall time, CPU time
# (user + system) and peak resident set size (GNU time), with the ratio of
# this tree to BEFORE.
#
#   bash bench/large_folder_open_bench.sh            # from the repository root
#   REPS=5 BUILD_DIR=build-release FILES=200000 bash bench/large_folder_open_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/timing.sh
source bench/lib/timing.sh

BUILD_DIR=${BUILD_DIR:-build-release}
REPS=${REPS:-3}
FILES=${FILES:-200000}
BEFORE=${BEFORE:-/work/baseline-bin/tessaradecode}
for tool in cmake ninja gdal_translate gdalinfo python3; do
    command -v "$tool" >/dev/null || { echo "large_folder_open_bench: $tool is missing" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "large_folder_open_bench: /usr/bin/time is missing (package time)" >&2; exit 1; }
[[ -x $BEFORE ]] || { echo "large_folder_open_bench: no earlier tessaradecode at $BEFORE" >&2; exit 1; }

export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-2}" --target tessaradecode >/dev/null
AFTER=$BUILD_DIR/zv_app_tessara_sdkApps/tessaradecode

WORK=$BUILD_DIR/large-folder-bench
DATA=$WORK/folder
OUT=$WORK/out
mkdir -p "$DATA" "$OUT"
if [[ ! -f $DATA/.made-$FILES ]]; then
    rm -rf "$DATA" && mkdir -p "$DATA"
    gdal_translate -q -a_ullr 1000 2000 1512 1488 -a_srs EPSG:32618 \
        tests/data/samples/rgb-256.tif "$WORK/placed.tif"
    gdal_translate -q -of PNG "$WORK/placed.tif" "$DATA/image.png"
    gdal_translate -q -of NITF -b 1 "$WORK/placed.tif" "$DATA/frame.ntf"
    rm -f "$DATA/frame.ntf.aux.xml"
    for i in $(seq -w 1 20); do
        cp "$DATA/image.png" "$DATA/member$i.png"
        cp "$DATA/image.png.aux.xml" "$DATA/member$i.png.aux.xml"
        echo "member$i.png" >>"$DATA/list.txt"
    done
    python3 - "$DATA" "$FILES" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    os.close(os.open(os.path.join(folder, f"other{i:07d}.dat"), os.O_CREAT | os.O_WRONLY, 0o644))
PY
    touch "$DATA/.made-$FILES"
fi

# job name -> input and switches
declare -A INPUT=([png]=image.png [cadrg]=frame.ntf [list]=list.txt)
declare -A KIND=([png]="" [cadrg]="-if CADRG" [list]="")
declare -A SWITCHES=([plain]="" [wf]="-ignorewf" [aux]="-ignoreaux" [both]="-ignorewf -ignoreaux")
JOB_LIST=()
for input in png cadrg list; do
    for switches in plain wf aux both; do
        [[ $input == cadrg && $switches == aux ]] && continue
        for side in before after; do JOB_LIST+=("${input}_${switches}_$side"); done
    done
done
JOB_LIST+=(png_gdalinfo)

timed_run() { # job
    local job=$1 input switches side program
    if [[ $job == png_gdalinfo ]]; then
        bench_timed "$job" "$OUT/$job" gdalinfo -nomd "$DATA/image.png"
        return
    fi
    IFS=_ read -r input switches side <<<"$job"
    program=$AFTER
    [[ $side == before ]] && program=$BEFORE
    # shellcheck disable=SC2086
    bench_timed "$job" "$OUT/$job" "$program" -i "$DATA/${INPUT[$input]}" ${KIND[$input]} \
        ${SWITCHES[$switches]} -o none -of NULL -progress none -quiet
}

bench_rounds "$REPS" timed_run "${JOB_LIST[@]}"
bench_medians "${JOB_LIST[@]}"

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$(find "$DATA" -maxdepth 1 -type f | wc -l) files in the folder; $REPS runs each after a warm-up, alternating"
echo "| input | switches | before wall | after wall | before CPU | after CPU | before peak | after peak | wall after/before |"
echo "|---|---|---|---|---|---|---|---|---|"
for input in png cadrg list; do
    for switches in plain wf aux both; do
        [[ $input == cadrg && $switches == aux ]] && continue
        b=${input}_${switches}_before a=${input}_${switches}_after
        awk -v i="$input" -v s="${SWITCHES[$switches]:-none}" -v bw="${wall[$b]}" -v aw="${wall[$a]}" \
            -v bc="${cpu[$b]}" -v ac="${cpu[$a]}" -v br="${rss[$b]}" -v ar="${rss[$a]}" \
            'BEGIN { printf "| %s | %s | %.2f s | %.2f s | %.2f s | %.2f s | %.0f MB | %.0f MB | %.2f |\n",
                     i, s, bw, aw, bc, ac, br / 1024, ar / 1024, aw / bw }'
    done
done
awk -v w="${wall[png_gdalinfo]}" -v c="${cpu[png_gdalinfo]}" -v r="${rss[png_gdalinfo]}" \
    'BEGIN { printf "| png | gdalinfo | | %.2f s | | %.2f s | | %.0f MB | |\n", w, c, r / 1024 }'
