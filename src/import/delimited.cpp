// Delimited text: columns of numbers, the format every spreadsheet, logger
// and script writes, and so the last tried. The file may open with header
// rows (column names, then perhaps their units) and hold comment lines
// (#, %, //) anywhere; its columns are parted by commas, semicolons, tabs or
// blanks, the first line of numbers telling which; a file parted by
// semicolons, tabs or blanks may write decimal commas (1,5), one parted by
// commas cannot. Lines end in LF, CR LF or CR alone; the text is UTF-8, with
// or without a byte-order mark, or UTF-16 with one (converted first).
//
// The time column is the one whose header names it (time, t, s, sec, "Time
// (s)"), else the first; every other column is an amplitude, one record
// each, unless --column keeps one. The times stay the file's digits (T_LIST),
// as lindrel would read them; a file of one column holds amplitudes only and
// goes to the fixed-step reader, which asks for the step.
#include "import.h"

#include <cstring>

enum sep_kind { BLANK, COMMA, SEMI, TAB };

// UTF-16 with a byte-order mark, as UTF-8; false with why at the first
// unit that is not text (a lone surrogate, half a unit at the end).
static bool utf16_to_8(const unsigned char *p, size_t n, std::string &s, std::string &why)
{
    bool le = p[0] == 0xFF;
    if (n % 2) {
        why = "is UTF-16 that ends in half a character";
        return false;
    }
    s.reserve(n / 2 + n / 8);
    for (size_t i = 2; i < n; i += 2) {
        uint32_t u = le ? p[i] | p[i + 1] << 8 : p[i] << 8 | p[i + 1];
        if (u >= 0xDC00 && u < 0xE000) {
            why = "is not valid UTF-16: a lone low surrogate at byte " + std::to_string(i);
            return false;
        }
        if (u >= 0xD800 && u < 0xDC00) {
            uint32_t v = i + 3 < n ? (le ? p[i + 2] | p[i + 3] << 8 : p[i + 2] << 8 | p[i + 3]) : 0;
            if (v < 0xDC00 || v >= 0xE000) {
                why = "is not valid UTF-16: a lone high surrogate at byte " + std::to_string(i);
                return false;
            }
            u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
            i += 2;
        }
        if (u == 0) {
            why = "is UTF-16 holding a NUL character at byte " + std::to_string(i);
            return false;
        }
        if (u < 0x80) s += (char)u;
        else if (u < 0x800) s += (char)(0xC0 | u >> 6), s += (char)(0x80 | (u & 0x3F));
        else if (u < 0x10000) s += (char)(0xE0 | u >> 12), s += (char)(0x80 | (u >> 6 & 0x3F)), s += (char)(0x80 | (u & 0x3F));
        else
            s += (char)(0xF0 | u >> 18), s += (char)(0x80 | (u >> 12 & 0x3F)), s += (char)(0x80 | (u >> 6 & 0x3F)),
                s += (char)(0x80 | (u & 0x3F));
    }
    return true;
}

static bool utf16(const unsigned char *p, size_t n)
{
    return n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF));
}

static void trim(const char **s, const char **e)
{
    while (*s < *e && ws(**s)) ++*s;
    while (*e > *s && ws((*e)[-1])) --*e;
}

// A line that holds nothing to read: blanks only (or separators only, as
// spreadsheets write below their data), or a comment.
static bool skipped(const char *s, const char *e)
{
    trim(&s, &e);
    const char *q = s;
    while (q < e && (ws(*q) || *q == ',' || *q == ';')) q++;
    return q == e || *s == '#' || *s == '%' || (e - s >= 2 && s[0] == '/' && s[1] == '/');
}

// How the columns of the first line of numbers [s, e) are parted: a
// semicolon, else a tab, else commas (unless blanks part the columns and
// every comma stands between two digits: decimal commas), else blanks.
static sep_kind sep_of(const char *s, const char *e)
{
    trim(&s, &e);
    if (memchr(s, ';', (size_t)(e - s))) return SEMI;
    if (memchr(s, '\t', (size_t)(e - s))) return TAB;
    if (!memchr(s, ',', (size_t)(e - s))) return BLANK;
    bool spaced = false;
    for (const char *q = s; q < e; q++) {
        if (*q == ' ') spaced = true;
        if (*q == ',' && !(q > s && q + 1 < e && digit(q[-1]) && digit(q[1]))) return COMMA;
    }
    return spaced ? BLANK : COMMA;
}

