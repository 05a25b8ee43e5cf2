#!/usr/bin/env bash
# The hints, followed as a user would: lindrel is run on a file, the
# command of its hint is pasted into a shell as it stands, lindrel is run on
# the file that command wrote, and so on, until a run gives no note. That
# run must write the records of the same samples as two plain columns. The
# input must be unchanged after every command, and no command may write to
# it. Every format is tried under awkward names: a blank, a quote, a dollar
# sign, a leading "-", a folder, a name like the one a hint suggests, and a
# suggested name that is already a link to the input. Standard error holds
# only lines that begin "lindrel: ".
#
#   bash tests/sh_hints.sh <path of lindrel> <source dir>
set -euo pipefail
export LC_ALL=C

bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ -x "$bin" ] || { echo "not an executable: $bin"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
ln -s "$bin" "$tmp/bin/lindrel"
export PATH="$tmp/bin:$PATH"

fail=0
bad() { echo "FAIL: $*"; fail=1; }

# The samples as two plain columns, and as the other formats write them.
plain='0.000 -0.0060
0.004 -0.00347
0.009 0.0125
0.015 1.5e-3
0.020 -0.0212
0.026 0.00871
'
comma=$(printf '%s' "$plain" | tr '.' ',')
csv=$(printf '%s' "$plain" | sed 's/ /,/; s/$/\r/')
# amplitudes at a fixed step of 0.005 s, and the same with their times
amps='0.5 0.1 -0.2
-0.3 0.2 0.4
0.1 -0.1 0.0
'
timed=$(printf '%s' "$amps" | tr ' ' '\n' | awk '{ print (NR - 1) * 0.005, $1 }')
# times in epoch seconds, exact in binary, and the same from 0
epoch='1733990000 -0.0060
1733990000.015625 -0.00347
1733990000.03125 0.0125
'
relative='0 -0.0060
0.015625 -0.00347
0.03125 0.0125
'

# fixture KEY FILE: FILE in the format KEY, and the plain file of its samples
# in $tmp/ref/KEY.txt
fixture() {
    local ref=$plain
    case $1 in
    header_csv)       { printf 'time_s,accel_g\r\n'; printf '%s\n' "$csv"; } > "$2" ;;
    semicolon_header) { printf 'Zeit [s];Beschleunigung [g]\r\n'; printf '%s\n' "$comma" | sed 's/ /;/; s/$/\r/'; } > "$2" ;;
    semicolon)        printf '%s\n' "$comma" | sed 's/ /;/; s/$/\r/' > "$2" ;;
    header_decimal)   { printf 'Zeit\tWert\n'; printf '%s\n' "$comma" | tr ' ' '\t'; } > "$2" ;;
    comments)         { printf '# instrument 7, channel 1\n# time (s), acceleration (g)\n'; printf '%s' "$plain"; } > "$2" ;;
    comments_csv)     { printf '# exported 2024-05-01\r\n'; printf '%s\n' "$csv"; } > "$2" ;;
    three)            printf '%s' "$plain" | awk '{ print $1, $2, NR * 0.001 }' > "$2" ;;
    utf16)            { printf '\377\376'; printf '%s' "$plain" | iconv -f UTF-8 -t UTF-16LE; } > "$2" ;;
    column)           printf '%s' "$amps" | tr ' ' '\n' > "$2"; ref=$timed$'\n' ;;
    rows)             { printf 'STATION X\nUNITS G\nNPTS= 9, DT= .005\n'; printf '%s' "$amps"; } > "$2"; ref=$timed$'\n' ;;
    epoch)            printf '%s' "$epoch" > "$2"; ref=$relative ;;
    *) echo "no fixture $1"; exit 1 ;;
    esac
    [ -f "$tmp/ref/$1/a.out" ] && return
    mkdir -p "$tmp/ref/$1"
    printf '%s' "$ref" > "$tmp/ref/$1/plain.txt"
    (cd "$tmp/ref/$1" && lindrel plain.txt > con 2> err) || true
    [ ! -s "$tmp/ref/$1/err" ] || bad "$1: the plain file gives notes: $(cat "$tmp/ref/$1/err")"
}
formats=(header_csv semicolon_header semicolon header_decimal comments comments_csv three utf16 column rows epoch)

# the console from the reading summary on: the rest names the file
summary() { tr -d '\r' < "$1" | sed -n '/ t\[/,$p'; }

# The command of a hint: what follows its first ": " or "? " that begins
# with a command.
command_of() {
    local h=$1
    while :; do
        case $h in tail\ * | tr\ * | grep\ * | awk\ * | iconv\ *) printf '%s' "$h"; return 0 ;; esac
        case $h in *[:?]\ *) h=${h#*[:?] } ;; *) return 1 ;; esac
    done
}

