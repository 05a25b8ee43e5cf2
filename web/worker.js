// The page's worker: runs lindrel, and lindrel-import where lindrel does not
// read a file as it stands, each program a fresh WebAssembly instance on
// in-memory files. lindrelModule and importModule (null when the page was
// built without the readers) are the modules' factories, placed before this.
'use strict';

// a.out is held in memory until it is saved; past this the page refuses it,
// unless it goes to a file the user chose
const AOUT_LIMIT = 1 << 30;
const EFBIG = 22; // emscripten's errno numbers are WASI's
const BLOCK = 32 << 20;

let io; // where the running program's streams go

function post(m, transfer) {
    if (io && io.quiet) return; // the practice run before the pick
    self.postMessage(m, transfer || []);
}

// Standard error: notes and, while the walk is long, the progress text
// "\r lindrel: P% of the span, N records ", erased by "\r" + 60 blanks + "\r".
// The progress drives the bar; everything else is the notes.
function onErr(b) {
    const e = io.err;
    if (e.cr !== null) {
        if (b === 13) {
            flushCr(e);
            e.cr = [];
            return;
        }
        e.cr.push(b);
        const s = String.fromCharCode.apply(null, e.cr);
        const m = /^ lindrel: (\d+)% of the span, (\d+) records $/.exec(s);
        if (m) {
            post({ type: 'progress', phase: 'walk', file: io.file, frac: +m[1] / 100, records: +m[2] });
            foresee(+m[1], +m[2]);
            e.cr = null;
        } else if (/^ {60}$/.test(s)) {
            e.cr = null;
        } else if (!' lindrel: '.startsWith(s.slice(0, 10)) && !/^ +$/.test(s)) {
            flushCr(e);
        }
        return;
    }
    if (b === 13) e.cr = [];
    else e.bytes.push(b);
}
// The size a.out is bound for, from the walk's progress: N records at P%
// of the span (P rounded down) are the grid's first N - 1 steps and the
// first record, so the span holds at least (N - 1) * 100 / (P + 1) steps,
// each a record of 32 bytes or more (CR LF, a blank, a number of 14
// characters or more, a blank, another). When that passes the limit, the
// run is refused now rather than once a.out has reached it.
function foresee(pc, records) {
    if (!(io.limit < Infinity) || pc < 1) return;
    const least = Math.floor(((records - 1) * 100) / (pc + 1)) * 32;
    if (least > io.limit) io.bound = least;
}
function flushCr(e) {
    if (e.cr === null) return;
    e.bytes.push(13);
    for (const c of e.cr) e.bytes.push(c);
    e.cr = null;
}

// The input as /work/NAME (a link to the picked file, read where it lies)
// and the working directory /work.
function layOut(M, file, name) {
    const FS = M.FS;
    FS.mkdir('/in');
    FS.mount(M.WORKERFS, { blobs: [{ name: 'f', data: file }] }, '/in');
    FS.mkdir('/work');
    FS.chdir('/work');
    FS.symlink('/in/f', '/work/' + name);
    // The file is read from the browser in blocks of 32 MiB, each asked for
    // once: a read of the program's size (1 MiB) would cost a round trip each.
    // The reading's progress is told by the bytes the program has asked for.
    const ops = M.WORKERFS.stream_ops, reader = new FileReaderSync();
    let shown = 0, block = null, from = -1;
    ops.read = function (stream, buffer, offset, length, position) {
        const blob = stream.node.contents, size = blob.size;
        let n = 0;
        while (n < length && position + n < size) {
            const at = position + n;
            if (!block || at < from || at >= from + block.length) {
                // the block read before is done with: a.out may take it
                if (block) io.spent.push(block.buffer);
                from = at - (at % BLOCK);
                block = new Uint8Array(reader.readAsArrayBuffer(blob.slice(from, Math.min(size, from + BLOCK))));
            }
            const k = Math.min(length - n, from + block.length - at);
            buffer.set(block.subarray(at - from, at - from + k), offset + n);
            n += k;
        }
        const at = position + n;
        if (file.size > 0 && (at - shown) / file.size >= 0.01) {
            shown = at;
            post({ type: 'progress', phase: 'read', file: io.file, frac: at / file.size });
        }
        return n;
    };
}