static const int MAXF = 1024; // columns a file may hold

// Splits [s, e) into fields, each trimmed (and unquoted); returns their
// count, or MAXF + 1 when there are more than MAXF. Blanks part fields by
// runs; the other separators one each, so an empty field stays a field.
static int split(const char *s, const char *e, sep_kind k, const char **fs, const char **fe)
{
    trim(&s, &e);
    int nf = 0;
    if (s == e) return 0;
    if (k == BLANK) {
        for (const char *q = s; q < e;) {
            while (q < e && ws(*q)) q++;
            if (q == e) break;
            if (nf == MAXF) return MAXF + 1;
            fs[nf] = q;
            while (q < e && !ws(*q)) q++;
            fe[nf++] = q;
        }
        return nf;
    }
    char c = k == COMMA ? ',' : k == SEMI ? ';' : '\t';
    for (const char *q = s;;) {
        const char *a = q;
        bool quoted = false;
        while (q < e && ws(*q) && *q != c) q++;
        if (q < e && *q == '"') {
            // a quoted field runs to its closing quote, separators and all
            const char *z = q + 1;
            while (z < e && *z != '"') z++;
            if (z < e) a = q + 1, q = z + 1, quoted = true;
        }
        while (q < e && *q != c) q++;
        if (nf == MAXF) return MAXF + 1;
        const char *b = q;
        if (quoted) {
            b = a;
            while (b < q && *b != '"') b++;
        }
        trim(&a, &b);
        fs[nf] = a, fe[nf++] = b;
        if (q == e) break;
        // a separator that ends the line parts off nothing
        if (++q == e) break;
    }
    return nf;
}

// True when every field of the line is a number.
static bool numbers(const char *s, const char *e, sep_kind k, const char **fs, const char **fe, int *nf, std::string &tmp)
{
    *nf = split(s, e, k, fs, fe);
    if (*nf < 1 || *nf > MAXF) return false;
    for (int i = 0; i < *nf; i++) {
        tmp.clear();
        if (!put_number(tmp, fs[i], fe[i], k != COMMA)) return false;
    }
    return true;
}

// A header's fields parted by blanks keep a unit in parentheses or brackets
// with the name before it: "Time (s)" is one name.
static int join_units(const char **fs, const char **fe, int nf)
{
    int m = 0;
    for (int i = 0; i < nf; i++) {
        if (m > 0 && (*fs[i] == '(' || *fs[i] == '[')) fe[m - 1] = fe[i];
        else fs[m] = fs[i], fe[m++] = fe[i];
    }
    return m;
}

static std::string text(const char *s, const char *e)
{
    trim(&s, &e);
    if (e - s >= 2 && *s == '"' && e[-1] == '"') s++, e--;
    return std::string(s, (size_t)(e - s));
}

// A name without its unit: "Time (s)" -> "Time"; the unit, if any, in *u.
static std::string base(const std::string &name, std::string *u)
{
    size_t k = name.find_first_of("([");
    if (k == std::string::npos) {
        if (u) u->clear();
        return name;
    }
    if (u) {
        char close = name[k] == '(' ? ')' : ']';
        size_t z = name.find(close, k);
        *u = text(name.data() + k + 1, name.data() + (z == std::string::npos ? name.size() : z));
    }
    return text(name.data(), name.data() + k);
}

static std::string lowered(std::string s)
{
    for (char &c : s) c = lower(c);
    return s;
}

static bool is_time_name(const std::string &name)
{
    static const char *const names[] = {"time", "t", "s", "sec", "secs", "second", "seconds", "times", "time_s", "time_sec", "t_s", "zeit", "tiempo", "temps", "tempo"};
    std::string b = lowered(base(name, nullptr));
    for (const char *w : names)
        if (b == w) return true;
    return false;
}

// A unit as it stands beside a time: "s" (scale 0) or "ms" (scale -3);
// false for any other.
static bool time_unit(std::string u, int *scale)
{
    if (u.size() >= 2 && (u[0] == '(' || u[0] == '[')) u = u.substr(1, u.size() - 2);
    u = lowered(u);
    if (u.empty() || u == "s" || u == "sec" || u == "secs" || u == "second" || u == "seconds") return *scale = 0, true;
    if (u == "ms" || u == "msec" || u == "millisecond" || u == "milliseconds") return *scale = -3, true;
    return false;
}

