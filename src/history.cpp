// The time history store and its reader: numbers scanned from the input and
// taken two at a time as (time, amplitude), as a stream, or, from a regular
// file of some size, in chunks scanned by the worker threads and paired in
// order by the same rules.
#include "lindrel.h"
#include "decimal.h"

#include <bit>
#include <cstring>
#include <new>

double t[MAX_SAMPLES];
double a[MAX_SAMPLES];
int32_t last;
int32_t nt;
bool full;
bool rfail;

// A number holds at most 349 characters after its sign.
static const int MAX_CHARS = 349;

// --- the number scanner ---
//
// A number is gathered as m * 10^p, m holding its first 19 significant
// digits (any 19 digits fit in 64 bits); exact tells whether the digits
// past the 19th, if any, were all zeros. to_double then finds the double
// nearest it, reading the text again only in the rare cases that need
// every digit.

static inline bool digit(unsigned char c) { return (unsigned)(c - '0') < 10u; }

// Eight digit characters at p, as one little-endian word: true when every
// byte lies in '0' to '9'.
static inline bool eight_digits(uint64_t w)
{
    return ((w & 0xF0F0F0F0F0F0F0F0ull) | (((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) ==
           0x3333333333333333ull;
}

static const uint64_t ZEROS = 0x3030303030303030ull; // "00000000"

// The value of eight digits, less '0' each, in one word (the first the
// most significant): pairs, then quadruples, then the whole, each by one
// multiplication that adds a lane to ten, a hundred or ten thousand times
// the lane before it (no lane overflows: 99, 9999, 99999999).
static inline uint32_t digits_value(uint64_t w)
{
    w = w * (1 + (10 << 8)) >> 8;                                        // pairs, in bytes 0, 2, 4, 6
    w = (w & 0x00FF00FF00FF00FFull) * (1 + (100 << 16)) >> 16;             // quadruples, in 0 and 4
    return (uint32_t)((w & 0x0000FFFF0000FFFFull) * (1 + (10000ull << 32)) >> 32); // the whole
}

static inline uint32_t eight_value(uint64_t w) { return digits_value(w - ZEROS); }

// The digits at q, up to lim, into m: the first 19 significant ones are
// kept, and adj counts the power of ten that the others, or the fraction,
// leave over. exact stays true while every digit dropped is a zero.
static inline const unsigned char *gather_digits(const unsigned char *q, const unsigned char *lim, uint64_t *m,
                                          int *sig, int *adj, bool *exact, bool frac)
{
    uint64_t w;
    while (lim - q >= 8 && *sig <= 11 && (memcpy(&w, q, 8), eight_digits(w))) {
        *m = *m * 100000000 + eight_value(w);
        *sig += 8;
        *adj -= 8 * frac;
        q += 8;
    }
    for (; q < lim && digit(*q); q++) {
        int c = *q - '0';
        if (*sig < 19) { *m = *m * 10 + c; ++*sig; *adj -= frac; }
        else { *adj += !frac; *exact &= c == 0; }
    }
    return q;
}

static size_t scan_general(const unsigned char *s, const unsigned char *e, double *v, bool *ok)
{
    const unsigned char *q = s;
    bool neg = false;
    if (q < e && (*q == '+' || *q == '-')) neg = *q++ == '-';
    const unsigned char *lim = e - q > MAX_CHARS ? q + MAX_CHARS : e;
    const unsigned char *d0 = q;
    // the value is m * 10^adj as long as exact holds
    uint64_t m = 0;
    int sig = 0, adj = 0;
    bool exact = true;
    while (q < lim && *q == '0') q++;
    q = gather_digits(q, lim, &m, &sig, &adj, &exact, false);
    long nd = q - d0;
    if (q < lim && *q == '.') {
        const unsigned char *f = ++q;
        if (m == 0) {
            while (q < lim && *q == '0') q++;
            adj -= (int)(q - f);
        }
        q = gather_digits(q, lim, &m, &sig, &adj, &exact, true);
        nd += q - f;
    }
    *ok = nd > 0;
    if (!*ok) return q - s;
    const unsigned char *me = q;
    long x = 0;
    if (q < lim && (*q | 0x20) == 'e') {
        bool xneg = false;
        if (++q < lim && (*q == '+' || *q == '-')) xneg = *q++ == '-';
        // two digits at once, as most exponents are written
        if (lim - q >= 2 && digit(q[0]) && digit(q[1])) {
            x = (q[0] - '0') * 10 + (q[1] - '0');
            q += 2;
        }
        for (; q < lim && digit(*q); q++)
            if (x < 1000000) x = x * 10 + (*q - '0');
        if (xneg) x = -x;
    }
    double r = m == 0 ? 0 : to_double(m, adj + x, exact, d0, me, x);
    *v = neg ? -r : r;
    return q - s;
}

// --- plain numbers ---
//
// Nearly every number a time history holds is plain: a sign or not, at
// most 19 digits in all with a point among them or not, and an exponent of
// one to three digits or none. scan_plain reads those, eight bytes at a
// time, with every digit kept (m is the whole value, exact); on any other
// text it gives up, and scan_general reads it. It may read PLAIN_SPAN
// bytes from where it starts, which must lie within the text: the words
// it reads end at most 31 bytes on (a sign, three words of mantissa, of
// which 19 digits and a point are used, the exponent's letter and sign,
// and a word for its digits).

static const long PLAIN_SPAN = 64;

// Eight bytes at p as a word, each less '0' (as an exclusive or, so that
// no byte borrows from another): a digit's byte holds its value.
static inline uint64_t digit_word(const unsigned char *p)
{
    uint64_t w;
    memcpy(&w, p, 8);
    return w ^ ZEROS;
}

// The high bit of each byte of x = digit_word() that is not a digit (above
// 9). The sum carries into the next byte only out of a byte of 0x8A or
// more, which only a byte of 0x80 or more gives, never a digit or a point:
// so the flags are exact up to the first byte that is neither, and it is
// flagged, which is as far as scan_plain looks.
static inline uint64_t nondigits(uint64_t x)
{
    return ((x + 0x7676767676767676ull) | x) & 0x8080808080808080ull;
}

// The first n digits of x (n from 0 to 7), as an integer: shifted to the
// top, so that the bytes past them fall out (in two steps, as n may be 0).
static inline uint64_t lead_value(uint64_t x, int n)
{
    int s = 32 - 4 * n;
    return digits_value(x << s << s);
}

// A plain number's value, and where it ends (null when the text is not a
// plain number); both come back in registers.
struct plain {
    const unsigned char *end;
    double v;
};

// The plain number at s. The first word holds the digits before the point,
// the point and most often the first digits after it: the point is taken
// out and the digits on each side closed up, so that one value gives them
// all; a second and a third word give the rest, up to 19 digits in all.
[[gnu::noinline]] static plain scan_plain(const unsigned char *s)
{
    uint64_t neg = *s == '-';
    const unsigned char *d0 = s + (neg | (*s == '+'));
    uint64_t x = digit_word(d0), f = nondigits(x);
    if (f == 0) return {nullptr, 0}; // eight digits or more before any point
    int n = std::countr_zero(f) >> 3, nf; // digits before the point, after it
    const unsigned char *q = d0 + n;
    uint64_t m;
    if (*q != '.') {
        if (n == 0) return {nullptr, 0}; // no digit
        m = lead_value(x, n);
        nf = 0;
    } else {
        uint64_t g = f & (f - 1);                          // the flags past the point
        uint64_t y = x ^ ((x ^ x >> 8) & ~0ull << 8 * n); // the bytes past it moved down one
        if (g) { // the number's digits end within the word, at byte j
            int j = std::countr_zero(g) >> 3;
            if (j == 1) return {nullptr, 0}; // a point alone
            m = lead_value(y, j - 1);
            nf = j - 1 - n;
            q = d0 + j;
        } else { // seven digits, and more after them
            m = digits_value(y << 8);
            x = digit_word(d0 + 8);
            f = nondigits(x);
            int k = std::countr_zero(f) >> 3;
            if (f) {
                m = m * pow10_u64[k] + lead_value(x, k);
                nf = 7 - n + k;
                q = d0 + 8 + k;
            } else { // 15 digits, and up to four more
                uint64_t x2 = digit_word(d0 + 16);
                k = std::countr_zero(nondigits(x2)) >> 3; // 8 when all are digits
                if (k > 4) return {nullptr, 0};
                m = (m * 100000000 + digits_value(x)) * pow10_u64[k] + lead_value(x2, k);
                nf = 15 - n + k;
                q = d0 + 16 + k;
            }
        }
    }
    const unsigned char *me = q;
    long ex = 0;
    if ((*q | 0x20) == 'e') {
        long xneg = q[1] == '-';
        q += 1 + (xneg | (q[1] == '+'));
        x = digit_word(q);
        int k = std::countr_zero(nondigits(x)) >> 3; // 8 when the word is all digits
        if (k == 2) ex = (long)(x & 0xFF) * 10 + (long)(x >> 8 & 0xFF); // as most are written
        else if ((unsigned)(k - 1) < 3) ex = (long)lead_value(x, k);
        else return {nullptr, 0}; // none, or more than three
        ex = (ex ^ -xneg) + xneg;
        q += k;
    }
    double r = m == 0 ? 0 : to_double_whole(m, ex - nf, d0, me, ex);
    return {q, std::bit_cast<double>(std::bit_cast<uint64_t>(r) | neg << 63)};
}

size_t scan_number(const unsigned char *s, const unsigned char *e, double *v, bool *ok)
{
    if (e - s >= PLAIN_SPAN)
        if (plain r = scan_plain(s); r.end) {
            *v = r.v;
            *ok = true;
            return (size_t)(r.end - s);
        }
    return scan_general(s, e, v, ok);
}

// --- the input buffer ---

// Reading keeps at least KEEP bytes ahead of the scan, so that a number,
// its sign and the byte that ends it always lie in the buffer whole.
static const size_t CHUNK = 1 << 20;
static const size_t KEEP = MAX_CHARS + 2;
static unsigned char inbuf[CHUNK + KEEP];
static size_t pos, len; // the scan stands at pos; bytes up to len are read
static int64_t base;    // the offset in the file of inbuf[0]
static size_t tok;      // where the last number scanned began
static bool eof;

static bool ws[256];

// A read that failed, and the offset of the bytes it could not read. It
// counts only when the reading had not ended before them (rfail, decided
// at the end): how far ahead a reader looked must not change the run.
static bool rbad;
static int64_t rbad_at;
int64_t fail_from = -1;

// Up to n bytes of the time history, whose next byte is at offset off, in
// order; a failure is noted with its offset.
static long read_in(unsigned char *p, size_t n, int64_t off)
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
        while (ws[inbuf[pos]]) pos++;
        if (pos < len || eof) return;
        fill();
    }
}

// --- pairing ---
//
// Numbers are paired in the order they stand: a time, then its amplitude.
// What stands at a place is a number (NUM), a hole (HOLE: a lone sign or
// point, taken without giving a number), a stop (STOP: nothing that can
// begin a number) or the end of the input (END). The pairing wants a TIME
// or an AMPLITUDE, until it is OVER:
//
//   TIME, a number, room left   the time of sample at; AMPLITUDE next
//   TIME, anything else         OVER. A number or a hole that a full store
//                               leaves unread sets full; otherwise a stop or
//                               a hole is where the reading stopped (at the
//                               amplitude before, when that failed); the
//                               end stops nothing
//   AMPLITUDE, a number         the amplitude of sample at; TIME next
//   AMPLITUDE, a hole or stop   the amplitude 0, its place kept in afail;
//                               TIME next, after what was taken (at a stop
//                               that is the same place, where the time fails)
//   AMPLITUDE, the end          the amplitude 0; OVER
enum { NUM, HOLE, STOP, END, MORE };
enum { TIME, AMPLITUDE, OVER };

static int want;      // TIME, AMPLITUDE or OVER
static int32_t at;    // the sample being read
static int64_t afail; // where the amplitude before failed, -1 when it did not
// The place that ended the reading; for a hole that stopped it, the end of
// its bytes: only the byte after a lone sign or point tells it from the
// start of a number, so a failed read there leaves the stop unknown.
static int64_t end_at;

// A time below the one before it, or a NaN among the times: the walk must
// then go step by step, and the first time that goes back is noted.
[[gnu::noinline]] static void disorder(double v, int64_t off)
{
    found.unsorted = true;
    if (v < t[at - 1] && found.back == 0) {
        found.back = at;
        found.back_at = off;
    }
}

// What stands at offset off (kind, and v for a number), taken by the rules
// above.
[[gnu::always_inline]] static inline void take(double v, int kind, int64_t off)
{
    if (want == AMPLITUDE) {
        a[at++] = kind == NUM ? v : 0;
        if (kind != NUM) [[unlikely]]
            keep_zero(at - 1, off, kind == END);
        afail = kind == HOLE || kind == STOP ? off : -1;
        want = kind == END ? OVER : TIME;
    } else if (kind == NUM && at < MAX_SAMPLES) {
        t[at] = v;
        if (at > 0 && !(v >= t[at - 1])) [[unlikely]]
            disorder(v, off);
        afail = -1;
        want = AMPLITUDE;
    } else {
        if (at == MAX_SAMPLES && (kind == NUM || kind == HOLE)) full = true;
        else if (kind != END) found.stop = afail >= 0 ? afail : off;
        want = OVER;
    }
    if (want == OVER) end_at = off;
}

// --- reading as a stream: pipes, devices, small files ---

// Plain pairs, the common case: as long as the next two numbers are plain,
// a time and its amplitude, they go straight into the store, as take()
// would put them (the time after the one before it or not, the store not
// yet full). At the first place that is not so, whatever it is, it stops
// before that pair's time and leaves it to read_stream's own steps.
static void take_plain_pairs()
{
    if (want != TIME || at == MAX_SAMPLES) return;
    int32_t k = at;
    double before = k > 0 ? t[k - 1] : -__builtin_huge_val();
    const unsigned char *p = inbuf + pos;
    for (;;) {
        // a number begins at least KEEP bytes before the end of what is
        // read as long as more is to come, and PLAIN_SPAN bytes at the end
        size_t need = eof ? PLAIN_SPAN : KEEP;
        if (len >= need) {
            const unsigned char *room = inbuf + (len - need), *end = inbuf + (len - PLAIN_SPAN);
            for (;;) {
                while (ws[*p]) p++;
                if (p > room) break;
                plain tn = scan_plain(p);
                const unsigned char *q = tn.end;
                if (!q) goto done;
                while (ws[*q]) q++;
                if (q > end) goto done;
                plain an = scan_plain(q);
                const unsigned char *r = an.end;
                if (!r) goto done;
                double tv = tn.v, av = an.v;
                t[k] = tv;
                a[k] = av;
                if (!(tv >= before)) [[unlikely]] {
                    at = k;
                    disorder(tv, base + (p - inbuf));
                }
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
    if (k != at) {
        at = k;
        afail = -1;
    }
}

// Reads and pairs numbers up to the end of the reading. The bytes where a
// scan fails are kept for the notes when they may be where it stopped.
static void read_stream()
{
    while (want != OVER) {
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

// --- reading in chunks, scanned by the worker threads ---
//
// A regular file of some size is read in order, as the stream reader reads
// it, but in chunks, each cut where a scan would begin anew: after white
// space, or, within a long run without any, after a number found by
// scanning the run from its start. The workers scan the chunks into
// values; this thread pairs the values in order, chunk after chunk, with
// the very rules of take(). So the store, the counts, the place of a stop
// and every note are those of the stream reader.

static const size_t TEXT_CAP = (1 << 20) + (1 << 16); // a chunk's text, at most
static const size_t HOLE_CAP = 256;
static const uint64_t HOLE_BITS = 0x7FF4000000000001ull; // a NaN: the scanner never makes one

size_t chunk_text = 1 << 19; // bytes read for a chunk (tests make it small)
int64_t chunk_min = 4 << 20; // files below this size are read as a stream

// Values a chunk holds: all that a chunk cut within white space after
// chunk_text bytes can have (two bytes a value at the least), and a few
// more. A chunk that holds more, from a long run without white space,
// or more than HOLE_CAP holes, is scanned on where the slot filled.
static size_t vcap;

// Each on cache lines of its own: a worker fills one while this thread
// fills the next.
struct alignas(64) chunk {
    unsigned char *text; // TEXT_CAP bytes and a NUL
    size_t n;      // its bytes; text[n] is the NUL after them, or the next chunk's first byte, never white space
    int64_t off;   // the file offset of text[0]
    bool last;     // the file ends with it
    size_t from;   // where the scan began
    double *vals;  // vcap of them
    size_t nv;
    int64_t holes[HOLE_CAP]; // the offsets of the holes among vals, in order
    size_t nh;
    int end;       // END: scanned to the end; STOP at stop_at; MORE: vals or holes full, go on from stop_at
    int64_t stop_at;
    bool scanned;
};
static chunk *slot;
static int slots;

// Two slots a thread, in the workers' memory, taken when the chunked
// reading starts, or as many as the system gives memory for; false when it
// gives too little for two, and the file is read as a stream.
static bool slots_get()
{
    vcap = chunk_text / 2 + 8;
    // the text, its NUL and padding to a multiple of 64 bytes, then the values
    const size_t text = (TEXT_CAP + 64) & ~(size_t)63, each = text + vcap * sizeof(double);
    static chunk all[2 * MAX_THREADS];
    for (slots = 2 * threads < 2 * MAX_THREADS ? 2 * threads : 2 * MAX_THREADS; slots >= 2; slots /= 2) {
        unsigned char *m = (unsigned char *)pool_memory(slots * each);
        if (!m) continue;
        slot = all;
        for (int k = 0; k < slots; k++) {
            slot[k] = {};
            slot[k].text = m + k * each;
            slot[k].vals = (double *)(m + k * each + text);
        }
        return true;
    }
    return false;
}

// Scans the chunk's text from its from into values, as read_stream would.
static void scan_chunk(int64_t k)
{
    chunk &c = slot[k];
    const unsigned char *p = c.text + c.from, *e = c.text + c.n;
    // plain numbers begin before fe, PLAIN_SPAN bytes or more from the end
    const unsigned char *fe = c.n >= PLAIN_SPAN ? e - PLAIN_SPAN + 1 : c.text;
    // values go on up to cap: vcap, or as many as there are once the
    // holes fill their room
    size_t nv = 0, nh = 0, cap = vcap;
    for (;;) {
        while (ws[*p]) p++;
        if (p < fe && nv != cap)
            if (plain r = scan_plain(p); r.end) {
                c.vals[nv++] = r.v;
                p = r.end;
                continue;
            }
        if (p == e) {
            c.end = END;
            break;
        }
        if (nv == cap) {
            c.end = MORE;
            c.stop_at = c.off + (p - c.text);
            break;
        }
        double v;
        bool ok;
        size_t took = scan_general(p, e, &v, &ok);
        if (ok) c.vals[nv++] = v;
        else if (took) {
            c.holes[nh++] = c.off + (p - c.text);
            c.vals[nv++] = std::bit_cast<double>(HOLE_BITS);
            if (nh == HOLE_CAP) cap = nv;
        } else {
            c.end = STOP;
            c.stop_at = c.off + (p - c.text);
            break;
        }
        p += took;
    }
    c.nv = nv;
    c.nh = nh;
}

// The offset of value v of the chunk's last scan, found by scanning again.
static int64_t value_at(const chunk &c, size_t v)
{
    const unsigned char *p = c.text + c.from, *e = c.text + c.n;
    for (size_t k = 0;; k++) {
        while (ws[*p]) p++;
        if (k == v) return c.off + (p - c.text);
        double x;
        bool ok;
        p += scan_number(p, e, &x, &ok);
    }
}

// The end of the hole at offset off of the chunk's text, found by scanning
// it again.
static int64_t hole_end(const chunk &c, int64_t off)
{
    double x;
    bool ok;
    return off + (int64_t)scan_number(c.text + (off - c.off), c.text + c.n, &x, &ok);
}

// Pairs the values of one chunk; afterwards its slot may be reused.
// Values from v on of a chunk without holes, paired as take() pairs them,
// as long as whole pairs find room in the store: a number is all that
// stands there, so the only case besides the plain one is a time that
// goes back. Returns the first value not paired.
static size_t pair_plain(const chunk &c, size_t v)
{
    if (want == AMPLITUDE && v < c.nv) {
        a[at++] = c.vals[v++];
        afail = -1;
        want = TIME;
    }
    size_t end = v + 2 * (size_t)((c.nv - v) / 2);
    if ((end - v) / 2 > (size_t)(MAX_SAMPLES - at)) end = v + 2 * (size_t)(MAX_SAMPLES - at);
    if (v < end) afail = -1;
    for (; v < end; v += 2, at++) {
        double x = c.vals[v];
        t[at] = x;
        if (at > 0 && !(x >= t[at - 1])) [[unlikely]] {
            int32_t back = found.back;
            disorder(x, -1);
            if (found.back != back) found.back_at = value_at(c, v);
        }
        a[at] = c.vals[v + 1];
    }
    return v;
}

static void pair_chunk(chunk &c)
{
    for (;;) {
        size_t nh = 0;
        for (size_t v = c.nh == 0 ? pair_plain(c, 0) : 0; v < c.nv && want != OVER; v++) {
            double x = c.vals[v];
            bool hole = std::bit_cast<uint64_t>(x) == HOLE_BITS;
            int32_t back = found.back;
            // a number's offset is found again only where it is needed
            take(x, hole ? HOLE : NUM, hole ? c.holes[nh++] : -1);
            if (found.back != back) found.back_at = value_at(c, v);
            if (want == OVER && !hole) end_at = value_at(c, v);
            if (want == OVER && hole && !full) end_at = hole_end(c, end_at);
        }
        if (want == OVER) return;
        if (c.end == STOP) {
            while (want != OVER) take(0, STOP, c.stop_at);
            return;
        }
        if (c.end == END) {
            if (c.last) take(0, END, c.off + (int64_t)c.n);
            return;
        }
        // more values than the slot holds: the rest, scanned here
        c.from = (size_t)(c.stop_at - c.off);
        scan_chunk(&c - slot);
    }
}

// Where the chunk in text[0, n) ends, or 0 when more bytes are needed.
// Scanning each chunk from its start must give what one scan of the whole
// gives, and the byte after a chunk, text[cut], is never white space: the
// skip in scan_chunk may run onto that byte (or onto the NUL after the
// text), and stops there.
//  - Normally the chunk ends after the white space nearest before limit,
//    or, when the text before limit has none, the first after it; always
//    past the whole run of white space. A scan of the whole begins anew
//    after white space too.
//  - A run without white space that fills half of a chunk's room is cut
//    after one of its numbers, found by scanning the run from the text's
//    start, where the scan of the whole begins too: the first number that
//    ends KEEP bytes or fewer before the text does. It began more than KEEP
//    bytes before, further than a number and its sign reach, so the end of
//    the text cannot have cut it short.
//  - Where that scan meets a stop, the reading ends there: the cut is one
//    byte past it, so that the chunk holds the stop, and its scan ends at
//    the stop without reaching the byte after the chunk.
static size_t cut(const unsigned char *text, size_t n, size_t limit)
{
    if (limit > n) limit = n;
    size_t w = limit;
    while (w > 0 && !ws[text[w - 1]]) w--;
    if (w == 0)
        for (w = limit; w < n && !ws[text[w]]; w++) {}
    // past the whole run of white space: the byte after a chunk is never
    // white space, so the scan's skip stops at the chunk's end
    while (w < n && ws[text[w]]) w++;
    if (w > 0 && (w < n || ws[text[n - 1]])) return w;
    if (n < TEXT_CAP / 2) return 0;
    const unsigned char *p = text, *e = text + n;
    while (e - p > (long)KEEP) {
        double v;
        bool ok;
        size_t took = scan_number(p, e, &v, &ok);
        if (!took) return (size_t)(p - text) + 1;
        p += took;
    }
    return (size_t)(p - text);
}

static void read_chunks()
{
    int64_t given = 0, paired = 0, off = base + (int64_t)pos; // off: the file offset of the next chunk
    size_t carry = len - pos;                                 // bytes read and in no chunk yet, at carried
    const unsigned char *carried = inbuf + pos;
    while (want != OVER) {
        chunk &c = slot[given % slots];
        if (given - paired == slots) { // the slot's chunk first
            pool_wait(&c.scanned);
            pair_chunk(c);
            paired++;
            continue;
        }
        memmove(c.text, carried, carry);
        size_t n = carry, w;
        // chunk_text bytes, and more until the white space after them
        for (size_t upto = chunk_text;; upto = n + (1 << 16)) {
            while (!eof && n < upto && n < TEXT_CAP) {
                long r = read_in(c.text + n, (upto < TEXT_CAP ? upto : TEXT_CAP) - n, off + (int64_t)n);
                if (r <= 0) eof = true; // a failed read ends the reading there
                if (r > 0) {
                    keep_head(c.text + n, (size_t)r);
                    n += (size_t)r;
                }
            }
            c.text[n] = 0;
            if ((w = cut(c.text, n, chunk_text)) || eof) break;
        }
        found.size = off + (int64_t)n;
        c.n = w ? w : n;
        c.last = eof && c.n == n;
        c.off = off;
        c.from = 0;
        carried = c.text + c.n;
        carry = n - c.n;
        off += (int64_t)c.n;
        pool_give(scan_chunk, given % slots, &c.scanned);
        given++;
        if (c.last) break;
    }
    for (; paired < given; paired++) {
        chunk &c = slot[paired % slots];
        pool_wait(&c.scanned);
        if (want != OVER) pair_chunk(c);
    }
    // the bytes where the reading stopped, read again: the chunks that held
    // them may be gone
    if (found.stop >= 0) {
        static unsigned char b[256];
        long r = read_again(b, sizeof b, found.stop);
        // a failed read among them: those before it, byte by byte
        for (r = r < 0 ? 0 : r; r < (long)sizeof b && read_again(b + r, 1, found.stop + r) == 1; r++) {}
        keep_stop(b, b + r);
    }
}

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
    ws[9] = ws[10] = ws[11] = ws[12] = ws[13] = ws[32] = true;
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
    if (threads > 1 && size >= chunk_min && slots_get()) read_chunks();
    else {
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
