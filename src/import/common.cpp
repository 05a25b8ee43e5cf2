// The helpers every reader shares: number texts made plain, doubles written
// shortest, counts scaled with one rounding, exact decimals for steps and
// times, the calendar for start times, and the splitting of text into lines.
#include "import.h"
#include "../platform.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

// A number as the files of this field write it: a sign, digits with at
// most one point (or a decimal comma), then an exponent written with e, E,
// d, D, q or Q, or with its sign alone (Fortran drops the letter when the
// exponent needs three digits: 1.5-103). One pass checks the syntax and
// notes whether the text is plain already, as nearly every one is; only
// the others are rewritten. A text cannot overflow unless its exponent is
// large, so only then is its value looked at.
bool put_number(std::string &out, const char *s, const char *e, bool comma)
{
    const char *q = s;
    bool plain = true;
    if (q < e && (*q == '+' || *q == '-')) plain = *q++ == '-';
    const char *m = q;
    long nd = 0, lead = 0;
    bool point = false;
    for (; q < e; q++) {
        if (digit(*q)) {
            nd++;
            if (!point) lead++;
        } else if (!point && (*q == '.' || (comma && *q == ','))) {
            point = true;
            plain &= *q == '.';
        } else {
            break;
        }
    }
    if (nd == 0) return false;
    const char *me = q, *x = e;
    long xv = 0;
    bool xneg = false;
    if (q < e) {
        if (*q == 'e' || *q == 'E') q++;
        else if (*q == 'd' || *q == 'D' || *q == 'q' || *q == 'Q') q++, plain = false;
        else if (*q == '+' || *q == '-') plain = false;
        else return false;
        if (q < e && (*q == '+' || *q == '-')) xneg = *q++ == '-';
        x = q;
        for (; q < e && digit(*q); q++)
            if (xv < 100000) xv = xv * 10 + (*q - '0');
        if (q == x || q != e) return false;
    }
    size_t at = out.size();
    if (plain) {
        out.append(s, e);
        if (me < e && *me == 'E') out[at + (size_t)(me - s)] = 'e'; // one spelling of the exponent
    } else {
        if (*s == '-') out += '-';
        for (const char *c = m; c < me; c++) out += *c == ',' ? '.' : *c;
        if (me < e) {
            out += 'e';
            const char *c = me;
            if (*c != '+' && *c != '-') c++;
            out.append(c, e);
        }
    }
    // past about 10^300 a text may stand for no double; check those exactly
    // (a tiny one reads as 0 or a subnormal, as lindrel reads it)
    if (!xneg && xv + lead > 290) {
        double v;
        if (!number_value(out.data() + at, out.data() + out.size(), &v)) {
            out.resize(at);
            return false;
        }
    }
    out += '\n';
    return true;
}

const char *plain_number(const char *s, const char *e, const char **ex)
{
    const char *q = s;
    *ex = nullptr;
    if (q < e && *q == '-') q++;
    const char *m = q;
    while (q < e && digit(*q)) q++;
    long lead = q - m;
    const char *f = q;
    if (q < e && *q == '.')
        for (q++; q < e && digit(*q);) q++;
    if (lead == 0 && q - f < 2) return nullptr; // no digit
    int xv = 0;
    bool neg = false;
    if (q < e && (*q == 'e' || *q == 'E')) {
        if (*q == 'E') *ex = q;
        q++;
        if (q < e && (*q == '+' || *q == '-')) neg = *q++ == '-';
        const char *x = q;
        while (q < e && digit(*q) && q - x < 4) xv = xv * 10 + (*q++ - '0');
        if (q == x || (q < e && digit(*q))) return nullptr;
    }
    // as in put_number: past about 10^290 the value decides
    if (!neg && xv + lead > 290) return nullptr;
    return q;
}

bool number_value(const char *s, const char *e, double *v)
{
    if (s < e && *s == '+') s++;
    // from_chars takes no leading '+' and no lone point; it rounds correctly,
    // as lindrel's own scanner does, so both read one double from one text
    auto r = std::from_chars(s, e, *v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range && r.ptr == e) {
        // too small for a double, as 2016e-333333 is: lindrel reads 0 (or
        // -0), a sample like any other; too large is no sample at all
        const char *x = s;
        while (x < e && *x != 'e' && *x != 'E') x++;
        bool tiny = x + 1 < e && x[1] == '-';
        if (!tiny) return false;
        *v = *s == '-' ? -0.0 : 0.0;
        return true;
    }
    if (r.ec != std::errc() || r.ptr != e) return false;
    return *v - *v == 0; // finite: a text past the greatest double is no sample
}

