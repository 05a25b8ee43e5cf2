#!/usr/bin/env bash
# Plots a time history against the records lindrel makes of it: the input
# samples as circles, the 20 kHz records as a line of small dots, so that
# each record can be seen to lie on the straight line between two samples.
#
#   bash docs/plot.sh FILE [FROM TO]   FILE from FROM to TO seconds (default:
#                                      its first 0.05 s), into FILE.png
#   bash docs/plot.sh --example        redraws docs/resampled.png: the
#                                      Northridge example from 2.320 to
#                                      2.355 s, where its spacing changes
#                                      between 4, 5 and 6 ms
#
# Needs gnuplot (Debian: apt-get install gnuplot-nox); installs nothing.
# Uses $LINDREL if set, else build/lindrel, else lindrel on the PATH, else
# builds build/lindrel. lindrel runs in a scratch directory, so no a.out is
# made or touched; only the PNG is written.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
    echo "usage: bash docs/plot.sh FILE [FROM TO]    (FILE.png beside FILE)" >&2
    echo "       bash docs/plot.sh --example         (redraws docs/resampled.png)" >&2
    exit 2
}
die() { echo "plot.sh: $*" >&2; exit 1; }

example=0
case ${1:-} in
    --example) [ $# = 1 ] || usage; example=1 ;;
    "" | -h | --help) usage ;;
esac
[ $# = 1 ] || [ $# = 3 ] || usage
num='^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?$'

if [ "$example" = 1 ]; then
    input=$root/examples/northridge1994_la116th_ch1_uneven.txt
    png=$root/docs/resampled.png
    from=2.320 to=2.355
    title="Northridge 1994, LA 116th St. School, channel 1: $from to $to s"
    ylabel="amplitude (g/10)"
    samples="input samples, uneven spacing"
    xtics='set format x "%.3f"
set xtics 0.005
set mxtics 5'
else
    [ -f "$1" ] || die "no such file: $1"
    input=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    png=$input.png
    [ "$png" != "$root/docs/resampled.png" ] || die "$1.png would replace the committed picture; use --example"
    [ -w "$(dirname "$input")" ] || die "cannot write beside $1: $(dirname "$1") is not writable"
    if [ $# = 3 ]; then
        from=$2 to=$3
        [[ $from =~ $num && $to =~ $num ]] || usage
        awk -v a="$from" -v b="$to" 'BEGIN { exit !(a + 0 < b + 0) }' || die "FROM ($from) must be below TO ($to)"
    fi
    ylabel=amplitude
    samples="input samples"
    xtics=
fi

command -v gnuplot >/dev/null || die "gnuplot is missing (Debian: apt-get install gnuplot-nox)"

lindrel=${LINDREL:-}
if [ -z "$lindrel" ]; then
    if [ -x "$root/build/lindrel" ]; then
        lindrel=$root/build/lindrel
    elif command -v lindrel >/dev/null; then
        lindrel=$(command -v lindrel)
    else
        echo "building lindrel in $root/build" >&2
        cmake -S "$root" -B "$root/build" >/dev/null
        cmake --build "$root/build" -j2 --target lindrel >/dev/null
        lindrel=$root/build/lindrel
    fi
fi
lindrel=$(cd "$(dirname "$lindrel")" && pwd)/$(basename "$lindrel")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$lindrel" "$input" >console.txt) ||
    die "lindrel failed on $1: $(tr -d '\r' <"$work/console.txt" | tail -n 1)"

# The samples as lindrel pairs them: numbers in order across lines, up to the
# first text that is not a number, a lone time taking the amplitude 0.
awk -v num="$num" '
    NR == 1 { sub(/^\357\273\277/, "") }
    { for (i = 1; i <= NF; i++) {
          if ($i !~ num) exit
          if (have) { print t, $i; have = 0 } else { t = $i; have = 1 } } }
    END { if (have) print t, 0 }' "$input" >"$work/samples.dat"
[ "$(wc -l <"$work/samples.dat")" -ge 2 ] ||
    die "$1 holds fewer than two samples to plot; a file that is not plain columns needs converting first (README.md, Converting input)"
if [ -z "${from:-}" ]; then
    from=$(awk 'NR == 1 { print $1 + 0; exit }' "$work/samples.dat")
    to=$(awk -v a="$from" 'BEGIN { print a + 0.05 }')
fi
[ "$example" = 1 ] || title="$(basename "$1"): $from to $to s"

# The window's samples and records, as plain two-column text. a.out has
# CR LF line ends and begins with an empty line.
awk -v a="$from" -v b="$to" '$1 + 0 >= a + 0 && $1 + 0 <= b + 0' "$work/samples.dat" >"$work/in.dat"
tr -d '\r' <"$work/a.out" | awk -v a="$from" -v b="$to" 'NF == 2 && $1 + 0 >= a + 0 && $1 + 0 <= b + 0' >"$work/out.dat"
nin=$(wc -l <"$work/in.dat")
nout=$(wc -l <"$work/out.dat")
[ "$nin" -ge 2 ] && [ "$nout" -ge 2 ] ||
    die "the window $from to $to s holds $nin samples and $nout records; give FROM and TO"

# the spacing of each pair of neighbouring samples, written under the pair,
# where there are few enough to read
labels=
if [ "$nin" -le 25 ]; then
    labels=$(awk 'NR > 1 { printf "set label \"%.3g ms\" at %.9g, graph 0.06 center tc rgb \"#d62728\"\n", ($1 - p) * 1000, (p + $1) / 2 } { p = $1 }' "$work/in.dat")
fi
# gnuplot strings are in double quotes: keep the file's name from ending one
title=$(printf '%s' "$title" | sed 's/[\\"]/\\&/g')

gnuplot <<EOF
set terminal pngcairo size 1200,640 font "DejaVu Sans,12" linewidth 1.2
set output "$work/plot.png"
set title "$title" noenhanced
set xlabel "time (s)"
set ylabel "$ylabel"
set xrange [$from:$to]
$xtics
set grid xtics mxtics ytics lc rgb "#dddddd" lw 0.8
set key below horizontal
set offsets 0, 0, graph 0.05, graph 0.16
$labels
plot "$work/out.dat" using 1:2 with linespoints lc rgb "#1f5fbf" lw 1 pt 7 ps 0.3 \
         title sprintf("resampled by lindrel, 20 kHz (%d records)", $nout), \
     "$work/in.dat" using 1:2 with points lc rgb "#d62728" pt 6 ps 2.2 lw 2 \
         title sprintf("$samples (%d)", $nin)
EOF
mv "$work/plot.png" "$png"
echo "wrote $png: $nin input samples, $nout records from $from to $to s"
