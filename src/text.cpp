// Formatted output: the texts of numbers, the record layout, line ends and
// the buffering of the console and of the resampled file.
//
// A finite double x is first turned into 17 significant digits, its exact
// value rounded half up; only then is that digit string cut to the 8 (or 4)
// digits that are written, again half up, looking at one more digit only.
// The double rounding is deliberate and visible: the double nearest
// 1000.00015 lies below it, yet its 17 digits read 10000001500000000 and it
// is written 1.0000002e+003. The digits come from decimal.h: road 1 for the
// eight digits of nearly every record, digits17 for everything else.
#include "lindrel.h"
#include "decimal.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

// "0000" to "9999" as little-endian words: four digits in one load. The
// table (40 kB) stays in the caches of a long run; eight digits by integer
// lanes in registers take no load, but a chain of six multiplies instead,
// and measured slower.
struct quads {
    uint32_t w[10000];
    constexpr quads() : w()
    {
        for (uint32_t v = 0; v < 10000; v++)
            w[v] = (v / 1000 + 48) | (v / 100 % 10 + 48) << 8 | (v / 10 % 10 + 48) << 16 | (v % 10 + 48) << 24;
    }
};
static constexpr quads quad;

// The eight digits of v (10^7 <= v < 10^8) as characters in one word, the
// first digit in the lowest byte.
static inline uint64_t ascii8(uint32_t v)
{
    uint32_t hi = v / 10000, lo = v - hi * 10000;
    return quad.w[hi] | (uint64_t)quad.w[lo] << 32;
}

// "d.ddddddde+XXX" at s from the eight digits r8 and the word ex of
// exp_word, in three stores: the 14 bytes of the text, and the three high
// bytes of ex past them (17 bytes stored).
static inline char *digits_e(char *s, uint32_t r8, uint64_t ex)
{
    uint64_t w = ascii8(r8);
    memcpy(s + 1, &w, 8);
    uint16_t d0 = (uint16_t)((w & 0xFF) | '.' << 8);
    memcpy(s, &d0, 2);
    memcpy(s + 9, &ex, 8);
    return s + 14;
}

static int text_e_slow(char *b, double x);

// "%14.7e" of x at *s by road 1, whose first byte already holds a minus
// sign: the digits overwrite it when x has none. Moves *s to the end of the
// text, and stores the three bytes of after (in its bits 40 to 63) past it.
// False, with *s unchanged, when x is not for road 1.
static inline bool fast_e(char **s, double x, uint64_t after)
{
    uint32_t n;
    uint64_t ex;
    if (!digits8_fast(x, &n, &ex)) return false;
    *s = digits_e(*s + (std::bit_cast<uint64_t>(x) >> 63), n, ex | after);
    return true;
}

// Any x, as fast_e writes it, with up to 3 bytes of no meaning stored past
// the text; returns the end of the text.
static char *num_e(char *s, double x)
{
    return fast_e(&s, x, 0) ? s : s + text_e_slow(s, x);
}

// The text at b, and nothing past it: num_e writes into a buffer of its
// own, whose 3 bytes past the text are not copied.
int text_e(char *b, double x)
{
    char w[24];
    *w = '-';
    int n = (int)(num_e(w, x) - w);
    memcpy(b, w, (size_t)n);
    return n;
}

// The markers that stand for the digits of a non-finite value.
static const char *marker(double x)
{
    uint64_t bits = std::bit_cast<uint64_t>(x);
    if ((bits & ((1ull << 52) - 1)) == 0) return "1#INF";
    if (bits == IND_NAN) return "1#IND";
    return bits >> 51 & 1 ? "1#QNAN" : "1#SNAN";
}

// The digit string of x (nonzero): its 17 digits when finite, else its
// marker; *d says where the point goes, x = 0.ddd... * 10^d (1 for a
// marker). Returns the length, at most 17.
static int digit_string(char *dig, double x, int *d)
{
    if (std::isfinite(x)) {
        uint64_t r;
        digits17(std::fabs(x), &r, d);
        for (int i = 16; i >= 0; i--, r /= 10) dig[i] = (char)('0' + r % 10);
        return 17;
    }
    const char *mk = marker(x);
    *d = 1;
    memcpy(dig, mk, strlen(mk));
    return (int)strlen(mk);
}

