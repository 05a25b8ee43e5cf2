// COSMOS strong-motion format v1.20, volumes 0, 1 and 2. A file is one or
// more records in sequence; each record is
//   - a text header (its first line names the quantity and "(Format v01.20
//     with 13 text lines)"; its last gives the values that stand for
//     unknown, -999 and -999.0);
//   - "100 Integer-header values follow on 10 lines, Format= (10I8)" and
//     those values; then the real header likewise, "(6F13.6)";
//   - "2 Comment line(s) follow, ..." and those lines;
//   - one data block or more (a processed volume holds acceleration,
//     velocity and displacement), each under its own line,
//     "7000 acceleration pts, approx 70 secs, units=cm/sec2(04),Format=(8F10.5)",
//     the values written in that Fortran format and read by field width,
//     since F10.5 fields may touch ("-123.45678-123.45678");
//   - an end line beginning "/&".
// The step is real header value 62, in milliseconds; the first sample's
// time is integer values 40 (year), 42 (month), 43 (day), 44 (hour), 45
// (minute) and real value 30 (seconds), in UTC.
#include "import.h"

#include <cstring>

namespace {

bool empty(span l) { return trim(l).s == trim(l).e; }

// Where w (lower case) is in l, in any case, or null.
const char *find(span l, const char *w)
{
    size_t k = strlen(w);
    // by lengths, not q + k: an empty file's line is two null pointers
    for (const char *q = l.s; (size_t)(l.e - q) >= k; q++) {
        size_t i = 0;
        while (i < k && lower(q[i]) == w[i]) i++;
        if (i == k) return q;
    }
    return nullptr;
}

// An unsigned integer of at most 9 digits at q (after blanks); q moves past.
bool uint_at(const char *&q, const char *e, long *v)
{
    while (q < e && blank(*q)) q++;
    const char *s = q;
    long x = 0;
    while (q < e && digit(*q) && q - s < 9) x = x * 10 + (*q++ - '0');
    if (q == s || (q < e && digit(*q))) return false;
    *v = x;
    return true;
}

// A Fortran edit descriptor for numbers: r, then F, E, D, G or I, then w
// and (but for I) .d.
struct fmt {
    long r = 0, w = 0, d = 0;
    char t = 0;
};

std::string fmt_text(fmt f)
{
    std::string s = "(";
    s += std::to_string(f.r);
    s += f.t;
    s += std::to_string(f.w);
    if (f.t != 'I') {
        s += '.';
        s += std::to_string(f.d);
    }
    s += ')';
    return s;
}

// The format after "Format=" on l: "(8F10.5)", "(10I8)", "(5E15.7)".
bool format_of(span l, fmt *f)
{
    const char *q = find(l, "format=");
    if (!q) return false;
    q += 7;
    while (q < l.e && blank(*q)) q++;
    if (q == l.e || *q++ != '(') return false;
    while (q < l.e && blank(*q)) q++;
    f->r = 1;
    if (q < l.e && digit(*q) && !uint_at(q, l.e, &f->r)) return false;
    if (q == l.e) return false;
    char t = (char)(*q++ & ~0x20);
    if (t != 'F' && t != 'E' && t != 'D' && t != 'G' && t != 'I') return false;
    f->t = t;
    if (!uint_at(q, l.e, &f->w)) return false;
    f->d = 0;
    if (t != 'I') {
        if (q == l.e || *q++ != '.' || !uint_at(q, l.e, &f->d)) return false;
        if (q < l.e && (*q == 'E' || *q == 'e')) { // Ew.dEe: the exponent's width
            long x;
            q++;
            if (!uint_at(q, l.e, &x)) return false;
        }
    }
    while (q < l.e && blank(*q)) q++;
    if (q == l.e || *q != ')') return false;
    return f->r >= 1 && f->r <= 1000 && f->w >= 1 && f->w <= 100 && f->d <= f->w;
}

// The fields of a line read by width: up to r of them, each [j w, (j+1) w),
// blanks trimmed. Trailing empty fields end the line; an empty field
// before a full one, or text past the r-th field, is an error (-1).
// Returns the count, the fields in fs.
int fields(span l, fmt f, span *fs)
{
    long len = l.e - l.s;
    int k = 0, last = 0;
    for (long j = 0; j < f.r && j * f.w < len; j++) {
        const char *s = l.s + j * f.w;
        const char *e = j * f.w + f.w < len ? s + f.w : l.e;
        fs[j] = trim({s, e});
        k = (int)j + 1;
        if (fs[j].s != fs[j].e) last = k;
    }
    for (int j = 0; j < last; j++)
        if (fs[j].s == fs[j].e) return -1;
    if (f.r * f.w < len && !empty({l.s + f.r * f.w, l.e})) return -1;
    return last;
}

// Appends the field's value as plain text. A real without a point takes
// its d digits as decimals, as Fortran reads it ("12345" in F10.5 is
// 0.12345).
bool put_field(std::string &out, span v, fmt f)
{
    if (f.t == 'I') {
        const char *q = v.s;
        if (q < v.e && (*q == '-' || *q == '+')) q++;
        if (q == v.e) return false;
        for (; q < v.e; q++)
            if (!digit(*q)) return false;
        return put_number(out, v.s, v.e);
    }
    if (f.d == 0 || memchr(v.s, '.', (size_t)(v.e - v.s))) return put_number(out, v.s, v.e);
    for (const char *q = v.s; q < v.e; q++)
        if (!digit(*q) && !((*q == '-' || *q == '+') && q == v.s)) return false;
    std::string t(v.s, v.e);
    t += "e-" + std::to_string(f.d);
    return put_number(out, t.data(), t.data() + t.size());
}

// A header section's first line: "100 Integer-header values follow on 10
// lines, Format= (10I8)".
bool section(span l, const char *what, long *count, long *lines, fmt *f)
{
    const char *q = l.s;
    if (!uint_at(q, l.e, count) || !find(l, what)) return false;
    const char *o = find(l, " on ");
    if (!o) return false;
    o += 4;
    return uint_at(o, l.e, lines) && format_of(l, f);
}

struct block {
    std::string quantity, units;
    column a;
};

struct rec {
    std::string id;
    record r; // start, step, units
    std::vector<block> blocks;
};

bool terminator(span l)
{
    return (l.e - l.s >= 2 && l.s[0] == '/' && l.s[1] == '&') || find({l.s, l.s + ((l.e - l.s) < 11 ? (l.e - l.s) : 11)}, "end-of-data");
}

bool data_header(span l)
{
    span t = trim(l);
    return t.s < t.e && digit(*t.s) && find(l, "format=") && !find(l, "header");
}

bool record_start(span l) { return find(l, "(format v") != nullptr; }

// The step in seconds: the millisecond text with its point moved three
// places left ("10.000000" -> "0.010000000"), so no digit is rounded.
bool ms_to_s(span v, std::string *s)
{
    decimal d;
    if (!parse_decimal(v.s, v.e, &d) || d.m <= 0) return false;
    const char *q = v.s;
    if (*q == '+') q++;
    std::string ip, fp;
    bool point = false;
    for (; q < v.e; q++) {
        if (*q == '.') point = true;
        else if (!digit(*q)) { // an exponent: write the exact value instead
            s->clear();
            d.e -= 3;
            put_decimal(*s, d);
            return true;
        } else (point ? fp : ip) += *q;
    }
    while (ip.size() < 3) ip.insert(ip.begin(), '0');
    fp = ip.substr(ip.size() - 3) + fp;
    ip.resize(ip.size() - 3);
    size_t z = 0;
    while (z < ip.size() && ip[z] == '0') z++;
    ip = z == ip.size() ? "0" : ip.substr(z);
    *s = ip + "." + fp;
    return true;
}

std::string safe_word(const char *s, const char *e)
{
    std::string w;
    while (s < e && blank(*s)) s++;
    for (; s < e && w.size() < 16; s++) {
        char c = lower(*s);
        if ((c >= 'a' && c <= 'z') || digit(c)) w += c;
        else break;
    }
    return w;
}

struct reader_state {
    const char *q, *end;
    size_t lineno;
    char eol; // the file's line end (file_eol)
    span get()
    {
        lineno++;
        return eol_line(q, end, eol);
    }
    span peek() const
    {
        const char *p = q;
        return eol_line(p, end, eol);
    }
};

// One record from the state's position. where prefixes the messages.
bool one_record(reader_state &st, const options &o, rec &out, const std::string &where, std::string &why)
{
    span first = st.get();
    if (!record_start(first)) {
        why = where + "line " + std::to_string(st.lineno) + " does not begin a COSMOS record";
        return false;
    }
    // the text header runs to the integer header's line
    long ni = 0, li = 0;
    fmt fi;
    span prev = first;
    std::string cha;
    for (int i = 0;; i++) {
        if (st.q == st.end || i > 200) {
            why = where + "has no integer header";
            return false;
        }
        span l = st.get();
        if (section(l, "integer-header", &ni, &li, &fi)) break;
        const char *c = find(l, "sta cha:");
        if (c) {
            long x;
            c += 8;
            if (uint_at(c, l.e, &x)) cha = "ch" + std::to_string(x);
        }
        prev = l;
    }
    // "Values used when parameter or data value is unknown/unspecified: -999, -999.0"
    long unk = -999;
    decimal unkr{-999, 0};
    if (const char *u = find(prev, "unspecified:")) {
        const char *s = u + 12;
        while (s < prev.e && blank(*s)) s++;
        const char *e = s;
        while (e < prev.e && *e != ',') e++;
        decimal d;
        if (parse_decimal(s, trim({s, e}).e, &d) && d.e == 0) unk = (long)d.m;
        if (e < prev.e) {
            span r = trim({e + 1, prev.e});
            if (parse_decimal(r.s, r.e, &d)) unkr = d;
        }
    }
    std::vector<long> iv;
    std::vector<span> rv;
    span fs[1001];
    if (fi.t != 'I' || ni > 10000 || li > 10000) {
        why = where + "states an integer header that is not integers";
        return false;
    }
    for (long i = 0; i < li; i++) {
        if (st.q == st.end) {
            why = where + "ends inside its integer header";
            return false;
        }
        span l = st.get();
        int k = fields(l, fi, fs);
        if (k < 0) {
            why = where + "integer header line " + std::to_string(st.lineno) + " does not follow " + fmt_text(fi);
            return false;
        }
        for (int j = 0; j < k; j++) {
            const char *q = fs[j].s;
            bool neg = q < fs[j].e && *q == '-';
            if (neg || (q < fs[j].e && *q == '+')) q++;
            long x;
            if (!uint_at(q, fs[j].e, &x) || q != fs[j].e) {
                why = where + "integer header value '" + clip(fs[j].s, fs[j].e) + "' at line " + std::to_string(st.lineno) +
                      " is not an integer";
                return false;
            }
            iv.push_back(neg ? -x : x);
        }
    }
    if ((long)iv.size() != ni) {
        why = where + "integer header holds " + std::to_string(iv.size()) + " values; it states " + std::to_string(ni);
        return false;
    }
    long nr = 0, lr = 0;
    fmt fr;
    span l = st.q < st.end ? st.get() : span{st.end, st.end};
    if (!section(l, "real-header", &nr, &lr, &fr) || fr.t == 'I' || nr > 10000 || lr > 10000) {
        why = where + "has no real header after its integer header";
        return false;
    }
    for (long i = 0; i < lr; i++) {
        if (st.q == st.end) {
            why = where + "ends inside its real header";
            return false;
        }
        l = st.get();
        int k = fields(l, fr, fs);
        if (k < 0) {
            why = where + "real header line " + std::to_string(st.lineno) + " does not follow " + fmt_text(fr);
            return false;
        }
        for (int j = 0; j < k; j++) {
            double v;
            if (!number_value(fs[j].s, fs[j].e, &v)) {
                why = where + "real header value '" + clip(fs[j].s, fs[j].e) + "' at line " + std::to_string(st.lineno) +
                      " is not a number";
                return false;
            }
            rv.push_back(fs[j]);
        }
    }
    if ((long)rv.size() != nr) {
        why = where + "real header holds " + std::to_string(rv.size()) + " values; it states " + std::to_string(nr);
        return false;
    }
    // comments
    l = st.q < st.end ? st.get() : span{st.end, st.end};
    long nc;
    const char *c = l.s;
    if (!find(l, "comment") || !uint_at(c, l.e, &nc) || nc > 100000) {
        why = where + "has no comment header after its real header";
        return false;
    }
    for (long i = 0; i < nc; i++) {
        if (st.q == st.end) {
            why = where + "ends inside its comments";
            return false;
        }
        st.get();
    }

    auto known = [&](span v) {
        decimal d;
        return parse_decimal(v.s, v.e, &d) && !same_step(d, unkr);
    };
    // the step: real value 62, in milliseconds
    record &r = out.r;
    std::string stated;
    if (rv.size() >= 62 && known(rv[61]) && !ms_to_s(rv[61], &stated)) {
        why = where + "states a step of " + clip(rv[61].s, rv[61].e) + " ms, which is not positive";
        return false;
    }
    if (!choose_step(r, stated, o, "states no step (real header value 62); give --step SECONDS or --rate HZ", why)) {
        why = where + why;
        return false;
    }
    // the first sample's time, where every part of it is stated
    if (iv.size() >= 45 && rv.size() >= 30 && known(rv[29])) {
        long y = iv[39], mo = iv[41], d = iv[42], h = iv[43], mi = iv[44];
        decimal s;
        parse_decimal(rv[29].s, rv[29].e, &s);
        if (y != unk && mo != unk && d != unk && h != unk && mi != unk) {
            static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            // seconds to microseconds, exactly where the text allows
            __int128 us = s.m;
            int e = s.e + 6;
            bool ok = s.m >= 0 && e > -30 && e < 10;
            for (; ok && e > 0; e--) us *= 10;
            for (; ok && e < 0; e++) us /= 10;
            if (!ok || y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > mdays[mo - 1] || h < 0 || h > 23 || mi < 0 ||
                mi > 59 || us >= 61000000) {
                why = where + "states its first sample at an impossible time";
                return false;
            }
            int64_t sec = days_from_civil(y, (unsigned)mo, (unsigned)d) * 86400 + h * 3600 + mi * 60;
            r.start = iso_time(sec, (int64_t)us);
        }
    }
    out.id = cha;

    // the data blocks
    for (;;) {
        if (st.q == st.end) break;
        span h = st.peek();
        if (empty(h)) {
            st.get();
            continue;
        }
        if (terminator(h)) {
            st.get();
            // a block may follow the end line, or the next record, or nothing
            const char *save = st.q;
            size_t sl = st.lineno;
            while (st.q < st.end && empty(st.peek())) st.get();
            if (st.q < st.end && data_header(st.peek())) continue;
            st.q = save, st.lineno = sl;
            break;
        }
        if (!data_header(h)) {
            if (!out.blocks.empty() && record_start(h)) break;
            why = where + "line " + std::to_string(st.lineno + 1) + " is not a data header";
            return false;
        }
        st.get();
        block b;
        long np;
        const char *q = h.s;
        fmt fd;
        if (!uint_at(q, h.e, &np) || !format_of(h, &fd)) {
            why = where + "data header at line " + std::to_string(st.lineno) + " states no count and format";
            return false;
        }
        b.quantity = safe_word(q, h.e);
        if (const char *u = find(h, "units=")) {
            u += 6;
            const char *e = u;
            while (e < h.e && *e != '(' && *e != ',') e++;
            span t = trim({u, e});
            b.units.assign(t.s, t.e);
        }
        if (np == 0) {
            why = where + "data header at line " + std::to_string(st.lineno) + " states 0 points";
            return false;
        }
        std::string &text = b.a.text;
        text.reserve((size_t)(st.end - st.q) < (size_t)np * (size_t)(fd.w + 1) ? (size_t)(st.end - st.q)
                                                                                 : (size_t)np * (size_t)(fd.w + 1));
        size_t k = 0, short_line = 0;
        while (st.q < st.end) {
            span d = st.peek();
            if (terminator(d) || data_header(d) || record_start(d)) break;
            st.get();
            if (empty(d)) {
                if (k < (size_t)np) short_line = short_line ? short_line : st.lineno;
                continue;
            }
            int m = fields(d, fd, fs);
            if (m < 0) {
                why = where + "data line " + std::to_string(st.lineno) + " does not follow " + fmt_text(fd);
                return false;
            }
            if (short_line) {
                why = where + "data line " + std::to_string(short_line) + " holds fewer than " + std::to_string(fd.r) +
                      " values, yet more follow";
                return false;
            }
            for (int j = 0; j < m; j++)
                if (!put_field(text, fs[j], fd)) {
                    why = where + "value '" + clip(fs[j].s, fs[j].e) + "' at line " + std::to_string(st.lineno) +
                          " is not a number in " + fmt_text(fd);
                    return false;
                }
            k += (size_t)m;
            if (m < fd.r) short_line = st.lineno;
        }
        if (k != (size_t)np) {
            why = where + "holds " + std::to_string(k) + " values; its header states " + std::to_string(np);
            return false;
        }
        b.a.n = k;
        out.blocks.push_back(std::move(b));
    }
    if (out.blocks.empty()) {
        why = where + "holds no data";
        return false;
    }
    return true;
}

} // namespace

