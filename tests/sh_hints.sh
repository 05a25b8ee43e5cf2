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
source "$(dirname "$0")/sh_lib.sh"

# The samples as the other formats write them.
comma=$(printf '%s' "$plain" | tr '.' ',')
csv=$(printf '%s' "$plain" | sed 's/ /,/; s/$/\r/')
# amplitudes at a fixed step of 0.005 s, and the same with their times
amps='0.5 0.1 -0.2
-0.3 0.2 0.4
0.1 -0.1 0.0
'
timed=$(printf '%s' "$amps" | tr ' ' '\n' | awk '{ print (NR - 1) * 0.005, $1 }')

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
    # the step or rate in other words of a header
    rows_delta)       { printf 'station 7\ndelta = 0.005\n'; printf '%s' "$amps"; } > "$2"; ref=$timed$'\n' ;;
    rows_sps)         { printf 'rate: 200 sps\n'; printf '%s' "$amps"; } > "$2"; ref=$timed$'\n' ;;
    column_sps)       { printf 'XX STA7 BHZ, 9 samples, 200 sps\n'; printf '%s' "$amps" | tr ' ' '\n'; } > "$2"; ref=$timed$'\n' ;;
    column_freq)      { printf 'Station Code      STA7\nSampling Freq(Hz) 200Hz\n'; printf '%s' "$amps" | tr ' ' '\n'; } > "$2"; ref=$timed$'\n' ;;
    # lines that end with a carriage return alone (old Mac exports)
    cr_three)         printf '%s' "$plain" | awk '{ print $1, $2, NR * 0.001 }' | tr '\n' '\r' > "$2" ;;
    cr_header)        { printf 'time amp\r'; printf '%s' "$plain" | tr '\n' '\r'; } > "$2" ;;
    cr_column)        printf '%s' "$amps" | tr ' ' '\r' | tr '\n' '\r' > "$2"; ref=$timed$'\n' ;;
    cr_rows)          { printf 'STATION X\rDT= .005\r'; printf '%s' "$amps" | tr '\n' '\r'; } > "$2"; ref=$timed$'\n' ;;
    epoch)            printf '%s' "$epoch" > "$2"; ref=$relative ;;
    *) echo "no fixture $1"; exit 1 ;;
    esac
    [ -f "$tmp/ref/$1/a.out" ] && return
    mkdir -p "$tmp/ref/$1"
    printf '%s' "$ref" > "$tmp/ref/$1/plain.txt"
    (cd "$tmp/ref/$1" && lindrel plain.txt > con 2> err) || true
    [ ! -s "$tmp/ref/$1/err" ] || bad "$1: the plain file gives notes: $(cat "$tmp/ref/$1/err")"
}
formats=(header_csv semicolon_header semicolon header_decimal comments comments_csv three utf16 column rows epoch
    rows_delta rows_sps column_sps column_freq cr_three cr_header cr_column cr_rows)
# formats whose header states the step: their hints must fill it in
stated=" rows rows_delta rows_sps column_sps column_freq cr_rows "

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
        [[ $stated != *" $key "* || $cmd != *STEP* ]] || { bad "$what: the header states the step, yet the hint leaves STEP: $cmd"; return; }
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
    ln -s store/rec.csv "$dir/rec.csv-clean.txt"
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

# two files that differ only in their extension: each hint writes its own
# clean file, and neither conversion overwrites the other's
mkdir "$tmp/two"
fixture header_csv "$tmp/two/rec.csv"
fixture three "$tmp/two/rec.txt"
for f in rec.csv rec.txt; do
    (cd "$tmp/two" && lindrel "$f" > con 2> err) || true
    cmd=$(command_of "$(sed -n 's/^lindrel: hint: //p' "$tmp/two/err" | head -n 1)") || bad "two names: no command for $f: $(cat "$tmp/two/err")"
    (cd "$tmp/two" && sh -c "$cmd") || bad "two names: $cmd failed"
done
for f in rec.csv rec.txt; do
    (cd "$tmp/two" && lindrel "$(clean_of "$f")" > con 2> err) || true
    [ ! -s "$tmp/two/err" ] && cmp -s "$tmp/two/a.out" "$tmp/ref/three/a.out" ||
        bad "two names: the clean file of $f does not give the plain records: $(cat "$tmp/two/err")"
done

# a hint with STEP, pasted as printed: it stops with a word on what to put
# there and status 1, and writes no times
mkdir "$tmp/step"
fixture column "$tmp/step/amps.txt"
(cd "$tmp/step" && lindrel amps.txt > con 2> err) || true
cmd=$(command_of "$(sed -n 's/^lindrel: hint: //p' "$tmp/step/err")") || bad "STEP: no command: $(cat "$tmp/step/err")"
st=0
(cd "$tmp/step" && sh -c "$cmd" 2> cmd.err) || st=$?
[ "$st" = 1 ] && grep -q 'put the step in seconds for STEP' "$tmp/step/cmd.err" && [ ! -s "$tmp/step/$(clean_of amps.txt)" ] ||
    bad "STEP left unfilled: status $st, standard error \"$(cat "$tmp/step/cmd.err")\": $cmd"

