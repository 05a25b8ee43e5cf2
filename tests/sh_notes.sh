#!/usr/bin/env bash
# Notes on standard error. Where the input is a pipe, lines cannot be
# counted, as the file cannot be read twice, so the notes give the byte;
# standard output and a.out are those of the same bytes in a file, and the
# check of the columns sees the same bytes however the pipe delivers them.
# Then: each note goes out in one write, whatever the length of the name;
# a name with control bytes is shown escaped; each failed open gives its
# own reason while another run holds a.out; and a grid whose times stand
# still, or read alike in the records, is noted before the walk.
#
#   bash tests/sh_notes.sh <path of lindrel> <source dir>
set -euo pipefail
export LC_ALL=C
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tmp=$(mktemp -d)
holder=
cleanup() {
    if [ -n "$holder" ]; then kill -KILL "$holder" 2>/dev/null || true; wait "$holder" 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$tmp"

# case NAME INPUT EXPECTED-STDERR
case_() {
    mkdir "$1" "$1.file"
    printf '%s' "$2" > "$1.file/in.txt"
    (cd "$1.file" && "$bin" in.txt > con 2> err) || true
    (cd "$1" && printf '%s' "$2" | "$bin" /dev/stdin > con 2> err) || true
    [ "$(cat "$1/err")" = "$3" ] || fail "$1: standard error: $(cat "$1/err")"
    cmp -s "$1/a.out" "$1.file/a.out" || fail "$1: a.out differs from the file's"
    # the console differs only in the name echoed
    sed 's|/dev/stdin|in.txt|g' "$1/con" | cmp -s - "$1.file/con" || fail "$1: console differs from the file's"
}
back='; where times go back, each grid time takes the first pair of samples around it.'
case_ back $'0 1\n0.002 2\n0.001 3\n' "lindrel: /dev/stdin, byte 13: the time 1.0000000e-003 comes after 2.0000000e-003$back"
case_ stop $'0 1\nend\n' 'lindrel: /dev/stdin, byte 5: the reading stopped at "end\n"; 1 sample was read.
lindrel: hint: text among the data, such as a trailer line? Only the samples before it were read.'
case_ empty '' 'lindrel: /dev/stdin holds no sample: the file is empty.'
# lines that end with a carriage return alone are lines
case_ cr_pairs $'0 1\r0.001 2\r0.002 3\r' ''
tr_cr="tr '\\r' '\\n'"
case_ cr_three $'0 1 9\r0.001 2 9\r' "lindrel: /dev/stdin, line 1 holds 3 numbers; numbers are paired in order across lines, so the columns are mixed.
lindrel: hint: keep the first two columns: $tr_cr < /dev/stdin | awk '{ print \$1, \$2 }' > stdin-clean.txt
lindrel: /dev/stdin, byte 13: the time 2.0000000e+000 comes after 9.0000000e+000$back"
# every amplitude that is not there, named with its sample and time
case_ nan_amplitude $'0 1\n0.1 nan\n0.2 3\n' 'lindrel: /dev/stdin, byte 9: the reading stopped at "nan\n0.2 3\n"; 2 samples were read, and sample 2 (time 1.0000000e-001) has no amplitude there; it counts as 0.
lindrel: hint: nan and inf are words, not numbers, here; find them: grep -n -i -E '"'nan|inf'"' /dev/stdin'
list="awk 'NF && NF != 2 { print FILENAME \": line \" NR \": \" NF (NF == 1 ? \" number\" : \" numbers\") }'"
case_ cut_last $'0 1\n0.001 2\n0.002' "lindrel: /dev/stdin: sample 3 (time 2.0000000e-003), the last, has no amplitude: the file ends after its time; it counts as 0.
lindrel: /dev/stdin, line 3 holds 1 number; numbers are paired in order across lines, so from there on the pairs are not the lines.
lindrel: hint: list the lines that do not hold two numbers: $list /dev/stdin"
case_ lone_signs $'0 1\n0.0001 -\n0.0002 3\n0.0003 .\n' 'lindrel: /dev/stdin, byte 12: sample 2 (time 1.0000000e-004) has no amplitude there, only a lone sign or point; it counts as 0, and so do the amplitudes of 1 later sample.'
# all samples at one time
case_ one_time $'1 1\n1 2\n1 3\n' 'lindrel: /dev/stdin: all 3 samples have the time 1.0000000e+000; the walk has one grid time.'

# --- the check of the columns over a pipe ---
# An odd line beyond byte 400: the note must be the same whether the pipe
# brings the file at once or in two parts, the second after a pause.
{ for i in $(seq 0 59); do printf '0.%04d %d\n' "$i" "$i"; done; printf '0.0060 1 2\n0.0061 3\n'; } > odd.txt
[ "$(stat -c %s odd.txt)" -gt 500 ] || fail "odd.txt is too short for the test"
mkdir whole parts
(cd whole && cat ../odd.txt | "$bin" /dev/stdin > con 2> err)
(cd parts && { head -c 400 ../odd.txt; sleep 0.3; tail -c +401 ../odd.txt; } | "$bin" /dev/stdin > con 2> err)
want='lindrel: /dev/stdin: sample 63 (time 3.0000000e+000), the last, has no amplitude: the file ends after its time; it counts as 0.
lindrel: /dev/stdin, line 61 holds 3 numbers; numbers are paired in order across lines, so the columns are mixed.
lindrel: hint: keep the first two columns: awk '"'"'{ print $1, $2 }'"'"' /dev/stdin > stdin-clean.txt'
[ "$(cat whole/err)" = "$want" ] || fail "a pipe at once: standard error: $(cat whole/err)"
cmp -s whole/err parts/err || fail "a pipe in two parts: standard error: $(cat parts/err)"
cmp -s whole/a.out parts/a.out && cmp -s whole/con parts/con || fail "a pipe in two parts: other records or console"

# --- one write a note ---
# Every write to standard error is counted by a preloaded write(); a note
# about a name of some thousands of bytes must still be one write, whole
# lines that each begin "lindrel: ".
cat > count.c <<'C'
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>
ssize_t write(int fd, const void *buf, size_t n)
{
    const char *log = getenv("WRITE_LOG");
    if (fd == 2 && log) {
        int l = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND, 0644);
        char b[32];
        int k = snprintf(b, sizeof b, "%zu\n", n);
        syscall(SYS_write, l, b, (size_t)k);
        syscall(SYS_close, l);
    }
    return syscall(SYS_write, fd, buf, n);
}
C
${CC:-cc} -shared -fPIC -O2 -o count.so count.c
long=$(printf 'd%.0s' $(seq 250))
mkdir -p "w/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long" w/run
name="$(cd w && echo "$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long/$long")/it's a record.csv"
printf 'time,accel\n0,1\n0.0001,2\n' > "w/$name"
# a note of two lines with the name three times; a failed open; a note
# of one line with the name once
for args in "../$name" "../$name.missing" "../$(dirname "$name")"; do
    rm -f w/log
    (cd w/run && WRITE_LOG=../log LD_PRELOAD=$tmp/count.so "$bin" "$args" > con 2> err) || true
    [ "$(wc -l < w/log)" = 1 ] || fail "a note about a name of ${#name} bytes took $(wc -l < w/log) writes: $(tr '\n' ' ' < w/log)"
    [ "$(cat w/log)" = "$(stat -c %s w/run/err)" ] || fail "the write did not carry the whole note"
    [ "$(stat -c %s w/run/err)" -gt 3000 ] || fail "the note is too short to show anything: $(cat w/run/err)"
    ! grep -v '^lindrel: ' w/run/err > /dev/null || fail "a line without lindrel: in $(cat w/run/err)"
