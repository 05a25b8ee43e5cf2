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
# and reports the medians and the ratios page/native and node/native. The
# page's time is taken twice: by the test, from the pick to the moment it
# sees 'done' (which waits for the page's main thread), and by the page's own
# clock (document.body.dataset.seconds, from the pick's event to 'done').
#
#   bash bench/web.sh [-n ROUNDS] [-o OLD.html]      (default 3 rounds)
#
# With -o, another build of the page (a copy of an earlier build/web/
# lindrel.html) is timed in the same rounds, alternating with this one, so
# that a change is weighed against the version before it on the same
# machine at the same moment.
#
# Needs a native build (LINDREL=/path/to/lindrel, else build-bench/lindrel,
# else one is made in build-bench) and web/build.sh's outputs. Reports
# figures only; it never fails on a slow result.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=3 old=
while [ $# -gt 0 ]; do
    case $1 in
    -n) rounds=$2; shift 2 ;;
    -o) old=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    *) echo "usage: bash bench/web.sh [-n ROUNDS] [-o OLD.html]" >&2; exit 2 ;;
    esac
done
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

# the pages: one browser, a fresh load for each round, the pages taken in
# turn; prints a line a round: the test's and the page's seconds, page by page
page_rounds() {
    NODE_PATH=$web/npm/node_modules node - "$in" "$rounds" "$tmp/profile" "$@" <<'JS'
const puppeteer = require('puppeteer-core');
const [input, rounds, profile, ...pages] = process.argv.slice(2);
(async () => {
    const b = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, userDataDir: profile,
        args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
    try {
        for (let r = 0; r < +rounds; r++) {
          const line = [];
          for (const page_path of pages) {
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
            const [state, own] = await p.evaluate(() => [document.body.dataset.state, document.body.dataset.seconds]);
            if (state !== 'done') throw new Error('the page ended in ' + state);
            line.push((Number(t1 - t0) / 1e9).toFixed(3) + ' ' + own);
            await p.close();
          }
          console.log(line.join(' '));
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
page_rounds "$web/lindrel.html" ${old:+"$old"} >"$tmp/page"
pag=($(cut -d' ' -f1 "$tmp/page")) own=($(cut -d' ' -f2 "$tmp/page"))
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mn=$(median "${nat[@]}") mo=$(median "${nod[@]}") mp=$(median "${pag[@]}") mw=$(median "${own[@]}")
echo "native, one core: ${nat[*]} s, median $mn s"
echo "node, one core:   ${nod[*]} s, median $mo s"
echo "page, pick to done, seen by the test: ${pag[*]} s, median $mp s"
echo "page, pick to done, the page's clock: ${own[*]} s, median $mw s"
awk -v n="$mn" -v o="$mo" -v p="$mp" -v w="$mw" \
    'BEGIN { printf "page/native: %.2f (the page'"'"'s clock: %.2f)   node/native: %.2f\n", p / n, w / n, o / n }'
if [ -n "$old" ]; then
    opag=($(cut -d' ' -f3 "$tmp/page")) oown=($(cut -d' ' -f4 "$tmp/page"))
    mq=$(median "${opag[@]}") mv=$(median "${oown[@]}")
    echo "$old, the same rounds:"
    echo "  pick to done, seen by the test: ${opag[*]} s, median $mq s"
    echo "  pick to done, the page's clock: ${oown[*]} s, median $mv s"
    awk -v n="$mn" -v p="$mq" -v w="$mv" -v q="$mp" \
        'BEGIN { printf "  its page/native: %.2f (its clock: %.2f); this page takes %.2f of its time\n", p / n, w / n, q / p }'
fi