// Cuts the digit string to n characters, filling with the character 0; the
// one character after the cut decides the carry by its code, so that a
// marker's letter there counts as 5 or above and raises the code of the
// last kept character.
static void cut(char *dig, int len, int n, int *d)
{
    char next = n < len ? dig[n] : 0;
    for (int i = len; i < n; i++) dig[i] = '0';
    if (next < '5') return;
    int i = n - 1;
    while (i >= 0 && dig[i] == '9') dig[i--] = '0';
    if (i >= 0) dig[i]++;
    else { dig[0] = '1'; ++*d; }
}

static char *put_exponent(char *s, int x)
{
    uint64_t w = exp_word(x);
    memcpy(s, &w, 5);
    return s + 5;
}

// Zero, the extremes, the non-finite values and the halves of road 1; like
// num_e, it may store up to 3 bytes past the text.
static int text_e_slow(char *b, double x)
{
    if (x == 0) {
        memcpy(b, "0.0000000e+000", 14);
        return 14;
    }
    char *s = b;
    if (std::signbit(x)) *s++ = '-';
    if (std::isfinite(x)) {
        // eight of the 17 digits, half up, as an integer
        uint64_t r;
        int d;
        digits17(std::fabs(x), &r, &d);
        uint32_t r8 = (uint32_t)((r + 500000000) / 1000000000);
        if (r8 == 100000000) { r8 = 10000000; d++; }
        return (int)(digits_e(s, r8, exp_word(d - 1)) - b);
    }
    char dig[24];
    int d, len = digit_string(dig, x, &d);
    cut(dig, len, 8, &d);
    *s++ = dig[0];
    *s++ = '.';
    memcpy(s, dig + 1, 7);
    return (int)(put_exponent(s + 7, d - 1) - b);
}

// "%.4g" of x: four digits, in fixed style from 0.0001 up to where the
// rounded value reaches 10^4, in exponent style beyond; zeros at the end of
// the digits after the point are dropped, and the point with them.
int text_g(char *b, double x)
{
    const int P = 4;
    if (x == 0) { *b = '0'; return 1; }
    char dig[24];
    int d, len = digit_string(dig, x, &d);
    cut(dig, len, P, &d);
    char *s = b;
    if (std::signbit(x)) *s++ = '-';
    int xp = d - 1;
    bool exp = xp < -4 || xp >= P;
    char *point;
    if (exp) {
        *s++ = dig[0];
        point = s;
        *s++ = '.';
        memcpy(s, dig + 1, P - 1);
        s += P - 1;
    } else if (d <= 0) {
        *s++ = '0';
        point = s;
        *s++ = '.';
        for (int i = 0; i < -d; i++) *s++ = '0';
        memcpy(s, dig, P);
        s += P;
    } else {
        memcpy(s, dig, d);
        s += d;
        point = s;
        *s++ = '.';
        memcpy(s, dig + d, P - d);
        s += P - d;
    }
    while (s > point + 1 && s[-1] == '0') s--;
    if (s == point + 1) s--;
    if (exp) s = put_exponent(s, xp);
    return (int)(s - b);
}

// --- streams ---

// The console collects 4096 characters; the resampled file collects more,
// since large writes cost less and its bytes are the same either way.
static const size_t FILE_LIM = 1 << 20;
static char conbuf[2 * 4096];
static char filebuf[2 * FILE_LIM + 64];
static stream con = {NO_FILE, false, false, 4096, 0, 0, conbuf, false};
static stream file = {NO_FILE, false, false, FILE_LIM, 0, 0, filebuf, false};
static char errbuf[2 * 256];
static stream errs = {NO_FILE, true, false, 256, 0, 0, errbuf, true};
stream *out = &con;
stream *err = &errs;