// The name as part of a file name: letters, digits, '.', '-' and '_',
// other runs as one '_'.
static std::string safe(const std::string &s)
{
    std::string r;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || digit(c) || c == '.' || c == '-' || c == '_';
        if (ok) r += c;
        else if (!r.empty() && r.back() != '_') r += '_';
    }
    while (!r.empty() && r.back() == '_') r.pop_back();
    return r;
}

// A unit is shown only when it is printable text.
static std::string shown(const std::string &u)
{
    for (unsigned char c : u)
        if (c < 0x20 || c == 0x7F || c >= 0x80) return "";
    return u;
}

// The first bytes looked at to recognise the format.
static const size_t LOOK = 1 << 16;

bool is_delimited(const unsigned char *p, size_t n)
{
    std::string u, why;
    if (utf16(p, n)) {
        // convert what is looked at, cut at a whole unit before any surrogate pair
        size_t k = n < LOOK ? n : LOOK;
        k -= k % 2;
        // text up to a fault, so that the reader can name the fault
        utf16_to_8(p, k, u, why);
    } else {
        size_t o = n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
        u.assign((const char *)p + o, (n - o) < LOOK ? n - o : LOOK);
    }
    for (unsigned char c : u)
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    const char *q = u.data(), *e = q + u.size(), *ls, *le;
    std::vector<const char *> fsv(MAXF), fev(MAXF);
    const char **fs = fsv.data(), **fe = fev.data();
    std::string tmp;
    bool all = n <= LOOK; // the whole file is looked at
    for (int i = 0; i < 1000 && next_line(q, e, &ls, &le); i++) {
        if (le == e && !all && i > 0) return false; // a line cut by the window
        if (skipped(ls, le)) continue;
        int nf;
        if (numbers(ls, le, sep_of(ls, le), fs, fe, &nf, tmp)) return true;
    }
    return false;
}

// Whether the time [a, z) comes before the time [b, y): compared as decimal
// texts where both are plain (digits and a point), which is most files and
// needs no conversion; else as the doubles lindrel reads.
static bool earlier(const char *a, const char *z, const char *b, const char *y)
{
    auto plain = [](const char *from, const char *to, const char **dot) {
        *dot = to;
        for (const char *c = from; c < to; c++)
            if (*c == '.' && *dot == to) *dot = c;
            else if (!digit(*c)) return false;
        return true;
    };
    const char *ap, *bp;
    if (plain(a, z, &ap) && plain(b, y, &bp)) {
        while (a < ap - 1 && *a == '0') a++;
        while (b < bp - 1 && *b == '0') b++;
        if (ap - a != bp - b) return ap - a < bp - b;
        int c = memcmp(a, b, (size_t)(ap - a));
        if (c) return c < 0;
        // the fractions, the shorter padded with zeros
        for (const char *x = ap + 1, *w = bp + 1; x < z || w < y; x++, w++) {
            char cx = x < z ? *x : '0', cw = w < y ? *w : '0';
            if (cx != cw) return cx < cw;
        }
        return false;
    }
    double v, w;
    number_value(b, y, &w);
    number_value(a, z, &v);
    return v < w;
}

// What is wrong with line no of the data, in the words both readers of
// rows use.
static std::string fields_why(long no, int nf, int nc)
{
    return "line " + std::to_string(no) + " holds " + (nf > MAXF ? "more than " + std::to_string(MAXF) : std::to_string(nf)) +
           (nf == 1 ? " field" : " fields") + "; the lines above hold " + std::to_string(nc);
}

static std::string number_why(long no, int j, const char *s, const char *e)
{
    return "line " + std::to_string(no) + ": " +
           (s == e ? "field " + std::to_string(j + 1) + " is empty" : "\"" + clip(s, e) + "\" is not a number");
}

static std::string order_why(long no, const std::string &t)
{
    return "line " + std::to_string(no) + ": the time " + t + " comes before the one above it";
}