# chain KEY DIR FILE ARG [SHELL]: FILE (in DIR) holds format KEY; lindrel is
# run in DIR with ARG, and the hints followed, under SHELL (sh by default).
chain() {
    local key=$1 dir=$2 file=$3 arg=$4 shell=${5:-sh} step h cmd out
    local what="$key, ${arg@Q}"
    cp "$dir/$file" "$tmp/original"
    for step in 1 2 3 4 5; do
        (cd "$dir" && lindrel "$arg" > con 2> err) || { bad "$what: lindrel $arg exited with status $?"; return; }
        if grep -qv '^lindrel: ' "$dir/err"; then bad "$what: a line without lindrel: $(cat "$dir/err")"; return; fi
        if [ ! -s "$dir/err" ]; then
            cmp -s "$dir/a.out" "$tmp/ref/$key/a.out" && [ "$(summary "$dir/con")" = "$(summary "$tmp/ref/$key/con")" ] ||
                bad "$what: after $((step - 1)) hints, other records than those of the plain file"
            [ "$step" -gt 1 ] || bad "$what: the unconverted file gave no note"
            [ -z "${VERBOSE:-}" ] || echo "$what: clean after $((step - 1)) hints"
            return
        fi
        h=$(sed -n 's/^lindrel: hint: //p' "$dir/err" | head -n 1)
        cmd=$(command_of "$h") || { bad "$what: no command in the notes: $(cat "$dir/err")"; return; }
        cmd=${cmd//STEP/0.005}
        out=${cmd##* > }
        out=$(cd "$dir" && "$shell" -c "printf '%s' $out")
        [ -n "$out" ] && [ ! "$dir/$out" -ef "$dir/$file" ] || { bad "$what: the hint writes to the input: $cmd"; return; }
        (cd "$dir" && "$shell" -c "$cmd" 2> cmd.err) || { bad "$what: the hint's command failed: $cmd: $(cat "$dir/cmd.err")"; return; }
        [ ! -s "$dir/cmd.err" ] || { bad "$what: the hint's command wrote to standard error: $cmd: $(cat "$dir/cmd.err")"; return; }
        cmp -s "$dir/$file" "$tmp/original" || { bad "$what: the input changed under $cmd"; return; }
        [ -z "${VERBOSE:-}" ] || echo "$what: $cmd"
        arg=$out
    done
    bad "$what: still notes after 5 hints: $(cat "$dir/err")"
}

lf_name=$'rec\nord.csv'
# Every name with the formats whose chains take two hints or a header, and
# two names with the rest: the quoting is the same for every command.
# name as given | file name in the run's directory
all_names=("rec.csv|rec.csv" "my rec.csv|my rec.csv" "it's.csv|it's.csv" '$HOME $(id).csv|$HOME $(id).csv'
    "-rec.csv|-rec.csv" "./-rec.csv|-rec.csv" "rec-clean.txt|rec-clean.txt" "rec-clean2.txt|rec-clean2.txt"
    "data dir/rec.csv|data dir/rec.csv")
two_names=("rec.csv|rec.csv" "-my rec's \$x.csv|-my rec's \$x.csv")
n=0
for key in "${formats[@]}"; do
    case $key in semicolon_header | comments_csv | rows) names=("${all_names[@]}") ;; *) names=("${two_names[@]}") ;; esac
    for c in "${names[@]}"; do
        arg=${c%%|*} file=${c#*|}
        n=$((n + 1))
        dir=$tmp/run$n
        mkdir -p "$(dirname "$dir/$file")"
        fixture "$key" "$dir/$file"
        chain "$key" "$dir" "$file" "$arg"
    done
    [ "${#names[@]}" -gt 2 ] || continue
    # the suggested name already a link to the input
    n=$((n + 1))
    dir=$tmp/run$n
    mkdir -p "$dir/store"
    fixture "$key" "$dir/store/rec.csv"
    ln -s store/rec.csv "$dir/rec-clean.txt"
    chain "$key" "$dir" store/rec.csv store/rec.csv
    # a line feed in the name: the hint uses $'...', for bash and its kin
    n=$((n + 1))
    dir=$tmp/run$n
    mkdir "$dir"
    fixture "$key" "$dir/$lf_name"
    chain "$key" "$dir" "$lf_name" "$lf_name" bash
done

# nan among the data: the hint's command finds it
mkdir "$tmp/nan"
printf '0 1\n0.0001 NaN\n0.0002 3\n' > "$tmp/nan/it's nan.txt"
(cd "$tmp/nan" && lindrel "it's nan.txt" > con 2> err) || true
cmd=$(command_of "$(sed -n 's/^lindrel: hint: //p' "$tmp/nan/err")") || bad "nan: no command: $(cat "$tmp/nan/err")"
[ "$(cd "$tmp/nan" && sh -c "$cmd")" = "2:0.0001 NaN" ] || bad "nan: the hint's command does not find the line: $cmd"

[ "$fail" = 0 ] && echo "hints: $n chains of ${#formats[@]} formats, all followed to a clean run"
exit "$fail"
