// A record as the lines lindrel reads, "TIME AMP\n": the times exact, the
// amplitudes as the reader left them (texts as they are, doubles as their
// shortest text).
//
// Sample k's time is k x step in decimal, held exactly (an integer m and a
// power of ten: a 64-bit product where it fits, else 128 bits), or the
// double nearest k / rate, one rounding; a listed time is shifted to 0
// exactly, in decimal, unless the times are kept; a kept start (whole
// microseconds from 1970) joins the same exact sum. No step is ever added
// to a rounded time.
#include "write.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

bool write_all(os_file f, const char *p, size_t n)
{
    while (n > 0) {
        long w = os_write(f, p, n);
        if (w <= 0) return false;
        p += w, n -= (size_t)w;
    }
    return true;
}

// Appends u as decimal digits.
static void put_u64(std::string &s, uint64_t u)
{
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, u);
    s.append(b, r.ptr);
}

// Appends m x 10^e exactly, with the fast case of a 64-bit m taken without
// 128-bit division.
static void put_exact(std::string &s, __int128 m, int e)
{
    unsigned __int128 u = m < 0 ? (unsigned __int128)(-m) : (unsigned __int128)m;
    if (u >> 64) {
        decimal d;
        d.m = m, d.e = e;
        put_decimal(s, d);
        return;
    }
    if (m < 0) s += '-';
    uint64_t v = (uint64_t)u;
    if (e >= 0 || v == 0) {
        put_u64(s, v);
        if (v != 0) s.append((size_t)e, '0');
        return;
    }
    char b[24];
    int n = (int)(std::to_chars(b, b + sizeof b, v).ptr - b);
    int f = -e;
    while (f > 0 && b[n - 1] == '0') n--, f--; // 0.0100 x 3 is written 0.03
    if (f == 0) {
        s.append(b, (size_t)n);
    } else if (n <= f) {
        s += "0.";
        s.append((size_t)(f - n), '0');
        s.append(b, (size_t)n);
    } else {
        s.append(b, (size_t)(n - f));
        s += '.';
        s.append(b + n - f, (size_t)f);
    }
}

static const __int128 LIM = (__int128)1 << 120;

// How the time of sample k is written. Steps and rates are decimals held
// exactly; a start (with --keep-time) is whole microseconds from 1970.
struct timing {
    time_kind kind;
    decimal step, rate;
    bool start;       // add the start
    int64_t start_us; // the start, in microseconds from 1970
    // T_STEP: sample k at (k * mul + base) x 10^e; T_RATE: at (k * mul +
    // base) / den. Worked out once a record, so a sample costs a product.
    __int128 mul, base, den;
    int e;
    // T_STEP counted (see count_time): the digits of sample k's m, and of mul
    bool count;
    char v[48], d[48];
    int top, dtop;
    decimal t0;       // T_LIST: the first time, taken off unless --keep-time
    bool shift;       // T_LIST: take t0 off
    const char *tp;   // T_LIST: the next time's text
    size_t tk;        // T_LIST: the next time's index in t.v
};