// The fast road through a line of data, from its start q: nc numbers
// already plain (a sign '-', digits with at most one point, an exponent
// after 'e' or 'E'), parted as the first line of numbers is, then the
// line's end (returned: where next_line would end the line). Their spans go
// to fs, fe, and each 'E' (to be written 'e') to ex, or null. Null for
// anything else: a comment, a
// blank line, quotes, a decimal comma, a '+', Fortran's exponents, an empty
// field, too few or too many fields, a number so large that its value must
// be looked at; the general road (split, put_number) then reads the line.
// Where this is true the general road finds the same fields, each already
// plain, so the two roads give one result.
static const char *plain_row(const char *q, const char *e, sep_kind k, int nc, const char **fs, const char **fe, const char **ex)
{
    char c = k == COMMA ? ',' : k == SEMI ? ';' : '\t';
    auto pad = [&](char b) { return b == ' ' || (b == '\t' && k != TAB); }; // blanks around a field
    for (int j = 0; j < nc; j++) {
        while (q < e && pad(*q)) q++;
        fs[j] = q;
        if (!(q = plain_number(q, e, &ex[j]))) return nullptr;
        fe[j] = q;
        while (q < e && pad(*q)) q++;
        if (j + 1 == nc) break;
        if (k == BLANK) {
            if (q == fe[j] || q == e) return nullptr;
        } else {
            if (q == e || *q != c) return nullptr;
            q++;
        }
    }
    return q == e || *q == '\n' || *q == '\r' ? q : nullptr;
}

// Where the time [a, z) has its point, if it is digits with at most one
// (z - a where it has none); -1 for any other text.
static long layout(const char *a, const char *z)
{
    long dot = z - a;
    for (const char *c = a; c < z; c++)
        if (*c == '.' && dot == z - a) dot = c - a;
        else if (!digit(*c)) return -1;
    return dot;
}

// The samples of a file whose one kept amplitude column stands beside its
// times, from its first line of numbers (data, line no + 1) to e, written
// as lindrel reads them, "TIME AMP\n", over the file's own bytes from data
// on. A line so written never outgrows the line it comes from (a blank for
// the separator, '\n' for the line's end, each number no longer than its
// text), so the writing stays behind the reading; it could overtake it only
// at a last line without an end, or where numbers grow as they are made
// plain (1.5-03 -> 1.5e-03), and from there the lines go to r.held instead.
static bool pair_rows(char *data, const char *e, long no, sep_kind k, int nc, int tc, int ac, record &r,
                      std::string &why)
{
    std::vector<const char *> fsv(MAXF), fev(MAXF), exv(MAXF);
    const char **fs = fsv.data(), **fe = fev.data(), **ex = exv.data();
    std::string tt, ta, tmp; // the general road's two numbers, made plain
    bool comma = k != COMMA;
    char *base = data;       // the lines so far, [base, base + w)
    size_t w = 0, pt = 0, pe = 0; // and the time above, [base + pt, base + pe)
    long pdot = -1;               // its layout()
    size_t rows = 0;
    bool moved = false;
    std::vector<char> &h = r.held;
    const char *q = data, *ls, *le;
    while (q < e) {
        no++;
        const char *t0, *t1, *a0, *a1, *tx = nullptr, *ax = nullptr;
        if ((le = plain_row(q, e, k, nc, fs, fe, ex))) {
            q = le < e ? le + (*le == '\r' && le + 1 < e && le[1] == '\n' ? 2 : 1) : e; // as next_line
            t0 = fs[tc], t1 = fe[tc], tx = ex[tc];
            a0 = fs[ac], a1 = fe[ac], ax = ex[ac];
            if (a0 < t0) {
                // the amplitude first: keep it aside, as the time's writing may cover it
                ta.assign(a0, a1);
                if (ax) ta[(size_t)(ax - a0)] = 'e', ax = nullptr;
                a0 = ta.data(), a1 = a0 + ta.size();
            }
        } else {
            next_line(q, e, &ls, &le);
            if (skipped(ls, le)) continue;
            int nf = split(ls, le, k, fs, fe);
            if (nf != nc) {
                why = fields_why(no, nf, nc);
                return false;
            }
            tt.clear(), ta.clear();
            for (int j = 0; j < nc; j++) {
                std::string &d = j == tc ? tt : j == ac ? ta : tmp;
                d.clear();
                if (!put_number(d, fs[j], fe[j], comma)) {
                    why = number_why(no, j, fs[j], fe[j]);
                    return false;
                }
            }
            t0 = tt.data(), t1 = t0 + tt.size() - 1; // without put_number's '\n'
            a0 = ta.data(), a1 = a0 + ta.size() - 1;
        }
        // two times of one layout (as a logger writes them) compare as texts
        long dot = layout(t0, t1);
        bool same = dot >= 0 && dot == pdot && t1 - t0 == (long)(pe - pt);
        if (rows > 0 && (same ? memcmp(t0, base + pt, pe - pt) < 0 : earlier(t0, t1, base + pt, base + pe))) {
            std::string t(t0, (size_t)(t1 - t0));
            if (tx) t[(size_t)(tx - t0)] = 'e'; // as made plain
            why = order_why(no, t);
            return false;
        }
        size_t lt = (size_t)(t1 - t0), la = (size_t)(a1 - a0), need = lt + la + 2;
        if (!moved && w + need > (size_t)(q - data)) {
            // the writing would overtake the reading: the lines move out
            h.reserve(w + need + (size_t)(e - q) + (size_t)(e - q) / 4 + 64);
            h.assign(data, data + w);
            moved = true;
        }
        if (moved) {
            h.resize(w + need);
            base = h.data();
        }
        // time first: where it stands before the amplitude in the line, the
        // blank after it lands on the separator at most, so the amplitude
        // is moved whole
        char *d = base + w;
        memmove(d, t0, lt);
        if (tx) d[tx - t0] = 'e';
        d[lt] = ' ';
        memmove(d + lt + 1, a0, la);
        if (ax) d[lt + 1 + (ax - a0)] = 'e';
        d[lt + 1 + la] = '\n';
        pt = w, pe = w + lt, pdot = dot;
        w += need;
        rows++;
    }
    r.pairs = std::string_view(base, w);
    r.t.n = r.a.n = rows;
    return true;
}