void put_double(std::string &out, double v)
{
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, v);
    out.append(b, r.ptr);
    out += '\n';
}

// x * num / den: the product is exact in 128 bits (|x|, |num| < 2^63), and
// the quotient is rounded once, by keeping 64 significant bits of it and a
// sticky bit for what the division left, then converting that to double
// (round to nearest even on the 65 bits, which is the exact value's rounding
// since the sticky bit stands for every bit below).
double scaled(int64_t x, int64_t num, int64_t den)
{
    bool neg = (x < 0) != (num < 0);
    unsigned __int128 p = (unsigned __int128)(x < 0 ? -(__int128)x : x) * (unsigned __int128)(num < 0 ? -(__int128)num : num);
    unsigned __int128 d = (unsigned __int128)den;
    if (p == 0) return 0.0;
    unsigned __int128 q = p / d, r = p % d;
    // scale the quotient up until it holds at least 64 significant bits, so
    // that its rounding to 53 bits is decided by bits the quotient holds
    int sh = 0;
    while ((q >> 64) == 0 && sh < 200) {
        // one more bit of the quotient: (q, r) for 2p / d
        q = q * 2;
        r = r * 2;
        if (r >= d) q++, r -= d;
        sh++;
    }
    // the top 64 bits of q, and a sticky bit for all below them and the remainder
    int lz = __builtin_clzll((uint64_t)(q >> 64));
    int drop = 64 - lz;
    uint64_t top = (uint64_t)(q >> drop);
    bool sticky = (q & (((unsigned __int128)1 << drop) - 1)) != 0 || r != 0;
    // 64 bits to the double's 53: round to nearest, ties to even
    uint64_t keep = top >> 11, rest = top & 0x7FF;
    if (rest > 0x400 || (rest == 0x400 && (sticky || (keep & 1)))) keep++;
    // keep has at most 54 bits (a carry to 2^53 is exact), and the value is
    // keep * 2^(11 + drop - sh)
    double v = std::ldexp((double)keep, 11 + drop - sh);
    return neg ? -v : v;
}

bool parse_decimal(const char *s, const char *e, decimal *d)
{
    const char *q = s;
    bool neg = false;
    if (q < e && (*q == '+' || *q == '-')) neg = *q++ == '-';
    __int128 m = 0;
    int sig = 0, x = 0;
    long nd = 0;
    bool point = false;
    for (; q < e; q++) {
        if (digit(*q)) {
            nd++;
            if (m == 0 && *q == '0') {
                if (point) x--;
                continue;
            }
            if (++sig > 36) return false;
            m = m * 10 + (*q - '0');
            if (point) x--;
        } else if (*q == '.' && !point) point = true;
        else break;
    }
    if (nd == 0) return false;
    if (q < e && (*q == 'e' || *q == 'E')) {
        q++;
        bool xn = false;
        if (q < e && (*q == '+' || *q == '-')) xn = *q++ == '-';
        const char *x0 = q;
        int v = 0;
        for (; q < e && digit(*q); q++)
            if ((v = v * 10 + (*q - '0')) > 400) return false;
        if (q == x0) return false;
        x += xn ? -v : v;
    }
    if (q != e) return false;
    d->m = neg ? -m : m;
    d->e = m == 0 ? 0 : x;
    return true;
}

void put_decimal(std::string &out, decimal d)
{
    if (d.m == 0) {
        out += '0'; // whatever its exponent: no point, no trailing zeros
        return;
    }
    if (d.m < 0) out += '-', d.m = -d.m;
    while (d.m != 0 && d.m % 10 == 0 && d.e < 0) d.m /= 10, d.e++;
    char b[48];
    int n = 0;
    unsigned __int128 m = (unsigned __int128)d.m;
    do b[n++] = (char)('0' + (int)(m % 10)); while ((m /= 10) != 0);
    // b holds the digits, last first
    if (d.e >= 0) {
        while (n > 0) out += b[--n];
        if (d.m != 0) out.append((size_t)d.e, '0');
        return;
    }
    int f = -d.e; // digits after the point
    if (n <= f) {
        out += "0.";
        out.append((size_t)(f - n), '0');
        while (n > 0) out += b[--n];
        return;
    }
    while (n > f) out += b[--n];
    out += '.';
    while (n > 0) out += b[--n];
}

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar, by
// counting whole 400-year eras from March of year 0 (so that February's
// odd length falls at the end of a year).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = (unsigned)(y - era * 400);
    unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}