// Parses "YYYY-MM-DDTHH:MM:SS[.ffffff]" as written by iso_time.
static bool start_us(const std::string &s, int64_t *us)
{
    int y, mo, d, h, mi, se;
    char rest[16] = "";
    if (sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d%15s", &y, &mo, &d, &h, &mi, &se, rest) < 6) return false;
    int64_t f = 0;
    if (rest[0] == '.') {
        int k = 1, nd = 0;
        for (; rest[k] >= '0' && rest[k] <= '9' && nd < 6; k++, nd++) f = f * 10 + (rest[k] - '0');
        for (; nd < 6; nd++) f *= 10;
    }
    *us = ((days_from_civil(y, (unsigned)mo, (unsigned)d) * 24 + h) * 60 + mi) * 60 * 1000000ll + se * 1000000ll + f;
    return true;
}

// A power of ten as a 128-bit integer, 0 <= k <= 36.
static __int128 p10(int k)
{
    __int128 v = 1;
    while (k-- > 0) v *= 10;
    return v;
}

// Sets up the times of r; false with why when they cannot be written exactly.
static bool set_timing(const record &r, bool keep_time, timing *tm, std::string &why)
{
    *tm = timing{};
    tm->kind = r.kind;
    if (keep_time && r.kind != T_LIST) {
        if (r.start.empty()) {
            why = "states no start time, so --keep-time has none to keep";
            return false;
        }
        tm->start = start_us(r.start, &tm->start_us);
    }
    if (r.kind == T_STEP) {
        if (!parse_decimal(r.step.data(), r.step.data() + r.step.size(), &tm->step) || tm->step.m <= 0) {
            why = "states a step that is not a positive decimal (" + r.step + ")";
            return false;
        }
        if (tm->step.m >= (__int128)1 << 80 || tm->step.e < -60) {
            why = "states a step of too many digits to multiply exactly (" + r.step + ")";
            return false;
        }
    } else if (r.kind == T_RATE) {
        if (!parse_decimal(r.rate.data(), r.rate.data() + r.rate.size(), &tm->rate) || tm->rate.m <= 0) {
            why = "states a rate that is not a positive decimal (" + r.rate + ")";
            return false;
        }
        decimal q = tm->rate;
        while (q.m % 10 == 0) q.m /= 10, q.e++;
        if (q.m >= (__int128)1 << 62 || q.e > 12 || q.e < -12) {
            why = "states a rate of too many digits to divide by exactly (" + r.rate + ")";
            return false;
        }
        tm->rate = q;
    } else {
        tm->tp = r.t.text.data();
        if (r.t.n != r.a.n) {
            why = "holds " + std::to_string(r.t.n) + " times and " + std::to_string(r.a.n) + " amplitudes";
            return false;
        }
        if (!keep_time && r.t.n > 0) {
            if (r.t.v.empty()) {
                // the first time's text: before the blank of the first pair, or the first line
                bool paired = !r.pairs.empty();
                const char *a = paired ? r.pairs.data() : tm->tp;
                const char *e = (const char *)memchr(a, paired ? ' ' : '\n', paired ? r.pairs.size() : r.t.text.size());
                if (!e || !parse_decimal(a, e, &tm->t0)) {
                    why = "has a first time too long to subtract exactly";
                    return false;
                }
            } else {
                tm->t0.m = 0;
            }
            tm->shift = tm->t0.m != 0 || !r.t.v.empty();
        }
    }
    if (r.kind == T_STEP) {
        // the start, whole microseconds, and k x step on one exponent
        tm->e = tm->step.e;
        tm->mul = tm->step.m, tm->base = 0;
        if (tm->start) {
            int c = tm->e < -6 ? tm->e : -6;
            // a sample's product stays below 2^121 for k below 2^33
            if (-6 - c > 20 || tm->e - c > 20 || tm->step.m > ((__int128)1 << 88) / p10(tm->e - c)) {
                why = "has a step too far from microseconds to add to its start exactly";
                return false;
            }
            tm->mul = tm->step.m * p10(tm->e - c), tm->base = (__int128)tm->start_us * p10(-6 - c), tm->e = c;
        }
    } else if (r.kind == T_RATE) {
        // k / (m x 10^e) = k x 10^-e / m, plus the start: one rational
        if (tm->rate.e >= 0) tm->mul = 1, tm->den = tm->rate.m * p10(tm->rate.e);
        else tm->mul = p10(-tm->rate.e), tm->den = tm->rate.m;
        tm->base = 0;
        if (tm->start) {
            tm->base = (__int128)tm->start_us * tm->den;
            tm->mul *= 1000000, tm->den *= 1000000;
        }
    }
    return true;
}

// Appends the listed time [a, z) less t0, exactly; false where the two are
// too far apart in scale to subtract exactly.
static bool put_shifted(std::string &s, decimal t0, const char *a, const char *z)
{
    decimal d;
    if (!parse_decimal(a, z, &d)) return false;
    int c = d.e < t0.e ? d.e : t0.e;
    if (d.e - c > 30 || t0.e - c > 30) return false;
    put_exact(s, d.m * p10(d.e - c) - t0.m * p10(t0.e - c), c);
    return true;
}

// T_STEP's times by counting. Sample k stands at m x 10^e with m = k x mul
// + base; where every m of the record is below LIM, base is not negative and
// e is, the digits of m are kept, '0'-filled to the left, and mul's digits
// added to them for the next sample: an addition along the last few digits,
// where a conversion would divide the whole product by ten again and again.
// The text is put_exact's: the integer digits (a "0" at least), then the
// fraction without its trailing zeros, after a point if any is left.
static const int DW = 48; // digits held: m < LIM = 2^120 has at most 37

static void digits(unsigned __int128 x, char *d, int *top)
{
    memset(d, '0', DW);
    int i = DW;
    do d[--i] = (char)('0' + (int)(x % 10)), x /= 10;
    while (x);
    *top = i;
}

static void count_start(timing *tm, uint64_t n)
{
    tm->count = tm->kind == T_STEP && tm->e < 0 && -tm->e < DW - 1 && tm->base >= 0 && tm->mul > 0 &&
                (n == 0 || tm->mul <= (LIM - 1 - tm->base) / (__int128)n);
    if (!tm->count) return;
    digits((unsigned __int128)tm->base, tm->v, &tm->top);
    digits((unsigned __int128)tm->mul, tm->d, &tm->dtop);
}

// Writes the time at o, at most DW + 1 bytes; returns its end.
static char *count_time(char *o, timing *tm)
{
    const char *v = tm->v;
    int point = DW + tm->e; // the first digit after the point
    int from = tm->top < point ? tm->top : point - 1, last = DW;
    while (last > point && v[last - 1] == '0') last--;
    memcpy(o, v + from, (size_t)(point - from));
    o += point - from;
    if (last > point) {
        *o++ = '.';
        memcpy(o, v + point, (size_t)(last - point));
        o += last - point;
    }
    // the next sample's m
    int c = 0, i = DW - 1;
    for (; i >= tm->dtop; i--) {
        int x = tm->v[i] - '0' + tm->d[i] - '0' + c;
        c = x >= 10;
        tm->v[i] = (char)('0' + x - 10 * c);
    }
    for (; c; i--) {
        int x = tm->v[i] - '0' + 1;
        c = x == 10;
        tm->v[i] = (char)('0' + x - 10 * c);
    }
    if (i + 1 < tm->top) tm->top = i + 1; // the highest digit written, never a '0'
    return o;
}

// Appends the time of sample k, then ' '; the samples come in order.
static bool put_time(std::string &s, timing *tm, const record &r, uint64_t k)
{
    if (tm->kind == T_STEP) {
        if (tm->count) {
            char b[DW + 2];
            char *e = count_time(b, tm);
            *e++ = ' ';
            s.append(b, e);
            return true;
        }
        __int128 m = tm->mul * (__int128)k + tm->base;
        if (m >= LIM) return false;
        put_exact(s, m, tm->e);
    } else if (tm->kind == T_RATE) {
        __int128 n = tm->mul * (__int128)k + tm->base, d = tm->den;
        if (n >= ((__int128)1 << 63) || d >= ((__int128)1 << 63)) return false;
        int64_t num = (int64_t)n, den = (int64_t)d;
        double v;
        if (num < (1ll << 53) && den < (1ll << 53)) v = (double)num / (double)den; // both exact: one rounding
        else v = scaled(num, 1, den);
        put_double(s, v);
        s.back() = ' ';
        return true;
    } else if (!r.t.v.empty()) {
        double v = r.t.v[tm->tk++];
        put_double(s, tm->shift ? v - r.t.v[0] : v);
        s.back() = ' ';
        return true;
    } else {
        const char *e = strchr(tm->tp, '\n');
        if (!e) return false;
        if (!tm->shift) {
            s.append(tm->tp, e);
        } else if (!put_shifted(s, tm->t0, tm->tp, e)) {
            return false;
        }
        tm->tp = e + 1;
    }
    s += ' ';
    return true;
}

// --- the lines ---

// The usual road, a stated step and amplitude texts: each line a counted
// time and a text copied whole, gathered in a buffer of its own (appends to
// a string cost more than the copies themselves).
static bool put_counted(os_file f, const record &r, timing *tm, std::string &why)
{
    static const size_t BUF = 1 << 20;
    static char b[BUF + 2 * DW];
    std::string_view at = r.a.texts();
    const char *ap = at.data(), *ae = ap + at.size();
    char *o = b; // o - b <= BUF before each line: room for its time
    for (uint64_t k = 0; k < r.a.n; k++) {
        o = count_time(o, tm);
        *o++ = ' ';
        const char *e = (const char *)memchr(ap, '\n', (size_t)(ae - ap));
        if (!e) {
            why = "holds fewer amplitudes than it counts";
            return false;
        }
        size_t m = (size_t)(e + 1 - ap);
        if ((size_t)(o - b) + m > BUF) {
            if (!write_all(f, b, (size_t)(o - b))) return false;
            o = b;
            if (m > BUF) { // a text longer than the buffer goes as it is
                if (!write_all(f, ap, m)) return false;
                ap = e + 1;
                continue;
            }
        }
        memcpy(o, ap, m);
        o += m, ap = e + 1;
    }
    return write_all(f, b, (size_t)(o - b));
}

// The lines, in blocks of about a megabyte.
static bool put_samples(os_file f, const record &r, timing *tm, std::string &why)
{
    std::string s;
    s.reserve(1 << 21);
    auto flush = [&](bool full) {
        if (s.size() < (full ? (size_t)1 << 20 : 1)) return true;
        bool ok = write_all(f, s);
        s.clear();
        return ok;
    };
    auto inexact = [&](uint64_t k) {
        why = "has a time that cannot be written exactly (sample " + std::to_string(k + 1) + ")";
        return false;
    };
    if (!r.pairs.empty() && !tm->shift) return write_all(f, r.pairs.data(), r.pairs.size()); // as the reader wrote them
    if (!r.pairs.empty()) {
        // each time less the first
        const char *q = r.pairs.data(), *e = q + r.pairs.size();
        for (uint64_t k = 0; q < e; k++) {
            const char *b = (const char *)memchr(q, ' ', (size_t)(e - q));
            const char *z = b ? (const char *)memchr(b, '\n', (size_t)(e - b)) : nullptr;
            if (!z || !put_shifted(s, tm->t0, q, b)) return inexact(k);
            s.append(b, z + 1);
            q = z + 1;
            if (!flush(true)) return false;
        }
        return flush(false);
    }
    if (tm->count && r.a.v.empty()) return put_counted(f, r, tm, why);
    std::string_view at = r.a.texts();
    const char *ap = at.data(), *ae = ap + at.size();
    for (uint64_t k = 0; k < r.a.n; k++) {
        if (!put_time(s, tm, r, k)) return inexact(k);
        if (!r.a.v.empty()) {
            put_double(s, r.a.v[k]);
        } else {
            const char *e = (const char *)memchr(ap, '\n', (size_t)(ae - ap));
            if (!e) {
                why = "holds fewer amplitudes than it counts";
                return false;
            }
            s.append(ap, e + 1);
            ap = e + 1;
        }
        if (!flush(true)) return false;
    }
    return flush(false);
}

bool write_samples(os_file f, const record &r, bool keep_time, std::string &why)
{
    timing tm;
    if (!set_timing(r, keep_time, &tm, why)) return false;
    count_start(&tm, r.a.n);
    return put_samples(f, r, &tm, why);
}
