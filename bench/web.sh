#!/usr/bin/env bash
# The page against the native program on the store's size: W1 of
# bench/gen.cpp, 5,000,000 samples at uneven steps (0.05 to 0.15 ms). Each
# round times, alternating:
#
#   native  lindrel pinned to CPU 0 (taskset -c 0): one thread, a.out on disk
#   node    build/web/lindrel-node.js under node, pinned the same way
#   page    build/web/lindrel.html in headless Chromium, from the pick of the
#           file (once the page has compiled its programs) to
#           document.body.dataset.state = 'done' (a.out held by the page,
#           ready to save; the plot's records follow)
#
# and reports the medians and the ratios page/native and node/native.
#
#   bash bench/web.sh [-n ROUNDS]      (default 3)
#
# Needs a native build (LINDREL=/path/to/lindrel, else build-bench/lindrel,
# else one is made in build-bench) and web/build.sh's outputs. Reports
# figures only; it never fails on a slow result.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=3
[ "${1:-}" = -n ] && rounds=$2
work=$root/bench/work
mkdir -p "$work"
web=$root/build/web
[ -f "$web/lindrel.html" ] && [ -d "$web/npm/node_modules/puppeteer-core" ] ||
    { echo "bench/web.sh: run bash web/build.sh first" >&2; exit 2; }
bin=${LINDREL:-$root/build-bench/lindrel}
if [ ! -x "$bin" ]; then
    cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DLINDREL_TESTS=OFF >/dev/null
    cmake --build "$root/build-bench" --target lindrel -j 2 >/dev/null
fi
gen=$work/bench-gen
[ -x "$gen" ] && [ "$gen" -nt "$root/bench/gen.cpp" ] || c++ -std=c++20 -O2 -ffp-contract=off -o "$gen" "$root/bench/gen.cpp"
in=$work/W1.txt
[ -s "$in" ] || { echo "generating W1" >&2; "$gen" W1 "$in.tmp"; mv "$in.tmp" "$in"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# wall seconds of a command run in $tmp/run, by the shell's clock
timed() {
    rm -rf "$tmp/run"; mkdir "$tmp/run"
    local t0=$EPOCHREALTIME
    (cd "$tmp/run" && "$@" >/dev/null 2>&1)
    local t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

# the page: one browser, a fresh load for each round; prints seconds a round
page_rounds() {
    NODE_PATH=$web/npm/node_modules node - "$web/lindrel.html" "$in" "$rounds" "$tmp/profile" <<'JS'
const puppeteer = require('puppeteer-core');
const [page_path, input, rounds, profile] = process.argv.slice(2);
(async () => {
    const b = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, userDataDir: profile,
        args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
    try {
        for (let r = 0; r < +rounds; r++) {
            const p = await b.newPage();
            await p.goto('file://' + page_path);
            // as a user would pick: once the page has its programs ready
            await p.waitForFunction(() => document.body.dataset.ready === 'yes', { timeout: 60000 });
            const pick = await p.$('#pick');
            const t0 = process.hrtime.bigint();
            await pick.uploadFile(input);
            await p.waitForFunction(() => document.body.dataset.state === 'done' || document.body.dataset.state === 'failed',
                { timeout: 600000, polling: 'mutation' });
            const t1 = process.hrtime.bigint();
            const state = await p.evaluate(() => document.body.dataset.state);
            if (state !== 'done') throw new Error('the page ended in ' + state);
            console.log((Number(t1 - t0) / 1e9).toFixed(3));
            await p.close();
        }
    } finally {
        await b.close();
    }
})().catch((e) => { console.error(e); process.exit(1); });
JS
}

echo "W1: $(stat -c %s "$in") bytes, 5,000,000 samples; $rounds rounds"
nat=() nod=()
for ((r = 0; r < rounds; r++)); do
    nat+=("$(timed taskset -c 0 "$bin" "$in")")
    nod+=("$(timed taskset -c 0 node "$web/lindrel-node.js" "$in")")
done
mapfile -t pag < <(page_rounds)
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mn=$(median "${nat[@]}") mo=$(median "${nod[@]}") mp=$(median "${pag[@]}")
echo "native, one core: ${nat[*]} s, median $mn s"
echo "node, one core:   ${nod[*]} s, median $mo s"
echo "page, pick to done: ${pag[*]} s, median $mp s"
awk -v n="$mn" -v o="$mo" -v p="$mp" 'BEGIN { printf "page/native: %.2f   node/native: %.2f\n", p / n, o / n }'