# a line of one number among pairs: the hint's command lists it
mkdir "$tmp/one"
printf '0 1\n0.0001 2\n0.0002\n0.0003 4\n0.0004 5\n' > "$tmp/one/it's one.txt"
(cd "$tmp/one" && lindrel "it's one.txt" > con 2> err) || true
cmd=$(command_of "$(sed -n 's/^lindrel: hint: //p' "$tmp/one/err")") || bad "one number: no command: $(cat "$tmp/one/err")"
[ "$(cd "$tmp/one" && sh -c "$cmd")" = "it's one.txt: line 3: 1 number" ] || bad "one number: the hint's command does not list line 3: $cmd"
printf '0 1\r0.0001 2\r0.0002\r0.0003 4\r0.0004 5\r' > "$tmp/one/cr.txt"
(cd "$tmp/one" && lindrel cr.txt > con 2> err) || true
cmd=$(command_of "$(sed -n 's/^lindrel: hint: //p' "$tmp/one/err")") || bad "one number, CR: no command: $(cat "$tmp/one/err")"
[ "$(cd "$tmp/one" && sh -c "$cmd")" = "line 3: 1 number" ] || bad "one number, CR: the hint's command does not list line 3: $cmd"

# formats that lindrel-import reads: the hint is its command, and for a file
# of one record, lindrel on the file it writes. A stand-in for the import
# writes the plain samples to the clean name (clean.h) of its argument.
mkdir -p "$tmp/imp/bin"
cat > "$tmp/imp/bin/lindrel-import" <<'SH'
#!/bin/sh
printf '%s' "$PLAIN" > "$(basename "$1")-clean.txt"
SH
chmod +x "$tmp/imp/bin/lindrel-import"
sac() { # byte order of the version word, le or be
    head -c 304 /dev/zero
    if [ "$1" = le ]; then printf '\006\000\000\000'; else printf '\000\000\000\006'; fi
    head -c 400 /dev/zero
}
wav() { printf 'RIFF\044\000\000\000WAVEfmt \020\000\000\000\001\000\00'"$1"'\000'; head -c 20 /dev/zero; }
# key | one record (1) or several (n)
for c in "peer|1" "knet|1" "esm|1" "sac_le|1" "sac_be|1" "wav1|1" "wav2|n" "mseed|n" "cosmos|n" "timeseries|n"; do
    key=${c%|*} one=${c#*|}
    d=$tmp/imp/$key
    mkdir "$d"
    f="$d/my rec's.$key"
    case $key in
    peer) printf 'PEER NGA STRONG MOTION DATABASE RECORD\r\nX\r\nACCELERATION TIME SERIES IN UNITS OF G\r\nNPTS=    5, DT=   .0050 SEC\r\n .1 .2 .3 .4 .5\r\n' > "$f" ;;
    knet) printf 'Origin Time       2004/10/23 17:56:00\nLat.              37.292\n' > "$f" ;;
    esm) printf 'EVENT_NAME: Norcia\nEVENT_ID: EMSC-20161030_0000029\n' > "$f" ;;
    sac_le | sac_be) sac "${key#sac_}" > "$f" ;;
    wav1) wav 1 > "$f" ;;
    wav2) wav 2 > "$f" ;;
    mseed) { printf '000001D IU ANMO 00BHZ'; head -c 500 /dev/zero; } > "$f" ;;
    cosmos) printf 'Raw acceleration counts   (Format v01.20 with 13 text lines) Src: 921az039.evt\n' > "$f" ;;
    timeseries) printf 'TIMESERIES IU_ANMO_00_BHZ_D, 5 samples, 20 sps, 2010-02-27T06:30:00.069539, SLIST, FLOAT, Counts\n1 2 3 4 5\n' > "$f" ;;
    esac
    (cd "$d" && lindrel "$(basename "$f")" > con 2> err) || true
    h=$(sed -n 's/^lindrel: hint: //p' "$d/err")
    q=$(quote "$(basename "$f")")
    if [ "$one" = 1 ]; then
        cmd="lindrel-import $q && lindrel $(quote "$(clean_of "$f")")"
        case $h in *": $cmd") ;; *) bad "$key: the hint is not \"$cmd\": $(cat "$d/err")"; continue ;; esac
        (cd "$d" && PLAIN=$plain PATH="$tmp/imp/bin:$PATH" sh -c "$cmd" > con 2> err) || bad "$key: $cmd failed"
        [ ! -s "$d/err" ] && cmp -s "$d/a.out" "$tmp/ref/three/a.out" || bad "$key: $cmd did not give the plain records: $(cat "$d/err")"
    else
        case $h in *": lindrel-import $q (then lindrel on each file it names)") ;; *) bad "$key: the hint does not name lindrel-import $q: $(cat "$d/err")" ;; esac
    fi
done

[ "$fail" = 0 ] && echo "hints: $n chains of ${#formats[@]} formats, all followed to a clean run"
exit "$fail"