// An instance of a program, its streams sent where io says. The first
// instance of lindrel is made before the pick (warm): its memory's pages
// are written once then, so that the run does not meet a fault at each
// fresh page of its sample store (in a virtual machine, 2 to 3 ms a MiB).
function instance(factory, prog) {
    return factory({
        thisProgram: prog,
        onOut: (b) => io.out.push(b),
        onErr: onErr,
        onExit: (c) => { io.status = c; },
        print: () => {},
        printErr: () => {},
    });
}
function touch(M) {
    const h = M.HEAP8;
    for (let i = 0; i < h.length; i += 4096) h[i] = h[i];
    return M;
}
let spare = null; // the lindrel instance made ahead
// a.out's first blocks, written once before the pick as the instance's
// memory is: 128 MiB, a.out's whole for most records (the store's largest,
// 5,000,000 samples over 500 s, writes 310 MB, of which the input's read
// buffers give 96 MiB)
const pool = [];

// Runs one program to its end. Returns the module (its memory and files
// stay readable), the status, the console bytes and the notes.
async function run(factory, prog, argv, file, name, setup) {
    io = { file: io ? io.file : 0, out: [], err: { bytes: [], cr: null }, status: 0, spent: [] };
    let M;
    if (factory === lindrelModule && spare) {
        M = await spare;
        spare = null;
    } else M = await instance(factory, prog);
    layOut(M, file, name);
    if (setup) setup(M);
    const ret = M.callMain(argv);
    let status = io.status;
    if (typeof ret === 'number' && status === 0) status = ret;
    // the erasing's last "\r" opened a text that never came
    if (io.err.cr !== null && /^ *$/.test(String.fromCharCode.apply(null, io.err.cr))) io.err.cr = null;
    flushCr(io.err);
    return {
        M: M,
        status: status,
        console: new Uint8Array(io.out),
        notes: new TextDecoder().decode(new Uint8Array(io.err.bytes)),
    };
}

// lindrel on one file: a.out is written to a device in place of a file,
// which copies what each write-out gives into blocks (a copy of each
// write-out on its own would cost an allocation each). Fresh memory is what
// a.out costs most (each page's first write is a fault, and in a virtual
// machine a fault is dear: 2 to 3 ms a MiB), so the blocks are first the
// input's read buffers that the program has finished with, then the pool
// written before the pick, then new ones.
// Each goes to the page once full, moved, not copied: the page holds them,
// or writes them to the file the user chose ('aoutstart' tells it that a
// new a.out begins). Past limit bytes the write fails as a full disk
// would, and lindrel stops.
const AOUT_BLOCK = 32 << 20;
async function lindrel(file, name, limit) {
    let cur = null, at = 0, size = 0, over = false;
    post({ type: 'aoutstart' });
    const r = await run(lindrelModule, 'lindrel', [name], file, name, (M) => {
        const FS = M.FS, dev = FS.makedev(64, 0);
        io.limit = limit;
        FS.registerDevice(dev, {
            open: () => {},
            close: () => {},
            read: () => 0,
            write: (stream, buffer, offset, length) => {
                if (size + length > limit || io.bound) {
                    over = true;
                    throw new FS.ErrnoError(EFBIG);
                }
                // buffer is the module's Int8Array: the blocks are of the same
                // type, so that set() copies bytes as they are
                for (let n = 0; n < length;) {
                    if (!cur || at === cur.length) {
                        if (cur) post({ type: 'aout', bytes: cur }, [cur.buffer]);
                        const used = io.spent.pop();
                        cur = used ? new Int8Array(used) : pool.length ? pool.pop() : new Int8Array(AOUT_BLOCK);
                        at = 0;
                    }
                    const k = Math.min(length - n, cur.length - at);
                    cur.set(buffer.subarray(offset + n, offset + n + k), at);
                    at += k;
                    n += k;
                }
                size += length;
                return length;
            },
        });
        FS.mkdev('/work/a.out', 0o666, dev);
    });
    // The last block in part: most of it, a view of its written bytes (a
    // copy would cost fresh memory again); a little of it, a copy, and the
    // block is kept for the next a.out (a small a.out would hold a whole
    // block until it is saved)
    if (cur && at > cur.length / 4) post({ type: 'aout', bytes: cur.subarray(0, at) }, [cur.buffer]);
    else if (cur) {
        const part = cur.slice(0, at);
        if (at > 0) post({ type: 'aout', bytes: part }, [part.buffer]);
        pool.push(cur);
    }
    r.over = over;
    r.bound = io.bound || 0;
    r.size = size;
    r.samples = r.M._web_last() + 1;
    return r;
}

