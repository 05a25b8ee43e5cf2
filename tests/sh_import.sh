#!/usr/bin/env bash
# lindrel-import end to end, on the real files of every format it reads:
#   - each imports with status 0, one line a record on standard error, and
#     each output then runs through lindrel with status 0 and no note;
#   - the lines state what the files state about themselves (counts, steps,
#     rates, start times);
#   - damaged files are refused: status 1, one line naming the file and
#     what is wrong, and no output;
#   - outputs are whole or absent (a write that fails leaves nothing), an
#     input is never written over, and -o names one output or standard
#     output.
#
#   bash tests/sh_import.sh <path of lindrel> <source dir>
set -euo pipefail
export LC_ALL=C

bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "$2" && pwd)
imp=$(dirname "$bin")/lindrel-import
formats=$src/../shared/data/formats
[ -x "$imp" ] || { echo "not an executable: $imp"; exit 1; }
# a clone alone has no shared data folder: the test cannot run (skipped)
[ -d "$formats" ] || { echo "SKIP: no shared data folder at $formats"; exit 77; }
mseed=1
"$imp" --help | grep -q 'leaves out miniSEED' && mseed=0

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# import FILE [OPTION...]: in a fresh folder; then lindrel on each output
import() {
    local f=$1; shift
    local d=$tmp/$(basename "$f").d
    rm -rf "$d" && mkdir "$d"
    local st=0
    (cd "$d" && "$imp" "$@" "$f" 2>lines) || st=$?
    [ "$st" = 0 ] || { bad "$f: status $st: $(cat "$d/lines")"; return; }
    local n out
    n=$(wc -l <"$d/lines")
    [ "$(ls "$d" | grep -c -- '-clean\.txt$')" = "$n" ] || bad "$f: $n lines but outputs $(ls "$d")"
    for out in "$d"/*-clean.txt; do
        [ -e "$out" ] || { bad "$f: no output"; continue; }
        grep -q -- "-> $(basename "$out")\$" "$d/lines" || bad "$f: no line names $(basename "$out")"
        st=0
        (cd "$d" && "$bin" "$(basename "$out")" >/dev/null 2>notes) || st=$?
        [ "$st" = 0 ] || bad "$f: lindrel on $(basename "$out"): status $st"
        [ ! -s "$d/notes" ] || bad "$f: lindrel on $(basename "$out") gave notes: $(cat "$d/notes")"
    done
    ls "$d" | grep -q '\.part' && bad "$f: a temporary file was left"
    return 0
}
# said FILE TEXT...: each TEXT stands in the import's lines
said() {
    local f=$1 t; shift
    for t in "$@"; do
        grep -qF -- "$t" "$tmp/$f.d/lines" || bad "$f: the lines do not say '$t': $(cat "$tmp/$f.d/lines")"
    done
}

for f in at2/RSN1_HELENA.A_A-HMC180.AT2 cosmos/Cosmos12TimeSeriesTest.v1 knet/AOM0011801241951.EW \
         knet/NGNH311106302345.UD2 esm/20101114230825_3104_ap_RawAcc_E.asc \
         esm/HL.DLFA..HNE.D.20190728.160908.C.ACC.ASC sac/test.sac sac/test.sac.swap \
         sac/dis.G.SCZ.__.BHE_short sac/sample_spacing_rounding_issue.sac wav/3cssan.near.8.1.RNON.wav \
         text/tspair.ascii text/slist.ascii; do
    import "$formats/$f"
done
said RSN1_HELENA.A_A-HMC180.AT2 "PEER AT2" "5093 samples" "step .0100 s"
said Cosmos12TimeSeriesTest.v1 "COSMOS" "7000 samples"
said AOM0011801241951.EW "K-NET" "100 Hz" "first sample at 2018-01-24T10:51:28 UTC" "gal"
said HL.DLFA..HNE.D.20190728.160908.C.ACC.ASC "ESM" "13876 samples" "first sample at 2019-07-28T16:09:05.7 UTC"
said 20101114230825_3104_ap_RawAcc_E.asc "ESM" "first sample at 2010-11-14T23:09:19.3 UTC"
said 3cssan.near.8.1.RNON.wav "WAV" "7000 Hz"
said tspair.ascii "mseed2ascii"
said slist.ascii "mseed2ascii"
# both byte orders of one SAC trace: the same text
cmp "$tmp/test.sac.d/test.sac-clean.txt" "$tmp/test.sac.swap.d/test.sac.swap-clean.txt" ||
    bad "test.sac and test.sac.swap gave different texts"

if [ "$mseed" = 1 ]; then
    for f in test.mseed steim2.mseed gaps.mseed int16_INT16_littleEndian.mseed \
             float64_Float64_bigEndian.mseed miniseed_record.mseed; do
        import "$formats/mseed/$f"
    done
    said gaps.mseed "miniSEED" "200 Hz"
    [ "$(wc -l <"$tmp/gaps.mseed.d/lines")" = 4 ] || bad "gaps.mseed: not four segments: $(cat "$tmp/gaps.mseed.d/lines")"
    grep -q gap "$tmp/gaps.mseed.d/lines" || bad "gaps.mseed: the gaps are not named"
fi

# --- lindrel's own hint for a file lindrel-import reads, pasted as printed:
# the import and the run it names give status 0 and no note ---
mkdir "$tmp/bin" && ln -s "$bin" "$tmp/bin/lindrel" && ln -s "$imp" "$tmp/bin/lindrel-import"
for f in at2/RSN1_HELENA.A_A-HMC180.AT2 knet/AOM0011801241951.EW esm/HL.DLFA..HNE.D.20190728.160908.C.ACC.ASC \
         sac/test.sac.swap; do
    d=$tmp/hint-$(basename "$f") && mkdir "$d"
    cp "$formats/$f" "$d/"
    (cd "$d" && "$bin" "$(basename "$f")" >/dev/null 2>err) || true
    cmd=$(sed -n 's/^lindrel: hint: .*, which lindrel-import converts: //p' "$d/err")
    [ -n "$cmd" ] || { bad "$f: no import hint: $(cat "$d/err")"; continue; }
    st=0
    (cd "$d" && PATH="$tmp/bin:$PATH" sh -c "$cmd" >/dev/null 2>out) || st=$?
    [ "$st" = 0 ] && [ "$(grep -c '^lindrel:' "$d/out")" = 0 ] && [ -s "$d/a.out" ] ||
        bad "$f: the hint '$cmd' gave status $st: $(cat "$d/out")"
done

# --- refused: status 1, one line, no output ---
# refuse FILE TEXT [OPTION...]
refuse() {
    local f=$1 t=$2; shift 2
    local d=$tmp/refused
    rm -rf "$d" && mkdir "$d"
    local st=0
    (cd "$d" && "$imp" "$@" "$f" 2>lines) || st=$?
    [ "$st" = 1 ] || bad "$f: status $st, expected 1"
    [ "$(wc -l <"$d/lines")" = 1 ] && grep -q "^lindrel-import: $f: .*$t" "$d/lines" ||
        bad "$f: expected one line saying '$t': $(cat "$d/lines")"
    [ "$(ls "$d")" = lines ] || bad "$f: left $(ls "$d")"
}
if [ "$mseed" = 1 ]; then
    refuse "$formats/mseed/bad/brokenlastrecord.mseed" ""
fi
refuse "$formats/mseed/bad/not.mseed" ""
refuse "$formats/mseed/mseed2ascii_miniseed_record.txt" "360671"
: >"$tmp/empty.txt"
refuse "$tmp/empty.txt" "is empty"
head -c 500 "$formats/sac/test.sac" >"$tmp/short.sac"
refuse "$tmp/short.sac" ""
head -c 900 "$formats/sac/test.sac" >"$tmp/cut.sac"
refuse "$tmp/cut.sac" ""
sed '$d' "$formats/at2/RSN1_HELENA.A_A-HMC180.AT2" >"$tmp/fewer.AT2"
refuse "$tmp/fewer.AT2" "5093"
printf '\x00\x01\x02binary junk\xff\xfe' >"$tmp/junk.bin"
refuse "$tmp/junk.bin" "it reads"
printf '0.1\n0.2\n0.3\n' >"$tmp/amps.txt"
refuse "$tmp/amps.txt" "--step"

# --- options ---
d=$tmp/opts && mkdir "$d" && cd "$d"
"$imp" --step 0.005 "$tmp/amps.txt" 2>/dev/null
[ "$(cat amps.txt-clean.txt)" = "$(printf '0 0.1\n0.005 0.2\n0.01 0.3')" ] || bad "--step: $(cat amps.txt-clean.txt)"
"$imp" --rate 3 -o - "$tmp/amps.txt" >rate.txt 2>/dev/null
# k / 3 rounded once: 1/3 and 2/3 as their shortest texts
[ "$(cat rate.txt)" = "$(printf '0 0.1\n0.3333333333333333 0.2\n0.6666666666666666 0.3')" ] || bad "--rate 3 -o -: $(cat rate.txt)"
"$imp" -o named.txt "$formats/at2/RSN1_HELENA.A_A-HMC180.AT2" 2>/dev/null
cmp named.txt "$tmp/RSN1_HELENA.A_A-HMC180.AT2.d/RSN1_HELENA.A_A-HMC180.AT2-clean.txt" || bad "-o PATH differs"
# --keep-time: the stated start (K-NET: 15 s before the Japan time stated,
# in UTC), plus k / rate, in seconds from 1970
"$imp" --keep-time -o - "$formats/knet/AOM0011801241951.EW" 2>/dev/null | sed -n '1p;2p;10200p' | cut -d' ' -f1 >kt.txt
[ "$(cat kt.txt)" = "$(printf '1516791088\n1516791088.01\n1516791189.99')" ] || bad "--keep-time: $(cat kt.txt)"
# times k x step, exactly, against a slow reference: k x the step's digits
# as a whole number (exact in awk below 2^53), the point placed by hand and
# the fraction's trailing zeros dropped; with --keep-time, the start stated
# in microseconds added first
dec() { awk -v f="$1" 'function dec(m,   s, n, fr) {
        s = sprintf("%.0f", m); while (length(s) <= f) s = "0" s
        n = length(s); fr = substr(s, n - f + 1); sub(/0+$/, "", fr)
        return fr == "" ? substr(s, 1, n - f) : substr(s, 1, n - f) "." fr }
    { print dec($1) }'; }
awk 'BEGIN { for (k = 0; k < 250000; k++) print k % 7 - 3 }' >many.txt
for c in "0.0123 123 4" "0.00005 5 5" "2.5 25 1" "100 100 0"; do
    set -- $c
    "$imp" --step "$1" -o - many.txt 2>/dev/null | cut -d' ' -f1 >got.txt
    awk -v m="$2" 'BEGIN { for (k = 0; k < 250000; k++) printf "%.0f\n", k * m }' | dec "$3" >want.txt
    cmp -s got.txt want.txt || bad "--step $1: times differ from k x step: $(cmp got.txt want.txt)"
done
"$imp" --keep-time -o - "$formats/sac/dis.G.SCZ.__.BHE_short" 2>/dev/null | cut -d' ' -f1 >got.txt
# 2004-01-03T08:16:09.07099 and a step of 0.05 s, in microseconds
awk 'BEGIN { for (k = 0; k < 300; k++) printf "%.0f\n", 1073117769070990 + k * 50000 }' | dec 6 >want.txt
cmp -s got.txt want.txt || bad "--keep-time, SAC: times differ from start + k x step: $(cmp got.txt want.txt)"
# the input is never written over
cp "$tmp/amps.txt" in.txt
st=0
"$imp" --step 1 -o in.txt in.txt 2>err || st=$?
[ "$st" = 1 ] && cmp -s in.txt "$tmp/amps.txt" || bad "-o onto the input: status $st, $(cat err)"
# a write that fails leaves no output and no temporary file
st=0
(ulimit -f 8 && "$imp" "$formats/esm/HL.DLFA..HNE.D.20190728.160908.C.ACC.ASC") 2>err || st=$?
[ "$st" = 1 ] || bad "a write past the size limit: status $st"
ls | grep -q 'HL.DLFA' && bad "a failed write left $(ls | grep HL.DLFA)"
cd "$tmp"

[ "$fail" = 0 ] && echo "lindrel-import: all checks passed"
exit "$fail"