static void civil_from_days(int64_t z, int64_t *y, unsigned *m, unsigned *d)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = (unsigned)(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = (int64_t)yoe + era * 400 + (*m <= 2);
}

// "2018-01-24T10:51:28", with ".5", ".65" and so on for a fraction (its
// trailing zeros dropped).
std::string iso_time(int64_t sec, int64_t usec)
{
    sec += usec / 1000000;
    usec %= 1000000;
    if (usec < 0) usec += 1000000, sec--;
    int64_t days = sec >= 0 ? sec / 86400 : -((-sec + 86399) / 86400);
    int64_t s = sec - days * 86400;
    int64_t y;
    unsigned m, d;
    civil_from_days(days, &y, &m, &d);
    char b[64];
    int n = snprintf(b, sizeof b, "%04lld-%02u-%02uT%02d:%02d:%02d", (long long)y, m, d, (int)(s / 3600),
                     (int)(s / 60 % 60), (int)(s % 60));
    if (usec) {
        n += snprintf(b + n, sizeof b - n, ".%06lld", (long long)usec);
        while (b[n - 1] == '0') n--;
    }
    return std::string(b, (size_t)n);
}

// --- text ---

span trim(span l)
{
    while (l.s < l.e && blank(*l.s)) l.s++;
    while (l.e > l.s && blank(l.e[-1])) l.e--;
    return l;
}

bool next_line(const char *&q, const char *e, const char **ls, const char **le)
{
    if (q >= e) return false;
    const char *s = q;
    while (q < e && *q != '\n' && *q != '\r') q++;
    *ls = s, *le = q;
    if (q < e) q += *q == '\r' && q + 1 < e && q[1] == '\n' ? 2 : 1;
    return true;
}

char file_eol(const char *p, const char *e) { return p < e && memchr(p, '\n', (size_t)(e - p)) ? '\n' : '\r'; }

span eol_line(const char *&q, const char *e, char eol)
{
    const char *z = q < e ? (const char *)memchr(q, eol, (size_t)(e - q)) : nullptr;
    span l{q, z ? z : e};
    q = z ? z + 1 : e;
    if (eol == '\n' && l.e > l.s && l.e[-1] == '\r') l.e--;
    return l;
}

std::string clip(const char *s, const char *e)
{
    size_t k = (size_t)(e - s);
    std::string t(s, k < 24 ? k : 24);
    for (char &c : t)
        if ((unsigned char)c < 32 || (unsigned char)c > 126) c = '?';
    return k > 24 ? t + "..." : t;
}

// --- steps and rates ---

bool option_decimals(const options &o, decimal *step, decimal *rate, std::string &why)
{
    *step = *rate = decimal{};
    if (!o.step.empty() && (!parse_decimal(o.step.data(), o.step.data() + o.step.size(), step) || step->m <= 0)) {
        why = "--step " + o.step + " is not a positive decimal";
        return false;
    }
    if (!o.rate.empty() && (!parse_decimal(o.rate.data(), o.rate.data() + o.rate.size(), rate) || rate->m <= 0)) {
        why = "--rate " + o.rate + " is not a positive decimal";
        return false;
    }
    return true;
}

bool choose_step(record &r, const std::string &stated, const options &o, const char *none, std::string &why)
{
    decimal os, orate, st;
    if (!option_decimals(o, &os, &orate, why)) return false;
    if (!stated.empty()) {
        parse_decimal(stated.data(), stated.data() + stated.size(), &st);
        if (!o.step.empty() && !same_step(st, os)) {
            why = "states a step of " + stated + " s; --step " + o.step + " contradicts it";
            return false;
        }
        if (!o.rate.empty() && !same_rate(st, orate)) {
            why = "states a step of " + stated + " s; --rate " + o.rate + " contradicts it";
            return false;
        }
        r.kind = T_STEP, r.step = stated;
    } else if (!o.step.empty()) {
        r.kind = T_STEP, r.step = o.step;
    } else if (!o.rate.empty()) {
        r.kind = T_RATE, r.rate = o.rate;
    } else {
        why = none;
        return false;
    }
    return true;
}