// The input's samples, where the reading left them in the program's store,
// for the plot: times as they are, amplitudes to single precision.
function samples(k) {
    const M = k.M, last = M._web_last();
    if (last < 0) return;
    const t = M._web_t() >> 3, a = M._web_a() >> 3, F = M.HEAPF64;
    const st = F.slice(t, t + last + 1), sa = new Float32Array(F.subarray(a, a + last + 1));
    post({ type: 'samples', id: k.id, t: st, a: sa }, [st.buffer, sa.buffer]);
}

// The grid values of a.out's records, for the plot: every record but the
// first (which repeats the first sample) is " %14.7e %14.7e" after a line end.
const P10 = [];
for (let e = -330; e <= 330; e++) P10[e + 330] = Math.pow(10, e);
function gridValues(blob, size) {
    const n = Math.max(0, Math.floor(size / 32) + 2);
    const v = new Float32Array(n);
    let k = -1, field = 0, tok = [];
    let first = 0;
    function value() {
        // d.ddddddde±xxx, or a non-finite text such as 1.#INF000e+000
        let i = 0, neg = false, m = 0, scale = 1, e = 0, es = 1, seenE = false, bad = false, frac = false;
        if (tok[0] === 45) { neg = true; i = 1; }
        for (; i < tok.length; i++) {
            const c = tok[i];
            if (c >= 48 && c <= 57) {
                if (seenE) e = e * 10 + (c - 48);
                else { m = m * 10 + (c - 48); if (frac) scale *= 10; }
            } else if (c === 46) frac = true;
            else if (c === 101) seenE = true;
            else if (c === 45 && seenE) es = -1;
            else if (c !== 43) bad = true;
        }
        if (bad) return NaN;
        const x = (m / scale) * P10[Math.min(660, Math.max(0, es * e + 330))];
        return neg ? -x : x;
    }
    const reader = new FileReaderSync();
    for (let from = 0; from < size; from += BLOCK) {
        const c = new Uint8Array(reader.readAsArrayBuffer(blob.slice(from, Math.min(size, from + BLOCK))));
        for (let i = 0; i < c.length; i++) {
            const b = c[i];
            if (b === 10) { k++; field = 0; tok = []; continue; }
            if (b === 32 || b === 13) {
                if (tok.length) {
                    if (field === 1 && k >= 1 && k - 1 < n) v[k - 1] = value();
                    if (field === 0 && k === 1) first = value();
                    field++;
                    tok = [];
                }
                continue;
            }
            tok.push(b);
        }
    }
    if (tok.length && field === 1 && k >= 1 && k - 1 < n) v[k - 1] = value();
    return { v: v.slice(0, Math.max(0, k)), t0: first };
}

// A refusal of lindrel-import that the command line would answer with an
// option: the options it names.
function optionsNamed(msg) {
    const o = [];
    for (const x of ['--step', '--rate', '--channel', '--column']) if (msg.includes(x)) o.push(x);
    return o;
}

let outputs = 0;
// The last output's module, kept so that its samples are copied for the
// plot after 'done' rather than before; an earlier one's are copied when
// the next output comes.
let kept = null;

function result(file, idx, name, r, importLine) {
    const id = outputs++;
    if (kept) samples(kept);
    kept = r.M && r.samples > 0 ? { id: id, M: r.M } : null;
    r.M = null;
    const m = {
        type: 'result', file: idx, id: id, name: name, importLine: importLine || '',
        status: r.status, notes: r.notes, console: r.console, aoutSize: r.size,
        over: r.over, bound: r.bound, samples: r.samples,
    };
    post(m, [r.console.buffer]);
}

// The byte limit of the next a.out: none for the run's first output when
// the page writes it to a file the user chose, else what the page holds.
let toFile = false, memLimit = AOUT_LIMIT;
function limit() { return toFile ? Infinity : memLimit; }
function give(file, idx, name, r, importLine) {
    result(file, idx, name, r, importLine);
    toFile = false;
}

