// K-NET and KiK-net ASCII (NIED): 17 header lines, each a key in the first
// 18 columns and its value after, then counts eight a row. A sample is the
// count times the stated Scale Factor, "3920(gal)/6182761", rounded once.
// The recorder's mean is not removed; the line states it (the header's
// Max. Acc. is taken after removing it).
//
// Record Time is Japan time (UTC+9), and the logger writes it 15 s after
// the first sample (its trigger delay), so the first sample is Record Time
// less 15 s and 9 h, in UTC.
#include "import.h"

#include <cstdio>
#include <cstring>

namespace {

// The header's keys, in the order the files write them.
const char *const keys[17] = {"Origin Time",     "Lat.",          "Long.",          "Depth. (km)",      "Mag.",
                              "Station Code",    "Station Lat.",  "Station Long.",  "Station Height(m)", "Record Time",
                              "Sampling Freq(Hz)", "Duration Time(s)", "Dir.",     "Scale Factor",     "Max. Acc. (gal)",
                              "Last Correction", "Memo."};
enum { RECORD_TIME = 9, FREQ = 10, DURATION = 11, DIR = 12, SCALE = 13 };

// The value of line l when it starts with key k (followed by a blank).
bool keyed(span l, const char *k, span *v)
{
    size_t n = strlen(k);
    if ((size_t)(l.e - l.s) < n || memcmp(l.s, k, n) != 0) return false;
    if (l.s + n < l.e && !blank(l.s[n])) return false;
    *v = trim({l.s + n, l.e});
    return true;
}

std::string text(span v) { return std::string(v.s, v.e); }

// n digits at q.
bool digits(const char *q, const char *e, int n, int *v)
{
    if (e - q < n) return false;
    int x = 0;
    for (int i = 0; i < n; i++) {
        if (!digit(q[i])) return false;
        x = x * 10 + (q[i] - '0');
    }
    *v = x;
    return true;
}

// "2018/01/24 19:51:43" as seconds from 1970 (of that clock).
bool stamp(span v, int64_t *sec)
{
    const char *q = v.s, *e = v.e;
    int y, mo, d, h, mi, s;
    if (e - q != 19 || q[4] != '/' || q[7] != '/' || q[10] != ' ' || q[13] != ':' || q[16] != ':') return false;
    if (!digits(q, e, 4, &y) || !digits(q + 5, e, 2, &mo) || !digits(q + 8, e, 2, &d) || !digits(q + 11, e, 2, &h) ||
        !digits(q + 14, e, 2, &mi) || !digits(q + 17, e, 2, &s))
        return false;
    static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mo < 1 || mo > 12 || d < 1 || d > mdays[mo - 1] || h > 23 || mi > 59 || s > 60) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap) return false;
    *sec = days_from_civil(y, (unsigned)mo, (unsigned)d) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

// 10^k as a 64-bit integer, k in [0, 18].
int64_t pow10(int k)
{
    int64_t p = 1;
    while (k-- > 0) p *= 10;
    return p;
}

// "3920(gal)/6182761": the numerator and denominator as integers with the
// same ratio (a decimal numerator, 2000.0, scales both), and the units.
bool scale_factor(span v, int64_t *num, int64_t *den, std::string *units)
{
    const char *q = v.s, *e = v.e;
    const char *ns = q;
    while (q < e && (digit(*q) || *q == '.')) q++;
    const char *ne = q;
    if (q == e || *q != '(') return false;
    const char *us = ++q;
    while (q < e && *q != ')') q++;
    if (q == e) return false;
    *units = std::string(us, q);
    q++;
    if (q == e || *q != '/') return false;
    q++;
    decimal a, b;
    if (!parse_decimal(ns, ne, &a) || !parse_decimal(q, e, &b) || a.m <= 0 || b.m <= 0) return false;
    // drop trailing zeros, then bring both to integers
    while (a.m % 10 == 0) a.m /= 10, a.e++;
    while (b.m % 10 == 0) b.m /= 10, b.e++;
    int k = a.e - b.e; // num/den = a.m / b.m x 10^k
    __int128 x = a.m, y = b.m;
    if (k > 18 || k < -18) return false;
    if (k >= 0) x *= pow10(k);
    else y *= pow10(-k);
    const __int128 lim = ((__int128)1 << 62);
    if (x >= lim || y >= lim) return false;
    *num = (int64_t)x;
    *den = (int64_t)y;
    return true;
}

