// The text that IRIS's mseed2ascii writes: blocks, each under a line
//   TIMESERIES NET_STA_LOC_CHA_Q, N samples, R sps, START, FORMAT, TYPE, UNITS
// where FORMAT is SLIST (the values, six a row) or TSPAIR (an ISO time and a
// value a line). Each block is one record; its count is checked.
//
// SLIST gives the rate as written (T_RATE). TSPAIR lists times to the
// microsecond: where every one is START + k / R rounded to the microsecond,
// the list says nothing the rate does not, and the rate is kept (exact,
// where the list is rounded); else the times are kept as listed, in seconds
// from the first, by exact integer arithmetic on microseconds.
#include "import.h"

#include <cstdio>
#include <cstring>

static bool starts(const char *s, const char *e, const char *w)
{
    size_t k = strlen(w);
    return (size_t)(e - s) >= k && memcmp(s, w, k) == 0;
}

// "YYYY-MM-DDTHH:MM:SS[.ffffff]" at [s, e) as microseconds from 1970; the
// end of it in *z. At most six digits of fraction: the writer's own.
static bool iso_us(const char *s, const char *e, int64_t *us, const char **z)
{
    if (e - s < 19) return false;
    static const char form[] = "dddd-dd-ddTdd:dd:dd";
    for (int i = 0; i < 19; i++)
        if (form[i] == 'd' ? !digit(s[i]) : s[i] != form[i]) return false;
    auto num = [&](int a, int k) {
        int v = 0;
        for (int i = a; i < a + k; i++) v = v * 10 + (s[i] - '0');
        return v;
    };
    int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), se = num(17, 2);
    static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mo < 1 || mo > 12 || d < 1 || d > mdays[mo - 1] || h > 23 || mi > 59 || se > 59) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap) return false;
    const char *q = s + 19;
    int64_t f = 0;
    if (q < e && *q == '.') {
        q++;
        int nd = 0;
        while (q < e && digit(*q) && nd < 6) f = f * 10 + (*q++ - '0'), nd++;
        if (nd == 0 || (q < e && digit(*q))) return false;
        for (; nd < 6; nd++) f *= 10;
    }
    *us = ((days_from_civil(y, (unsigned)mo, (unsigned)d) * 24 + h) * 60 + mi) * 60000000ll + se * 1000000ll + f;
    *z = q;
    return true;
}

bool is_ascii(const unsigned char *p, size_t n)
{
    const char *s = (const char *)p, *e = s + n, *ls, *le;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) s += 3;
    if (!next_line(s, e, &ls, &le) || !starts(ls, le, "TIMESERIES ")) return false;
    std::string l(ls, (size_t)(le - ls));
    return l.find(" samples, ") != std::string::npos && l.find(" sps, ") != std::string::npos &&
           (l.find(", TSPAIR, ") != std::string::npos || l.find(", SLIST, ") != std::string::npos);
}

// One block's header line, parsed.
struct block {
    std::string sid, units, rate, start_text;
    decimal rd;
    long long count = 0;
    int64_t start = 0;
    bool pairs = false; // TSPAIR
};

