// The page in headless Chromium (Debian's, through puppeteer-core; nothing
// downloads a browser): opened from disk, it is given a text record, an AT2,
// a K-NET file and a damaged AT2, and must give the native programs' bytes
// for the first three, refuse the fourth with lindrel-import's message, and
// make no request. A screenshot is kept in build/web/screenshot.png.
//
// Then a.out past what the page holds in memory, with the limit lowered
// (lindrel.html?aout-limit=N): refused, naming the limit and the
// command-line program, where the browser has no save picker; where it has
// one, written straight to the chosen file, byte for byte the native a.out.
// That file is one of the origin's private files (a page opened from disk
// has none, so this page is served from 127.0.0.1 by the test), handed to
// the page in the picker's place, which a headless browser cannot show.
//
//   node tests/web_browser.js NATIVE_BUILD
//
// NATIVE_BUILD holds lindrel and lindrel-import built for this machine; the
// page is build/web/lindrel.html and puppeteer-core is in build/web/npm
// (web/build.sh makes both). The real files come from ../shared beside the
// repository.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const crypto = require('crypto');
const http = require('http');

const src = path.resolve(__dirname, '..');
const native = path.resolve(process.argv[2] || 'build/native');
const web = path.join(src, 'build/web');
const puppeteer = require(path.join(web, 'npm/node_modules/puppeteer-core'));
const shared = path.join(src, '../shared/data/formats');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lindrel-browser-'));
let failures = 0;

function fail(what) {
    failures++;
    console.log('FAIL: ' + what);
}
function check(ok, what) {
    if (!ok) fail(what);
    return ok;
}

