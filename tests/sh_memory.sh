#!/usr/bin/env bash
# Memory by need: the program reserves the sample store and little else;
# the buffers of the worker threads are allocated when a parallel path
# starts, for the threads in use. Under a limit on address space, a run
# gets what one without the limit gets, byte for byte (fewer threads, or
# one, where the buffers cannot be had), and never crashes.
#
#   bash tests/sh_memory.sh <path of lindrel> <source dir>
set -euo pipefail
export LC_ALL=C
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# a sanitizer maps terabytes of shadow memory: no limit on address space
# can be tried there
if grep -q -a -m1 -e AddressSanitizer -e ThreadSanitizer "$bin" ||
    ldd "$bin" 2>/dev/null | grep -q -e libasan -e libtsan; then
    echo "SKIP: a sanitizer's build"
    exit 77   # reported as skipped
fi
cd "$tmp"
printf '0 0\n0.001 1\n' > two.txt
# 6 MB of uneven samples: read in chunks by the workers, walked in blocks
awk 'BEGIN { x = 7; t = 0
    for (i = 0; i < 200000; i++) {
        x = (x * 16807) % 2147483647
        printf "%.9f %.17g\n", t, (x / 2147483647 - 0.5) * 3
        t += 0.00005 + 0.0001 * (x % 1000) / 1000 } }' > big.txt
for f in two.txt big.txt; do
    mkdir "ref.$f"
    (cd "ref.$f" && "$bin" "../$f" > con 2> err) || fail "$f: status $? without a limit"
    # from room for everything down to room for the store alone
    for kb in 400000 150000 120000 100000 95000; do
        mkdir "$kb.$f"
        st=0
        (cd "$kb.$f" && ulimit -v $kb && exec "$bin" "../$f" > con 2> err) || st=$?
        [ $st -eq 0 ] || fail "$f under ulimit -v $kb: status $st: $(cat "$kb.$f/err")"
        for o in con err a.out; do
            cmp -s "ref.$f/$o" "$kb.$f/$o" || fail "$f under ulimit -v $kb: $o differs"
        done
    done
done
echo "memory: ok"