// Blank-separated numbers from q to end, lines ended by eol: n of them into
// c, made plain; any past n must still be numbers, and are counted, so that
// the refusal can give both counts.
//
// In place: a text made plain is no longer than the number's (a '+'
// dropped, a decimal comma or D made a point or e), and its '\n' takes the
// place of the blank or line end after it, so the writing, which starts
// where the reading does, never passes the reading; only an exponent that
// gains its letter (1.5-03 -> 1.5e-03), or a last number with nothing after
// it, could. From such a number on, the texts go to c.text instead.
bool take_values(char *q, const char *end, char eol, size_t n, size_t lineno, column &c, size_t *k, std::string &why)
{
    std::string tmp;
    char *base = q;
    size_t w = 0;
    bool moved = false;
    *k = 0;
    while (q < end) {
        if (*q == eol || blank(*q)) {
            lineno += *q++ == eol;
            continue;
        }
        const char *s = q, *x = nullptr, *t = s;
        const char *z = *k < n ? plain_number(s, end, &x) : nullptr;
        bool plain = z && (z == end || blank(*z));
        if (plain) q = (char *)s + (z - s);
        else
            while (q < end && !blank(*q)) q++;
        size_t m = (size_t)(q - s);
        if (!plain) {
            tmp.clear();
            if (!put_number(tmp, s, q)) {
                why = "value '" + clip(s, q) + "' at line " + std::to_string(lineno) + " is not a number";
                return false;
            }
            t = tmp.data(), m = tmp.size() - 1, x = nullptr;
        }
        if (++*k > n) continue; // past the count: counted only, for the caller to say
        // the end that follows is read before it may be written over
        if (q < end) lineno += *q++ == eol;
        if (!moved && w + m + 1 > (size_t)(q - base)) {
            c.text.reserve(w + m + 1 + (size_t)(end - q) + (size_t)(end - q) / 8 + 16);
            c.text.assign(base, w);
            moved = true;
        }
        char *d;
        if (moved) {
            c.text.resize(w + m + 1);
            d = c.text.data() + w;
        } else {
            d = base + w;
        }
        memmove(d, t, m);
        if (x) d[x - s] = 'e';
        d[m] = '\n';
        w += m + 1;
    }
    if (!moved) c.over = std::string_view(base, w);
    return true;
}

bool same_step(decimal a, decimal b)
{
    while (a.m != 0 && a.m % 10 == 0) a.m /= 10, a.e++;
    while (b.m != 0 && b.m % 10 == 0) b.m /= 10, b.e++;
    return a.m == b.m && (a.m == 0 || a.e == b.e);
}

// The factors f of m taken out; how many.
static int strip(__int128 &m, int f)
{
    int k = 0;
    while (m % f == 0) m /= f, k++;
    return k;
}

// step x rate = s.m x r.m x 10^(s.e + r.e) is 1 exactly when the mantissas
// hold no prime but 2 and 5, and each as often as 10^-(s.e + r.e) needs.
// Counting the factors, rather than multiplying, cannot overflow.
bool same_rate(decimal s, decimal r)
{
    if (s.m <= 0 || r.m <= 0) return false;
    int two = strip(s.m, 2) + strip(r.m, 2), five = strip(s.m, 5) + strip(r.m, 5);
    return s.m == 1 && r.m == 1 && two == five && two == -(s.e + r.e);
}

// std::to_chars gives the shortest digits for the value's own type; they
// are then written without an exponent.
template <class T> static std::string shortest_of(T v)
{
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, v);
    decimal d;
    std::string s;
    if (parse_decimal(b, r.ptr, &d)) put_decimal(s, d);
    else s.assign(b, r.ptr);
    return s;
}

std::string shortest(double v) { return shortest_of(v); }
std::string shortest(float v) { return shortest_of(v); }

// Digit by digit rather than through put_decimal: mseed2ascii's times call
// this once a sample.
void put_us(std::string &out, int64_t us)
{
    char b[32];
    int n = 0;
    uint64_t u = us < 0 ? 0 - (uint64_t)us : (uint64_t)us;
    if (us < 0) b[n++] = '-';
    n += snprintf(b + n, sizeof b - (size_t)n, "%llu", (unsigned long long)(u / 1000000));
    uint64_t f = u % 1000000;
    if (f) {
        b[n++] = '.';
        for (uint64_t d = 100000; f; d /= 10) b[n++] = (char)('0' + f / d), f %= d;
    }
    out.append(b, (size_t)n);
}

// Room for n bytes of text, asked of the system as huge pages where it has
// them: a column of five million numbers would otherwise cost some twenty
// thousand page faults as it is first written, more than its parsing.
void reserve_text(std::string &s, size_t n)
{
    s.reserve(n);
    if (n >= (4u << 20)) os_advise_huge(s.data(), s.capacity());
}