// The direction as a short channel name: N-S, E-W, U-D for K-NET; KiK-net
// numbers its six components 1 to 6, borehole (1) then surface (2).
std::string direction(span v)
{
    static const char *const kik[6] = {"NS1", "EW1", "UD1", "NS2", "EW2", "UD2"};
    if (v.e - v.s == 1 && *v.s >= '1' && *v.s <= '6') return kik[*v.s - '1'];
    std::string c;
    for (const char *q = v.s; q < v.e && c.size() < 16; q++)
        if ((*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z') || digit(*q)) c += *q;
    return c;
}

} // namespace

bool is_knet(const unsigned char *p, size_t n)
{
    const char *q = (const char *)p, *end = q + n;
    char eol = file_eol(q, end);
    span v;
    for (int i = 0; i < 17; i++) {
        if (q == end || !keyed(eol_line(q, end, eol), keys[i], &v)) return false;
    }
    return true;
}

bool read_knet(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why)
{
    const char *q = (const char *)p, *end = q + n;
    char eol = file_eol(q, end);
    span h[17];
    for (int i = 0; i < 17; i++) {
        if (q == end || !keyed(eol_line(q, end, eol), keys[i], &h[i])) {
            why = std::string("has no '") + keys[i] + "' on header line " + std::to_string(i + 1);
            return false;
        }
    }
    record r;
    int64_t num, den;
    if (h[SCALE].s == h[SCALE].e) {
        why = "states no Scale Factor";
        return false;
    }
    if (!scale_factor(h[SCALE], &num, &den, &r.units)) {
        why = "states the Scale Factor '" + clip(h[SCALE].s, h[SCALE].e) + "', not as N(unit)/M";
        return false;
    }
    // "100Hz": the rate as written, without its unit
    span f = h[FREQ];
    if (f.e - f.s >= 2 && (f.e[-1] == 'z' || f.e[-1] == 'Z') && (f.e[-2] == 'H' || f.e[-2] == 'h')) f.e -= 2;
    decimal rate;
    if (f.s == f.e) {
        why = "states no Sampling Freq(Hz); give --rate HZ";
        if (o.rate.empty()) return false;
    }
    if (f.s != f.e && (!parse_decimal(f.s, f.e, &rate) || rate.m <= 0)) {
        why = "states the Sampling Freq '" + clip(h[FREQ].s, h[FREQ].e) + "', which is not a positive rate";
        return false;
    }
    if (!o.step.empty()) {
        why = "states its rate (Sampling Freq); --step is not taken";
        return false;
    }
    if (f.s == f.e) r.rate = o.rate;
    else {
        r.rate = text(f);
        if (!o.rate.empty()) {
            decimal g;
            bool same = parse_decimal(o.rate.data(), o.rate.data() + o.rate.size(), &g);
            while (same && g.m != 0 && g.m % 10 == 0) g.m /= 10, g.e++;
            decimal a = rate;
            while (a.m % 10 == 0) a.m /= 10, a.e++;
            if (!same || g.m != a.m || g.e != a.e) {
                why = "states a rate of " + r.rate + " Hz; --rate " + o.rate + " contradicts it";
                return false;
            }
        }
    }
    r.kind = T_RATE;
    int64_t rec;
    if (h[RECORD_TIME].s != h[RECORD_TIME].e) {
        if (!stamp(h[RECORD_TIME], &rec)) {
            why = "states the Record Time '" + clip(h[RECORD_TIME].s, h[RECORD_TIME].e) + "', not as YYYY/MM/DD hh:mm:ss";
            return false;
        }
        r.start = iso_time(rec - 15 - 9 * 3600, 0);
    }
    r.channel = direction(h[DIR]);

    // the counts: eight a row, the last row maybe fewer
    r.a.v.reserve((size_t)(end - q) / 4 + 1);
    size_t lineno = 17, short_row = 0;
    __int128 sum = 0;
    // count x num / den rounds once in a single division when both are
    // exact doubles; else the exact 128-bit path
    bool fast = den <= ((int64_t)1 << 53);
    int64_t fast_max = fast ? ((int64_t)1 << 53) / num : 0;
    double dd = (double)den;
    while (q < end) {
        span l = eol_line(q, end, eol);
        lineno++;
        const char *s = l.s;
        size_t row = 0;
        for (;;) {
            while (s < l.e && blank(*s)) s++;
            if (s == l.e) break;
            const char *t = s;
            bool neg = false;
            if (*s == '-' || *s == '+') neg = *s++ == '-';
            int64_t c = 0;
            const char *d0 = s;
            while (s < l.e && digit(*s) && s - d0 < 18) c = c * 10 + (*s++ - '0');
            if (s == d0 || (s < l.e && !blank(*s))) {
                while (s < l.e && !blank(*s)) s++;
                why = "count '" + clip(t, s) + "' at line " + std::to_string(lineno) + " is not an integer";
                return false;
            }
            if (neg) c = -c;
            sum += c;
            int64_t ac = c < 0 ? -c : c;
            r.a.v.push_back(fast && ac <= fast_max ? (double)(c * num) / dd : scaled(c, num, den));
            row++;
        }
        if (row == 0) continue;
        if (short_row) {
            why = "line " + std::to_string(short_row) + " holds fewer than 8 counts, yet more follow";
            return false;
        }
        if (row > 8) {
            why = "line " + std::to_string(lineno) + " holds " + std::to_string(row) + " counts; a row holds 8";
            return false;
        }
        if (row < 8) short_row = lineno;
    }
    size_t k = r.a.v.size();
    if (k == 0) {
        why = "holds no counts";
        return false;
    }
    // Duration Time x rate is the count wherever that product is whole
    decimal du;
    span dv = h[DURATION];
    if (dv.s != dv.e && f.s != f.e && parse_decimal(dv.s, dv.e, &du) && du.m > 0) {
        __int128 m;
        if (!__builtin_mul_overflow(du.m, rate.m, &m)) {
            int x = du.e + rate.e;
            while (x < 0 && m % 10 == 0) m /= 10, x++;
            while (x > 0 && m < ((__int128)1 << 100)) m *= 10, x--;
            if (x == 0 && m != (__int128)k) {
                why = "holds " + std::to_string(k) + " values; its header states " + std::to_string((long long)m) + " (" +
                      text(dv) + " s at " + r.rate + " Hz)";
                return false;
            }
        }
    }
    r.a.n = k;
    // the mean: exact sum, one division for the line
    long double mean = (long double)sum * (long double)num / (long double)den / (long double)k;
    char b[96];
    snprintf(b, sizeof b, "mean %.6Lg %s not removed", mean, r.units.c_str());
    r.info = b;
    out.push_back(std::move(r));
    return true;
}