void start_output()
{
    con.fd = os_stdout();
    con.tty = os_isatty(con.fd);
    errs.fd = os_stderr();
}

stream *open_output(const char *name, bool *busy)
{
    os_file f = os_open_write(name, busy);
    if (f == NO_FILE) return nullptr;
    file.fd = f;
    file.bad = false;
    file.n = file.chars = 0;
    return &file;
}

// Writes out what the buffer holds. A failed write-out loses those bytes
// and is remembered; later write-outs are tried again.
bool flush(stream *s)
{
    bool ok = true;
    for (size_t at = 0; at < s->n;) {
        long w = os_write(s->fd, s->buf + at, s->n - at);
        if (w <= 0) { ok = false; s->bad = true; break; }
        at += (size_t)w;
    }
    s->n = s->chars = 0;
    return ok;
}

static bool put(stream *s, char c)
{
    bool ok = true;
    if (s->chars == s->lim) ok = flush(s);
    if (c == '\n' && !s->raw) s->buf[s->n++] = '\r';
    s->buf[s->n++] = c;
    s->chars++;
    return ok;
}

static bool puts_n(stream *s, const char *p, int n)
{
    for (int i = 0; i < n; i++)
        if (!put(s, p[i])) return false;
    return true;
}

static bool field(stream *s, const char *p, int n, int width)
{
    for (int i = n; i < width; i++)
        if (!put(s, ' ')) return false;
    return puts_n(s, p, n);
}

// Expands fmt with its directives: %d, %ld and %s, with or without a
// width, %12.4g and %%; records write their "%14.7e" through write_record. A write-out that fails during the call ends the call's text.
void print(stream *s, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    bool ok = true;
    for (const char *f = fmt; *f && ok; f++) {
        if (*f != '%') { ok = put(s, *f); continue; }
        int width = 0, prec = -1;
        bool isl = false;
        while (*++f >= '0' && *f <= '9') width = width * 10 + (*f - '0');
        if (*f == '.')
            for (prec = 0; *++f >= '0' && *f <= '9';) prec = prec * 10 + (*f - '0');
        if (*f == 'l') { isl = true; f++; }
        char b[48];
        int n = 0;
        if (*f == 'd') {
            long v = isl ? va_arg(ap, long) : va_arg(ap, int);
            unsigned long u = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
            char r[24];
            int k = 0;
            do r[k++] = (char)('0' + u % 10); while (u /= 10);
            if (v < 0) b[n++] = '-';
            while (k) b[n++] = r[--k];
            ok = field(s, b, n, width);
        } else if (*f == 's') {
            const char *str = va_arg(ap, const char *);
            ok = field(s, str, (int)strlen(str), width);
        } else if (*f == 'g') {
            // the one general directive written is "%12.4g": precision 4
            n = text_g(b, va_arg(ap, double));
            ok = field(s, b, n, width);
        } else if (*f == '%') {
            ok = put(s, '%');
        } else if (!*f) {
            break;
        }
    }
    va_end(ap);
    if (s->tty && ok) flush(s);
}

// Text written in place at the end of a stream's buffer, bypassing put.
// room() makes space for up to max characters (counted as put counts them,
// before line feeds expand), writing the buffer out first when it might not
// hold them; the caller stores the bytes, line ends already expanded, and
// took() counts in the len bytes stored, lf of them line feeds, each one a
// character with its carriage return. So the buffer is written out a little
// before it is full rather than when the next character arrives, which moves
// the places where the writes cut the text and changes nothing else. The
// caller may store a few bytes past its text: the buffer holds 2 * lim
// bytes, and at most 2 * (lim - max) are in use. When that write-out fails,
// room() gives null and the text is dropped: the bytes in the file stay a
// prefix of the text, with only the lost buffer missing at their end.
static inline char *room(stream *s, size_t max)
{
    if (s->chars + max > s->lim && !flush(s)) return nullptr;
    return s->buf + s->n;
}

