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

# The samples as lindrel reads them: the numbers in order, two to a sample,
# with any white space between them (blanks, tabs, CR LF, CR or LF line
# ends) or none where one number cannot go on into the next (1.5-2.5 is two);
# a UTF-8 byte-order mark at the very start is skipped. A number is a sign,
# digits with at most one point, and an exponent letter with an optional
# sign and digits, at most 349 characters after the sign. The reading stops
# at the first text that cannot begin a time, or at 5,000,000 samples; an
# amplitude that is not there counts as 0, and a lone sign or point in its
# place is passed over. Records split at white space, so no line is too long
# for awk, even in a file whose line ends it does not know; a byte 0 stops
# the reading as any other byte that begins no number, and becomes one that
# awk keeps.
tr '\000' '\032' <"$input" | awk -v stopped="$work/stop.txt" '
    BEGIN { RS = "[ \t\n\v\f\r]+"
            num = "^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]*)?" }
    NR == 1 { sub(/^\357\273\277/, "") }
    { w = $0
      for (p = 1; p <= length(w); ) {
          s = substr(w, p, 352)
          if (match(s, num)) {
              m = RLENGTH
              if (m - (s ~ /^[+-]/) > 349) m = 349 + (s ~ /^[+-]/)
              v = substr(s, 1, m) + 0
              p += m
              if (!have) { t = v; have = 1; continue }
          } else {
              if (!have) { printf "%s", substr(s, 1, 40) >stopped; exit }
              v = 0
              match(s, /^[+-]?[.]?/)
              p += RLENGTH
          }
          printf "%.17g %.17g\n", t, v
          have = 0
          if (++n == 5000000) exit
      } }
    END { if (have) printf "%.17g 0\n", t }' >"$work/samples.dat"
nread=$(wc -l <"$work/samples.dat")
stop=
[ ! -s "$work/stop.txt" ] ||
    stop=$(printf '; the reading stopped at "%s"' "$(tr -c '[:print:]' '?' <"$work/stop.txt")")
# lindrel's own count (the "last=" line of its console) must agree
last=$(tr -d '\r' <"$work/console.txt" | sed -n 's/^ last= \(-\{0,1\}[0-9][0-9]*\) *$/\1/p')
[ "$last" = "$((nread - 1))" ] ||
    die "plot.sh reads $nread samples in $1 where lindrel reads $((${last:--1} + 1)); please report this"
[ "$nread" -ge 2 ] ||
    die "$1 holds $nread sample$([ "$nread" = 1 ] || echo s) as lindrel reads it$stop; fewer than two cannot be plotted. A file that is not plain columns needs converting first (README.md, Converting input)"
if [ -z "${from:-}" ]; then
    from=$(awk 'NR == 1 { print $1 + 0; exit }' "$work/samples.dat")
    to=$(awk -v a="$from" 'BEGIN { print a + 0.05 }')
fi
[ "$example" = 1 ] || title="$(basename "$1"): $from to $to s"

# The window's samples and records, as plain two-column text. a.out has
# CR LF line ends and begins with an empty line.
awk -v a="$from" -v b="$to" -v picked="$work/picked" '$1 + 0 >= a + 0 && $1 + 0 <= b + 0 { print; print NR >picked }' \
    "$work/samples.dat" >"$work/in.dat"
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
# which samples: numbered from 1 in the file's order, as lindrel's notes number them
picked=$(awk 'NR == 1 { lo = hi = $1 } { if ($1 < lo) lo = $1; if ($1 > hi) hi = $1 }
              END { if (NR == hi - lo + 1) print "samples " lo " to " hi; else print NR " of samples " lo " to " hi }' "$work/picked")
echo "plotted $picked of the $nread that lindrel reads in $1$stop"
echo "wrote $png: $nin input samples, $nout records from $from to $to s"
