#!/usr/bin/env bash
# Speed and memory of lindrel beside two programs doing the same job: a
# plain fscanf/fprintf one (bench/baseline.c) and numpy's way (loadtxt,
# interp on the grid, savetxt with "%14.7e"), beside the bare cost of moving
# its bytes, and on request beside an earlier commit on one core. Reports
# figures and ratios; it never fails on a slow result.
#
#   bench/run.sh [-n RUNS] [--one-core] [--ref COMMIT] [--no-numpy] [WORKLOAD...]
#
# Workloads: W1 W2 W3 W5 numpy kaikoura (default: all).
#   W1        5,000,000 samples, uneven steps of 0.05 to 0.15 ms (500 s)
#   W2        1,001 samples, 0.6 s apart: 600 s, 12,000,002 records out
#   W3        2,000,000 samples exactly on the 20 kHz grid, "%.17g" text
#   W5        2,000,000 samples of a 24-bit recorder at 65,536 Hz (30.5 s):
#             times k/65536 and integer counts, "%.18e" text as
#             numpy.savetxt writes it by default
#   numpy     2,000,000 samples, uneven steps of 0.05 to 0.15 ms, "%.18e"
#             text as numpy.savetxt writes it by default (19 digits)
#   kaikoura  the measured 200 Hz accelerogram, 65,536 samples over 327 s
#
#   -n RUNS       runs of each program, alternating (default 5, or $BENCH_RUNS)
#   --one-core    also time lindrel and the reference commit's lindrel, both
#                 pinned to CPU 0 (taskset -c 0), in RUNS alternating pairs
#   --ref COMMIT  the reference (default 22124ca); implies --one-core, as
#                 does REF=COMMIT in the environment
#   --no-numpy    leave out the numpy program (it takes 10 to 40 times as
#                 long as lindrel); without it, Debian's python3-numpy is
#                 installed when missing
#   LINDREL=/path/to/lindrel skips the build and times that binary; else
#   lindrel is built from the working tree, uncommitted changes included.
#
# Figures per workload, times being medians over the runs:
#   median s, min s, records, Mrec/s, MB/s (of a.out), RSS MiB (peak memory,
#                 the largest over the runs)
#   baseline/lindrel time   against the C baseline: how many times faster
#                 lindrel is than the fscanf/fprintf program
#   numpy/lindrel time      the same against the numpy program, which runs
#                 Debian's /usr/bin/python3 with OPENBLAS_CORETYPE and
#                 OPENBLAS_L2_SIZE unset (a machine may set them for its own
#                 builds); it writes the records lindrel writes, first record
#                 twice and CR LF line ends, in the C library's number text
#   bytes         the cost of the bytes alone: cat of the input to /dev/null
#                 plus dd bs=1M of a lindrel a.out, still in the page cache,
#                 into a fresh file next to where the runs write theirs
#   lindrel/bytes time      against the cost of its bytes: near 1, a run
#                 costs about what reading its input and writing its output
#                 cost; the excess is parsing, resampling and number text.
#                 It can fall below 1: lindrel writes its own way, and the
#                 yardstick starts two processes
#   ref/lindrel time, one core   the reference over the current lindrel,
#                 both on CPU 0: above 1 the current one is faster; a NOTE
#                 when their a.out files differ
# The summary at the end gives each workload's ratios and lindrel's peak
# memory on one line.
#
# Each run gets a fresh scratch directory under bench/out/, holding the
# input as a symbolic link a.in, so a.out lands there; the directory goes
# as soon as the run is measured. One lindrel a.out per workload is kept
# (bench/out/keep-*.out) for the bytes yardstick and the comparison with the
# reference. Every run and every yardstick starts after a sync, with the
# input in the page cache. Wall time is taken around the process, peak
# memory (max RSS) from /usr/bin/time; records are the line feeds in a.out.
# On a virtual machine that hands freed memory back to its host, the first
# write into that memory again pays for it (a 390 MB dd took 0.84 s, then
# 0.14 s): single runs there swing widely, so trust medians of several.

set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/bench
build=$root/build-bench
work=$bench/work
out=$bench/out

