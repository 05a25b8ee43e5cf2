// The page's main thread: picks and drops, the worker that runs the
// programs, and what each file gave: its lines, the console, a plot and the
// downloads. document.body.dataset.state is '' before any pick, 'running'
// until the run ends, then 'done' (every file gave its outputs) or 'failed'.
'use strict';
(function () {
    const $ = (id) => document.getElementById(id);
    const workerUrl = URL.createObjectURL(new Blob([$('worker-src').textContent], { type: 'text/javascript' }));
    let worker = null, jobs = [], outputs = [], failed = false;
    // the next run's worker, started and its modules compiled ahead of the pick
    // (document.body.dataset.ready is 'yes' once the first one is ready)
    let spare = null;
    // It writes 256 MB of memory ahead (the first run's and a.out's first
    // blocks), which a phone or a small machine is better without: there
    // the runs meet those pages fresh.
    const roomy = !(navigator.deviceMemory < 8) && !matchMedia('(pointer: coarse)').matches;
    function prepare() {
        if (spare) return;
        spare = new Worker(workerUrl);
        spare.onmessage = (ev) => { if (ev.data.type === 'warm') document.body.dataset.ready = 'yes'; };
        spare.postMessage({ warm: true, roomy: roomy });
    }
    let plots = {}; // output id: gives the plot the records' values when they come
    let toPlot = []; // the outputs whose records the worker reads for the plots
    let slots = {}; // output id: where its plot goes, once the samples come
    // a.out's blocks as the worker sends them: held for the output they end
    // in, or written to the file the user chose (sink)
    let pending = [];
    // The bytes of a.out the page holds in memory; a test may lower it
    // (lindrel.html?aout-limit=N) to reach the refusal with a small input.
    const limit = +new URLSearchParams(location.search).get('aout-limit') || 2 ** 30;
    const limitText = limit === 2 ** 30 ? '1 GB' : limit + ' bytes';
    const canSave = typeof window.showSaveFilePicker === 'function';
    let place = null; // the file the user chose for the next run's a.out
    let sink = null; // the run's writer to it, until an output takes it
    let closing = []; // the streamed outputs' files, being closed

    function setState(s) { document.body.dataset.state = s; }
    function say(s) { $('status').textContent = s; }
    function el(tag, attrs, text) {
        const e = document.createElement(tag);
        for (const k in attrs || {}) e.setAttribute(k, attrs[k]);
        if (text !== undefined) e.textContent = text;
        return e;
    }
    function mb(n) { return n >= 1e6 ? (n / 1e6).toFixed(1) + ' MB' : n >= 1e3 ? (n / 1e3).toFixed(1) + ' kB' : n + ' bytes'; }

    // --- running ---

    let began = 0; // when the files were picked
    function start(files, opts) {
        if (!files.length) return;
        began = performance.now();
        stop();
        $('files').textContent = '';
        outputs = [];
        plots = {};
        toPlot = [];
        slots = {};
        pending = [];
        closing = [];
        if (place) {
            sink = openSink(place);
            forgetPlace();
        }
        document.body.dataset.plots = '';
        failed = false;
        jobs = Array.from(files).map((f, i) => ({ idx: i, file: f, opts: (opts && opts[i]) || {} }));
        for (const j of jobs) {
            const sec = el('section', { class: 'file', id: 'file-' + j.idx, 'aria-labelledby': 'file-h-' + j.idx });
            sec.appendChild(el('h2', { id: 'file-h-' + j.idx }, j.file.name));
            sec.appendChild(el('p', { class: 'pending' }, 'waiting'));
            $('files').appendChild(sec);
        }
        setState('running');
        say('Running ' + jobs.length + (jobs.length === 1 ? ' file' : ' files'));
        $('running').hidden = false;
        $('bar').removeAttribute('value');
        prepare();
        worker = spare;
        spare = null;
        worker.onmessage = (ev) => message(ev.data);
        worker.onerror = (ev) => {
            ev.preventDefault();
            finishRun('The worker stopped: ' + (ev.message || 'unknown error'), true);
        };
        worker.postMessage({ jobs: jobs, limit: limit, toFile: sink !== null });
    }
    function stop() {
        if (worker) worker.terminate();
        worker = null;
        if (sink) sink.abort();
        sink = null;
        $('running').hidden = true;
        prepare();
    }
    function finishRun(text, bad) {
        // a finished worker still reads the records' values for the plots
        if (bad) stop();
        $('running').hidden = true;
        if (bad) failed = true;
        // one output: a.out and console.txt; several: NAME.out, NAME.console.txt
        if (outputs.length === 1) {
            outputs[0].aout.download = 'a.out';
            outputs[0].con.download = 'console.txt';
            outputs[0].aout.textContent = 'a.out';
            outputs[0].con.textContent = 'console.txt';
        }
        // the run's time from the pick, on the page's clock
        const secs = (performance.now() - began) / 1000;
        document.body.dataset.seconds = secs.toFixed(3);
        say(text + ' (' + secs.toFixed(1) + ' s)');
        setState(failed ? 'failed' : 'done');
    }

    function message(m) {
        const sec = m.file !== undefined ? $('file-' + m.file) : null;
        if (m.type === 'progress') {
            const what = { read: 'reading', walk: 'resampling', import: 'importing' }[m.phase];
            $('bar-label').textContent = jobs[m.file].file.name + ': ' + what + (m.records ? ', ' + m.records + ' records' : '');
            if (m.phase === 'import') $('bar').removeAttribute('value');
            else $('bar').value = m.frac;
        } else if (m.type === 'aoutstart') {
            if (sink) sink.restart();
            pending = [];
        } else if (m.type === 'aout') {
            if (sink) sink.write(m.bytes);
            else pending.push(m.bytes);
        } else if (m.type === 'samples') {
            const s = slots[m.id];
            if (s) {
                s.out.t = m.t;
                s.out.a = m.a;
                s.slot.appendChild(plot(s.out, 'plot-' + m.id));
            }
        } else if (m.type === 'result') {
            showResult(sec, m);
        } else if (m.type === 'refused') {
            failed = true;
            pending = [];
            showRefusal(sec, m);
        } else if (m.type === 'filedone') {
            const p = sec.querySelector('.pending');
            if (p) p.remove();
        } else if (m.type === 'grid') {
            const d = plots[m.id];
            if (d) d(m.grid, m.t0);
        } else if (m.type === 'plotsdone') {
            document.body.dataset.plots = 'done';
            stop();
        } else if (m.type === 'alldone') {
            // a file chosen for a.out that no output took (the file was
            // refused) is left as it was
            if (sink) sink.abort();
            sink = null;
            const w = worker;
            Promise.all(closing).then(() => {
                if (w !== worker) return;
                finishRun(failed ? 'Done, with files refused: see below' : 'Done: ' + outputs.length + (outputs.length === 1 ? ' output' : ' outputs'), false);
                // after 'done' is shown: the blobs, then the plots' data from them
                // (a moment later, so that the state is seen first)
                setTimeout(() => {
                    if (w !== worker) return;
                    w.postMessage({ plots: toPlot.filter((p) => p.blob()).map((p) => ({ id: p.id, blob: p.blob(), size: p.size })) });
                }, 100);
            });
        }
    }

    // --- what a file gave ---

    function showResult(sec, m) {
        const box = el('div', { class: 'output' });
        const base = m.name.replace(/-clean\.txt$/, '');
        if (m.importLine) box.appendChild(el('pre', { class: 'import', 'aria-label': 'lindrel-import' }, m.importLine));
        if (m.importLine || jobs.length > 1) box.appendChild(el('h3', {}, 'lindrel ' + m.name));
        if (m.notes) box.appendChild(el('pre', { class: 'notes', 'aria-label': 'notes' }, m.notes));
        if (m.over) {
            failed = true;
            pending = [];
            // refused at the limit, or before it when the walk's progress
            // showed a.out bound past it
            const bound = m.bound ? ' (it would be ' + mb(m.bound) + ' or more)' : '';
            box.appendChild(el('pre', { class: 'refusal' }, 'a.out passes ' + limitText + bound + ', more than this page keeps in memory: run the command-line program, lindrel ' +
                m.name + ', on this file' + (canSave ? ', or save a.out straight to disk.' : '.')));
            if (canSave) {
                const again = el('button', { type: 'button', class: 'to-disk' }, 'Save a.out straight to disk and run again');
                again.onclick = () => {
                    const j = jobs[m.file];
                    choosePlace().then((ok) => { if (ok) start([j.file], [j.opts]); });
                };
                box.appendChild(el('p', {})).appendChild(again);
            }
        }
        const con = new TextDecoder().decode(m.console);
        const links = el('p', { class: 'links' });
        const conLink = el('a', { href: URL.createObjectURL(new Blob([m.console], { type: 'text/plain' })), download: base + '.console.txt' }, base + '.console.txt');
        let aLink = null;
        let blob = () => null; // a.out for the plot, once it is whole
        if (!m.over && sink) {
            // written to the file the user chose: said where, and how it went
            const s = sink, line = el('span', { class: 'saved' }, 'a.out: writing to ' + s.handle.name + ' …');
            sink = null;
            closing.push(s.close().then(() => {
                if (s.error) {
                    failed = true;
                    line.textContent = 'a.out could not be written to ' + s.handle.name + ': ' + (s.error.message || s.error);
                    line.className = 'refusal';
                    return;
                }
                line.textContent = 'a.out saved as ' + s.handle.name + ' (' + mb(s.size) + ')';
                return s.handle.getFile().then((f) => { blob = () => f; }, () => {});
            }));
            links.appendChild(line);
            links.appendChild(document.createTextNode(' '));
        } else if (!m.over) {
            aLink = el('a', { href: '#', download: base + '.out', class: 'aout' }, base + '.out');
            // a.out arrives in blocks; they become a blob after the run (or at
            // the first click, if that comes sooner)
            const o = { parts: pending, blob: null };
            pending = [];
            o.make = () => {
                if (!o.blob) {
                    o.blob = new Blob(o.parts, { type: 'application/octet-stream' });
                    o.parts = null;
                    aLink.href = URL.createObjectURL(o.blob);
                }
                return o.blob;
            };
            aLink.addEventListener('click', o.make);
            blob = o.make;
            links.appendChild(aLink);
            links.appendChild(document.createTextNode(' (' + mb(m.aoutSize) + ') '));
        }
        links.appendChild(conLink);
        box.appendChild(links);
        if (aLink) outputs.push({ aout: aLink, con: conLink });
        const det = el('details', {});
        det.appendChild(el('summary', {}, 'Console'));
        det.appendChild(el('pre', { class: 'console', 'aria-label': 'console' }, con));
        box.appendChild(det);
        if (m.samples > 0) {
            // the input's samples follow 'done'; the plot is made when they come
            slots[m.id] = { slot: box.appendChild(el('div', {})), out: m };
            if (!m.over) toPlot.push({ id: m.id, blob: () => blob(), size: m.aoutSize });
        }
        sec.appendChild(box);
    }

    function showRefusal(sec, m) {
        sec.classList.add('refused');
        sec.appendChild(el('pre', { class: 'refusal', role: 'alert' }, m.message));
        if (!m.options.length) return;
        // the options the command line would need, as controls, and a run again
        const form = el('form', { class: 'opts' });
        const hint = { '--step': 'step, s', '--rate': 'rate, Hz', '--channel': 'channel', '--column': 'column (number or name)' };
        const inputs = {};
        for (const o of m.options) {
            const id = sec.id + o;
            const w = el('div', {});
            w.appendChild(el('label', { for: id }, o + ' (' + hint[o] + ')'));
            w.appendChild(el('br'));
            inputs[o] = el('input', { id: id, type: 'text', inputmode: o === '--step' || o === '--rate' ? 'decimal' : 'text' });
            w.appendChild(inputs[o]);
            form.appendChild(w);
        }
        form.appendChild(el('button', { type: 'submit' }, 'Run again with these'));
        form.onsubmit = (ev) => {
            ev.preventDefault();
            const idx = +sec.id.slice(5), o = {};
            for (const k in inputs) if (inputs[k].value.trim()) o[k] = inputs[k].value.trim();
            start([jobs[idx].file], [o]);
        };
        sec.appendChild(form);
    }

    // --- a.out straight to disk (the File System Access API) ---

    // The writes go one after another; the first failure is kept and ends
    // them (the file is then left as it was).
    function openSink(handle) {
        const s = { handle: handle, size: 0, error: null, w: null };
        let chain = handle.createWritable().then((w) => { s.w = w; });
        const then = (f) => {
            chain = chain.then(() => { if (!s.error) return f(); }).catch((e) => {
                if (!s.error) s.error = e;
                if (s.w) return s.w.abort().catch(() => {});
            });
        };
        s.write = (b) => { s.size += b.length; then(() => s.w.write(b)); };
        s.restart = () => { s.size = 0; then(() => s.w.truncate(0)); };
        s.close = () => { then(() => s.w.close()); return chain; };
        s.abort = () => { if (!s.error) s.error = new Error('abandoned'); chain = chain.then(() => s.w && s.w.abort()).catch(() => {}); };
        return s;
    }
    async function choosePlace() {
        try {
            place = await window.showSaveFilePicker({ suggestedName: 'a.out' });
        } catch (e) {
            if (e && e.name !== 'AbortError') say('No file for a.out: ' + (e.message || e));
            return false;
        }
        $('place-name').textContent = 'The next run writes a.out to ' + place.name + ' as it goes, not into this page\'s memory.';
        $('place-forget').hidden = false;
        return true;
    }
    function forgetPlace() {
        place = null;
        $('place-name').textContent = '';
        $('place-forget').hidden = true;
    }
    if (canSave) {
        $('to-disk').hidden = false;
        $('place').addEventListener('click', () => choosePlace());
        $('place-forget').addEventListener('click', forgetPlace);
    }

    // --- the plot: input samples and the resampled records over them, drawn
    // from the least and greatest value in each pixel column ---

    function plot(m, id) {
        const wrap = el('div', { class: 'plot' });
        const cv = el('canvas', { tabindex: '0', role: 'img', id: id, 'aria-label': 'Plot of ' + m.name + ': input samples and resampled records. Keys: + and - zoom, arrows pan, 0 resets.' });
        const t = m.t, a = m.a, dt = 5e-5;
        let g = new Float32Array(0), t0 = 0;
        // the records come after the run's end; until then the input is drawn alone
        plots[m.id] = (v, first) => { g = v; t0 = first; draw(); };
        let lo = Infinity, hi = -Infinity;
        for (let i = 0; i < t.length; i++) if (isFinite(t[i])) { if (t[i] < lo) lo = t[i]; if (t[i] > hi) hi = t[i]; }
        if (!(hi > lo)) { hi = lo + 1; }
        const full = [lo, hi];
        let view = full.slice();
        const bar = el('div', { class: 'zoom' });
        const btn = (label, f) => { const b = el('button', { type: 'button', 'aria-controls': id }, label); b.onclick = f; bar.appendChild(b); };
        btn('Zoom in', () => zoom(0.5, 0.5));
        btn('Zoom out', () => zoom(2, 0.5));
        btn('◀ Earlier', () => pan(-0.25));
        btn('Later ▶', () => pan(0.25));
        btn('Whole record', () => { view = full.slice(); draw(); });
        const legend = el('span', { class: 'legend' });
        legend.innerHTML = '<span class="sw" style="background:#6b8fb8"></span>input <span class="sw" style="background:#d9480f"></span>resampled';
        bar.appendChild(legend);
        wrap.appendChild(cv);
        wrap.appendChild(bar);

        function zoom(f, at) {
            const w = view[1] - view[0], x = view[0] + at * w;
            let nw = Math.max(w * f, 20 * dt);
            nw = Math.min(nw, (full[1] - full[0]) * 1.05);
            view = [x - at * nw, x - at * nw + nw];
            draw();
        }
        function pan(f) {
            const w = view[1] - view[0];
            view = [view[0] + f * w, view[1] + f * w];
            draw();
        }
        function draw() {
            const r = window.devicePixelRatio || 1, W = Math.max(100, Math.round(cv.clientWidth * r)), H = Math.round(cv.clientHeight * r);
            if (cv.width !== W) cv.width = W;
            if (cv.height !== H) cv.height = H;
            const c = cv.getContext('2d'), x0 = view[0], x1 = view[1], sx = W / (x1 - x0);
            const imin = new Float64Array(W).fill(Infinity), imax = new Float64Array(W).fill(-Infinity);
            const gmin = new Float64Array(W).fill(Infinity), gmax = new Float64Array(W).fill(-Infinity);
            for (let i = 0; i < t.length; i++) {
                const p = Math.floor((t[i] - x0) * sx);
                if (p >= 0 && p < W) { const v = a[i]; if (v < imin[p]) imin[p] = v; if (v > imax[p]) imax[p] = v; }
            }
            const k0 = Math.max(0, Math.floor((x0 - t0) / dt)), k1 = Math.min(g.length - 1, Math.ceil((x1 - t0) / dt));
            for (let k = k0; k <= k1; k++) {
                const p = Math.floor((t0 + k * dt - x0) * sx);
                if (p >= 0 && p < W) { const v = g[k]; if (v < gmin[p]) gmin[p] = v; if (v > gmax[p]) gmax[p] = v; }
            }
            let ylo = Infinity, yhi = -Infinity;
            for (let p = 0; p < W; p++) {
                for (const v of [imin[p], imax[p], gmin[p], gmax[p]]) if (isFinite(v)) { if (v < ylo) ylo = v; if (v > yhi) yhi = v; }
            }
            if (!(yhi > ylo)) { ylo = (isFinite(ylo) ? ylo : 0) - 1; yhi = ylo + 2; }
            const pad = 0.06 * (yhi - ylo), top = 18 * r, bot = H - 18 * r;
            const sy = (bot - top) / (yhi - ylo + 2 * pad), Y = (v) => bot - (v - ylo + pad) * sy;
            c.fillStyle = '#fff';
            c.fillRect(0, 0, W, H);
            function band(mn, mx, color, width) {
                c.strokeStyle = color;
                c.lineWidth = width * r;
                c.beginPath();
                let prev = -1;
                for (let p = 0; p < W; p++) {
                    if (!(mn[p] <= mx[p])) continue;
                    if (prev >= 0 && p - prev <= 2 * r * 8) c.lineTo(p + 0.5, Y(mn[p]));
                    else c.moveTo(p + 0.5, Y(mn[p]));
                    c.lineTo(p + 0.5, Y(mx[p]) - (mx[p] === mn[p] ? 0.5 : 0));
                    prev = p;
                }
                c.stroke();
            }
            band(imin, imax, '#6b8fb8', 2);
            band(gmin, gmax, '#d9480f', 1);
            c.fillStyle = '#333';
            c.font = 12 * r + 'px system-ui, sans-serif';
            const fmt = (v) => Math.abs(v) >= 1e4 || (Math.abs(v) < 1e-3 && v !== 0) ? v.toExponential(3) : +v.toPrecision(5) + '';
            c.textBaseline = 'top';
            c.fillText(fmt(yhi + pad), 4 * r, 2 * r);
            c.textBaseline = 'bottom';
            c.fillText(fmt(ylo - pad), 4 * r, H - 2 * r);
            const tx = fmt(x0) + ' s … ' + fmt(x1) + ' s';
            c.fillText(tx, W - c.measureText(tx).width - 4 * r, H - 2 * r);
        }
        cv.addEventListener('wheel', (ev) => {
            ev.preventDefault();
            const b = cv.getBoundingClientRect();
            zoom(ev.deltaY < 0 ? 0.8 : 1.25, (ev.clientX - b.left) / b.width);
        }, { passive: false });
        let drag = null;
        cv.addEventListener('pointerdown', (ev) => { drag = { x: ev.clientX, v: view.slice() }; cv.setPointerCapture(ev.pointerId); });
        cv.addEventListener('pointermove', (ev) => {
            if (!drag) return;
            const w = drag.v[1] - drag.v[0], d = ((ev.clientX - drag.x) / cv.clientWidth) * w;
            view = [drag.v[0] - d, drag.v[1] - d];
            draw();
        });
        cv.addEventListener('pointerup', () => { drag = null; });
        cv.addEventListener('keydown', (ev) => {
            const k = ev.key;
            if (k === '+' || k === '=') zoom(0.5, 0.5);
            else if (k === '-') zoom(2, 0.5);
            else if (k === 'ArrowLeft') pan(-0.1);
            else if (k === 'ArrowRight') pan(0.1);
            else if (k === '0' || k === 'Home') { view = full.slice(); draw(); }
            else return;
            ev.preventDefault();
        });
        new ResizeObserver(() => draw()).observe(cv);
        requestAnimationFrame(draw);
        return wrap;
    }

    // --- picking and dropping ---

    prepare();
    $('pick').addEventListener('change', (ev) => { start(ev.target.files); });
    const drop = $('drop');
    drop.addEventListener('dragover', (ev) => { ev.preventDefault(); drop.classList.add('over'); });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', (ev) => {
        ev.preventDefault();
        drop.classList.remove('over');
        start(ev.dataTransfer.files);
    });
    // a drop beside the zone must not open the file in place of the page
    window.addEventListener('dragover', (ev) => ev.preventDefault());
    window.addEventListener('drop', (ev) => ev.preventDefault());
    $('cancel').addEventListener('click', () => {
        failed = true;
        for (const j of jobs) {
            const p = document.querySelector('#file-' + j.idx + ' .pending');
            if (p) p.textContent = 'cancelled';
        }
        finishRun('Cancelled', true);
    });
})();
