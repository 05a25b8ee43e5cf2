// The time history store and its reader: numbers scanned byte by byte from
// the input, taken two at a time as (time, amplitude).
#include "lindrel.h"
#include "decimal.h"

#include <bit>
#include <cstring>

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

// Their value: pairs, then quadruples, then the whole, by multiply-adds
// within the word.
static inline uint32_t eight_value(uint64_t w)
{
    w -= 0x3030303030303030ull;
    w = w * 10 + (w >> 8);
    w = ((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
         ((w >> 16 & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    return (uint32_t)w;
}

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

size_t scan_number(const unsigned char *s, const unsigned char *e, double *v, bool *ok)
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
    if (q < lim && (*q == 'e' || *q == 'E')) {
        bool xneg = false;
        if (++q < lim && (*q == '+' || *q == '-')) xneg = *q++ == '-';
        for (; q < lim && digit(*q); q++)
            if (x < 1000000) x = x * 10 + (*q - '0');
        if (xneg) x = -x;
    }
    double r = m == 0 ? 0 : to_double(m, adj + x, exact, d0, me, x);
    *v = neg ? -r : r;
    return q - s;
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

static void fill()
{
    if (eof || len - pos >= KEEP) return;
    memmove(inbuf, inbuf + pos, len - pos);
    base += (int64_t)pos;
    len -= pos;
    pos = 0;
    while (!eof && len < KEEP) {
        long r = os_read(fp[0]->fd, inbuf + len, CHUNK - len);
        if (r <= 0) eof = true; // a failed read ends the reading, and is reported
        if (r < 0) rfail = true;
        if (r > 0) len += (size_t)r;
    }
    inbuf[len] = 0; // not white space: ends every run of it
}

static void skip()
{
    for (;;) {
        while (ws[inbuf[pos]]) pos++;
        if (pos < len || eof) return;
        fill();
    }
}

// Scans the next number after white space; false when none stands there,
// with the bytes kept for the notes unless the file ends there.
[[gnu::always_inline]] static inline bool next(double *v)
{
    skip();
    fill();
    bool ok;
    tok = pos;
    pos += scan_number(inbuf + pos, inbuf + len, v, &ok);
    if (!ok && tok < len) [[unlikely]]
        keep_stop(inbuf + tok, inbuf + len);
    return ok;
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
    found = {-1, 0, 0, 0, false};
}

void read_history()
{
    ws[9] = ws[10] = ws[11] = ws[12] = ws[13] = ws[32] = true;
    // huge pages where the system has them: far fewer page faults when
    // millions of samples are stored
    os_advise_huge(t, sizeof t);
    os_advise_huge(a, sizeof a);
    found = {-1, 0, 0, 0, false};
    fill();
    keep_head(inbuf, len);
    // Notepad and many spreadsheet exports begin a UTF-8 file with a
    // byte-order mark; it is no part of the first number.
    if (len >= 3 && memcmp(inbuf, "\xEF\xBB\xBF", 3) == 0) pos = 3, found.bom = true;
    int32_t i = 0;
    int64_t afail = -1; // where the last amplitude failed, when the time after it fails too
    nt = 0;
    for (;;) {
        nt++;
        double v;
        if (!next(&v)) {
            if (afail >= 0 || tok < len) found.stop = afail >= 0 ? afail : base + (int64_t)tok;
            break;
        }
        afail = -1;
        t[i] = v;
        // times that go back: the walk still runs, but the user is told
        if (i > 0 && v < t[i - 1] && found.back == 0) [[unlikely]] {
            found.back = i;
            found.back_at = base + (int64_t)tok;
        }
        if (next(&v)) a[i] = v;
        else if (tok < len) afail = base + (int64_t)tok;
        if (++i == MAX_SAMPLES) {
            full = next(&v);
            break;
        }
    }
    found.size = base + (int64_t)len;
    last = i - 1;
    print(out, "\n t[%ld]= %12.4g   t[0]= %12.4g\n", (long)last, last >= 0 ? t[last] : 0.0, t[0]);
    print(out, "\n last= %ld \n", (long)last);
    print(out, "\n   nt= %ld \n", (long)nt);
    if (full)
        print(out, "\n Warning: the store is full at %d samples; the rest of the file was not read. \n",
              MAX_SAMPLES);
    report_input();
}
