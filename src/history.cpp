// The time history store and the stream reader: the input read into a
// buffer, numbers scanned from it (scan.h) and paired by the rules of
// reader.h into the store. A regular file of some size is read by the
// chunked reader instead (chunks.cpp), with the same rules; read_history
// chooses, and reports what was read.
#include "reader.h"

#include <cstring>

double t[MAX_SAMPLES];
double a[MAX_SAMPLES];
int32_t last;
int32_t nt;
bool full;
bool rfail;

// --- the input ---

static const size_t CHUNK = 1 << 20;
static unsigned char inbuf[CHUNK + KEEP];
static size_t pos, len; // the scan stands at pos; bytes up to len are read
static int64_t base;    // the offset in the file of inbuf[0]
static bool eof;        // the input has ended, or a read of it failed
static size_t tok;      // where the last number scanned began

// A read that failed, and the offset of the bytes it could not read. It
// counts only when the reading had not ended before them (rfail, decided
// at the end): how far ahead a reader looked must not change the run.
static bool rbad;
static int64_t rbad_at;
int64_t fail_from = -1;

long read_in(unsigned char *p, size_t n, int64_t off)
{
    long r;
    if (fail_from >= 0 && off + (int64_t)n > fail_from)
        r = off >= fail_from ? -1 : os_read(fp[0]->fd, p, (size_t)(fail_from - off));
    else
        r = os_read(fp[0]->fd, p, n);
    if (r < 0 && !rbad) {
        rbad = true;
        rbad_at = off;
    }
    return r;
}

// The same, read again from offset off, up to where a read failed.
long read_again(unsigned char *p, size_t n, int64_t off)
{
    if (rbad && off + (int64_t)n > rbad_at) n = off < rbad_at ? (size_t)(rbad_at - off) : 0;
    if (fail_from >= 0 && off + (int64_t)n > fail_from) n = off < fail_from ? (size_t)(fail_from - off) : 0;
    return n ? os_read_at(fp[0]->fd, p, n, off) : 0;
}

unread input_unread() { return {inbuf + pos, len - pos, base + (int64_t)pos, eof}; }

static void refill()
{
    memmove(inbuf, inbuf + pos, len - pos);
    base += (int64_t)pos;
    len -= pos;
    pos = 0;
    while (!eof && len < KEEP) {
        long r = read_in(inbuf + len, CHUNK - len, base + (int64_t)len);
        if (r <= 0) eof = true; // a failed read ends the reading there
        if (r > 0) {
            keep_head(inbuf + len, (size_t)r);
            len += (size_t)r;
        }
    }
    inbuf[len] = 0; // not white space: ends every run of it
}

static inline void fill()
{
    if (!eof && len - pos < KEEP) refill();
}

static void skip()
{
    for (;;) {
        while (white[inbuf[pos]]) pos++;
        if (pos < len || eof) return;
        fill();
    }
}

// --- pairing ---

int want;
int32_t at;
int64_t afail;
int64_t end_at;

bool disorder(int32_t k, double v, double before)
{
    found.unsorted = true;
    if (v < before && found.back == 0) {
        found.back = k;
        return true;
    }
    return false;
}

// --- reading as a stream: pipes, devices, small files ---

// Plain pairs, the common case: as long as the next two numbers are plain,
// a time and its amplitude, they go straight into the store, as take()
// would put them, wanting a time with room left. At the first place that
// is not so, whatever it is, it stops before that pair's time and leaves
// it to read_stream's own steps. That this is take() rests also on the
// plain road giving what the general road gives, number for number, which
// unit_plain.cpp checks (and the sameness of the two readers,
// unit_parallel.cpp).
//
// The buffer is refilled only before a time: a refill moves the bytes, and
// a pair goes into the store whole. So while more input is to come, a time
// is scanned only KEEP bytes or more before the end of what is read, not
// just PLAIN_SPAN: then its amplitude nearly always finds its own
// PLAIN_SPAN bytes too, and the rare one that does not leaves the pair to
// the general steps, which refill. At the end of the input no refill can
// help, and PLAIN_SPAN is all either needs.
static void take_plain_pairs()
{
    if (want != TIME || room() == 0) return;
    int32_t k = at;
    double before = k > 0 ? t[k - 1] : -__builtin_huge_val();
    const unsigned char *p = inbuf + pos;
    for (;;) {
        size_t need = eof ? PLAIN_SPAN : KEEP;
        if (len >= need) {
            // amplitudes begin before end, times before lim
            const unsigned char *end = plain_end(inbuf, inbuf + len), *lim = end - (need - PLAIN_SPAN);
            for (;;) {
                while (white[*p]) p++;
                if (p >= lim) break;
                plain tn = scan_plain(p);
                const unsigned char *q = tn.end;
                if (!q) goto done;
                while (white[*q]) q++;
                if (q >= end) goto done;
                plain an = scan_plain(q);
                const unsigned char *r = an.end;
                if (!r) goto done;
                double tv = tn.v;
                if (put_pair(k, tv, an.v, before)) [[unlikely]]
                    found.back_at = base + (p - inbuf);
                before = tv;
                p = r;
                if (++k == MAX_SAMPLES) goto done;
            }
        }
        if (eof) break;
        pos = p - inbuf;
        refill();
        p = inbuf + pos;
    }
done:
    pos = p - inbuf;
    pairs_taken(k);
}