async function oneFile(job) {
    const file = job.file, name = file.name;
    io = { file: job.idx };
    // 1. lindrel on the file as it stands: kept when it had nothing to say
    const direct = await lindrel(file, name, limit());
    if ((direct.notes === '' && direct.status === 0) || !importModule || direct.over) {
        give(file, job.idx, name, direct);
        return;
    }
    // 2. lindrel-import, and lindrel on each record it writes
    post({ type: 'progress', phase: 'import', file: job.idx, frac: 0 });
    const args = [];
    for (const k of Object.keys(job.opts || {})) if (job.opts[k]) args.push(k, job.opts[k]);
    args.push(name);
    const imp = await run(importModule, 'lindrel-import', args, file, name);
    const lines = imp.notes.split('\n').filter((l) => l !== '');
    const outs = imp.status === 0 ? imp.M.FS.readdir('/work').filter((f) => /-clean\.txt$/.test(f)).sort() : [];
    if (imp.status !== 0 || outs.length === 0) {
        const msg = lines.join('\n') || 'lindrel-import wrote nothing';
        const need = optionsNamed(msg);
        if (direct.samples >= 2 && need.length === 0) {
            // lindrel read it, with its notes: as on the command line; its
            // a.out is the last the page was sent
            give(file, job.idx, name, direct, '');
            return;
        }
        post({ type: 'refused', file: job.idx, name: name, message: msg, options: need, notes: direct.notes });
        return;
    }
    direct.M = null;
    const files = outs.map((o) => ({ name: o, blob: new Blob([imp.M.FS.readFile('/work/' + o)]) }));
    imp.M = null;
    for (const f of files) {
        const line = lines.filter((l) => l.includes(f.name)).join('\n') || lines.join('\n');
        const r = await lindrel(f.blob, f.name, limit());
        give(file, job.idx, f.name, r, line);
    }
}

// The plots' data follow 'done': the last output's samples, then the
// records' values read back from each a.out (the page sends the blobs, or
// the files a.out was written to), so that saving never waits for them.
function plots(list) {
    if (kept) samples(kept);
    kept = null;
    for (const l of list) {
        const g = gridValues(l.blob, l.size);
        post({ type: 'grid', id: l.id, grid: g.v, t0: g.t0 }, [g.v.buffer]);
    }
    post({ type: 'plotsdone' });
}

// The browser compiles WebAssembly quickly first, and its functions again,
// optimised, once they have run a while: lindrel's reading, walk and
// number text would run unoptimised for much of a first long run (0.05 to
// 0.2 s of W1's 0.3 s). So the worker has lindrel resample a small record
// before the pick (100,000 samples over 10 s, its a.out thrown away); later
// instances of the same module take the optimised code.
async function practice() {
    const n = 100000, lines = [];
    for (let k = 0; k < n; k++) lines.push((k * 1e-4 + (k % 7) * 1e-5).toFixed(6) + ' ' + Math.sin(k / 50).toFixed(6));
    const input = new Blob([lines.join('\n') + '\n']);
    try {
        await run(lindrelModule, 'lindrel', ['practice.txt'], input, 'practice.txt', (M) => {
            io.quiet = true;
            const dev = M.FS.makedev(64, 0);
            M.FS.registerDevice(dev, { open: () => {}, close: () => {}, read: () => 0, write: (s, b, o, length) => length });
            M.FS.mkdev('/work/a.out', 0o666, dev);
        });
    } finally {
        io = null;
    }
}

// A worker is started before it is needed: instantiating each module once
// has the browser compile it, and later instances of the same bytes take
// the compiled code. The lindrel instance is kept for the first run.
async function warm(roomy) {
    const quiet = { print: () => {}, printErr: () => {}, onOut: () => {}, onErr: () => {} };
    // (a practice that fails costs the first run its speed, nothing more)
    await practice().catch(() => {});
    // the memory written ahead (256 MB) only where there is room for it
    spare = instance(lindrelModule, 'lindrel').then(roomy ? touch : (M) => M);
    await spare;
    for (let i = 0; roomy && i < 4; i++) {
        const b = new Int8Array(AOUT_BLOCK);
        for (let k = 0; k < b.length; k += 4096) b[k] = 0;
        pool.push(b);
    }
    if (importModule) await importModule(Object.assign({}, quiet));
    post({ type: 'warm' });
}

let warming = null;
self.onmessage = async (ev) => {
    if (ev.data.warm) return (warming = warm(ev.data.roomy));
    if (ev.data.plots) return plots(ev.data.plots);
    // a pick before the worker is ready waits for it (a failure there
    // is met again by the run, and told as the run's)
    await (warming || Promise.resolve()).catch(() => {});
    const jobs = ev.data.jobs;
    toFile = !!ev.data.toFile;
    memLimit = ev.data.limit || AOUT_LIMIT;
    for (const job of jobs) {
        try {
            await oneFile(job);
        } catch (e) {
            post({ type: 'refused', file: job.idx, name: job.file.name, message: 'the page failed: ' + (e && e.message ? e.message : e), options: [] });
        }
        post({ type: 'filedone', file: job.idx });
    }
    post({ type: 'alldone' });
};