// The reader proper, on UTF-8 text without a byte-order mark.
static bool read_text(char *p, size_t n, const options &o, std::vector<record> &out, std::string &why)
{
    const char *q = p, *e = p + n, *ls, *le;
    std::vector<const char *> fsv(MAXF), fev(MAXF);
    const char **fs = fsv.data(), **fe = fev.data();
    std::string tmp;

    // the header: lines above the first line of numbers
    struct head_line {
        const char *s, *e;
        long no;
    };
    std::vector<head_line> head;
    long no = 0;
    int nc = 0;
    sep_kind k = BLANK;
    const char *data = nullptr;
    long data_no = 0;
    while (next_line(q, e, &ls, &le)) {
        no++;
        if (skipped(ls, le)) continue;
        sep_kind s = sep_of(ls, le);
        int nf;
        if (numbers(ls, le, s, fs, fe, &nf, tmp)) {
            k = s, nc = nf, data = ls, data_no = no;
            break;
        }
        if (split(ls, le, s, fs, fe) > MAXF) {
            why = "line " + std::to_string(no) + " holds more than " + std::to_string(MAXF) + " columns";
            return false;
        }
        head.push_back({ls, le, no});
    }
    if (!data) {
        why = "holds no line of numbers";
        return false;
    }

    // the header's names row: the last with as many fields as the data has
    // columns; or the one just above it, when that last is a row of units
    // (a unit of time under the time's name)
    std::vector<std::string> names, units;
    auto row = [&](size_t i) {
        int nf = split(head[i].s, head[i].e, k, fs, fe);
        if (k == BLANK) nf = join_units(fs, fe, nf);
        std::vector<std::string> r;
        if (nf == nc)
            for (int j = 0; j < nf; j++) r.push_back(text(fs[j], fe[j]));
        return r;
    };
    for (size_t i = head.size(); i-- > 0 && names.empty();) names = row(i);
    for (size_t i = 0; i + 1 < head.size() && !names.empty(); i++) {
        if (head[i + 1].no != head[i].no + 1 || i + 2 != head.size()) continue;
        std::vector<std::string> above = row(i), last = row(i + 1);
        if (above.empty() || last != names) continue;
        int j = 0;
        while (j < nc && !is_time_name(above[j])) j++;
        if (j == nc) j = 0;
        int sc;
        if (!last[j].empty() && time_unit(last[j], &sc) && (is_time_name(above[j]) || !is_time_name(last[j])))
            names = above, units = last;
    }

    // the time column: named, else the first
    int tc = 0;
    for (int j = 0; j < (int)names.size(); j++)
        if (is_time_name(names[j])) {
            tc = j;
            break;
        }
    int scale = 0;
    if (!names.empty()) {
        std::string u;
        base(names[tc], &u);
        if (u.empty() && !units.empty()) u = units[tc];
        if (!time_unit(u, &scale)) {
            why = "states its times in " + shown(u) + "; times are read in s or ms";
            return false;
        }
    }

    // a file of amplitudes only: the fixed-step reader asks for the step
    bool given = !o.step.empty() || !o.rate.empty();
    if (nc == 1) {
        if (!o.column.empty() && o.column != "1") {
            why = "holds one column; --column " + o.column + " names none of it";
            return false;
        }
        return read_fixed((unsigned char *)p, n, o, out, why);
    }
    if (given) {
        if (!names.empty()) {
            why = "holds a time column (" + names[tc] + "); --step and --rate are for amplitudes alone";
            return false;
        }
        // rows of amplitudes: unless the first column rises throughout, as
        // times do, which says the file holds times after all
        bool rising = true;
        double prev = 0;
        long rows = 0;
        const char *r = data;
        for (int i = 0; i < 1000 && next_line(r, e, &ls, &le); i++) {
            if (skipped(ls, le)) continue;
            double v;
            int nf = split(ls, le, k, fs, fe);
            if (nf < 1 || nf > MAXF) break;
            tmp.clear();
            if (!put_number(tmp, fs[0], fe[0], k != COMMA)) break;
            number_value(tmp.data(), tmp.data() + tmp.size() - 1, &v);
            if (rows++ > 0 && !(v > prev)) rising = false;
            prev = v;
        }
        if (rising && rows > 1) {
            why = "holds columns whose first rises as times do; --step and --rate are for amplitudes alone";
            return false;
        }
        return read_fixed((unsigned char *)p, n, o, out, why);
    }

    // the amplitude columns
    auto all_names = [&]() {
        std::string s;
        for (int j = 0; j < nc; j++) s += (j ? ", " : "") + std::to_string(j + 1) + (names.empty() ? "" : " " + names[j]);
        return s;
    };
    std::vector<int> keep;
    if (!o.column.empty()) {
        int c = -1;
        bool num = true;
        for (char ch : o.column) num = num && digit(ch);
        if (num && o.column.size() < 6) c = std::stoi(o.column) - 1;
        if (!num || c < 0 || c >= nc) c = -1;
        for (int pass = 0; c < 0 && pass < 3; pass++)
            for (int j = 0; j < (int)names.size() && c < 0; j++) {
                std::string a = pass == 0 ? names[j] : pass == 1 ? lowered(names[j]) : lowered(base(names[j], nullptr));
                if (a == (pass == 0 ? o.column : lowered(o.column))) c = j;
            }
        if (c < 0) {
            why = "holds no column " + o.column + " (its columns: " + all_names() + ")";
            return false;
        }
        if (c == tc) {
            why = "holds its times in column " + std::to_string(c + 1) + "; --column names an amplitude column (its columns: " + all_names() + ")";
            return false;
        }
        keep.push_back(c);
    } else {
        for (int j = 0; j < nc; j++)
            if (j != tc) keep.push_back(j);
    }

    size_t first = out.size();
    std::vector<int> at(nc, -1); // column -> its record
    for (int c : keep) {
        record r;
        r.kind = T_LIST;
        if (nc > 2) {
            std::string s = names.empty() ? "" : safe(base(names[c], nullptr));
            r.channel = s.empty() ? std::to_string(c + 1) : s;
            r.info = "column " + std::to_string(c + 1) + " of " + std::to_string(nc) + (names.empty() ? "" : " (" + names[c] + ")");
            if (o.column.empty() && c == keep[0]) r.info += "; every column after the time is written, --column keeps one";
        }
        if (!names.empty()) {
            std::string u;
            base(names[c], &u);
            if (u.empty() && !units.empty()) u = units[c];
            r.units = shown(u);
        }
        at[c] = (int)(out.size() - first);
        out.push_back(std::move(r));
    }
    record *rs = out.data() + first;
    if (keep.size() == 1 && scale == 0) {
        if (pair_rows(p + (data - p), e, data_no - 1, k, nc, tc, keep[0], rs[0], why)) return true;
        out.resize(first);
        return false;
    }

    // the numbers, a line at a time
    // room for the texts, from the first line's widths: one growth of a
    // large text would copy it whole
    {
        const char *x = data, *y = nullptr;
        next_line(x, e, &ls, &y);
        split(ls, y, k, fs, fe);
        size_t rows = (size_t)(e - data) / (size_t)(x - data) + 16;
        // a column's texts are at most the rest of the file; room for that
        // costs no memory until it is written, so a few columns take it,
        // and many take a share by the first line's widths, doubled
        size_t all = (size_t)(e - data) + rows;
        auto room = [&](int j) { return keep.size() <= 4 ? all : (size_t)(fe[j] - fs[j] + 2) * rows * 2; };
        reserve_text(rs[0].t.text, room(tc));
        for (size_t i = 0; i < keep.size(); i++) reserve_text(rs[i].a.text, room(keep[i]));
    }
    std::string &tt = rs[0].t.text;
    bool comma = k != COMMA;
    size_t prev_t = 0, prev_e = 0; // the time above: its text in tt
    size_t rows = 0;
    q = data, no = data_no - 1;
    while (next_line(q, e, &ls, &le)) {
        no++;
        if (skipped(ls, le)) continue;
        int nf = split(ls, le, k, fs, fe);
        if (nf != nc) {
            why = fields_why(no, nf, nc);
            out.resize(first);
            return false;
        }
        for (int j = 0; j < nc; j++) {
            std::string *dst = j == tc ? &tt : at[j] >= 0 ? &rs[at[j]].a.text : &tmp;
            if (dst == &tmp) tmp.clear();
            size_t was = dst->size();
            if (!put_number(*dst, fs[j], fe[j], comma)) {
                why = number_why(no, j, fs[j], fe[j]);
                out.resize(first);
                return false;
            }
            if (j == tc) {
                const char *a = dst->data() + was, *z = dst->data() + dst->size() - 1;
                if (rows > 0 && earlier(a, z, tt.data() + prev_t, tt.data() + prev_e)) {
                    why = order_why(no, std::string(a, (size_t)(z - a)));
                    out.resize(first);
                    return false;
                }
                prev_t = was, prev_e = dst->size() - 1;
            }
        }
        rows++;
    }

    // times in ms: the point moves three places, exactly
    if (scale != 0) {
        std::string s;
        s.reserve(tt.size() + rows * 2);
        for (size_t a = 0; a < tt.size();) {
            size_t z = tt.find('\n', a);
            decimal d;
            if (!parse_decimal(tt.data() + a, tt.data() + z, &d)) {
                why = "holds a time of too many digits to turn from ms to s exactly";
                out.resize(first);
                return false;
            }
            if (d.m != 0) d.e += scale;
            put_decimal(s, d);
            s += '\n';
            a = z + 1;
        }
        tt.swap(s);
        rs[0].info += std::string(rs[0].info.empty() ? "" : "; ") + "times turned from ms to s";
    }
    rs[0].t.n = rows;
    for (size_t i = 0; i < keep.size(); i++) {
        rs[i].a.n = rows;
        if (i > 0) rs[i].t = rs[0].t;
    }
    return true;
}

bool read_delimited(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why)
{
    std::string u;
    char *s = (char *)p;
    if (utf16(p, n)) {
        if (!utf16_to_8(p, n, u, why)) return false;
        s = u.data(), n = u.size();
        // the text may be one of the formats with a header of their own,
        // saved as UTF-16
        unsigned char *b = (unsigned char *)s;
        if (is_ascii(b, n)) return read_ascii(b, n, o, out, why);
        if (is_fixed(b, n)) return read_fixed(b, n, o, out, why);
        // the pairs lie in the converted text, which ends here
        size_t first = out.size();
        if (!read_text(s, n, o, out, why)) return false;
        for (size_t i = first; i < out.size(); i++)
            if (!out[i].pairs.empty() && out[i].held.empty()) {
                out[i].held.assign(out[i].pairs.begin(), out[i].pairs.end());
                out[i].pairs = std::string_view(out[i].held.data(), out[i].held.size());
            }
        return true;
    } else if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        s += 3, n -= 3;
    }
    if (memchr(s, 0, n)) {
        why = "holds a NUL byte, so it is not text";
        return false;
    }
    return read_text(s, n, o, out, why);
}
