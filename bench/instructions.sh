#!/usr/bin/env bash
# Instructions executed by two builds of lindrel on the same inputs, side by
# side, counted by callgrind: a figure that does not move with the load of
# the machine, for changes that must not cost anything.
#
#   bench/instructions.sh [--records] OLD_LINDREL NEW_LINDREL [LINES]
#
# --records runs both programs on one CPU (taskset -c 0), so that the walk
# stays on the thread that calls resample(), and adds the records of a.out
# and the walk's instructions per record: those of resample() and all it
# calls, over the line feeds of a.out.
#
# The inputs are the first LINES lines (default 100000) of each generated
# workload of bench/run.sh (run it once to generate them) and the bundled
# Kaikoura record. Both programs must write the same a.out; a NOTE says so
# when they do not.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
records=0
[ "${1:-}" = --records ] && { records=1; shift; }
old=$(realpath "$1") new=$(realpath "$2") lines=${3:-100000}
command -v valgrind >/dev/null || { echo "instructions.sh: valgrind is missing (apt-get install valgrind)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count() { # program input -> instructions
    if ((records)); then
        (cd "$tmp/$3" && taskset -c 0 valgrind --tool=callgrind --callgrind-out-file="$tmp/cg" "$1" "$2" >/dev/null 2>"$tmp/vg") || true
        callgrind_annotate --inclusive=yes "$tmp/cg" 2>/dev/null |
            awk '/:resample\(\)/ { gsub(",", "", $1); print $1; exit }' > "$tmp/walk.$3"
    else
        (cd "$tmp/$3" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" "$2" >/dev/null 2>"$tmp/vg") || true
    fi
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$tmp/vg"
}
printf '%-10s %15s %15s %8s' input old new new/old
((records)) && printf ' %10s %9s %9s %8s' records old/rec new/rec new/old
echo
for w in W1 W2 W3 numpy W5 kaikoura; do
    if [ "$w" = kaikoura ]; then f=$root/examples/kaikoura2016_wtmc_n28w_dt0.005.txt
    else f=$root/bench/work/$w.txt; fi
    [ -f "$f" ] || { echo "$w: no input (bench/run.sh $w makes it)"; continue; }
    head -n "$lines" "$f" > "$tmp/in.txt"
    mkdir -p "$tmp/o" "$tmp/n"
    a=$(count "$old" "$tmp/in.txt" o) b=$(count "$new" "$tmp/in.txt" n)
    cmp -s "$tmp/o/a.out" "$tmp/n/a.out" || echo "NOTE: $w: the two a.out differ"
    awk -v w="$w" -v a="$a" -v b="$b" 'BEGIN { printf "%-10s %15.0f %15.0f %8.4f", w, a, b, b / a }'
    if ((records)); then
        r=$(tr -cd '\n' < "$tmp/n/a.out" | wc -c)
        awk -v r="$r" -v a="$(cat "$tmp/walk.o")" -v b="$(cat "$tmp/walk.n")" \
            'BEGIN { printf " %10d %9.1f %9.1f %8.4f", r, a / r, b / r, b / a }'
    fi
    echo
    rm -rf "$tmp/o" "$tmp/n"
done
