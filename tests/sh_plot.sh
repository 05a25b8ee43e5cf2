#!/usr/bin/env bash
# docs/plot.sh on a user's file: the picture lands beside the file as
# FILE.png, over the first 0.05 s or the window given, with the samples and
# records of that window; lindrel runs elsewhere, so no a.out appears; the
# committed docs/resampled.png is never written. --example is run in a copy
# of the tree. Reported as skipped (77) when gnuplot is not installed.
#
#   bash tests/sh_plot.sh <path of lindrel> <source dir>
set -euo pipefail
export LC_ALL=C

bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=$(cd "$2" && pwd)
[ -x "$bin" ] || { echo "not an executable: $bin"; exit 1; }
if ! command -v gnuplot >/dev/null; then
    echo "SKIP: gnuplot is not installed, so docs/plot.sh cannot draw (bash scripts/setup.sh tests installs it)"
    exit 77
fi
export LINDREL=$bin

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }
committed=$(cksum <"$src/docs/resampled.png")

# is_png FILE: a PNG of 1200 x 640 pixels (the IHDR's width and height)
is_png() {
    [ "$(od -An -tx1 -N8 "$1" | tr -d ' ')" = 89504e470d0a1a0a ] &&
        [ "$(od -An -tu1 -j16 -N8 "$1" | tr -s ' ' | sed 's/^ //')" = "0 0 4 176 0 0 2 128" ]
}

# A file with a blank in its name, uneven times starting at 1 s. In the first
# 0.05 s: all 6 samples, and the 521 grid times to 1.026 s plus the first
# record written twice. From 1.005 to 1.02: the samples at 1.009, 1.015 and
# 1.02, and grid steps 100 to 400.
mkdir "$tmp/data" "$tmp/cwd"
printf '1.000 -0.0060\n1.004 -0.00347\n1.009 0.0125\n1.015 1.5e-3\n1.020 -0.0212\n1.026 0.00871\n' \
    >"$tmp/data/rec ord.txt"

# plot CASE WANT ARGS...: runs plot.sh from an empty directory and checks its
# message and picture
plot() {
    local name=$1 want=$2; shift 2
    rm -f "$tmp/data/rec ord.txt.png"
    local st=0
    (cd "$tmp/cwd" && bash "$src/docs/plot.sh" "$@") >"$tmp/msg" 2>&1 || st=$?
    [ "$st" = 0 ] || { bad "$name: status $st: $(cat "$tmp/msg")"; return; }
    grep -qxF "wrote $tmp/data/rec ord.txt.png: $want" "$tmp/msg" ||
        bad "$name: said \"$(cat "$tmp/msg")\", not \"wrote $tmp/data/rec ord.txt.png: $want\""
    is_png "$tmp/data/rec ord.txt.png" || bad "$name: no 1200 x 640 PNG beside the input"
}
plot "first 0.05 s" "6 input samples, 522 records from 1 to 1.05 s" "$tmp/data/rec ord.txt"
plot "a window" "3 input samples, 301 records from 1.005 to 1.020 s" "$tmp/data/rec ord.txt" 1.005 1.020
plot "a relative name" "6 input samples, 522 records from 1 to 1.05 s" "../data/rec ord.txt"
[ -z "$(ls -A "$tmp/cwd")" ] || bad "plot.sh left files where it ran: $(ls -A "$tmp/cwd")"
[ "$(ls -A "$tmp/data")" = "$(printf 'rec ord.txt\nrec ord.txt.png')" ] ||
    bad "beside the input: $(ls -A "$tmp/data" | tr '\n' ' ')"

