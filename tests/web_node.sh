#!/usr/bin/env bash
# The WebAssembly build under node against the native program: the same
# a.out, console and exit status, and nothing else on standard error.
#
#   bash tests/web_node.sh NATIVE_BUILD [SMALL]
#
# NATIVE_BUILD is a finished native build with its tests (lindrel,
# tests/e2e_tests, tests/cross_corpus); build/web/lindrel-node.js comes from
# web/build.sh. What runs:
#   1. every end-to-end case of tests/e2e_cases.inc, the node program in the
#      native one's place; two cannot pass through node and are left out:
#      argv0_echoed_verbatim (node's program is named by its script, so a
#      case's own argv[0] cannot reach it) and name_with_blanks_and_high_bytes
#      (a name that is not UTF-8 cannot pass through node's arguments);
#   2. the measured records of examples/ and SMALL (default 40) files of
#      the cross check's random corpus, each run by both programs in fresh
#      directories and compared byte for byte; the console's argv[0] line is
#      the one that may differ;
#   3. lindrel-import (build/web/lindrel-import-node.js against the native
#      one) on every real file of ../shared/data/formats: the same outputs,
#      lines and status, except miniSEED, which the WebAssembly build leaves
#      out (Debian's libmseed is not built for it) and must say so.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
native=$(cd "${1:?usage: web_node.sh NATIVE_BUILD [SMALL]}" && pwd)
small=${2:-40}
web=$src/build/web/lindrel-node.js
node=$(command -v node)
[ -f "$web" ] || { echo "web_node: $web missing: bash web/build.sh first" >&2; exit 1; }
for f in lindrel tests/e2e_tests tests/cross_corpus; do
    [ -x "$native/$f" ] || { echo "web_node: $native/$f missing: build $native with its tests first" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/lindrel-web-XXXXXX")
trap 'rm -rf "$work"' EXIT
start=$SECONDS

echo "=== end-to-end cases, the node program"
LINDREL_LAUNCHER=$node LINDREL_BIN=$web "$native/tests/e2e_tests" --gtest_brief=1 \
    --gtest_filter='-*/argv0_echoed_verbatim:*/name_with_blanks_and_high_bytes' | grep -E 'PASSED|FAILED'

echo "=== measured records and the random corpus"
# Runs lindrel (native or web) on $1, copied into the fresh directory $2
# under its own name.
run_one() {
    local in=$1 dir=$2 how=$3 name st=0
    name=$(basename "$in")
    mkdir "$dir"
    cp "$in" "$dir/$name"
    case $how in
    native) (cd "$dir" && exec -a lindrel "$native/lindrel" "$name" >console 2>stderr) || st=$? ;;
    web) (cd "$dir" && exec "$node" "$web" "$name" >console 2>stderr) || st=$? ;;
    esac
    echo "$st" >"$dir/status"
}
check() {
    local in d bad fail=0
    for in in "$@"; do
        d=$(mktemp -d "$work/run-XXXXXX")
        run_one "$in" "$d/native" native
        run_one "$in" "$d/web" web
        bad=
        cmp -s "$d/native/status" "$d/web/status" || bad="$bad exit status $(cat "$d/native/status") native, $(cat "$d/web/status") web;"
        cmp -s <(sed 's/^ argv\[0\] .*//' "$d/native/console") <(sed 's/^ argv\[0\] .*//' "$d/web/console") || bad="$bad console;"
        cmp -s "$d/native/a.out" "$d/web/a.out" || bad="$bad a.out: $(cmp "$d/native/a.out" "$d/web/a.out" 2>&1 | head -n 1);"
        cmp -s "$d/native/stderr" "$d/web/stderr" || bad="$bad standard error: $(head -c 200 "$d/web/stderr");"
        if [ -n "$bad" ]; then
            echo "MISMATCH $in:$bad"
            fail=1
        else
            echo "ok $(($(stat -c %s "$d/web/console") + $(stat -c %s "$d/web/a.out")))"
        fi
        rm -rf "$d"
    done
    return $fail
}
export -f run_one check
export native web node work
mkdir "$work/corpus"
"$native/tests/cross_corpus" "$work/corpus" "$small" >/dev/null
status=0
{
    check "$src"/examples/*.txt || status=1
    printf '%s\0' "$work/corpus"/*.txt | xargs -0 -n 8 -P "$(nproc)" bash -c 'check "$@"' check || status=1
} >"$work/log"
grep '^MISMATCH' "$work/log" || true
awk '$1 == "ok" { n++; b += $2 } END { printf "node program: %d inputs the same as native, %d bytes of console and a.out\n", n, b }' "$work/log"

imp=$src/build/web/lindrel-import-node.js
formats=$src/../shared/data/formats
if [ -f "$imp" ] && [ -x "$native/lindrel-import" ] && [ -d "$formats" ]; then
    echo "=== lindrel-import on the real files"
    n=0 left=0
    while IFS= read -r -d '' f; do
        b=$(basename "$f")
        for how in native web; do
            d=$work/import/$how/$b
            mkdir -p "$d"
            cp "$f" "$d/"
            st=0
            case $how in
            native) (cd "$d" && exec -a lindrel-import "$native/lindrel-import" "$b" >stdout 2>stderr) || st=$? ;;
            web) (cd "$d" && exec "$node" "$imp" "$b" >stdout 2>stderr) || st=$? ;;
            esac
            echo "$st" >"$d/status"
            rm "$d/$b"
        done
        if diff -r "$work/import/native/$b" "$work/import/web/$b" >/dev/null; then
            n=$((n + 1))
        elif grep -q 'miniSEED' "$work/import/native/$b/stderr" && [ "$(cat "$work/import/web/$b/status")" = 1 ] &&
            grep -q 'is miniSEED, which this build leaves out' "$work/import/web/$b/stderr"; then
            left=$((left + 1))
        else
            echo "MISMATCH lindrel-import $b: $(head -c 200 "$work/import/web/$b/stderr")"
            status=1
        fi
    done < <(find "$formats" -type f ! -name 'README*' -print0)
    echo "node lindrel-import: $n files the same as native; $left miniSEED files left out, and said so"
fi
if [ $status -ne 0 ] || grep -q '^MISMATCH' "$work/log"; then
    echo "web_node FAILED" >&2
    exit 1
fi
echo "web_node passed in $((SECONDS - start)) s"