static bool header(const char *s, const char *e, block *b, std::string &why)
{
    s += strlen("TIMESERIES ");
    std::vector<std::string> f;
    const char *a = s;
    for (const char *q = s; q <= e; q++)
        if (q == e || (*q == ',' && f.size() < 6)) {
            const char *x = a, *y = q;
            while (x < y && ws(*x)) x++;
            while (y > x && ws(y[-1])) y--;
            f.push_back(std::string(x, (size_t)(y - x)));
            a = q + 1;
        }
    if (f.size() < 6) {
        why = "has a TIMESERIES line of fewer than six fields";
        return false;
    }
    b->sid = f[0];
    // "635 samples", "40 sps"
    auto lead = [](const std::string &t, const char *unit, std::string *num) {
        size_t k = t.find(' ');
        if (k == std::string::npos || t.compare(k + 1, std::string::npos, unit) != 0) return false;
        *num = t.substr(0, k);
        return true;
    };
    std::string cnt;
    if (!lead(f[1], "samples", &cnt) || cnt.empty() || cnt.size() > 15 || cnt.find_first_not_of("0123456789") != std::string::npos) {
        why = "has a TIMESERIES line whose count is not a whole number (" + f[1] + ")";
        return false;
    }
    b->count = std::stoll(cnt);
    if (!lead(f[2], "sps", &b->rate) || !parse_decimal(b->rate.data(), b->rate.data() + b->rate.size(), &b->rd) || b->rd.m <= 0) {
        why = "has a TIMESERIES line whose rate is not a positive decimal (" + f[2] + ")";
        return false;
    }
    const char *z;
    if (!iso_us(f[3].data(), f[3].data() + f[3].size(), &b->start, &z) || z != f[3].data() + f[3].size()) {
        why = "has a TIMESERIES line whose start is not a time (" + f[3] + ")";
        return false;
    }
    b->start_text = f[3];
    if (f[4] == "TSPAIR") b->pairs = true;
    else if (f[4] != "SLIST") {
        why = "has a TIMESERIES block of layout " + f[4] + "; TSPAIR and SLIST are read";
        return false;
    }
    b->units = f.size() > 6 ? f[6] : "";
    return true;
}

// The microseconds from the first sample to sample k at rate m x 10^e,
// rounded half up; false where the numbers outgrow 128 bits.
static bool rate_us(int64_t k, decimal r, int64_t *us)
{
    while (r.m % 10 == 0) r.m /= 10, r.e++;
    if (r.m > ((__int128)1 << 62) || 6 - r.e > 18 || r.e - 6 > 18) return false;
    __int128 num = k, den = r.m, p = 1;
    for (int i = 0; i < (6 - r.e > 0 ? 6 - r.e : r.e - 6); i++) p *= 10;
    if (r.e <= 6) num *= p;
    else den *= p;
    *us = (int64_t)((2 * num + den) / (2 * den));
    return true;
}

static std::string line_at(long no) { return "line " + std::to_string(no) + ": "; }