static inline void took(stream *s, size_t len, size_t lf)
{
    s->n += len;
    s->chars += len - lf;
}

// Records are stored in place by record(), which may store up to 3 bytes
// past the end of its record (the exponent goes out as one 8-byte word).
// Those bytes lie within the buffer (2 * lim bytes) whenever the record's
// 33 characters were found room for: with room for k records' characters,
// at most 2 * (lim - 33 * k) bytes are in use before them (a character
// takes two bytes at most), the records add at most 34 * k, and
// 2 * (lim - 33 * k) + 34 * k + 3 < 2 * lim for every k >= 1.

// A record that record() leaves to the exact roads: written whole at b, by
// whichever roads its numbers need. Returns its end.
[[gnu::noinline]] static char *record_any(char *b, double tt, double v)
{
    memcpy(b, "\r\n -", 4);
    char *e = num_e(b + 3, tt);
    memcpy(e, " -", 2);
    return num_e(e + 1, v);
}

// One record, "\n %14.7e %14.7e" with the line end expanded, at b: at most
// 34 bytes, and 3 more stored past them. Returns its end. Nearly every
// record takes road 1 for both numbers, with no call on the way.
static inline char *record(char *b, double tt, double v)
{
    memcpy(b, "\r\n -", 4);
    char *e = b + 3;
    // the time's text ends with the blank and the value's minus sign
    if (!fast_e(&e, tt, (uint64_t)' ' << 40 | (uint64_t)'-' << 48)) [[unlikely]]
        return record_any(b, tt, v);
    e++;
    if (!fast_e(&e, v, 0)) [[unlikely]]
        return record_any(b, tt, v);
    return e;
}

// A record whose room is not there: the buffer written out first.
[[gnu::noinline]] static void slow_record(stream *s, double tt, double v)
{
    char *b = room(s, 33);
    if (!b) return; // the walk stops at a failed write-out
    took(s, (size_t)(record(b, tt, v) - b), 1);
}

// One record: "\n %14.7e %14.7e", at most 33 characters, one line feed.
void put_record(stream *s, double tt, double v)
{
    if (s->chars + 33 > s->lim) return slow_record(s, tt, v);
    char *b = s->buf + s->n;
    took(s, (size_t)(record(b, tt, v) - b), 1);
}

// --- runs of records ---
//
// The grid times of a run lie a step apart: one after another they nearly
// always share their binary exponent, their side of the row's threshold
// and their first four digits; the values of a record sampled finely share
// the first two often. So what digits8_fast looks up for a number is kept
// for the next in its column: its power and exponent word, with the range
// of bits they serve; and for the times, the text of the first four
// digits, with the range of eight-digit integers that begin with them. The
// digits are those of digits8_fast, by the same products; only the lookups
// are skipped.
struct row_memo {
    uint64_t lo, span; // the power and exponent serve |x|'s bits in [lo, lo + span)
    double p;          // the row's power on that side of its threshold
    uint64_t ex;       // the exponent word, as the column stores it
};

// Takes up the row of the bits ab, with the exponent word (with tail in its
// high bytes) shifted up by shift bits; false when ab is not for road 1.
//
// The two columns keep their exponent words in two layouts, each as its
// writer stores it, so each column has a memo of its own:
//  - a time (time_e) ends its record's first half, and its second word is
//    the eighth digit, then "e+XXX", the blank and the value's minus sign:
//    exp_word with tail = ' ' << 40 | '-' << 48, shifted up by 8 bits to
//    free byte 0 for the digit;
//  - a value (value_e) goes through digits_e, which takes exp_word as it
//    is: tail 0, shift 0.
[[gnu::noinline]] static bool take_row(row_memo *c, uint64_t ab, uint64_t tail, int shift)
{
    unsigned be = (unsigned)(ab >> 52);
    if (be - D8_LO > (unsigned)(D8_HI - D8_LO)) return false;
    const digits8_row &f = digits8_rows.r[be - D8_LO];
    uint64_t b0 = (uint64_t)be << 52, b1 = b0 + (1ull << 52);
    unsigned up = ab >= f.up;
    c->lo = up ? f.up : b0;
    c->span = (up ? b1 : f.up) - c->lo;
    c->p = f.p[up];
    c->ex = (f.ex[up] | tail) << shift;
    return true;
}