# The samples are those lindrel reads, by its rules, from files that are not
# plain LF columns: each file below holds the six samples above (or says
# where they end), and plot.sh must name the samples it plots and draw the
# records of them. plot.sh also checks its count against lindrel's own.
lf=$(cat "$tmp/data/rec ord.txt")
mkdir "$tmp/kinds"
# kind KEY FILE: FILE written as KEY
kind() {
    case $1 in
    crlf)       printf '%s\n' "$lf" | sed 's/$/\r/' ;;
    cr)         printf '%s\n' "$lf" | tr '\n' '\r' ;;
    # Notepad: UTF-16 with a byte-order mark and CR LF, converted as the hint
    # for UTF-16 says; and Notepad's UTF-8 with a byte-order mark
    notepad16)  { printf '\377\376'; printf '%s\n' "$lf" | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE; } |
                    iconv -f UTF-16 -t UTF-8 ;;
    notepad8)   { printf '\357\273\277'; printf '%s\n' "$lf" | sed 's/$/\r/'; } ;;
    # one line, tabs, numbers that need no blank between them
    run)        printf '1.000\t-0.0060 1.004-0.00347 1.009+0.0125\v1.015 1.5e-3\f1.020-0.0212 1.026 .00871' ;;
    # a footer ends the reading; a lone time at the end takes the amplitude 0
    footer)     printf '%s\nend of record\n2 2\n' "$lf" ;;
    lone)       printf '%s\n' "$lf" | head -n 5; printf '1.026' ;;
    # a lone sign where an amplitude belongs is passed over: (1.004, 0)
    sign)       printf '%s\n' "$lf" | sed '2s/ .*/ -/' ;;
    esac >"$2"
}
# reads KEY PLOTTED WROTE [FROM TO]: plot.sh on that kind of file says that
# it plots PLOTTED (and where the reading stopped, when stop is set) and
# wrote WROTE
reads() {
    local key=$1 plotted=$2 wrote=$3; shift 3
    local f=$tmp/kinds/$key.txt st=0
    kind "$key" "$f"
    (cd "$tmp/cwd" && bash "$src/docs/plot.sh" "$f" "$@") >"$tmp/msg" 2>&1 || st=$?
    [ "$st" = 0 ] || { bad "$key: status $st: $(cat "$tmp/msg")"; return; }
    plotted="plotted $plotted that lindrel reads in $f${stop:+; the reading stopped at \"$stop\"}"
    grep -qxF "$plotted" "$tmp/msg" || bad "$key: said \"$(cat "$tmp/msg")\", not \"$plotted\""
    grep -qxF "wrote $f.png: $wrote" "$tmp/msg" || bad "$key: said \"$(cat "$tmp/msg")\", not \"wrote $f.png: $wrote\""
    is_png "$f.png" || bad "$key: no 1200 x 640 PNG beside the input"
}
all="6 input samples, 522 records from 1 to 1.05 s"
for key in crlf cr notepad16 notepad8 run; do
    reads $key "samples 1 to 6 of the 6" "$all"
done
reads crlf "samples 3 to 5 of the 6" "3 input samples, 301 records from 1.005 to 1.020 s" 1.005 1.020
stop=end reads footer "samples 1 to 6 of the 6" "$all"
reads lone "samples 1 to 6 of the 6" "$all"
reads sign "samples 1 to 6 of the 6" "$all"
# a header above the numbers: nothing to plot, and the message says why
printf 'time amp\n%s\n' "$lf" >"$tmp/kinds/header.txt"
if (cd "$tmp/cwd" && bash "$src/docs/plot.sh" "$tmp/kinds/header.txt") >"$tmp/msg" 2>&1; then
    bad "header: accepted"
fi
grep -qF "header.txt holds 0 samples as lindrel reads it; the reading stopped at \"time\"" "$tmp/msg" ||
    bad "header: said \"$(cat "$tmp/msg")\""
[ ! -e "$tmp/kinds/header.txt.png" ] || bad "header: a picture was written"

# refusals leave no picture
refuse() {
    local name=$1; shift
    rm -f "$tmp/data/rec ord.txt.png"
    if (cd "$tmp/cwd" && bash "$src/docs/plot.sh" "$@") >"$tmp/msg" 2>&1; then
        bad "$name: accepted"
    fi
    [ ! -e "$tmp/data/rec ord.txt.png" ] || bad "$name: a picture was written"
}
refuse "a window without samples" "$tmp/data/rec ord.txt" 5 6
refuse "FROM above TO" "$tmp/data/rec ord.txt" 1.02 1.01
refuse "a window that is not numbers" "$tmp/data/rec ord.txt" a b
refuse "a missing file" "$tmp/data/missing.txt"
refuse "no argument"

# --example, in a copy of the tree: the committed picture's window
mkdir -p "$tmp/root/docs" "$tmp/root/examples"
cp "$src/docs/plot.sh" "$tmp/root/docs/"
cp "$src/examples/northridge1994_la116th_ch1_uneven.txt" "$tmp/root/examples/"
st=0
(cd "$tmp/cwd" && bash "$tmp/root/docs/plot.sh" --example) >"$tmp/msg" 2>&1 || st=$?
[ "$st" = 0 ] && grep -qxF "wrote $tmp/root/docs/resampled.png: 7 input samples, 701 records from 2.320 to 2.355 s" "$tmp/msg" ||
    bad "--example: status $st: $(cat "$tmp/msg")"
is_png "$tmp/root/docs/resampled.png" || bad "--example: no 1200 x 640 PNG"
# a data file named docs/resampled would have its picture over the committed one
cp "$tmp/data/rec ord.txt" "$tmp/root/docs/resampled"
before=$(cksum <"$tmp/root/docs/resampled.png")
if (cd "$tmp/cwd" && bash "$tmp/root/docs/plot.sh" "$tmp/root/docs/resampled") >"$tmp/msg" 2>&1; then
    bad "a picture over docs/resampled.png was allowed"
fi
[ "$(cksum <"$tmp/root/docs/resampled.png")" = "$before" ] || bad "docs/resampled.png was overwritten"

[ "$(cksum <"$src/docs/resampled.png")" = "$committed" ] || bad "the committed docs/resampled.png changed"
[ "$fail" = 0 ] && echo "plot: all checks passed"
exit "$fail"