runs=${BENCH_RUNS:-5}
ref=${REF:-}
onecore=0
usenumpy=1
[ -n "$ref" ] && onecore=1
sel=()
while [ $# -gt 0 ]; do
    case $1 in
    -n) runs=${2:-}; shift $(($# > 1 ? 2 : 1)) ;;
    -n*) runs=${1#-n}; shift ;;
    --one-core) onecore=1; shift ;;
    --ref) ref=${2:-}; onecore=1; shift $(($# > 1 ? 2 : 1)) ;;
    --ref=*) ref=${1#--ref=}; onecore=1; shift ;;
    --no-numpy) usenumpy=0; shift ;;
    -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    W1 | W2 | W3 | W5 | numpy | kaikoura) sel+=("$1"); shift ;;
    *) echo "run.sh: unknown argument $1 (try -h)" >&2; exit 2 ;;
    esac
done
case $runs in '' | *[!0-9]* | 0) echo "run.sh: runs must be a positive number" >&2; exit 2 ;; esac
[ ${#sel[@]} -gt 0 ] || sel=(W1 W2 W3 W5 numpy kaikoura)
ref=${ref:-22124ca}
if ((onecore)); then
    full=$(git -C "$root" rev-parse --verify --quiet "$ref^{commit}") ||
        { echo "run.sh: $ref is not a commit" >&2; exit 2; }
    ref=$(git -C "$root" rev-parse --short "$full")
fi

# Byte sizes of the generated workloads; gen.cpp makes the same bytes on
# every machine, so a file of another size is stale or cut short.
declare -A size=([W1]=126523578 [W2]=18831 [W3]=75519854 [W5]=100998769 [numpy]=101000340)

# apt_install PACKAGE...: from Debian's archive, as root or through sudo when that
# needs no password; false, with a note, when neither works
apt_install() {
    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
            as_root=(sudo -n)
        else
            echo "NOTE: cannot install $*: as root run: apt-get install $*" >&2
            return 1
        fi
    fi
    echo "installing $*"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@" >/dev/null 2>&1 ||
        { "${as_root[@]}" apt-get update -q >/dev/null 2>&1 &&
            "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@" >/dev/null; }
}
[ -x /usr/bin/time ] || apt_install time || { echo "run.sh: /usr/bin/time is needed for peak memory" >&2; exit 1; }
# numpy as Debian ships it, for Debian's python3, whatever python3 comes first
# on the PATH
if ((usenumpy)) && ! { [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import numpy' 2>/dev/null; }; then
    apt_install python3-numpy || true
    /usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "NOTE: no numpy; timing without it" >&2; usenumpy=0; }
fi

# --- machine ---
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
mem=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
head=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo none)
if [ -z "${LINDREL:-}" ] && [ "$head" != none ] &&
    ! git -C "$root" diff --quiet HEAD -- src CMakeLists.txt cmake 2>/dev/null; then
    head+=" + uncommitted changes to the program"
fi
echo "machine: ${cpu:-unknown CPU}, $(nproc) cores, $mem"
echo "kernel:  $(uname -sr)"
echo "compilers: $(c++ --version | head -n1); $(cc --version | head -n1)"
echo "commit:  $head"
echo "runs:    $runs per program, alternating"
((onecore)) && echo "one core: against $ref, both on CPU 0, $runs alternating pairs"
echo

# --- build ---
mkdir -p "$build" "$work" "$out"
cflags=(-O2 -ffp-contract=off -Wall -Wextra)
if [ ! -x "$build/bench-baseline" ] || [ "$bench/baseline.c" -nt "$build/bench-baseline" ]; then
    cc "${cflags[@]}" -o "$build/bench-baseline" "$bench/baseline.c"
fi
if [ ! -x "$build/bench-gen" ] || [ "$bench/gen.cpp" -nt "$build/bench-gen" ]; then
    c++ -std=c++20 "${cflags[@]}" -o "$build/bench-gen" "$bench/gen.cpp"
fi
baseline=$build/bench-baseline

# The numpy program: what a numpy user writes for the job, framed as the C
# baseline is (the first record, then one a grid time up to the last input
# time, at i * dt + t[0]). np.interp takes the samples' times as rising, as
# every workload's are.
numpy=
if ((usenumpy)); then
    numpy=$build/bench-numpy
    cat >"$numpy" <<'END'
#!/bin/sh
exec env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 -c '
import sys
import numpy as np
d = np.loadtxt(sys.argv[1], ndmin=2)
t, a = d[:, 0], d[:, 1]
dt = 1.0 / 20000.0
g = np.arange(int((t[-1] - t[0]) / dt) + 2) * dt + t[0]
g = g[g <= t[-1]]
y = np.interp(g, t, a)
np.savetxt("a.out", np.column_stack((np.r_[t[0], g], np.r_[a[0], y])), fmt="%14.7e", newline="\r\n")
' "$@"
END
    chmod +x "$numpy"
    echo "numpy:   $(/usr/bin/python3 -c 'import numpy, sys; print("numpy", numpy.__version__, "on Python", sys.version.split()[0])')"
fi

# Release build without the tests, which the timing does not need; the
# reference is built the same way.
lindrel=${LINDREL:-}
if [ -z "$lindrel" ]; then
    echo "building lindrel (Release) in $build"
    if cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLINDREL_TESTS=OFF >"$build/cmake.log" 2>&1 &&
        cmake --build "$build" >>"$build/cmake.log" 2>&1 && [ -x "$build/lindrel" ]; then
        lindrel=$build/lindrel
    else
        tail -n 20 "$build/cmake.log" >&2
        echo "NOTE: lindrel did not build; timing the baseline alone" >&2
    fi
elif [ ! -x "$lindrel" ]; then
    echo "run.sh: LINDREL=$lindrel is not an executable" >&2
    exit 2
fi

# The reference: the commit's tree from git archive, so neither the working
# tree nor the repository's worktree list is touched; a commit never
# changes, so its build is kept and reused.
refbin=
if ((onecore)); then
    rdir=$build/ref-$ref
    if [ ! -x "$rdir/build/lindrel" ]; then
        echo "building the reference $ref (Release) in $rdir"
        rm -rf "$rdir"
        mkdir -p "$rdir/src"
        git -C "$root" archive "$full" | tar -x -C "$rdir/src"
        cmake -S "$rdir/src" -B "$rdir/build" -DCMAKE_BUILD_TYPE=Release -DLINDREL_TESTS=OFF >"$rdir/cmake.log" 2>&1 &&
            cmake --build "$rdir/build" >>"$rdir/cmake.log" 2>&1 || tail -n 20 "$rdir/cmake.log" >&2
    fi
    if [ -x "$rdir/build/lindrel" ]; then
        refbin=$rdir/build/lindrel
    else
        echo "NOTE: the reference $ref did not build; no one-core comparison" >&2
    fi
    [ -n "$lindrel" ] || refbin=
fi
echo

# --- workloads ---
input() { # name -> path of its input file, or nothing
    case $1 in
    kaikoura)
        local f=kaikoura2016_wtmc_n28w_dt0.005.txt
        for p in "$root/examples/$f" "$root/../shared/data/real/$f"; do
            [ -f "$p" ] && { echo "$p"; return 0; }
        done
        return 0 ;;
    *)
        local f=$work/$1.txt
        if [ ! -f "$f" ] || [ "$(stat -c %s "$f")" != "${size[$1]}" ]; then
            echo "generating $1" >&2
            "$build/bench-gen" "$1" "$f.tmp"
            mv "$f.tmp" "$f"
            [ "$(stat -c %s "$f")" = "${size[$1]}" ] ||
                echo "NOTE: $1 is $(stat -c %s "$f") bytes, not ${size[$1]}: update the table in run.sh" >&2
        fi
        echo "$f" ;;
    esac
}

