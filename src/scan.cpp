// The number scanner: the general road, which reads any number the syntax
// allows, and the plain road, which reads the common ones a word at a time.
// Both gather the digits as an integer and a power of ten, and leave the
// double nearest them to decimal.h.
#include "scan.h"
#include "decimal.h"

#include <cstring>

// Tab, line feed, vertical tab, form feed and carriage return (9 to 13),
// and the blank (32).
const bool white[256] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// --- the general road ---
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

size_t scan_general(const unsigned char *s, const unsigned char *e, double *v, bool *ok)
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

// --- the plain road ---
//
// Every digit of a plain number is kept: m is its whole value, and the
// double nearest m * 10^p comes from to_double_whole.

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

// The plain number at s. The first word holds the digits before the point,
// the point and most often the first digits after it: the point is taken
// out and the digits on each side closed up, so that one value gives them
// all; a second and a third word give the rest, up to 19 digits in all.
[[gnu::noinline]] plain scan_plain(const unsigned char *s)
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