bool is_cosmos(const unsigned char *p, size_t n)
{
    const char *q = (const char *)p, *end = q + n;
    char eol = file_eol(q, end);
    if (!record_start(eol_line(q, end, eol))) return false;
    for (int i = 0; i < 200 && q < end; i++) {
        span l = eol_line(q, end, eol);
        long a, b;
        fmt f;
        if (section(l, "integer-header", &a, &b, &f)) return true;
    }
    return false;
}

bool read_cosmos(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why)
{
    reader_state st{(const char *)p, (const char *)p + n, 0, file_eol((const char *)p, (const char *)p + n)};
    std::vector<rec> recs;
    while (st.q < st.end) {
        if (empty(st.peek())) {
            st.get();
            continue;
        }
        rec r;
        std::string where = recs.empty() ? "" : "record " + std::to_string(recs.size() + 1) + ": ";
        if (!one_record(st, o, r, where, why)) return false;
        recs.push_back(std::move(r));
    }
    if (recs.empty()) {
        why = "holds no record";
        return false;
    }
    // names: the station channel where records differ by it, else their
    // position; then the quantity where a record holds several
    bool ids = recs.size() > 1;
    for (size_t i = 0; ids && i < recs.size(); i++) {
        if (recs[i].id.empty()) ids = false;
        for (size_t j = 0; ids && j < i; j++)
            if (recs[j].id == recs[i].id) ids = false;
    }
    for (size_t i = 0; i < recs.size(); i++) {
        rec &r = recs[i];
        std::string base = recs.size() == 1 ? "" : ids ? r.id : std::to_string(i + 1);
        bool qs = r.blocks.size() > 1;
        for (size_t j = 0; qs && j < r.blocks.size(); j++) {
            if (r.blocks[j].quantity.empty()) qs = false;
            for (size_t k = 0; qs && k < j; k++)
                if (r.blocks[k].quantity == r.blocks[j].quantity) qs = false;
        }
        for (size_t j = 0; j < r.blocks.size(); j++) {
            record x;
            x.kind = r.r.kind;
            x.step = r.r.step;
            x.rate = r.r.rate;
            x.start = r.r.start;
            x.units = r.blocks[j].units;
            std::string part = r.blocks.size() == 1 ? "" : qs ? r.blocks[j].quantity : std::to_string(j + 1);
            x.channel = base.empty() ? part : part.empty() ? base : base + "-" + part;
            x.a = std::move(r.blocks[j].a);
            out.push_back(std::move(x));
        }
    }
    return true;
}