scratch=
trap '[ -n "$scratch" ] && rm -rf "$scratch"; rm -f "$out"/keep-*.out "$out/bytes.out"' EXIT

# One timed run of program $1 on input $2, under the command prefix in pin
# (if any); keeps a.out as $3 when given. Prints "seconds rss_kib records bytes".
pin=()
run1() {
    scratch=$(mktemp -d "$out/run.XXXXXX")
    ln -s "$2" "$scratch/a.in"
    local t0 t1 rss rec=0 bytes=0
    # the previous run's output is still being written back to disk: let
    # that finish first, so no run pays for the one before it
    sync
    t0=$EPOCHREALTIME
    # The exit status of a completed lindrel run carries no meaning.
    (cd "$scratch" && "${pin[@]}" /usr/bin/time -f %M -o .rss "$1" a.in >/dev/null 2>.err) || true
    t1=$EPOCHREALTIME
    rss=$(tail -n1 "$scratch/.rss")
    if [ -f "$scratch/a.out" ]; then
        rec=$(wc -l <"$scratch/a.out")
        bytes=$(stat -c %s "$scratch/a.out")
        [ -n "${3:-}" ] && mv "$scratch/a.out" "$3"
    else
        echo "NOTE: $(basename "$1") wrote no a.out: $(head -c 200 "$scratch/.err")" >&2
    fi
    rm -rf "$scratch"
    scratch=
    awk -v a="$t0" -v b="$t1" -v r="$rss" -v n="$rec" -v c="$bytes" \
        'BEGIN { printf "%.4f %d %d %d\n", b - a, r, n, c }'
}

