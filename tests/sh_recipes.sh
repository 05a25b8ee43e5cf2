#!/usr/bin/env bash
# The conversion recipes of README.md, run as the README prints them. For
# each format a small file in that format is converted by its recipe (FILE
# the file's name, FILE-clean.txt the clean name of clean.h, STEP and K the
# step and the first line of numbers that the recipe asks for), and lindrel is run
# on the result by the README's own run line: a.out and the console must
# equal, byte for byte, those of the same samples written as two plain
# columns, with nothing on standard error. The file left unconverted must
# not give those records (so the fixture does hold its format), and where
# one command converts it, the hint for it must be the README's command.
#
#   bash tests/sh_recipes.sh <path of lindrel> <source dir>
source "$(dirname "$0")/sh_lib.sh"

# The recipes are the sh block after the marker line, one command a line,
# each followed by "# <format>".
block=$(awk '/^<!-- input recipes/ { m = 1; next }
             m == 1 && /^```sh$/ { m = 2; next }
             m == 2 && /^```$/ { exit }
             m == 2 { print }' "$src/README.md")
[ -n "$block" ] || { echo "FAIL: README.md has no input recipes block"; exit 1; }

# The same samples with a comma for each point, and a second channel.
decimal_comma=$(printf '%s' "$plain" | tr '.' ',')
third=(0.0031 0.00275 -0.0102 4.4e-4 0.0187 -0.00913)
# Amplitudes 0.005 s apart, and the same with their times.
amps=(0.5 0.1 -0.2 -0.3 0.2 0.4 0.1 -0.1 0.0 0.25)
timed=$(printf '%s\n' "${amps[@]}" | awk '{ print (NR - 1) * 0.005, $1 }')

# reference KEY: the samples of format KEY as two plain columns
reference() {
    case $1 in
    column | rows) printf '%s\n' "$timed" ;;
    epoch) printf '%s' "$relative" ;;
    *) printf '%s' "$plain" ;;
    esac
}

# fixture KEY FILE: writes FILE in the format named by KEY
fixture() {
    case $1 in
    header)       { printf 'Time(s)\tAcceleration(g)\n'; printf '%s' "$plain" | tr ' ' '\t'; } >"$2" ;;
    header_csv)   { printf 'time_s,accel_g\r\n'; printf '%s' "$plain" | sed 's/ /,/; s/$/\r/'; } >"$2" ;;
    csv)          printf '%s' "$plain" | sed 's/ /,/; s/$/\r/' >"$2" ;;
    comma_blank)  printf '%s\n' "$decimal_comma" | tr ' ' '\t' >"$2" ;;
    semicolon)    printf '%s\n' "$decimal_comma" | sed 's/ /;/; s/$/\r/' >"$2" ;;
    header_semicolon) { printf 'Zeit [s];Beschleunigung [g]\r\n'; printf '%s\n' "$decimal_comma" | sed 's/ /;/; s/$/\r/'; } >"$2" ;;
    three)        printf '%s' "$plain" | awk -v t="${third[*]}" 'BEGIN { split(t, c, " ") } { print $1, $2, c[NR] }' >"$2" ;;
    comments)     { printf '# logger 7, channel 1\n# time (s), acceleration (g)\n'; printf '%s' "$plain"; } >"$2" ;;
    utf16)        { printf '\377\376'; printf '%s' "$plain" | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE; } >"$2" ;;
    column)       printf '%s\r\n' "${amps[@]}" >"$2" ;;
    # a header of four lines, then five amplitudes a line, the last fewer
    rows)         { printf 'STRONG MOTION RECORD\nSTATION 7, COMPONENT 090\nACCELERATION IN G\nNPTS= %d, DT= .0050 SEC\n' "${#amps[@]}"
                    printf '%s\n' "${amps[@]}" | paste -d ' ' - - - - - | sed 's/ *$//'; } >"$2" ;;
    epoch)        printf '%s' "$epoch" >"$2" ;;
    *) echo "no fixture for $1"; exit 1 ;;
    esac
}

# format (the README's words) | fixture | file name | the values of STEP
# and K, where the recipe asks for them; "-" where it is more than one hint
formats=(
    "a header line above the numbers|header|record.txt"
    "a header line, and commas between the columns|header_csv|export.csv"
    "a header line, semicolons between the columns, decimal commas|header_semicolon|Messung 1.csv"
    "commas between the columns (CSV)|csv|record.csv"
    "decimal commas, blanks or tabs between the columns|comma_blank|messung.txt"
    "semicolons between the columns, decimal commas|semicolon|messung.csv"
    "comment lines that begin with #|comments|logger.dat"
    "three or more columns: keep the first two|three|channels.txt"
    "UTF-16 (\"Unicode\" in Notepad's list of encodings)|utf16|unicode.txt"
    "one amplitude a line, STEP seconds apart|column|amplitudes.txt|0.005"
    "K-1 header lines, then rows of amplitudes STEP seconds apart|rows|station.acc|0.005 5 -"
    "times too large for steps of 50 µs, such as epoch seconds: from 0|epoch|logger.txt"
)
run_label="then, in every case"