// The eight digits of |x| by the row c, as digits8_fast makes them; false
// for a half, which it leaves to the exact roads. tail and shift are the
// column's layout of the exponent word (take_row), the same at every call
// for one memo.
static inline bool digits8_memo(row_memo *c, uint64_t ab, uint64_t tail, int shift, uint32_t *n)
{
    if (ab - c->lo >= c->span && !take_row(c, ab, tail, shift)) return false;
    double y = std::bit_cast<double>(ab) * c->p;
    double z = y + 0x1p52;
    double fr = y - (z - 0x1p52);
    if (std::bit_cast<uint64_t>(fr) << 1 == 0x3FE0000000000000ull << 1) return false;
    *n = (uint32_t)std::bit_cast<uint64_t>(z);
    return true;
}

struct time_text {
    row_memo row;  // its exponent word: the eighth digit's byte free, then "e+XXX", the blank, a minus sign
    uint32_t base; // the first four digits serve N in [base, base + 10000)
    uint64_t head; // "d.ddd": the first digit, the point and the next three
};

[[gnu::noinline]] static void time_head(time_text *c, uint32_t n)
{
    uint32_t hi = n / 10000, q = quad.w[hi];
    c->base = hi * 10000;
    c->head = (q & 0xFF) | '.' << 8 | (uint64_t)(q >> 8) << 16;
}

// The time x as fast_e writes it, followed by the blank and the value's
// minus sign, and nothing past them: two words of 8 bytes, "d.dddddd" and
// the eighth digit with the exponent, the blank and the sign.
static inline bool time_e(char **s, double x, time_text *c)
{
    uint64_t bits = std::bit_cast<uint64_t>(x);
    uint32_t n;
    // the time column's layout: w1 below is byte 0 the eighth digit, then
    // the row's word, "e+XXX" and the blank and minus of the tail
    if (!digits8_memo(&c->row, bits & ~(1ull << 63), (uint64_t)' ' << 40 | (uint64_t)'-' << 48, 8, &n)) return false;
    if (n - c->base >= 10000) time_head(c, n);
    uint64_t q = quad.w[n - c->base];
    uint64_t w0 = c->head | q << 40, w1 = q >> 24 | c->row.ex;
    char *p = *s + (bits >> 63);
    memcpy(p, &w0, 8);
    memcpy(p + 8, &w1, 8);
    *s = p + 14;
    return true;
}

// The value x as fast_e writes it.
static inline bool value_e(char **s, double x, row_memo *c)
{
    uint64_t bits = std::bit_cast<uint64_t>(x);
    uint32_t n;
    // the value column's layout: exp_word as digits_e takes it
    if (!digits8_memo(c, bits & ~(1ull << 63), 0, 0, &n)) return false;
    *s = digits_e(*s + (bits >> 63), n, c->ex);
    return true;
}

// n records at once, the times tt[k] and the values v[k]: the same bytes as
// n calls of put_record, with the room looked at once for all of them when
// the buffer holds them, and one record at a time when it does not.
void put_records(stream *s, const double *tt, const double *v, int n)
{
    if (s->chars + 33 * (size_t)n > s->lim) {
        for (int k = 0; k < n; k++) put_record(s, tt[k], v[k]);
        return;
    }
    time_text c = {};
    row_memo r = {};
    char *b = s->buf + s->n, *e = b;
    for (int k = 0; k < n; k++) {
        memcpy(e, "\r\n -", 4);
        char *f = e + 3;
        if (time_e(&f, tt[k], &c) && (f++, value_e(&f, v[k], &r))) [[likely]]
            e = f;
        else
            e = record_any(e, tt[k], v[k]);
    }
    took(s, (size_t)(e - b), (size_t)n);
}
