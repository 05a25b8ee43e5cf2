#!/usr/bin/env bash
# The cost of lindrel-import beside lindrel's own run on what it writes: the
# import of a file should cost no more than 1.5 times the run it prepares,
# and aims at no more than the run. Reports figures and ratios; it never
# fails on a slow result.
#
#   bench/import.sh [-n RUNS] [WORKLOAD...]
#
# Workloads (default: all), made by bench/gen_import.cpp:
#   at2     5,000,000 values at 20 kHz in PEER AT2 layout (76 MB)
#   csv     5,000,000 lines "time,amplitude" under a header, uneven (99 MB)
#   mseed   a day of one channel at 50 Hz, Steim2 (4,320,000 samples, 8.9 MB)
#
#   -n RUNS  runs of each program, alternating (default 3)
#   BUILD=DIR times the programs of that build folder; else bench/out/build
#   is built from the working tree (Release).
#
# Each run starts after a sync with its input in the page cache, in a fresh
# folder; the time is the wall time around the process (medians quoted).
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
runs=3
[ "${1:-}" = -n ] && { runs=$2; shift 2; }
loads=("$@")
[ ${#loads[@]} -gt 0 ] || loads=(at2 csv mseed)

out=bench/out
mkdir -p "$out"
build=${BUILD:-$out/build}
if [ -z "${BUILD:-}" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DLINDREL_TESTS=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" --target lindrel lindrel-import >/dev/null
fi
lin=$(cd "$build" && pwd)/lindrel
imp=$(cd "$build" && pwd)/lindrel-import
g++ -O2 -std=c++20 bench/gen_import.cpp -lmseed -o "$out/gen_import"

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-6s %10s %10s %12s %10s\n' load import_s lindrel_s samples import/run
for w in "${loads[@]}"; do
    in=$out/input.$w
    [ -f "$in" ] || "$out/gen_import" "$w" "$in"
    cat "$in" >/dev/null
    ti=() tl=()
    for ((r = 0; r < runs; r++)); do
        d=$(mktemp -d "$out/run.XXXXXX")
        sync
        t0=$(now)
        (cd "$d" && "$imp" "$OLDPWD/$in" 2>lines)
        t1=$(now)
        clean=$(cd "$d" && ls -- *-clean.txt | head -n 1)
        sync
        t2=$(now)
        (cd "$d" && "$lin" "$clean" >/dev/null 2>&1)
        t3=$(now)
        ti+=("$(awk -v a="$t1" -v b="$t0" 'BEGIN { print a - b }')")
        tl+=("$(awk -v a="$t3" -v b="$t2" 'BEGIN { print a - b }')")
        n=$(wc -l <"$d/$clean")
        rm -rf "$d"
    done
    mi=$(printf '%s\n' "${ti[@]}" | median)
    ml=$(printf '%s\n' "${tl[@]}" | median)
    printf '%-6s %10.3f %10.3f %12s %10.2f\n' "$w" "$mi" "$ml" "$n" "$(awk -v a="$mi" -v b="$ml" 'BEGIN { print a / b }')"
done