done

# --- names with control bytes, shown escaped ---
mkdir ctl && cd ctl
printf 'time amp\n0 1\n' > "$(printf 'a\nb\tc.txt')"
"$bin" "$(printf 'a\nb\tc.txt')" > con 2> err || true
[ "$(cat err)" = 'lindrel: a\nb\tc.txt, line 1, column 1: the reading stopped at "time amp\n0 1\n"; 0 samples were read.
lindrel: hint: a header line? tail -n +2 $'"'"'a\nb\tc.txt'"'"' > a_b_c.txt-clean.txt' ] || fail "control bytes in a name: $(cat err)"
"$bin" "$(printf 'no\nsuch\001')" > con 2> err || true
[ "$(cat err)" = 'lindrel: cannot open no\nsuch\x01: no such file' ] || fail "control bytes in a missing name: $(cat err)"
cd ..

# --- each open keeps its own reason while another run holds a.out ---
# The holder reads a FIFO: it opens and locks a.out as soon as a writer
# opens the FIFO, then waits for the data as long as the writer stays.
mkdir held && cd held
mkfifo p
"$bin" p > holder.con 2> holder.err &
holder=$!
exec 3> p
ino=$(for _ in $(seq 500); do [ -e a.out ] && break; sleep 0.01; done; stat -c %i a.out)
for _ in $(seq 500); do grep -q ":$ino " /proc/locks && break; sleep 0.01; done
grep -q ":$ino " /proc/locks || fail "the holder took no lock on a.out"
mkdir d
for c in "nosuch.txt|no such file" "d|it is a directory"; do
    arg=${c%%|*} why=${c#*|}
    st=0
    "$bin" "$arg" > con 2> err || st=$?
    [ "$st" = 1 ] || fail "$arg beside a held a.out: status $st"
    [ "$(cat err)" = "lindrel: cannot open $arg: $why" ] || fail "$arg beside a held a.out: $(cat err)"
    tr -d '\r' < con | grep -qx " Failed to open file: $arg " || fail "$arg beside a held a.out: console $(cat con)"
done
printf '0 0\n0.0001 1\n' >&3
exec 3>&-
wait "$holder" || fail "the holder ended with status $?"
holder=
[ ! -s holder.err ] && [ "$(tr -cd '\n' < a.out | wc -c)" = 4 ] || fail "the holder's run was disturbed"
cd ..

# --- a grid that stands still, or whose times read alike ---
# name | input | note (after "lindrel: NAME: ") ; standard output and a.out
# must be those of a run without notes: the same run with standard error
# closed off is the reference.
hint="lindrel: hint: make the times relative to the first: awk -v OFMT=%.15g 'NF { if (!n++) t0 = \$1; print \$1 - t0, \$2 }'"
grid_case() {
    mkdir "g.$1" "g.$1.ref"
    printf "$2" > "g.$1/$1.txt"
    cp "g.$1/$1.txt" "g.$1.ref/"
    (cd "g.$1" && "$bin" "$1.txt" > con 2> err) || true
    (cd "g.$1.ref" && "$bin" "$1.txt" > con 2> /dev/null) || true
    cmp -s "g.$1/con" "g.$1.ref/con" && cmp -s "g.$1/a.out" "g.$1.ref/a.out" || fail "$1: other console or records"
    if [ -z "$3" ]; then [ ! -s "g.$1/err" ] || fail "$1: standard error: $(cat "g.$1/err")"; return; fi
    [ "$(cat "g.$1/err")" = "lindrel: $1.txt: $3
$hint $1.txt > $1.txt-clean.txt" ] || fail "$1: standard error: $(cat "g.$1/err")"
    [ "$(tr -cd '\n' < "g.$1/a.out" | wc -c)" = "$4" ] || fail "$1: not the $4 records the note gives"
}
grid_case still '1e15 0\n1e15 1\n' 'the first time, 1.0000000e+015, is too large for a step of 5e-005 s to move it: the grid time stands still there for 1251 steps; up to 1252 records, about 41.32 kB, will be written.' 1252
# epoch seconds, with a second time that is exact in binary, as the
# relative times are then exact too
grid_case epoch '1733990000 0\n1733990000.015625 1\n' "at the first time, 1.7339900e+009, the records' times (eight digits) cannot tell grid times 5e-005 s apart: successive records will show the same time; up to 314 records, about 10.36 kB, will be written." 314
grid_case thousand '1000 0\n1000.01 1\n' "at the first time, 1.0000000e+003, the records' times (eight digits) cannot tell grid times 5e-005 s apart: successive records will show the same time; up to 202 records, about 6.666 kB, will be written." 202
grid_case below '999 0\n999.01 1\n' '' 0
# a walk from 0 that reaches 1,000 s: noted once, where it begins, with no hint
mkdir g.long && printf '0 0\n2000 1\n' > g.long/long.txt
(cd g.long && "$bin" long.txt > /dev/null 2> err) || true
[ "$(cat g.long/err)" = "lindrel: long.txt: from the time 1.0000001e+003 on, the records' times (eight digits) cannot tell grid times 5e-005 s apart: successive records will show the same time." ] ||
    fail "long: standard error: $(cat g.long/err)"
# one sample: the walk still takes every step that stays at its time
grid_case one_sample '1e15 0\n' 'the first time, 1.0000000e+015, is too large for a step of 5e-005 s to move it: the grid time stands still there for 1251 steps; up to 1252 records, about 41.32 kB, will be written.' 1251
# the relative times of the hint give the records of the same samples from 0
(cd g.epoch && sh -c "$(sed -n 's/^lindrel: hint: make the times relative to the first: //p' err)" && "$bin" epoch.txt-clean.txt > con2 2> err2)
[ ! -s g.epoch/err2 ] || fail "relative times: $(cat g.epoch/err2)"
mkdir g.rel && printf '0 0\n0.015625 1\n' > g.rel/epoch.txt-clean.txt && (cd g.rel && "$bin" epoch.txt-clean.txt > con 2>&1)
cmp -s g.rel/a.out g.epoch/a.out && cmp -s g.rel/con g.epoch/con2 || fail "the relative times do not give the records of the samples from 0"

# --- a full store: the note says how much of the file was not read ---
awk 'BEGIN { for (i = 0; i < 5000003; i++) printf "%d 1\n", i }' > big.txt
mkdir full full.pipe
(cd full && "$bin" ../big.txt > con 2> err) || true
[ "$(cat full/err)" = "lindrel: ../big.txt, line 5000001, column 1: the store is full at 5000000 samples, and the reading stopped there; 3 lines, 30 bytes, were not read." ] ||
    fail "full store: standard error: $(cat full/err)"
(cd full.pipe && cat ../big.txt | "$bin" /dev/stdin > con 2> err) || true
off=$(( $(stat -c %s big.txt) - 30 + 1 ))
[ "$(cat full.pipe/err)" = "lindrel: /dev/stdin, byte $off: the store is full at 5000000 samples, and the reading stopped there; the rest of the input was not read." ] ||
    fail "full store, a pipe: standard error: $(cat full.pipe/err)"
rm big.txt

echo "notes: ok"