# The cost of the bytes: read input $1 once, and write a copy of the a.out
# $2 (in the page cache) to a fresh file in bench/out/, the file system the
# runs write to. Prints "seconds cat_seconds dd_seconds".
bytes1() {
    local dst=$out/bytes.out t0 t1 t2
    rm -f "$dst"
    sync
    t0=$EPOCHREALTIME
    cat "$1" >/dev/null
    t1=$EPOCHREALTIME
    dd if="$2" of="$dst" bs=1M status=none
    t2=$EPOCHREALTIME
    rm -f "$dst"
    awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { printf "%.4f %.4f %.4f\n", c - a, b - a, c - b }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Table lines for the programs in res: median, min, records, rates, peak
# memory; sets med, rssmax and cnt for each.
report() {
    local p r mn nb
    for p in "$@"; do
        r=${res[$p]%$'\n'}
        med[$p]=$(awk '{ print $1 }' <<<"$r" | median)
        mn=$(awk '{ print $1 }' <<<"$r" | sort -g | head -n1)
        rssmax[$p]=$(awk '$2 > m { m = $2 } END { print m + 0 }' <<<"$r")
        cnt[$p]=$(awk 'NR == 1 { print $3 }' <<<"$r")
        nb=$(awk 'NR == 1 { print $4 }' <<<"$r")
        if [ "$(awk '{ print $3, $4 }' <<<"$r" | sort -u | wc -l)" -ne 1 ]; then
            echo "NOTE: $p wrote different outputs across runs" >&2
        fi
        awk -v p="$p" -v m="${med[$p]}" -v mn="$mn" -v n="${cnt[$p]}" -v b="$nb" -v r="${rssmax[$p]}" 'BEGIN {
            printf "%-9s %9.3f %9.3f %11d %9.2f %8.1f %9.1f\n", p, m, mn, n, n / m / 1e6, b / m / 1e6, r / 1024 }'
    done
}
header() { printf '%-9s %9s %9s %11s %9s %8s %9s\n' program "median s" "min s" records Mrec/s "MB/s" "RSS MiB"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

progs=()
[ -n "$lindrel" ] && progs+=(lindrel)
progs+=(baseline)
[ -n "$numpy" ] && progs+=(numpy)
summary=()

for w in "${sel[@]}"; do
    f=$(input "$w")
    if [ -z "$f" ]; then
        echo "== $w: input not found, skipped"
        echo
        summary+=("$(printf '%-9s  input not found' "$w")")
        continue
    fi
    nin=$(wc -l <"$f")
    echo "== $w: $(basename "$f"), $nin lines, $(awk -v c="$(stat -L -c %s "$f")" 'BEGIN { if (c < 1e6) printf "%.1f kB", c / 1e3; else printf "%.1f MB", c / 1e6 }')"
    cat "$f" >/dev/null # into the page cache, so that no run reads the disk
    keep=$out/keep-lindrel.out
    keepref=$out/keep-ref.out
    rm -f "$keep" "$keepref"

    declare -A res=() med=() rssmax=() cnt=()
    yard=
    for ((k = 0; k < runs; k++)); do
        # Rotate the order every round, so no program always runs first.
        r=$((k % ${#progs[@]}))
        order=("${progs[@]:r}" "${progs[@]:0:r}")
        for p in "${order[@]}"; do
            case $p in
            lindrel) res[$p]+="$(run1 "$lindrel" "$f" "$([ -f "$keep" ] || echo "$keep")")"$'\n' ;;
            baseline) res[$p]+="$(run1 "$baseline" "$f")"$'\n' ;;
            numpy) res[$p]+="$(run1 "$numpy" "$f")"$'\n' ;;
            esac
        done
        [ -f "$keep" ] && yard+="$(bytes1 "$f" "$keep")"$'\n'
    done

    header
    report "${progs[@]}"
    lr=- nr=- br=- orr=- lrss=-
    if [ -n "$lindrel" ]; then
        lr=$(ratio "${med[baseline]}" "${med[lindrel]}")
        lrss=$(awk -v r="${rssmax[lindrel]}" 'BEGIN { printf "%.1f", r / 1024 }')
        echo "baseline/lindrel time: $lr (against the C baseline)"
        [ "${cnt[lindrel]}" = "${cnt[baseline]}" ] ||
            echo "NOTE: record counts differ: lindrel ${cnt[lindrel]}, baseline ${cnt[baseline]}"
        if [ -n "$numpy" ]; then
            nr=$(ratio "${med[numpy]}" "${med[lindrel]}")
            echo "numpy/lindrel time: $nr (against numpy)"
            [ "${cnt[lindrel]}" = "${cnt[numpy]}" ] ||
                echo "NOTE: record counts differ: lindrel ${cnt[lindrel]}, numpy ${cnt[numpy]}"
        fi
    fi
    if [ -n "$yard" ]; then
        y=${yard%$'\n'}
        ym=$(awk '{ print $1 }' <<<"$y" | median)
        yc=$(awk '{ print $2 }' <<<"$y" | median)
        yd=$(awk '{ print $3 }' <<<"$y" | median)
        br=$(ratio "${med[lindrel]}" "$ym")
        printf 'bytes: %.3f s (median; cat of the input %.3f s, dd of a.out %.3f s)\n' "$ym" "$yc" "$yd"
        echo "lindrel/bytes time: $br (against the cost of its bytes)"
    fi

    if [ -n "$refbin" ]; then
        # Both pinned to one CPU, in pairs whose order swaps every round.
        echo "-- one core (taskset -c 0): lindrel against $ref"
        declare -A res=() med=() rssmax=() cnt=()
        pin=(taskset -c 0)
        for ((k = 0; k < runs; k++)); do
            order=(lindrel ref)
            ((k % 2)) && order=(ref lindrel)
            for p in "${order[@]}"; do
                if [ "$p" = lindrel ]; then
                    res[$p]+="$(run1 "$lindrel" "$f")"$'\n'
                else
                    res[$p]+="$(run1 "$refbin" "$f" "$([ -f "$keepref" ] || echo "$keepref")")"$'\n'
                fi
            done
        done
        pin=()
        header
        report lindrel ref
        orr=$(ratio "${med[ref]}" "${med[lindrel]}")
        echo "ref/lindrel time, one core: $orr"
        if [ -f "$keep" ] && [ -f "$keepref" ]; then
            cmp -s "$keep" "$keepref" || echo "NOTE: lindrel and $ref wrote different a.out files on $w ($(cmp "$keep" "$keepref" 2>&1 | head -n1))"
        else
            echo "NOTE: no a.out to compare between lindrel and $ref on $w"
        fi
    fi
    rm -f "$keep" "$keepref"
    summary+=("$(printf '%-9s %17s %14s %14s %20s %9s' "$w" "$lr" "$nr" "$br" "$orr" "$lrss")")
    unset res med rssmax cnt
    echo
done

echo "== summary (times are medians; - where not measured)"
printf '%-9s %17s %14s %14s %20s %9s\n' workload "baseline/lindrel" "numpy/lindrel" "lindrel/bytes" "ref/lindrel 1 core" "RSS MiB"
printf '%s\n' "${summary[@]}"
