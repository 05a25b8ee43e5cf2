#!/usr/bin/env bash
# Notes on standard error where the input is a pipe: lines cannot be
# counted there, as the file cannot be read twice, so the notes give the
# byte. Standard output and a.out are those of the same bytes in a file.
#
#   bash tests/sh_notes.sh <path of lindrel> <source dir>
set -euo pipefail
export LC_ALL=C
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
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
echo "notes: ok"
