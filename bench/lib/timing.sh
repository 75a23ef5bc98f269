# Shared timing for the bench scripts: sourced, not run.
#
#   source "$(dirname "$0")/lib/timing.sh"
#   bench_timed NAME PREFIX COMMAND...   # one run under GNU time
#   bench_rounds REPS RUN_FUNCTION JOB... # a warm-up round, then REPS rounds
#   median <numbers                       # the median of a column
#   bench_medians JOB...                  # wall[JOB], rss[JOB], cpu[JOB]: the medians
#   bench_row JOB LABEL                   # a table row of JOB's medians
#
# bench_timed runs the command with its output in PREFIX.log and GNU time's
# report in PREFIX.time, and appends "wall-seconds peak-KiB cpu-seconds" to
# PREFIX.runs (CPU: user and system time together).
# A failing command prints its output and stops the script.

bench_timed() { # name prefix command...
    local name=$1 prefix=$2
    shift 2
    if ! /usr/bin/time -v -o "$prefix.time" "$@" >"$prefix.log" 2>&1; then
        echo "$(basename "$0"): $name failed:" >&2
        cat "$prefix.log" "$prefix.time" >&2
        exit 1
    fi
    awk -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i] }
        /Maximum resident set size/ { rss = $2 }
        /User time \(seconds\)|System time \(seconds\)/ { cpu += $2 }
        END { printf "%.3f %d %.2f\n", s, rss, cpu }' "$prefix.time" >>"$prefix.runs"
}

# Runs every job once to warm the page cache and the binaries, forgets those
# runs, then runs the jobs in turn REPS times, so that the jobs compared see
# the same machine. RUN_FUNCTION takes the job name and appends to
# $OUT/JOB.runs (through bench_timed).
bench_rounds() { # reps run-function job...
    local reps=$1 run=$2 job rep
    shift 2
    for job in "$@"; do rm -f "$OUT/$job.runs"; done
    for job in "$@"; do "$run" "$job"; done
    for job in "$@"; do rm -f "$OUT/$job.runs"; done
    for ((rep = 1; rep <= reps; rep++)); do
        for job in "$@"; do "$run" "$job"; done
    done
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The median wall seconds, peak KiB and CPU seconds of each job's
# $OUT/JOB.runs, into the associative arrays wall, rss and cpu (declared here
# when the caller has not).
bench_medians() { # job...
    declare -gA wall rss cpu
    local job
    for job in "$@"; do
        wall[$job]=$(cut -d' ' -f1 "$OUT/$job.runs" | median)
        rss[$job]=$(cut -d' ' -f2 "$OUT/$job.runs" | median)
        cpu[$job]=$(cut -d' ' -f3 "$OUT/$job.runs" | median)
    done
}

# "| LABEL | wall s | peak MB |": the medians of $OUT/JOB.runs.
bench_row() { # job label
    bench_medians "$1"
    awk -v label="$2" -v wall="${wall[$1]}" -v rss="${rss[$1]}" \
        'BEGIN { printf "| %s | %s s | %.0f MB |\n", label, wall, rss / 1024 }'
}
