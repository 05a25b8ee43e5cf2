#!/usr/bin/env bash
# Instructions executed by two builds of lindrel on the same inputs, side by
# side, counted by callgrind: a figure that does not move with the load of
# the machine, for changes that must not cost anything.
#
#   bench/instructions.sh [--records] OLD_LINDREL NEW_LINDREL [LINES]
#
# --records runs both programs on one CPU (taskset -c 0), so that the walk
# stays on the thread that calls resample(), and adds a third table: the
# walk's instructions per record, those of resample() and all it calls,
# over the line feeds of a.out.
#
# The inputs are the first LINES lines (default 100000) of each generated
# workload of bench/run.sh (run it once to generate them) and the bundled
# Kaikoura record. Both programs must write the same a.out; a NOTE says so
# when they do not.
#
# Two tables. The first counts whole runs. The second counts the reading
# alone: skipping white space, scanning, converting and pairing into the
# store, per input byte and per number (the words of the input). That is
# read_history with all it calls, less the notes it reports at its end
# (report_input), plus the chunks the worker threads scan (scan_chunk, as
# the workers call it). A slice below 4 MiB is read as a stream on one
# thread; a larger one (numpy and W5 at 100000 lines) in chunks. Function
# names come from the symbols, which a Release build keeps.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
records=0
[ "${1:-}" = --records ] && { records=1; shift; }
pin=()
((records)) && pin=(taskset -c 0)
old=$(realpath "$1") new=$(realpath "$2") lines=${3:-100000}
command -v valgrind >/dev/null || { echo "instructions.sh: valgrind is missing (apt-get install valgrind)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# program input dir -> "total reading walk": all instructions, the reading's
# and the walk's
count() {
    (cd "$tmp/$3" && "${pin[@]}" valgrind --tool=callgrind --callgrind-out-file="$tmp/cg" "$1" "$2" >/dev/null 2>"$tmp/vg") || true
    local total
    total=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$tmp/vg")
    # the call tree, inclusive: a block per function, its callers (<) above
    # its own line (*)
    callgrind_annotate --inclusive=yes --tree=caller --threshold=100 "$tmp/cg" 2>/dev/null |
        awk -v total="$total" '
        function num(s) { gsub(/,/, "", s); return s + 0 }
        /^ *[0-9,]+ .*  < / { caller[++nc] = $0; cost[nc] = num($1); next }
        /^ *[0-9,]+ .*  \* / {
            if ($0 ~ /:read_history\(\)/) rh = num($1)
            if ($0 ~ /:report_input\(\)/) ri = num($1)
            if ($0 ~ /:resample\(\)/) rs = num($1)
            if ($0 ~ /:scan_chunk\(/)
                for (i = 1; i <= nc; i++)  # scans the workers ran, not the reader itself
                    if (caller[i] !~ /(pair_chunk|read_chunks|read_history|pool_give)/) sc += cost[i]
        }
        /^$/ { nc = 0 }
        END { printf "%.0f %.0f %.0f\n", total, rh - ri + sc, rs }'
    rm -f "$tmp/cg"
}

ws=()
for w in W1 W2 W3 numpy W5 kaikoura; do
    if [ "$w" = kaikoura ]; then f=$root/examples/kaikoura2016_wtmc_n28w_dt0.005.txt
    else f=$root/bench/work/$w.txt; fi
    [ -f "$f" ] || { echo "$w: no input (bench/run.sh $w makes it)"; continue; }
    head -n "$lines" "$f" > "$tmp/in-$w.txt"
    mkdir -p "$tmp/o" "$tmp/n"
    read -r ta ra wa < <(count "$old" "$tmp/in-$w.txt" o)
    read -r tb rb wb < <(count "$new" "$tmp/in-$w.txt" n)
    rec=$(tr -cd '\n' < "$tmp/n/a.out" | wc -c)
    cmp -s "$tmp/o/a.out" "$tmp/n/a.out" || echo "NOTE: $w: the two a.out differ"
    rm -rf "$tmp/o" "$tmp/n"
    echo "$w $ta $tb $ra $rb $(wc -c < "$tmp/in-$w.txt") $(wc -w < "$tmp/in-$w.txt") $wa $wb $rec" >> "$tmp/rows"
    rm -f "$tmp/in-$w.txt"
done
[ -f "$tmp/rows" ] || exit 0
echo "whole run: instructions"
printf '%-10s %15s %15s %8s\n' input old new new/old
awk '{ printf "%-10s %15.0f %15.0f %8.4f\n", $1, $2, $3, $3 / $2 }' "$tmp/rows"
echo
echo "reading: instructions per input byte and per number"
printf '%-10s %10s %10s %8s %8s %9s %9s %8s\n' input bytes numbers old/B new/B old/num new/num new/old
awk '{ printf "%-10s %10d %10d %8.2f %8.2f %9.1f %9.1f %8.4f\n", $1, $6, $7, $4 / $6, $5 / $6, $4 / $7, $5 / $7, $5 / $4 }' "$tmp/rows"
if ((records)); then
    echo
    echo "walk, on one CPU: instructions per record"
    printf '%-10s %10s %9s %9s %8s\n' input records old/rec new/rec new/old
    awk '{ printf "%-10s %10d %9.1f %9.1f %8.4f\n", $1, $10, $8 / $10, $9 / $10, $9 / $8 }' "$tmp/rows"
fi