// Reads and pairs numbers up to the end of the reading. The bytes where a
// scan fails are kept for the notes when they may be where it stopped.
static void read_stream()
{
    while (want != OVER) {
        // take() by the shortest way while pairs are plain: the same store
        // as long as the plain road gives what the general road gives,
        // which unit_plain.cpp checks
        take_plain_pairs();
        skip();
        fill();
        tok = pos;
        double v = 0;
        bool ok = false;
        size_t c = scan_number(inbuf + pos, inbuf + len, &v, &ok);
        pos += c;
        int kind = ok ? NUM : tok == len ? END : c ? HOLE : STOP;
        if (kind == HOLE || kind == STOP) [[unlikely]]
            if (want == AMPLITUDE || afail < 0) keep_stop(inbuf + tok, inbuf + len);
        take(v, kind, base + (int64_t)tok);
        if (want == OVER && kind == HOLE && !full) end_at = base + (int64_t)pos;
    }
}

// --- the reading phase ---

void reset_history()
{
    for (int32_t k = 0; k <= last; k++) t[k] = a[k] = 0;
    t[0] = a[0] = 0;
    last = nt = 0;
    full = eof = rfail = false;
    pos = len = tok = 0;
    base = 0;
    inbuf[0] = 0;
    rbad = false;
    rbad_at = 0;
    reset_notes();
}

void read_history()
{
    found = {-1, 0, 0, 0, false, false};
    at = 0;
    want = TIME;
    afail = -1;
    fill();
    // Notepad and many spreadsheet exports begin a UTF-8 file with a
    // byte-order mark; it is no part of the first number.
    if (len >= 3 && memcmp(inbuf, "\xEF\xBB\xBF", 3) == 0) pos = 3, found.bom = true;
    // Huge pages for the part of the store that a file of some megabytes
    // may fill (a sample takes at least three bytes, as in "1-2"): fewer
    // faults and misses, 5 to 17% faster over millions of samples, on one
    // core or two, quiet or busy. Where the kernel compacts memory on
    // advice, a fault may wait for it now and then; a small file or a pipe
    // is not worth that.
    int64_t size = os_size(fp[0]->fd);
    if (size >= chunk_min) {
        size_t n = size / 3 + 1 < MAX_SAMPLES ? (size_t)(size / 3 + 1) : (size_t)MAX_SAMPLES;
        os_advise_huge(t, n * sizeof *t);
        os_advise_huge(a, n * sizeof *a);
    }
    pool_start();
    if (!(threads > 1 && size >= chunk_min && read_chunks())) {
        read_stream();
        found.size = base + (int64_t)len;
    }
    rfail = rbad && end_at >= rbad_at;
    if (full) keep_unread(end_at);
    last = at - 1;
    nt = at == MAX_SAMPLES ? MAX_SAMPLES : at + 1;
    print(out, "\n t[%ld]= %12.4g   t[0]= %12.4g\n", (long)last, last >= 0 ? t[last] : 0.0, t[0]);
    print(out, "\n last= %ld \n", (long)last);
    print(out, "\n   nt= %ld \n", (long)nt);
    if (full)
        print(out, "\n Warning: the store is full at %d samples; the rest of the file was not read. \n",
              MAX_SAMPLES);
    report_input();
}
