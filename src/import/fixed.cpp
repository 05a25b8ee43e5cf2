// Amplitudes at a fixed step: a header of free text that states the step
// somewhere ("DT= .0050 SEC", "dt: 0.01", "delta = 0.005", "Sampling
// Freq(Hz) 100Hz", "40 sps", "200 samples per second", "sampled at 100 Hz"),
// perhaps the count ("NPTS= 1000", "N = 1000", or "1000 .0050 NPTS, DT"),
// then numbers only, one a line or several a row, read in row order.
//
// The step stays the file's text (T_STEP), a rate the file's text (T_RATE);
// a step in ms is moved three places, exactly. Where the header states
// nothing, --step or --rate gives it, and an option that disagrees with the
// header is refused, as is a header that states two different steps.
#include "import.h"

#include <cstring>

static bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

static bool blank(const char *s, const char *e)
{
    while (s < e && ws(*s)) s++;
    return s == e;
}

static bool comment(const char *s, const char *e)
{
    while (s < e && ws(*s)) s++;
    return s < e && (*s == '#' || *s == '%' || (e - s >= 2 && s[0] == '/' && s[1] == '/'));
}

// A line of numbers only, parted by blanks: its bytes can be nothing else
// (the numbers themselves are read later).
static bool number_bytes(const char *s, const char *e)
{
    bool any = false;
    for (; s < e; s++) {
        char c = *s;
        if (digit(c)) any = true;
        else if (!(ws(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E' || c == 'd' || c == 'D')) return false;
    }
    return any;
}

// What a header states.
struct stated {
    std::string step, rate; // as written (a step in ms already moved to s)
    decimal sd, rd;
    long long npts = -1;
    std::string why; // a header that contradicts itself
};

// A number at [s, e): the longest decimal that starts at s.
static const char *number_at(const char *s, const char *e, decimal *d)
{
    const char *q = s;
    if (q < e && (*q == '+' || *q == '-')) q++;
    while (q < e && (digit(*q) || *q == '.')) q++;
    if (q < e && (*q == 'e' || *q == 'E')) {
        const char *x = q + 1;
        if (x < e && (*x == '+' || *x == '-')) x++;
        if (x < e && digit(*x)) {
            while (x < e && digit(*x)) x++;
            q = x;
        }
    }
    if (q == s || !parse_decimal(s, q, d)) return nullptr;
    return q;
}

// The number just before [s]: blanks, then a decimal that ends there.
static bool number_before(const char *b, const char *s, const char **ns, const char **ne, decimal *d)
{
    while (s > b && ws(s[-1])) s--;
    const char *a = s;
    while (a > b && (digit(a[-1]) || a[-1] == '.' || a[-1] == '+' || a[-1] == '-' || a[-1] == 'e' || a[-1] == 'E')) a--;
    for (; a < s; a++) {
        if (a > b && (digit(a[-1]) || a[-1] == '.')) continue;
        const char *z = number_at(a, s, d);
        if (z == s) return *ns = a, *ne = s, true;
    }
    return false;
}

// The number after [s]: blanks, a closing bracket, '=' or ':', blanks.
static bool number_after(const char *s, const char *e, bool sign_needed, const char **ns, const char **ne, decimal *d)
{
    while (s < e && (ws(*s) || *s == ')' || *s == ']')) s++;
    bool mark = s < e && (*s == '=' || *s == ':');
    if (mark) s++;
    if (sign_needed && !mark) return false;
    while (s < e && ws(*s)) s++;
    const char *z = number_at(s, e, d);
    if (!z || (z < e && (digit(*z) || *z == '.'))) return false;
    return *ns = s, *ne = z, true;
}

static bool has(const std::string &l, const char *w) { return l.find(w) != std::string::npos; }

static void put_step(stated &st, const char *s, const char *e, decimal d, int scale)
{
    if (d.m <= 0) {
        if (st.why.empty()) st.why = "states a step that is not positive (" + std::string(s, (size_t)(e - s)) + ")";
        return;
    }
    std::string t(s, (size_t)(e - s));
    if (scale) {
        d.e += scale;
        t.clear();
        put_decimal(t, d);
    }
    if (!st.step.empty() && !same_step(st.sd, d)) {
        if (st.why.empty()) st.why = "states two steps, " + st.step + " s and " + t + " s";
        return;
    }
    if (st.step.empty()) st.step = t, st.sd = d;
}

static void put_rate(stated &st, const char *s, const char *e, decimal d)
{
    std::string t(s, (size_t)(e - s));
    if (d.m <= 0) {
        if (st.why.empty()) st.why = "states a rate that is not positive (" + t + ")";
        return;
    }
    if (!st.rate.empty() && !same_step(st.rd, d)) {
        if (st.why.empty()) st.why = "states two rates, " + st.rate + " Hz and " + t + " Hz";
        return;
    }
    if (st.rate.empty()) st.rate = t, st.rd = d;
}

static void put_npts(stated &st, decimal d, const char *s, const char *e)
{
    long long v = -1;
    if (d.m >= 0 && d.e >= 0 && d.e < 12 && d.m < (__int128)1 << 40) {
        __int128 m = d.m;
        for (int i = 0; i < d.e; i++) m *= 10;
        if (m < (__int128)1 << 50) v = (long long)m;
    }
    if (v < 0) {
        if (st.why.empty()) st.why = "states a count that is not a whole number (" + std::string(s, (size_t)(e - s)) + ")";
        return;
    }
    if (st.npts >= 0 && st.npts != v) {
        if (st.why.empty()) st.why = "states two counts, " + std::to_string(st.npts) + " and " + std::to_string(v);
        return;
    }
    st.npts = v;
}

// The unit after a step's number: ms moves it three places.
static int step_scale(const char *s, const char *e)
{
    while (s < e && ws(*s)) s++;
    std::string w;
    while (s < e && alpha(*s)) w += lower(*s++);
    return w == "ms" || w == "msec" ? -3 : 0;
}

// Finds the statements of one header line [s, e).
static void statements(const char *s, const char *e, stated &st)
{
    std::string l(s, (size_t)(e - s));
    for (char &c : l) c = lower(c);
    const char *b = l.data(), *z = b + l.size();
    auto at = [&](const char *q) { return s + (q - b); }; // the file's own text
    const char *ns, *ne;
    decimal d;

    // "5093  .0100  NPTS, DT": numbers first, then what they are
    {
        std::vector<std::pair<const char *, const char *>> nums;
        const char *q = b;
        while (q < z) {
            while (q < z && ws(*q)) q++;
            const char *x = number_at(q, z, &d);
            if (!x || (x < z && !ws(*x))) break;
            nums.push_back({q, x});
            q = x;
        }
        std::vector<std::string> words;
        std::string w;
        for (; q <= z; q++) {
            if (q < z && alpha(*q)) w += *q;
            else if (q == z || ws(*q) || *q == ',') {
                if (!w.empty()) words.push_back(w), w.clear();
            } else {
                words.clear();
                break;
            }
        }
        bool named = !nums.empty() && words.size() == nums.size();
        for (const std::string &x : words) named = named && (x == "npts" || x == "dt" || x == "delta");
        if (named) {
            for (size_t i = 0; i < words.size(); i++) {
                parse_decimal(nums[i].first, nums[i].second, &d);
                if (words[i] == "npts") put_npts(st, d, at(nums[i].first), at(nums[i].second));
                else put_step(st, at(nums[i].first), at(nums[i].second), d, 0);
            }
            return;
        }
    }

    // bare "N Hz" only where the line speaks of sampling, not of filters
    bool sampling = (has(l, "sampl") || has(l, "rate") || has(l, "freq")) && !has(l, "filter") && !has(l, "cut") &&
                    !has(l, "corner") && !has(l, "pass") && !has(l, "band") && !has(l, "instrument") && !has(l, "natural");

    for (const char *q = b; q < z; q++) {
        if (!alpha(*q) || (q > b && alpha(q[-1]))) continue;
        const char *w = q;
        while (q < z && (alpha(*q) || digit(*q))) q++;
        std::string word(w, (size_t)(q - w));
        // words of several parts
        auto then = [&](const char *rest) {
            size_t k = strlen(rest);
            if ((size_t)(z - q) >= k && memcmp(q, rest, k) == 0 && (q + k == z || !alpha(q[k]))) return q += k, true;
            return false;
        };
        if (word == "dt" || word == "delta") {
            if (number_after(q, z, false, &ns, &ne, &d)) put_step(st, at(ns), at(ne), d, step_scale(ne, z));
        } else if (word == "npts") {
            if (number_after(q, z, false, &ns, &ne, &d)) put_npts(st, d, at(ns), at(ne));
        } else if (word == "n") {
            if (number_after(q, z, true, &ns, &ne, &d)) put_npts(st, d, at(ns), at(ne));
        } else if (word == "sps" || (word == "samples" && (then(" per second") || then("/s") || then("/sec")))) {
            if (number_before(b, w, &ns, &ne, &d) || number_after(q, z, true, &ns, &ne, &d)) put_rate(st, at(ns), at(ne), d);
        } else if (word == "sampling" && then(" freq(hz)")) {
            if (number_after(q, z, false, &ns, &ne, &d)) put_rate(st, at(ns), at(ne), d);
        } else if (word == "hz" && w > b && (w[-1] == '(' || w[-1] == '[') && sampling) {
            if (number_after(q, z, false, &ns, &ne, &d)) put_rate(st, at(ns), at(ne), d);
        } else if (word == "hz" && sampling) {
            if (number_before(b, w, &ns, &ne, &d)) put_rate(st, at(ns), at(ne), d);
        } else if (word == "hz") {
            // a line that is nothing but the rate: "100 Hz"
            const char *x = b;
            while (x < z && ws(*x)) x++;
            if (number_before(b, w, &ns, &ne, &d) && ns == x && blank(q, z)) put_rate(st, at(ns), at(ne), d);
        }
        q--;
    }
}

// Headers of the formats read by a reader of their own, tried before this
// one; a file with one of these marks is never taken for a bare list.
static bool other_format(const std::string &l)
{
    static const char *const marks[] = {"peer ", "scale factor", "ndata", "sampling_interval_s", "cosmos", "integer-header", "real-header", "timeseries "};
    for (const char *m : marks)
        if (has(l, m)) return true;
    return false;
}

// Looks through the header: the statements, and where the numbers start.
// False when a header line belongs to another format.
static bool header(const char *p, const char *e, stated &st, const char **data, long *data_no, size_t limit)
{
    const char *q = p, *ls, *le;
    long no = 0;
    *data = nullptr;
    while (next_line(q, e, &ls, &le)) {
        no++;
        if (blank(ls, le)) continue;
        if (number_bytes(ls, le)) {
            *data = ls, *data_no = no;
            return true;
        }
        if ((size_t)(le - p) > limit) return false;
        std::string l(ls, (size_t)(le - ls));
        for (char &c : l) c = lower(c);
        if (no == 1 && l.compare(0, 10, "timeseries") == 0) return false;
        if (other_format(l)) return false;
        statements(ls, le, st);
    }
    return true;
}

bool is_fixed(const unsigned char *p, size_t n)
{
    const char *s = (const char *)p, *e = s + n;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) s += 3;
    if (memchr(s, 0, (size_t)(e - s))) return false;
    stated st;
    const char *data;
    long no;
    if (!header(s, e, st, &data, &no, 1 << 16) || !data || data == s) return false;
    if (st.step.empty() && st.rate.empty()) return false;
    // numbers to the end; and not rows of two whose first column steps by
    // the stated step, as a column of times does
    double dt = 0;
    if (!st.step.empty()) number_value(st.step.data(), st.step.data() + st.step.size(), &dt);
    else {
        number_value(st.rate.data(), st.rate.data() + st.rate.size(), &dt);
        dt = 1 / dt;
    }
    const char *q = data, *ls, *le;
    bool pairs = true, timed = true;
    double prev = 0;
    long rows = 0;
    std::string tmp;
    while (next_line(q, e, &ls, &le)) {
        if (blank(ls, le) || comment(ls, le)) continue;
        if (!number_bytes(ls, le)) return false;
        if (!pairs || rows >= 1000) continue;
        const char *a = ls;
        int k = 0;
        double v = 0;
        while (a < le) {
            while (a < le && ws(*a)) a++;
            if (a == le) break;
            const char *f = a;
            while (a < le && !ws(*a)) a++;
            if (k++ == 0) {
                tmp.clear();
                if (put_number(tmp, f, a)) number_value(tmp.data(), tmp.data() + tmp.size() - 1, &v);
            }
        }
        if (k != 2) pairs = false;
        double d = v - prev - dt;
        if (rows++ > 0 && !(d < dt * 1e-6 && -d < dt * 1e-6)) timed = false;
        prev = v;
    }
    return !(pairs && timed && rows > 1);
}

bool read_fixed(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why)
{
    const char *s = (const char *)p, *e = s + n;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) s += 3;
    if (memchr(s, 0, (size_t)(e - s))) {
        why = "holds a NUL byte, so it is not text";
        return false;
    }
    stated st;
    const char *data;
    long no;
    header(s, e, st, &data, &no, (size_t)-1);
    if (!st.why.empty()) {
        why = st.why;
        return false;
    }
    if (!data) {
        why = "holds no line of numbers";
        return false;
    }

    record r;
    decimal os, orate;
    bool has_os = !o.step.empty() && parse_decimal(o.step.data(), o.step.data() + o.step.size(), &os) && os.m > 0;
    bool has_or = !o.rate.empty() && parse_decimal(o.rate.data(), o.rate.data() + o.rate.size(), &orate) && orate.m > 0;
    if ((!o.step.empty() && !has_os) || (!o.rate.empty() && !has_or)) {
        why = "--step and --rate take a positive decimal";
        return false;
    }
    if (!st.step.empty() && !st.rate.empty() && !same_rate(st.sd, st.rd)) {
        why = "states a step of " + st.step + " s and a rate of " + st.rate + " Hz, which disagree";
        return false;
    }
    if (has_os && ((!st.step.empty() && !same_step(os, st.sd)) || (!st.rate.empty() && !same_rate(os, st.rd)))) {
        why = "states " + (st.step.empty() ? "a rate of " + st.rate + " Hz" : "a step of " + st.step + " s") + "; --step gives " + o.step;
        return false;
    }
    if (has_or && ((!st.rate.empty() && !same_step(orate, st.rd)) || (!st.step.empty() && !same_rate(st.sd, orate)))) {
        why = "states " + (st.step.empty() ? "a rate of " + st.rate + " Hz" : "a step of " + st.step + " s") + "; --rate gives " + o.rate;
        return false;
    }
    if (!st.step.empty()) r.kind = T_STEP, r.step = st.step;
    else if (!st.rate.empty()) r.kind = T_RATE, r.rate = st.rate;
    else if (has_os) r.kind = T_STEP, r.step = o.step;
    else if (has_or) r.kind = T_RATE, r.rate = o.rate;
    else {
        why = "states no step; give --step SECONDS or --rate HZ";
        return false;
    }

    // the numbers, in row order
    std::string &a = r.a.text;
    reserve_text(a, (size_t)(e - data) + (size_t)(e - data) / 8);
    const char *q = data, *ls, *le;
    size_t count = 0;
    no--;
    while (next_line(q, e, &ls, &le)) {
        no++;
        if (blank(ls, le) || comment(ls, le)) continue;
        for (const char *x = ls; x < le;) {
            while (x < le && ws(*x)) x++;
            if (x == le) break;
            const char *f = x;
            while (x < le && !ws(*x)) x++;
            if (!put_number(a, f, x)) {
                why = "line " + std::to_string(no) + ": \"" + clip(f, x) + "\" is not a number";
                return false;
            }
            count++;
        }
    }
    if (st.npts >= 0 && (unsigned long long)st.npts != count) {
        why = "holds " + std::to_string(count) + " values; its header states " + std::to_string(st.npts);
        return false;
    }
    r.a.n = count;
    out.push_back(std::move(r));
    return true;
}
