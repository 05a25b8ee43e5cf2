// Engineering Strong-Motion database (ESM) ASCII: a header of KEY: value
// lines (EVENT_NAME first), then the values, one a line. The header states
// the count (NDATA), the step (SAMPLING_INTERVAL_S), the units and the
// first sample's time, which newer files write 20190728_160905.700 and older
// ones 14/11/2010 23:09:19.300, both in UTC.
#include "import.h"

#include <cstring>

namespace {

// A header line: a key of capitals, digits and _/^().- then ':'. The key
// and its value (trimmed) are returned.
bool key_line(span l, span *k, span *v)
{
    const char *q = l.s;
    while (q < l.e && ((*q >= 'A' && *q <= 'Z') || digit(*q) || strchr("_/^().-", *q))) q++;
    if (q == l.s || q == l.e || *q != ':') return false;
    *k = {l.s, q};
    *v = trim({q + 1, l.e});
    return true;
}

bool is(span k, const char *w) { return (size_t)(k.e - k.s) == strlen(w) && memcmp(k.s, w, (size_t)(k.e - k.s)) == 0; }

// n digits at q as a number.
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

// The first sample's time, in either form, as ISO 8601. False when the
// text is neither form or not a real date and time.
bool first_sample(span v, std::string *iso)
{
    const char *q = v.s, *e = v.e;
    int y, mo, d, h, mi, s;
    if (e - q >= 15 && q[8] == '_') { // 20190728_160905.700
        if (!digits(q, e, 4, &y) || !digits(q + 4, e, 2, &mo) || !digits(q + 6, e, 2, &d) || !digits(q + 9, e, 2, &h) ||
            !digits(q + 11, e, 2, &mi) || !digits(q + 13, e, 2, &s))
            return false;
        q += 15;
    } else if (e - q >= 19 && q[2] == '/' && q[5] == '/' && q[10] == ' ' && q[13] == ':' && q[16] == ':') {
        // 14/11/2010 23:09:19.300
        if (!digits(q, e, 2, &d) || !digits(q + 3, e, 2, &mo) || !digits(q + 6, e, 4, &y) || !digits(q + 11, e, 2, &h) ||
            !digits(q + 14, e, 2, &mi) || !digits(q + 17, e, 2, &s))
            return false;
        q += 19;
    } else
        return false;
    int64_t usec = 0;
    if (q < e) {
        if (*q++ != '.' || q == e || e - q > 6) return false;
        int k = 0;
        for (; q < e; q++, k++) {
            if (!digit(*q)) return false;
            usec = usec * 10 + (*q - '0');
        }
        for (; k < 6; k++) usec *= 10;
    }
    static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mo < 1 || mo > 12 || d < 1 || d > mdays[mo - 1] || h > 23 || mi > 59 || s > 60) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap) return false;
    int64_t sec = days_from_civil(y, (unsigned)mo, (unsigned)d) * 86400 + h * 3600 + mi * 60 + s;
    *iso = iso_time(sec, usec);
    return true;
}

// A channel name safe in a file name: letters, digits, '.', '_' and '-'.
std::string safe(span v)
{
    std::string c;
    for (const char *q = v.s; q < v.e && c.size() < 16; q++)
        if ((*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z') || digit(*q) || *q == '_' || *q == '-' || *q == '.') c += *q;
    return c;
}

} // namespace

bool is_esm(const unsigned char *p, size_t n)
{
    const char *q = (const char *)p, *end = q + n;
    char eol = file_eol(q, end);
    span l = eol_line(q, end, eol), k, v;
    if (!key_line(l, &k, &v) || !is(k, "EVENT_NAME")) return false;
    // the header is some 64 lines; NDATA and the step are in it
    bool nd = false, dt = false;
    for (int i = 0; i < 200 && q < end; i++) {
        l = eol_line(q, end, eol);
        if (!key_line(l, &k, &v)) break;
        nd |= is(k, "NDATA");
        dt |= is(k, "SAMPLING_INTERVAL_S");
    }
    return nd && dt;
}

bool read_esm(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why)
{
    const char *q = (const char *)p, *end = q + n;
    char eol = file_eol(q, end);
    record r;
    span ndata{nullptr, nullptr}, step{nullptr, nullptr}, first{nullptr, nullptr}, stream{nullptr, nullptr};
    size_t lineno = 0;
    const char *data = end;
    while (q < end) {
        const char *at = q;
        span l = eol_line(q, end, eol), k, v;
        lineno++;
        if (!key_line(l, &k, &v)) {
            if (lineno == 1) {
                why = "does not begin with a KEY: value header";
                return false;
            }
            data = at;
            lineno--;
            break;
        }
        if (is(k, "NDATA")) ndata = v;
        else if (is(k, "SAMPLING_INTERVAL_S")) step = v;
        else if (is(k, "DATE_TIME_FIRST_SAMPLE_YYYYMMDD_HHMMSS")) first = v;
        else if (is(k, "UNITS")) r.units.assign(v.s, v.e);
        else if (is(k, "STREAM")) stream = v;
    }
    uint64_t nd = 0; // a count as the file states it, in 64 bits on every target
    {
        const char *s = ndata.s;
        if (!s || s == ndata.e) {
            why = "states no NDATA";
            return false;
        }
        for (; s < ndata.e && digit(*s) && nd < (uint64_t)1 << 50; s++) nd = nd * 10 + (uint64_t)(*s - '0');
        if (s != ndata.e) {
            why = "states NDATA: " + clip(ndata.s, ndata.e) + ", which is not a count";
            return false;
        }
        if (nd == 0) {
            why = "states NDATA: 0: it holds no record";
            return false;
        }
    }
    std::string stated;
    if (step.s && step.s < step.e) {
        decimal st;
        if (!parse_decimal(step.s, step.e, &st) || st.m <= 0) {
            why = "states SAMPLING_INTERVAL_S: " + clip(step.s, step.e) + ", which is not a positive step";
            return false;
        }
        stated.assign(step.s, step.e);
    }
    if (!choose_step(r, stated, o, "states no step; give --step SECONDS or --rate HZ", why)) return false;
    if (first.s && first.s < first.e && !first_sample(first, &r.start)) {
        why = "states its first sample at '" + clip(first.s, first.e) + "', which is not a date and time";
        return false;
    }
    if (stream.s) r.channel = safe(stream);

    size_t k;
    if (!take_values((char *)p + (data - (const char *)p), end, eol, nd, lineno + 1, r.a, &k, why)) return false;
    if (k != nd) {
        why = "holds " + std::to_string(k) + " values; its header states " + std::to_string(nd);
        return false;
    }
    r.a.n = k;
    out.push_back(std::move(r));
    return true;
}