bool read_ascii(unsigned char *p, size_t n, const options &, std::vector<record> &out, std::string &why)
{
    const char *s = (const char *)p, *e = s + n, *ls, *le;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) s += 3;
    size_t first = out.size();
    std::vector<block> bs;
    long no = 0;
    const char *q = s;
    bool have = false; // a line read ahead
    auto fail = [&](const std::string &w) {
        out.resize(first);
        why = (bs.size() > 1 || have ? "block " + std::to_string(bs.size()) + ": " : "") + w;
        return false;
    };
    while (have || next_line(q, e, &ls, &le)) {
        if (!have) no++;
        have = false;
        if (ls == le) continue;
        if (!starts(ls, le, "TIMESERIES ")) {
            out.resize(first);
            why = line_at(no) + "is not a TIMESERIES line where a block should begin";
            return false;
        }
        block b;
        if (!header(ls, le, &b, why)) {
            out.resize(first);
            why = line_at(no) + why.substr(4);
            return false;
        }
        bs.push_back(b);
        record r;
        r.units = b.units;
        r.start = iso_time(b.start / 1000000 - (b.start % 1000000 < 0), ((b.start % 1000000) + 1000000) % 1000000);
        // a value takes two bytes at least: a count stated past that is no guide
        size_t guess = b.count > 0 && (size_t)b.count < n / 2 ? (size_t)b.count : n / 8;
        reserve_text(r.a.text, guess * 8);
        bool fits = true;
        int64_t t0 = 0, prev = 0;
        size_t k = 0;
        while (next_line(q, e, &ls, &le)) {
            no++;
            if (starts(ls, le, "TIMESERIES ")) {
                have = true;
                break;
            }
            const char *x = ls;
            while (x < le && ws(*x)) x++;
            if (x == le) continue;
            if (b.pairs) {
                int64_t us;
                const char *z;
                if (!iso_us(x, le, &us, &z) || z == le || !ws(*z)) return fail(line_at(no) + "\"" + clip(x, le) + "\" is not a time and a value");
                if (k == 0) t0 = us;
                else if (us < prev) return fail(line_at(no) + "the time goes back");
                prev = us;
                // the list is written only once a time leaves the rate;
                // the times before it are the rate's, so they are rebuilt
                int64_t want = 0;
                if (fits && (!rate_us((int64_t)k, b.rd, &want) || us - t0 != want)) {
                    fits = false;
                    for (size_t j = 0; j < k; j++) {
                        rate_us((int64_t)j, b.rd, &want);
                        put_us(r.t.text, want), r.t.text += '\n';
                    }
                }
                if (!fits) put_us(r.t.text, us - t0), r.t.text += '\n';
                while (z < le && ws(*z)) z++;
                const char *v = z;
                while (z < le && !ws(*z)) z++;
                const char *ve = z;
                while (z < le && ws(*z)) z++;
                if (z != le || !put_number(r.a.text, v, ve)) return fail(line_at(no) + "\"" + clip(v, le) + "\" is not a number");
                k++;
            } else {
                while (x < le) {
                    const char *v = x;
                    while (x < le && !ws(*x)) x++;
                    if (!put_number(r.a.text, v, x)) return fail(line_at(no) + "\"" + clip(v, x) + "\" is not a number");
                    k++;
                    while (x < le && ws(*x)) x++;
                }
            }
        }
        if ((long long)k != b.count)
            return fail("holds " + std::to_string(k) + " values; its TIMESERIES line states " + std::to_string(b.count));
        if (b.pairs && k > 0 && t0 != b.start)
            return fail("its first sample is at " + iso_time(t0 / 1000000 - (t0 % 1000000 < 0), ((t0 % 1000000) + 1000000) % 1000000) +
                        "; its TIMESERIES line states " + r.start);
        r.a.n = k;
        if (!b.pairs || fits) {
            r.kind = T_RATE;
            r.rate = b.rate;
            if (b.pairs) r.info = "times listed are start + k/" + b.rate + " s to the microsecond, so written from the rate";
            r.t = column();
        } else {
            r.kind = T_LIST;
            r.t.n = k;
            r.info = "times as listed (not start + k/" + b.rate + " s to the microsecond)";
        }
        out.push_back(std::move(r));
    }
    if (bs.empty()) {
        why = "holds no TIMESERIES block";
        return false;
    }
    // channels: CHA where every block is of one station, else NET_STA_LOC_CHA
    std::vector<std::string> cha(bs.size()), full(bs.size());
    bool one = true;
    std::string where0;
    for (size_t i = 0; i < bs.size(); i++) {
        const std::string &sid = bs[i].sid;
        std::vector<std::string> parts;
        size_t a = 0, z;
        while ((z = sid.find('_', a)) != std::string::npos) parts.push_back(sid.substr(a, z - a)), a = z + 1;
        parts.push_back(sid.substr(a));
        if (parts.size() >= 4) {
            cha[i] = parts[3];
            full[i] = parts[0] + "_" + parts[1] + "_" + parts[2] + "_" + parts[3];
        } else {
            cha[i] = full[i] = sid;
        }
        std::string where = full[i].substr(0, full[i].size() - cha[i].size());
        if (i == 0) where0 = where;
        else if (where != where0) one = false;
    }
    for (size_t i = 0; i < bs.size(); i++) {
        // a channel names a file: keep it to letters, digits, '.', '-' and '_'
        std::string c = one ? cha[i] : full[i];
        for (char &x : c)
            if (!((x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z') || digit(x) || x == '.' || x == '-' || x == '_')) x = '_';
        out[first + i].channel = c;
    }
    return true;
}