// The native run: lindrel NAME in a fresh directory (after lindrel-import
// where the page imports); returns its a.out and console.
function nativeRun(file, imported) {
    const dir = fs.mkdtempSync(path.join(work, 'native-'));
    let name = path.basename(file);
    fs.copyFileSync(file, path.join(dir, name));
    if (imported) {
        execFileSync(path.join(native, 'lindrel-import'), [name], { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
        name = fs.readdirSync(dir).filter((f) => f.endsWith('-clean.txt'))[0];
    }
    const con = execFileSync(path.join(native, 'lindrel'), [name], { cwd: dir, argv0: 'lindrel', stdio: ['ignore', 'pipe', 'pipe'] });
    return { aout: fs.readFileSync(path.join(dir, 'a.out')), console: con, name: name };
}

// The page served from 127.0.0.1 (a page from disk has no private files),
// with a.out's limit lowered to 100,000 bytes.
async function straightToDisk(browser, text, at2) {
    const html = fs.readFileSync(path.join(web, 'lindrel.html'));
    const server = http.createServer((req, res) => {
        res.writeHead(req.url.startsWith('/lindrel.html') ? 200 : 404, { 'Content-Type': 'text/html' });
        res.end(req.url.startsWith('/lindrel.html') ? html : '');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const url = 'http://127.0.0.1:' + server.address().port + '/lindrel.html?aout-limit=100000';
    const requests = [];
    const open = async (withPicker) => {
        const page = await browser.newPage();
        page.on('request', (r) => { if (r.url() !== url && !/^(blob|data):/.test(r.url())) requests.push(r.url()); });
        page.on('pageerror', (e) => fail('page error: ' + e.message));
        // a browser without the File System Access API's picker
        if (!withPicker) await page.evaluateOnNewDocument(() => { window.showSaveFilePicker = undefined; });
        await page.goto(url);
        if (withPicker) {
            // the picker's answer: a file of the origin's own, named as asked
            await page.evaluate(() => {
                window.showSaveFilePicker = async (o) => (await navigator.storage.getDirectory()).getFileHandle(window.nextName || o.suggestedName, { create: true });
            });
        }
        return page;
    };
    const settle = (page) => page.waitForFunction(() => document.body.dataset.state === 'done' || document.body.dataset.state === 'failed', { timeout: 180000 })
        .then(() => page.evaluate(() => document.body.dataset.state));
    const pick = async (page, file) => {
        await (await page.$('#pick')).uploadFile(file);
        await page.waitForFunction(() => document.body.dataset.state !== '');
        return settle(page);
    };
    // the private file's length and SHA-256
    const written = (page, name) => page.evaluate(async (n) => {
        const f = await (await (await navigator.storage.getDirectory()).getFileHandle(n)).getFile();
        const h = new Uint8Array(await crypto.subtle.digest('SHA-256', await f.arrayBuffer()));
        return { size: f.size, sha: Array.from(h, (b) => b.toString(16).padStart(2, '0')).join('') };
    }, name);
    const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');
    try {
        // no picker: refused, the limit and the command-line program named
        let page = await open(false);
        check((await pick(page, text)) === 'failed', 'past the limit, no picker: state failed');
        let msg = await page.$eval('pre.refusal', (e) => e.textContent).catch(() => '');
        check(/a\.out passes 100000 bytes/.test(msg) && /command-line program, lindrel northridge1994_la116th_ch1_uneven\.txt/.test(msg),
            'past the limit, no picker: the limit and the command line named: ' + msg);
        check((await page.$('a[download="a.out"]')) === null && (await page.$('button.to-disk')) === null && (await page.$('#to-disk[hidden]')) !== null,
            'past the limit, no picker: no a.out to save, nothing offered to save it to');
        await page.close();
        console.log('ok past the limit without a picker: ' + msg);

        // with a picker: offered after the refusal, or chosen before the run.
        // The AT2 is first run by lindrel as it stands, which fails: its a.out
        // must not stay at the head of the file.
        page = await open(true);
        for (const [what, file, imported, how] of [['text record', text, false, 'after the refusal'], ['AT2', at2, true, 'before the run']]) {
            const name = what === 'AT2' ? 'at2.out' : 'a.out';
            await page.evaluate((n) => { window.nextName = n; }, name);
            let state;
            if (how === 'after the refusal') {
                check((await pick(page, file)) === 'failed', what + ': refused first');
                msg = await page.$eval('pre.refusal', (e) => e.textContent).catch(() => '');
                check(/save a\.out straight to disk/.test(msg), what + ': the refusal offers the disk: ' + msg);
                await page.click('button.to-disk');
                await page.waitForFunction(() => document.body.dataset.state === 'running');
                state = await settle(page);
            } else {
                await page.click('#place');
                await page.waitForFunction(() => !document.getElementById('place-forget').hidden);
                state = await pick(page, file);
            }
            if (!check(state === 'done', what + ' straight to disk (' + how + '): state done, not ' + state)) continue;
            const said = await page.$eval('.saved', (e) => e.textContent).catch(() => '');
            check(said.startsWith('a.out saved as ' + name), what + ': where a.out went, said: ' + said);
            const want = nativeRun(file, imported);
            const got = await written(page, name);
            check(got.size === want.aout.length && got.sha === sha(want.aout),
                what + ' straight to disk: the file the same as the native a.out (' + got.size + ' and ' + want.aout.length + ' bytes)');
            // the place is for one run: the next is held in memory again
            check(!(await page.$eval('#place-forget', (e) => e.hidden === false)), what + ': the place is forgotten after the run');
            console.log('ok ' + what + ' straight to disk, ' + how + ': ' + got.size + ' bytes');
        }
        check((await pick(page, text)) === 'failed', 'after a run to disk, the next is held in memory and refused past the limit');
        await page.close();
        check(requests.length === 0, 'straight to disk: no request made but the page: ' + requests.join(' '));
    } finally {
        server.close();
    }
}

async function main() {
    const text = path.join(src, 'examples/northridge1994_la116th_ch1_uneven.txt');
    const at2 = path.join(shared, 'at2/RSN1_HELENA.A_A-HMC180.AT2');
    const knet = path.join(shared, 'knet/AOM0011801241951.EW');
    // a damaged AT2: the header states more values than the file holds
    const damaged = path.join(work, 'damaged.AT2');
    const lines = fs.readFileSync(at2, 'latin1').split('\n');
    fs.writeFileSync(damaged, lines.slice(0, lines.length - 40).join('\n'), 'latin1');

    const profile = fs.mkdtempSync(path.join(work, 'profile-'));
    const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
    const browser = await puppeteer.launch({
        executablePath: '/usr/bin/chromium',
        headless: true,
        args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync',
               '--user-data-dir=' + profile],
        userDataDir: profile,
    });
    try {
        const page = await browser.newPage();
        await page.setViewport({ width: 1000, height: 1100 });
        const requests = [], violations = [];
        page.on('request', (r) => {
            const u = r.url();
            if (!(u.startsWith('file://') && u.endsWith('/lindrel.html')) && !u.startsWith('blob:') && !u.startsWith('data:')) requests.push(u);
        });
        page.on('console', (m) => { if (/Content.Security.Policy|Refused to/i.test(m.text())) violations.push(m.text()); });
        page.on('pageerror', (e) => fail('page error: ' + e.message));
        const cdp = await browser.target().createCDPSession();
        await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
        const done = new Map();
        cdp.on('Browser.downloadProgress', (e) => { if (e.state === 'completed' || e.state === 'canceled') done.set(e.guid, e.state); });
        let guids = [];
        cdp.on('Browser.downloadWillBegin', (e) => guids.push({ guid: e.guid, name: e.suggestedFilename }));

        await page.goto('file://' + path.join(web, 'lindrel.html'));
        check((await page.evaluate(() => document.body.dataset.state)) === '', 'state is empty before a pick');

        async function pick(files) {
            const input = await page.$('#pick');
            await input.uploadFile(...files);
            await page.waitForFunction(() => document.body.dataset.state === 'running' || document.body.dataset.state === 'done' || document.body.dataset.state === 'failed');
            await page.waitForFunction(() => document.body.dataset.state === 'done' || document.body.dataset.state === 'failed', { timeout: 180000 });
            return page.evaluate(() => document.body.dataset.state);
        }
        async function download(name, from) {
            const before = guids.length;
            const link = await (from || page).$('a[download="' + name + '"]');
            if (!check(link !== null, 'a link to download ' + name)) return null;
            await link.click();
            for (let i = 0; i < 600 && !(guids.length > before && done.has(guids[before].guid)); i++) await new Promise((r) => setTimeout(r, 100));
            if (!check(guids.length > before && done.get(guids[before].guid) === 'completed', name + ' downloaded')) return null;
            const f = path.join(downloads, guids[before].name);
            const b = fs.readFileSync(f);
            fs.unlinkSync(f);
            return b;
        }

        for (const [what, file, imported] of [['text record', text, false], ['AT2', at2, true], ['K-NET', knet, true]]) {
            const state = await pick([file]);
            if (!check(state === 'done', what + ': state done, not ' + state)) continue;
            const want = nativeRun(file, imported);
            const aout = await download('a.out');
            if (aout) check(Buffer.compare(aout, want.aout) === 0, what + ': a.out the same as the native one (' + aout.length + ' and ' + want.aout.length + ' bytes)');
            const con = await download('console.txt');
            if (con) check(Buffer.compare(con, want.console) === 0, what + ': console the same as the native one');
            if (what === 'AT2') {
                const line = await page.$eval('pre.import', (e) => e.textContent).catch(() => '');
                check(/PEER AT2/.test(line), 'AT2: the import line shown: ' + line);
                await page.waitForFunction(() => document.body.dataset.plots === 'done', { timeout: 60000 });
                await page.screenshot({ path: path.join(web, 'screenshot.png'), fullPage: true });
            }
            console.log('ok ' + what + ': ' + (aout ? aout.length : 0) + ' bytes of a.out');
        }

        const state = await pick([damaged]);
        check(state === 'failed', 'damaged AT2: state failed, not ' + state);
        const msg = await page.$eval('pre.refusal', (e) => e.textContent).catch(() => '');
        check(/^lindrel-import: /m.test(msg), 'damaged AT2: lindrel-import\'s message shown: ' + msg);
        check((await page.$('a[download="a.out"]')) === null, 'damaged AT2: no a.out to save');
        console.log('ok damaged AT2 refused: ' + msg.split('\n')[0]);

        // a list of amplitudes: refused, naming --step and --rate, and run
        // again with the step given in the control
        const amps = path.join(work, 'amps.txt');
        fs.writeFileSync(amps, Array.from({ length: 400 }, (_, k) => (Math.sin(k / 7) * 3).toFixed(4)).join('\n') + '\n');
        check((await pick([amps])) === 'failed', 'amplitudes alone: refused');
        const step = await page.$('input[id$="--step"]');
        if (check(step !== null, 'amplitudes alone: a control for --step')) {
            await step.type('0.005');
            await page.click('form.opts button[type=submit]');
            await page.waitForFunction(() => document.body.dataset.state === 'done' || document.body.dataset.state === 'failed', { timeout: 60000 });
            check((await page.evaluate(() => document.body.dataset.state)) === 'done', 'amplitudes with --step 0.005: done');
            const dir = fs.mkdtempSync(path.join(work, 'native-'));
            fs.copyFileSync(amps, path.join(dir, 'amps.txt'));
            execFileSync(path.join(native, 'lindrel-import'), ['--step', '0.005', 'amps.txt'], { cwd: dir, stdio: 'ignore' });
            execFileSync(path.join(native, 'lindrel'), ['amps.txt-clean.txt'], { cwd: dir, stdio: 'ignore' });
            const aout = await download('a.out');
            if (aout) check(Buffer.compare(aout, fs.readFileSync(path.join(dir, 'a.out'))) === 0, 'amplitudes with --step 0.005: a.out the same as the native one');
            console.log('ok amplitudes alone: --step asked for, then given');
        }

        // a file of several channels: one output each, as lindrel-import
        // writes them, each lindrel's a.out
        const two = path.join(work, 'two.csv');
        fs.writeFileSync(two, 'time,north,east\n' + Array.from({ length: 300 }, (_, k) =>
            (k * 0.01).toFixed(4) + ',' + Math.sin(k / 5).toFixed(5) + ',' + Math.cos(k / 9).toFixed(5)).join('\n') + '\n');
        if (check((await pick([two])) === 'done', 'two channels: done')) {
            const dir = fs.mkdtempSync(path.join(work, 'native-'));
            fs.copyFileSync(two, path.join(dir, 'two.csv'));
            execFileSync(path.join(native, 'lindrel-import'), ['two.csv'], { cwd: dir, stdio: 'ignore' });
            const cleans = fs.readdirSync(dir).filter((f) => f.endsWith('-clean.txt')).sort();
            check(cleans.length === 2, 'two channels: the native import wrote two files');
            for (const c of cleans) {
                execFileSync(path.join(native, 'lindrel'), [c], { cwd: dir, stdio: 'ignore' });
                const aout = await download(c.replace(/-clean\.txt$/, '.out'));
                if (aout) check(Buffer.compare(aout, fs.readFileSync(path.join(dir, 'a.out'))) === 0, 'two channels: ' + c + ': a.out the same as the native one');
            }
            console.log('ok two channels: ' + cleans.join(', '));
        }

        // a drop on the zone runs the dropped file as a pick does
        const dropped = fs.readFileSync(amps, 'utf8').split('\n').filter((l) => l).map((v, k) => (k * 0.004).toFixed(3) + ' ' + v).join('\n') + '\n';
        await page.evaluate((s) => {
            const dt = new DataTransfer();
            dt.items.add(new File([s], 'dropped.txt', { type: 'text/plain' }));
            const zone = document.getElementById('drop');
            zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
            window.overShown = zone.classList.contains('over');
            zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
        }, dropped);
        check(await page.evaluate(() => window.overShown), 'a drag over the zone marks it');
        await page.waitForFunction(() => document.body.dataset.state === 'done' || document.body.dataset.state === 'failed', { timeout: 60000 });
        if (check((await page.evaluate(() => document.body.dataset.state)) === 'done', 'a dropped file: done')) {
            const f = path.join(work, 'dropped.txt');
            fs.writeFileSync(f, dropped);
            const want = nativeRun(f, false);
            const aout = await download('a.out');
            if (aout) check(Buffer.compare(aout, want.aout) === 0, 'a dropped file: a.out the same as the native one');
            check(!(await page.$eval('#drop', (e) => e.classList.contains('over'))), 'a drop clears the zone\'s mark');
            check((await page.$eval('#files h2', (e) => e.textContent)) === 'dropped.txt', 'a dropped file: the run is the dropped file\'s');
            console.log('ok a dropped file');
        }

        // Cancel ends a run at once, in failed
        await page.$('#pick').then((i) => i.uploadFile(path.join(src, 'examples/kaikoura2016_wtmc_n28w_dt0.005.txt')));
        await page.waitForFunction(() => document.body.dataset.state === 'running');
        await page.click('#cancel');
        check((await page.evaluate(() => document.body.dataset.state)) === 'failed', 'Cancel: state failed');
        check(/^Cancelled/.test(await page.$eval('#status', (e) => e.textContent)), 'Cancel: said so');
        console.log('ok Cancel');

        // a.out bound past 1 GB (two samples 3,000 s apart: 60,000,001
        // records, 1.92 GB): refused as soon as the walk's progress shows it,
        // with the size it would have, not after 1 GB held in memory
        const long = path.join(work, 'long.txt');
        fs.writeFileSync(long, '0 0\n3000 1\n');
        check((await pick([long])) === 'failed', 'a.out bound past 1 GB: refused');
        const early = await page.$eval('pre.refusal', (e) => e.textContent).catch(() => '');
        const bound = /^a\.out passes 1 GB \(it would be ([\d.]+) MB or more\), more than this page keeps in memory: run the command-line program, lindrel long\.txt, on this file, or save a\.out straight to disk\.$/.exec(early);
        check(bound && +bound[1] > 1073.7 && +bound[1] <= 1920.0, 'a.out bound past 1 GB: refused early, a size between the limit and the true one named: ' + early);
        check((await page.$('button.to-disk')) !== null, 'a.out bound past 1 GB: the disk offered');
        console.log('ok a.out bound past 1 GB refused early: ' + (bound ? bound[1] + ' MB' : early));

        // several outputs: NAME.out and NAME.console.txt
        const state2 = await pick([text, at2]);
        check(state2 === 'done', 'two files: state done, not ' + state2);
        for (const n of ['northridge1994_la116th_ch1_uneven.txt.out', 'RSN1_HELENA.A_A-HMC180.AT2.out', 'RSN1_HELENA.A_A-HMC180.AT2.console.txt'])
            check((await page.$('a[download="' + n + '"]')) !== null, 'two files: a link saves ' + n);

        // a small machine: the worker writes no memory ahead, and a.out's
        // blocks are all new; the same bytes
        const small = await browser.newPage();
        small.on('pageerror', (e) => fail('page error: ' + e.message));
        await small.evaluateOnNewDocument(() => Object.defineProperty(Navigator.prototype, 'deviceMemory', { get: () => 2 }));
        await small.goto('file://' + path.join(web, 'lindrel.html'));
        check((await small.evaluate(() => navigator.deviceMemory)) === 2, 'a small machine: the page sees 2 GB');
        await (await small.$('#pick')).uploadFile(knet);
        await small.waitForFunction(() => document.body.dataset.state === 'done' || document.body.dataset.state === 'failed', { timeout: 180000 });
        if (check((await small.evaluate(() => document.body.dataset.state)) === 'done', 'a small machine: done')) {
            const aout = await download('a.out', small);
            if (aout) check(Buffer.compare(aout, nativeRun(knet, true).aout) === 0, 'a small machine: a.out the same as the native one');
            console.log('ok a small machine: ' + (aout ? aout.length : 0) + ' bytes of a.out');
        }
        await small.close();

        // a phone-sized screen: nothing wider than it
        await page.setViewport({ width: 360, height: 740 });
        const wide = await page.evaluate(() => {
            const w = document.documentElement.scrollWidth;
            const over = Array.from(document.querySelectorAll('body *')).filter((e) => e.getBoundingClientRect().right > 361);
            return w + ' px' + (over.length ? ', past the edge: ' + over.slice(0, 3).map((e) => e.tagName + '.' + e.className).join(' ') : '');
        });
        check(/^3[0-6]\d px$/.test(wide), 'a phone-sized screen needs no sideways scrolling (' + wide + ')');
        // every control has a name
        const unnamed = await page.evaluate(() => Array.from(document.querySelectorAll('button, input, canvas, a')).filter((e) => {
            const l = (e.labels && e.labels.length) || e.getAttribute('aria-label') || e.textContent.trim();
            return !l;
        }).length);
        check(unnamed === 0, unnamed + ' controls without a label');

        check(requests.length === 0, 'no request made: ' + requests.join(' '));
        check(violations.length === 0, 'nothing the page\'s policy refused: ' + violations.join(' | '));

        await straightToDisk(browser, text, at2);
    } finally {
        await browser.close();
        fs.rmSync(work, { recursive: true, force: true });
    }
    if (failures) {
        console.log('web_browser FAILED: ' + failures);
        process.exit(1);
    }
    console.log('web_browser passed; screenshot: build/web/screenshot.png');
}
main().catch((e) => {
    console.log('web_browser FAILED: ' + (e && e.stack ? e.stack : e));
    process.exit(1);
});
