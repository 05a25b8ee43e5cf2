#!/usr/bin/env bash
# The page against the native program on the store's size: W1 of
# bench/gen.cpp, 5,000,000 samples at uneven steps (0.05 to 0.15 ms). Each
# round times, alternating:
#
#   native  lindrel pinned to CPU 0 (taskset -c 0): one thread, a.out on disk
#   node    build/web/lindrel-node.js under node, pinned the same way
#   page    build/web/lindrel.html in headless Chromium, from the pick of the
#           file (once the page is ready: its programs compiled, the first
#           run's memory prepared) to
#           document.body.dataset.state = 'done' (a.out held by the page,
#           ready to save; the plot's records follow)
#
# and reports the medians and the ratios page/native and node/native (each the
# median of the rounds' own ratios: a round's figures are taken together). The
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
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin") # the rounds run elsewhere
gen=$work/bench-gen
[ -x "$gen" ] && [ "$gen" -nt "$root/bench/gen.cpp" ] || c++ -std=c++20 -O2 -ffp-contract=off -o "$gen" "$root/bench/gen.cpp"
in=$work/W1.txt
[ -s "$in" ] || { echo "generating W1" >&2; "$gen" W1 "$in.tmp"; mv "$in.tmp" "$in"; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The rounds: one browser, a fresh load of each page a round; in each round
# native, node and the pages one after another, so that each round's
# figures are taken together (the machine's other work changes less within
# a round than across the run). Prints a line a round: native, node, then
# the test's and the page's seconds, page by page.
rounds_of() {
    NODE_PATH=$web/npm/node_modules node - "$in" "$rounds" "$tmp" "$bin" "$web/lindrel-node.js" "$@" <<'JS'
const puppeteer = require('puppeteer-core');
const fs = require('fs');
const { spawnSync } = require('child_process');
const [input, rounds, tmp, bin, nodeProgram, ...pages] = process.argv.slice(2);
// wall seconds of a program pinned to CPU 0, in a fresh directory
function timed(...argv) {
    const dir = tmp + '/run';
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir);
    const t0 = process.hrtime.bigint();
    const r = spawnSync('taskset', ['-c', '0', ...argv], { cwd: dir, stdio: 'ignore' });
    const t1 = process.hrtime.bigint();
    if (r.status !== 0) throw new Error(argv.join(' ') + ': status ' + r.status);
    return (Number(t1 - t0) / 1e9).toFixed(3);
}
(async () => {
    const b = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, userDataDir: tmp + '/profile',
        args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
    try {
        for (let r = 0; r < +rounds; r++) {
            const line = [timed(bin, input), timed(process.execPath, nodeProgram, input)];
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
                line.push((Number(t1 - t0) / 1e9).toFixed(3), own);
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
rounds_of "$web/lindrel.html" ${old:+"$old"} >"$tmp/rounds"
col() { cut -d' ' -f"$1" "$tmp/rounds"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# the median of a column, and of its ratio to another, round by round
med() { col "$1" | median; }
ratio() { awk -v a="$1" -v b="$2" '{ printf "%.4f\n", $a / $b }' "$tmp/rounds" | median; }
list() { col "$1" | tr '\n' ' '; }
echo "native, one core: $(list 1)s, median $(med 1) s"
echo "node, one core:   $(list 2)s, median $(med 2) s"
echo "page, pick to done, seen by the test: $(list 3)s, median $(med 3) s"
echo "page, pick to done, the page's clock: $(list 4)s, median $(med 4) s"
printf 'page/native: %.2f (the page'"'"'s clock: %.2f)   node/native: %.2f   (medians of the rounds'"'"' ratios)\n' \
    "$(ratio 3 1)" "$(ratio 4 1)" "$(ratio 2 1)"
if [ -n "$old" ]; then
    echo "$old, the same rounds:"
    echo "  pick to done, seen by the test: $(list 5)s, median $(med 5) s"
    echo "  pick to done, the page's clock: $(list 6)s, median $(med 6) s"
    printf '  its page/native: %.2f (its clock: %.2f); this page takes %.2f of its time\n' "$(ratio 5 1)" "$(ratio 6 1)" "$(ratio 3 5)"
fi
