#!/usr/bin/env bash
# What the threads give, judged against what the machine gives: on a
# virtual machine the second processor is often worth far less than a
# second processor, and it moves with the host's load. So each round times,
# after a sync and with the input in the page cache:
#
#   one     lindrel pinned to CPU 0 (taskset -c 0): one thread
#   all     lindrel on every processor it may use
#   two     two independent pinned runs at once, on CPU 0 and CPU 1: the
#           time until both are done
#
# and reports, from the medians over the rounds (alternating in order):
#
#   speed-up     one / all: what lindrel's threads give
#   capacity     2 * one / two: what two independent jobs get from the
#                second processor (2.0 on a machine with two real cores)
#   used         (speed-up - 1) / (capacity - 1): the share of the
#                second processor's capacity that lindrel's threads turn
#                into speed (1.0: all of it, 0: none); with speed-up /
#                capacity beside it, as the issue tracker measures it
#   cpu all/one  the CPU time (user + system) of all against one: the work
#                the parallel path adds
#
#   bench/threads.sh [-n ROUNDS] [WORKLOAD...]
#
# Workloads are those of bench/run.sh (its inputs in bench/work/, made by
# bench/run.sh). LINDREL=/path/to/lindrel times that binary; else
# build-bench/lindrel, which bench/run.sh builds. Reports figures only;
# it never fails on a slow result.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${BENCH_RUNS:-5}
sel=()
while [ $# -gt 0 ]; do
    case $1 in
    -n) rounds=$2; shift 2 ;;
    *) sel+=("$1"); shift ;;
    esac
done
[ ${#sel[@]} -gt 0 ] || sel=(W1 W2 W3 numpy W5)
bin=${LINDREL:-$root/build-bench/lindrel}
[ -x "$bin" ] || { echo "threads.sh: no lindrel at $bin (run bench/run.sh once, or set LINDREL)" >&2; exit 2; }
[ "$(nproc)" -ge 2 ] || { echo "threads.sh: one processor only; nothing to compare"; exit 0; }
command -v taskset >/dev/null || { echo "threads.sh: taskset is missing (util-linux)" >&2; exit 2; }
tmp=$(mktemp -d "$root/bench/out/threads.XXXXXX" 2>/dev/null || mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run DIR INPUT [PREFIX...]: one run in DIR; prints "wall cpu" in seconds,
# the wall time by the shell's clock, the CPU time (to 10 ms) by time(1)
run() {
    local d=$1 in=$2
    shift 2
    rm -f "$d/a.out"
    local t0=$EPOCHREALTIME
    /usr/bin/time -f '%U %S' -o "$d/.t" "$@" "$bin" "$in" >/dev/null 2>/dev/null || true
    local t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" '{ printf "%.4f %.2f\n", b - a, $1 + $2 }' "$d/.t"
}
# timed COMMAND...: wall seconds of the command, by the shell's clock
timed() {
    local t0=$EPOCHREALTIME
    "$@"
    awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
both() {
    (cd "$tmp/c0" && taskset -c 0 "$bin" "$1" >/dev/null 2>&1) &
    (cd "$tmp/c1" && taskset -c 1 "$bin" "$1" >/dev/null 2>&1) &
    wait
}

mkdir -p "$tmp/one" "$tmp/all" "$tmp/c0" "$tmp/c1"
echo "lindrel: $bin; $rounds rounds, $(nproc) processors"
printf '%-9s %8s %8s %8s %9s %9s %6s %6s %8s %8s\n' workload one_s all_s two_s speed-up capacity used s/cap cpu_one cpu_all
for w in "${sel[@]}"; do
    in=$root/bench/work/$w.txt
    [ -f "$in" ] || { echo "$w: no input (bench/run.sh $w makes it)"; continue; }
    cat "$in" >/dev/null
    : > "$tmp/r"
    for k in $(seq "$rounds"); do
        # the order of the three turns round from one round to the next
        for s in $(seq 0 2 | awk -v k="$k" '{ print ($1 + k) % 3 }'); do
            rm -f "$tmp"/*/a.out
            sync
            case $s in
            0) (cd "$tmp/one" && run . "$in" taskset -c 0) | sed 's/^/one /' >> "$tmp/r" ;;
            1) (cd "$tmp/all" && run . "$in") | sed 's/^/all /' >> "$tmp/r" ;;
            2) echo "two $(timed both "$in") 0" >> "$tmp/r" ;;
            esac
        done
    done
    m() { awk -v k="$1" -v f="$2" '$1 == k { print $f }' "$tmp/r" | median; }
    awk -v w="$w" -v o="$(m one 2)" -v a="$(m all 2)" -v t="$(m two 2)" -v co="$(m one 3)" -v ca="$(m all 3)" 'BEGIN {
        s = o / a; c = 2 * o / t; u = c > 1 ? (s - 1) / (c - 1) : 0
        printf "%-9s %8.3f %8.3f %8.3f %9.2f %9.2f %6.2f %6.2f %8.2f %8.2f  cpu all/one %.2f\n",
            w, o, a, t, s, c, u, s / c, co, ca, ca / co }'
done