# The block, split into commands and their formats; every line must be one
# of the formats above or the run line.
declare -A recipe=()
run_line=
while IFS= read -r line; do
    [ -n "$line" ] || continue
    cmd=$(printf '%s\n' "$line" | sed -E 's/[[:space:]]+#[[:space:]].*$//')
    label=$(printf '%s\n' "$line" | sed -nE 's/^.*[[:space:]]#[[:space:]]+//p')
    [ -n "$label" ] && [ "$cmd" != "$line" ] || { bad "recipe line without its format: $line"; continue; }
    if [ "$label" = "$run_label" ]; then
        run_line=$cmd
        continue
    fi
    known=0
    for f in "${formats[@]}"; do [ "${f%%|*}" = "$label" ] && known=1; done
    [ "$known" = 1 ] || bad "README recipe for a format this test does not know: $line"
    recipe[$label]=$cmd
done <<<"$block"
[ "$run_line" = "lindrel FILE-clean.txt" ] ||
    bad "the recipes block does not end with the run line \"lindrel FILE-clean.txt  # $run_label\""

# The command for FILE, STEP and K.
fill() {
    local c=${1//FILE-clean.txt/@CLEAN@}
    c=${c//FILE/$(quote "$2")}
    c=${c//@CLEAN@/$(quote "$(clean_of "$2")")}
    c=${c//STEP/${3:-STEP}}
    printf '%s' "${c//+K /+${4:-K} }"
}
for f in "${formats[@]}"; do
    IFS='|' read -r label key name values <<<"$f"
    read -r step k multi <<<"$values"
    cmd=${recipe[$label]:-}
    [ -n "$cmd" ] || { bad "README.md has no recipe for: $label"; continue; }
    dir=$tmp/$key
    mkdir -p "$dir" "$tmp/ref/$key"
    fixture "$key" "$dir/$name"
    clean=$(clean_of "$name")
    run=$(fill "$run_line" "$name")
    cmd=$(fill "$cmd" "$name" "$step" "$k")

    # the reference: the samples as two plain columns, run by the same line
    reference "$key" >"$tmp/ref/$key/$clean"
    (cd "$tmp/ref/$key" && sh -c "$run" >console.txt 2>err.txt) || bad "$label: the reference run failed"
    [ ! -s "$tmp/ref/$key/err.txt" ] || bad "$label: the reference gives notes: $(cat "$tmp/ref/$key/err.txt")"

    st=0
    (cd "$dir" && sh -c "$cmd") 2>"$dir/recipe.err" || st=$?
    [ "$st" = 0 ] || bad "$label: the recipe \"$cmd\" exited with status $st"
    [ ! -s "$dir/recipe.err" ] || bad "$label: the recipe wrote to standard error: $(cat "$dir/recipe.err")"
    [ -f "$dir/$clean" ] || { bad "$label: the recipe \"$cmd\" made no $clean"; continue; }

    # a recipe with the step left as STEP stops with a word on standard
    # error, and makes no times
    if [ -n "$step" ]; then
        mkdir "$dir/unfilled"
        cp "$dir/$name" "$dir/unfilled/"
        st=0
        (cd "$dir/unfilled" && sh -c "$(fill "${recipe[$label]}" "$name" "" "$k")") 2>"$dir/unfilled/err" || st=$?
        [ "$st" != 0 ] && grep -q STEP "$dir/unfilled/err" && [ ! -s "$dir/unfilled/$clean" ] ||
            bad "$label: the recipe with STEP unfilled gave status $st, standard error \"$(cat "$dir/unfilled/err")\""
    fi

    st=0
    (cd "$dir" && sh -c "$run" >console.txt 2>err.txt) || st=$?
    [ "$st" = 0 ] || bad "$label: lindrel exited with status $st"
    ref=$tmp/ref/$key
    cmp -s "$dir/a.out" "$ref/a.out" || bad "$label: a.out differs from that of two plain columns"
    cmp -s "$dir/console.txt" "$ref/console.txt" ||
        bad "$label: the console differs from that of two plain columns: $(diff "$ref/console.txt" "$dir/console.txt" | tr -d '\r' | head -n 6)"
    [ ! -s "$dir/err.txt" ] || bad "$label: lindrel wrote to standard error after conversion: $(cat "$dir/err.txt")"

    # the unconverted file, under its own name as a user would give it
    mkdir "$dir/raw"
    (cd "$dir/raw" && lindrel "../$name" >console.txt 2>err.txt) || true
    ! cmp -s "$dir/raw/a.out" "$ref/a.out" ||
        bad "$label: the unconverted file already gives the plain records, so it does not test its recipe"
    [ -s "$dir/raw/err.txt" ] || bad "$label: the unconverted file gives no note"
    [ "$multi" != - ] || continue
    want=$(fill "${recipe[$label]}" "../$name")
    found=0
    while IFS= read -r hint; do
        case $hint in *"? $want" | *": $want") found=1 ;; esac
    done < <(sed -n 's/^lindrel: hint: //p' "$dir/raw/err.txt")
    [ "$found" = 1 ] || bad "$label: no hint names the README's \"$want\"; standard error: $(cat "$dir/raw/err.txt")"
done

[ "$fail" = 0 ] && echo "input recipes: ${#formats[@]} formats, all checks passed"
exit "$fail"
