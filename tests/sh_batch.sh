#!/usr/bin/env bash
# The batch recipe of README.md, run as the README prints it:
#   1. the two examples: each result must be the a.out of a direct run of
#      lindrel on the example itself, byte for byte (the import copies the
#      digits, and both examples start at time 0), with the known record
#      counts and no notes;
#   2. a folder of mixed formats (a PEER AT2, a SAC, a CSV with a header, a
#      two-channel WAV) with one damaged file, one empty file and one that
#      holds only a header: the three are named as failed, after their
#      reasons, with their working folders kept and visible; the others are
#      collected, one set a channel, and the batch ends with status 1.
#
#   bash tests/sh_batch.sh <path of lindrel> <source dir>
# lindrel-import is taken from beside lindrel; the real files from the
# shared data folder beside the source dir.
set -euo pipefail
export LC_ALL=C

bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "$2" && pwd)
imp=$(dirname "$bin")/lindrel-import
formats=$src/../shared/data/formats
[ -x "$bin" ] || { echo "not an executable: $bin"; exit 1; }
[ -x "$imp" ] || { echo "not an executable: $imp"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The recipe is the sh block that follows the marker line in README.md, so
# the text a reader copies is the text tested here.
recipe=$(awk '/^<!-- batch recipe/ { m = 1; next }
              m == 1 && /^```sh$/ { m = 2; next }
              m == 2 && /^```$/ { exit }
              m == 2 { print }' "$src/README.md")
[ -n "$recipe" ] || { echo "README.md has no batch recipe block"; exit 1; }

# The recipe calls both programs by name, as installed programs would be.
mkdir "$tmp/bin"
ln -s "$bin" "$tmp/bin/lindrel"
ln -s "$imp" "$tmp/bin/lindrel-import"
export PATH="$tmp/bin:$PATH"

fail=0
bad() { echo "FAIL: $*"; fail=1; }
records() { tr -cd '\n' <"$1" | wc -c; }

# --- 1. the two examples ---
declare -A want=([northridge1994_la116th_ch1_uneven]=1199961 [kaikoura2016_wtmc_n28w_dt0.005]=6553502)
mkdir -p "$tmp/batch/records"
for n in "${!want[@]}"; do cp "$src/examples/$n.txt" "$tmp/batch/records/"; done

# The direct runs go on beside the batch: the examples make 250 MB of
# records, and a sanitizer build is slow.
pids=()
for n in "${!want[@]}"; do
    mkdir "$tmp/direct-$n"
    (cd "$tmp/direct-$n" && st=0 && { lindrel "$tmp/batch/records/$n.txt" >console.txt || st=$?; } &&
        echo "$st" >status) &
    pids+=($!)
done

status=0
(cd "$tmp/batch" && sh -c "$recipe") || status=$?
[ "$status" = 0 ] || bad "the batch exited with status $status"
wait "${pids[@]}"

expect=$(for n in "${!want[@]}"; do echo "$n.txt.import"; echo "$n.txt.log"; echo "$n.txt.out"; done | sort)
got=$(ls -A "$tmp/batch/out" | sort)
[ "$got" = "$expect" ] || bad "out/ holds: $(echo $got), expected: $(echo $expect)"

for n in "${!want[@]}"; do
    [ "$(cat "$tmp/direct-$n/status")" = 0 ] ||
        bad "$n: the direct run exited with status $(cat "$tmp/direct-$n/status")"
    r=$tmp/batch/out/$n.txt
    [ -f "$r.out" ] || { bad "$n: no out/$n.txt.out"; continue; }
    cmp "$r.out" "$tmp/direct-$n/a.out" || bad "$n: out/$n.txt.out differs from a direct run's a.out"
    # the console differs from the direct run's only in the name it echoes
    diff <(grep -v 'argv\|\.txt' "$r.log") <(grep -v 'argv\|\.txt' "$tmp/direct-$n/console.txt") >/dev/null ||
        bad "$n: out/$n.txt.log differs from a direct run's console beyond the name"
    c=$(records "$r.out")
    [ "$c" = "${want[$n]}" ] || bad "$n: $c records, expected ${want[$n]}"
    grep -q "delimited text" "$r.import" ||
        bad "$n: the import's line was not kept: $(cat "$r.import")"
    rm -rf "$tmp/direct-$n"
done
rm -rf "$tmp/batch"

# --- 2. mixed formats, with damaged, empty and header-only files ---
# (the real files come from the shared data folder beside the clone; a clone
# alone has none, and the test then reports itself skipped, not passed)
if [ ! -d "$formats" ]; then
    echo "SKIP: no shared data folder at $formats for the mixed formats"
    [ "$fail" = 0 ] && exit 77
    exit 1
fi
b=$tmp/batch2
mkdir -p "$b/records"
cp "$formats/at2/RSN1_HELENA.A_A-HMC180.AT2" "$formats/sac/test.sac" "$b/records/"
cp "$formats/mseed/bad/brokenlastrecord.mseed" "$b/records/"
printf 'time,accel\n0,1\n0.001,2\n0.002,-1\n' >"$b/records/shake.csv"
: >"$b/records/empty.txt"
printf 'time,accel\n' >"$b/records/header.csv"
# a two-channel 16-bit WAV at 8 kHz: 4 frames
printf 'RIFF\x34\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x40\x1f\x00\x00\x00\x7d\x00\x00\x04\x00\x10\x00data\x10\x00\x00\x00\x01\x00\xff\xff\x02\x00\xfe\xff\x03\x00\xfd\xff\x04\x00\xfc\xff' \
    >"$b/records/two.wav"
status=0
(cd "$b" && sh -c "$recipe") >"$tmp/listed" 2>"$tmp/err" || status=$?
[ "$status" != 0 ] || bad "a batch with refused files exited with status 0"
for f in brokenlastrecord.mseed empty.txt header.csv; do
    grep -q "^failed: $b/records/$f (kept in $b/out/$f\.[A-Za-z0-9]*)$" "$tmp/err" ||
        bad "the batch did not name $f as failed: $(cat "$tmp/err")"
    grep -q "^lindrel-import: $b/records/$f: " "$tmp/err" || bad "the reason for $f was not shown"
    ls -d "$b/out/$f".* >/dev/null 2>&1 || bad "the working folder of $f was not kept where it is seen"
done
for n in RSN1_HELENA.A_A-HMC180.AT2 test.sac shake.csv two.wav-1 two.wav-2; do
    [ -f "$b/out/$n.out" ] && [ -f "$b/out/$n.log" ] || { bad "$n was not collected: $(ls "$b/out")"; continue; }
    [ ! -e "$b/out/$n.notes" ] || bad "$n gave notes: $(cat "$b/out/$n.notes")"
done
# each result is what lindrel gives on the import's own output
mkdir "$tmp/one" && (cd "$tmp/one" && lindrel-import "$b/records/RSN1_HELENA.A_A-HMC180.AT2" 2>/dev/null &&
    lindrel RSN1_HELENA.A_A-HMC180.AT2-clean.txt >/dev/null)
cmp "$tmp/one/a.out" "$b/out/RSN1_HELENA.A_A-HMC180.AT2.out" || bad "the AT2's result differs from a direct import and run"
# 5,093 samples 0.01 s apart: 50.92 s, 1,018,401 grid times and the first record
[ "$(records "$b/out/RSN1_HELENA.A_A-HMC180.AT2.out")" = 1018402 ] || bad "the AT2 gave $(records "$b/out/RSN1_HELENA.A_A-HMC180.AT2.out") records"
[ ! -s "$tmp/listed" ] || bad "notes were listed for clean records: $(cat "$tmp/listed")"

[ "$fail" = 0 ] && echo "batch recipe: all checks passed"
exit "$fail"
