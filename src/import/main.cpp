// lindrel-import: reads a time history in the format a recorder or an
// archive wrote it, and writes each record it holds as two columns of text,
// time and amplitude, that lindrel reads with no note.
//
// The file's format is told by its content (the first reader whose
// recogniser claims it); its name is never looked at. Each record goes to
// its own file, written under a temporary name and renamed when whole, so
// that an output is there complete or not at all, and an input is never
// written over. One line on standard error says what each output holds.
#include "../clean.h"
#include "../platform.h"
#include "import.h"

#include <charconv>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef LINDREL_VERSION
#define LINDREL_VERSION "1.0"
#endif

struct format {
    const char *name;
    sniffer *is;
    reader *read;
};

// The order matters only where a recogniser is loose: binary headers first,
// then texts with a header of their own, then the plain columns.
static const format formats[] = {
    {"miniSEED", is_mseed, read_mseed},
    {"SAC", is_sac, read_sac},
    {"WAV", is_wav, read_wav},
    {"PEER AT2", is_at2, read_at2},
    {"COSMOS", is_cosmos, read_cosmos},
    {"K-NET", is_knet, read_knet},
    {"ESM", is_esm, read_esm},
    {"mseed2ascii", is_ascii, read_ascii},
    {"fixed-step text", is_fixed, read_fixed},
    {"delimited text", is_delimited, read_delimited},
};

static const char *prog = "lindrel-import";
static options opt;
static const char *out_path; // -o PATH, or null
static std::vector<std::string> written; // outputs of this run, so that none is written twice

static void say(const std::string &s)
{
    std::string l = s + "\n";
    const char *p = l.data();
    size_t n = l.size();
    while (n > 0) {
        long w = os_write(os_stderr(), p, n);
        if (w <= 0) return;
        p += w, n -= (size_t)w;
    }
}

static bool fail(const char *file, const std::string &why)
{
    say(std::string(prog) + ": " + file + ": " + why);
    return false;
}

static bool write_all(os_file f, const char *p, size_t n)
{
    while (n > 0) {
        long w = os_write(f, p, n);
        if (w <= 0) return false;
        p += w, n -= (size_t)w;
    }
    return true;
}

static bool write_all(os_file f, const std::string &s) { return write_all(f, s.data(), s.size()); }

// --- the times ---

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
    uint64_t ck;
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
static bool set_timing(const record &r, timing *tm, std::string &why)
{
    *tm = timing{};
    tm->kind = r.kind;
    if (opt.keep_time && r.kind != T_LIST) {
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
        if (!opt.keep_time && r.t.n > 0) {
            if (!r.pairs.empty()) {
                const char *e = (const char *)memchr(r.pairs.data(), ' ', r.pairs.size());
                if (!e || !parse_decimal(r.pairs.data(), e, &tm->t0)) {
                    why = "has a first time too long to subtract exactly";
                    return false;
                }
            } else if (r.t.v.empty()) {
                const char *e = strchr(tm->tp, '\n');
                if (!parse_decimal(tm->tp, e, &tm->t0)) {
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

// Appends the time of sample k, then ' '.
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
    tm->ck = 0;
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
    tm->ck++;
    return o;
}

static bool put_time(std::string &s, timing *tm, const record &r, uint64_t k)
{
    if (tm->kind == T_STEP) {
        if (tm->count && k == tm->ck) {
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

// --- one output ---

static std::string number_text(double v)
{
    std::string s;
    put_double(s, v);
    s.pop_back();
    return s;
}

// The samples of r, as lines "TIME AMP\n", to f in blocks of about a
// megabyte; false with why set where a time cannot be written exactly, the
// amplitudes run short, or a write fails (why then empty, for the caller to
// name the file).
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

// Writes r to name (or standard output for "-"): under a temporary name,
// renamed when whole.
static bool write_record_file(const char *file, const record &r, const std::string &name, os_file in)
{
    std::string why;
    timing tm;
    if (!set_timing(r, &tm, why)) return fail(file, why);
    count_start(&tm, r.a.n);
    bool to_out = name == "-";
    std::string tmp;
    os_file f;
    if (to_out) {
        f = os_stdout();
    } else {
        if (os_same_file(in, name.c_str())) return fail(file, "its output " + name + " is the input itself; name another with -o");
        // a name of this run's own: a stale one from a run that died is left alone
        f = NO_FILE;
        for (int k = 0; k < 20 && f == NO_FILE; k++) {
            tmp = name + ".part" + (k ? std::to_string(k) : "");
            f = os_open_new(tmp.c_str());
        }
        if (f == NO_FILE) return fail(file, "cannot write " + name + ".part");
    }
    bool ok = put_samples(f, r, &tm, why);
    if (!ok && why.empty()) why = "cannot write " + (to_out ? std::string("standard output") : tmp);
    if (to_out) return ok || fail(file, why);
    if (!os_close(f) && ok) ok = false, why = "cannot write " + tmp;
    if (ok && !os_rename(tmp.c_str(), name.c_str())) ok = false, why = "cannot rename " + tmp + " to " + name;
    if (!ok) {
        os_remove(tmp.c_str());
        return fail(file, why);
    }
    return true;
}

// The line that says what an output holds.
static std::string line(const char *file, const format &fm, const record &r, const std::string &name)
{
    std::string l = std::string(prog) + ": " + file + ": " + fm.name;
    if (!r.channel.empty()) l += ", channel " + r.channel;
    l += ", " + std::to_string(r.a.n) + (r.a.n == 1 ? " sample" : " samples");
    if (r.kind == T_STEP) {
        l += ", step " + r.step + " s";
        decimal d;
        if (parse_decimal(r.step.data(), r.step.data() + r.step.size(), &d) && d.m > 0 && d.m < ((__int128)1 << 53)) {
            double hz = 1.0;
            for (int e = d.e; e < 0; e++) hz *= 10;
            double sv = (double)(int64_t)d.m;
            for (int e = d.e; e > 0; e--) sv *= 10;
            l += " (" + number_text(hz / sv) + " Hz)";
        }
    } else if (r.kind == T_RATE) {
        l += ", " + r.rate + " Hz";
    } else {
        l += ", times as listed";
    }
    if (!r.units.empty()) l += ", in " + r.units;
    if (!r.start.empty()) l += ", first sample at " + r.start + " UTC";
    if (!r.info.empty()) l += ", " + r.info;
    if (r.a.n > 5000000) l += ", more samples than the 5000000 lindrel holds";
    l += " -> " + name;
    return l;
}

// --- one input ---

// A file's whole bytes, in memory left uninitialised until read into (a
// cleared buffer would cost a pass over it first).
struct bytes {
    std::unique_ptr<unsigned char[]> p;
    size_t n = 0, cap = 0;
    void grow(size_t c)
    {
        std::unique_ptr<unsigned char[]> q(new unsigned char[c]);
        os_advise_huge(q.get(), c); // a large file costs far fewer page faults
        if (n) memcpy(q.get(), p.get(), n);
        p = std::move(q), cap = c;
    }
};

static bool read_file(const char *file, bytes &b, os_file *fd)
{
    os_file f = os_open_read(file);
    if (f == NO_FILE) {
        switch (os_open_why()) {
        case OS_MISSING: return fail(file, "no such file");
        case OS_IS_DIR: return fail(file, "is a folder");
        case OS_DENIED: return fail(file, "permission denied");
        default: return fail(file, "cannot be opened");
        }
    }
    // a regular file's size is known; a pipe's bytes come in a doubling buffer
    int64_t size = os_size(f);
    b.grow(size > 0 ? (size_t)size + 1 : (size_t)1 << 16);
    for (;;) {
        if (b.n == b.cap) b.grow(b.cap * 2);
        long r = os_read(f, b.p.get() + b.n, b.cap - b.n);
        if (r < 0) {
            os_close(f);
            return fail(file, "could not be read");
        }
        if (r == 0) break;
        b.n += (size_t)r;
    }
    *fd = f;
    return true;
}

static std::string format_list()
{
    std::string s;
    for (const format &f : formats) s += (s.empty() ? "" : ", ") + std::string(f.name);
    return s;
}

// The names of a file's outputs: its channel where that tells them apart,
// else the channel and its position in the file.
static std::vector<std::string> channel_names(const std::vector<record> &rs)
{
    std::vector<std::string> c(rs.size());
    if (rs.size() == 1) {
        c[0] = "";
        return c;
    }
    for (size_t i = 0; i < rs.size(); i++) {
        int same = 0;
        for (size_t j = 0; j < rs.size(); j++) same += rs[j].channel == rs[i].channel;
        c[i] = rs[i].channel;
        if (same > 1 || c[i].empty()) {
            if (!c[i].empty()) c[i] += '-';
            c[i] += std::to_string(i + 1);
        }
    }
    return c;
}

static bool import(const char *file)
{
    bytes b;
    os_file in = NO_FILE;
    if (!read_file(file, b, &in)) return false;
    struct closer {
        os_file f;
        ~closer() { os_close(f); }
    } keep{in};
    if (b.n == 0) return fail(file, "is empty");
    unsigned char *p = b.p.get();
    size_t n = b.n;
    const format *fm = nullptr;
    for (const format &f : formats)
        if (f.is(p, n)) {
            fm = &f;
            break;
        }
    if (!fm) return fail(file, "is in no format lindrel-import reads (it reads " + format_list() + ")");
    std::vector<record> rs;
    std::string why;
    if (!fm->read(p, n, opt, rs, why)) return fail(file, std::string(fm->name) + ": " + why);
    if (rs.empty()) return fail(file, std::string(fm->name) + ": holds no record");
    std::vector<std::string> ch = channel_names(rs);
    if (!opt.channel.empty()) {
        std::vector<record> keep_rs;
        std::vector<std::string> keep_ch;
        std::string all;
        for (size_t i = 0; i < rs.size(); i++) {
            all += (all.empty() ? "" : ", ") + (ch[i].empty() ? rs[i].channel : ch[i]);
            if (rs[i].channel == opt.channel || ch[i] == opt.channel) keep_rs.push_back(std::move(rs[i])), keep_ch.push_back("");
        }
        if (keep_rs.empty()) return fail(file, "holds no channel " + opt.channel + " (it holds " + (all.empty() ? "one unnamed" : all) + ")");
        if (keep_rs.size() > 1) keep_ch = channel_names(keep_rs);
        rs = std::move(keep_rs), ch = std::move(keep_ch);
    }
    for (const record &r : rs)
        if (r.a.n == 0) return fail(file, std::string(fm->name) + ": holds no sample");
    if (out_path && rs.size() > 1) {
        std::string all;
        for (const std::string &c : ch) all += (all.empty() ? "" : ", ") + c;
        return fail(file, "holds " + std::to_string(rs.size()) + " records (" + all + "); -o names one output, so pick one with --channel");
    }
    bool ok = true;
    for (size_t i = 0; i < rs.size(); i++) {
        std::string name;
        if (out_path) {
            name = out_path;
        } else {
            static char nb[8192];
            if (!clean_name(nb, sizeof nb, file, ch[i].c_str(), 1)) return fail(file, "its name is too long for an output name");
            name = nb;
        }
        if (name != "-") {
            bool dup = false;
            for (const std::string &w : written) dup |= w == name;
            if (dup) {
                ok = fail(file, "its output " + name + " was written by this run already; name it with -o");
                continue;
            }
        }
        if (!write_record_file(file, rs[i], name, in)) {
            ok = false;
            continue;
        }
        written.push_back(name);
        say(line(file, *fm, rs[i], name));
    }
    return ok;
}

// --- the command line ---

static const char *usage =
    "usage: lindrel-import [OPTION]... FILE...\n"
    "Reads each FILE in the format its content shows and writes each record it\n"
    "holds as two columns, time and amplitude, to NAME-clean.txt in the working\n"
    "directory (NAME is the file's name, extension kept), or NAME-CHANNEL-clean.txt\n"
    "where it holds several; then `lindrel NAME-clean.txt` resamples it.\n"
    "\n"
    "  -o PATH          write the one output to PATH (- for standard output)\n"
    "  --step SECONDS   the step of a list of amplitudes that states none\n"
    "  --rate HZ        or its rate, in samples per second\n"
    "  --column N|NAME  the amplitude column of a delimited text (by number or header)\n"
    "  --channel NAME   keep only this channel (or segment, or record)\n"
    "  --keep-time      write times as the file states them (absolute), not from 0\n"
    "  -h, --help       this text;  -V, --version  the version\n"
    "\n"
    "Formats: PEER NGA AT2/VT2/DT2, COSMOS v1.20 (volumes 0-2), K-NET and KiK-net\n"
    "ASCII, ESM ASCII, SAC binary, miniSEED 2, WAV (PCM 8-32 bit, float 32/64),\n"
    "mseed2ascii TSPAIR and SLIST, amplitudes at a stated step, delimited text\n"
    "(comma, semicolon, tab or blank; decimal commas; UTF-8 or UTF-16).\n"
#ifndef LINDREL_MSEED
    "This build leaves out miniSEED: the libmseed library was not available to it.\n"
#endif
    "Exit status: 0 when every file was imported, 1 when any was refused, 2 for a\n"
    "usage error.\n";

static int bad_usage(const std::string &s)
{
    say(std::string(prog) + ": " + s);
    say("Try 'lindrel-import --help'.");
    return 2;
}

int main(int argc, char **argv)
{
    os_start(&argc, &argv);
    std::vector<const char *> files;
    bool opts = true;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&](std::string &dst) {
            if (i + 1 >= argc) return false;
            dst = argv[++i];
            return true;
        };
        if (!opts || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(argv[i]);
        } else if (a == "--") {
            opts = false;
        } else if (a == "-h" || a == "--help") {
            write_all(os_stdout(), usage);
            return 0;
        } else if (a == "-V" || a == "--version") {
            write_all(os_stdout(), "lindrel-import " LINDREL_VERSION "\n");
            return 0;
        } else if (a == "-o") {
            std::string v;
            if (!value(v)) return bad_usage("-o needs a path");
            static std::string keep;
            keep = v;
            out_path = keep.c_str();
        } else if (a == "--step" || a == "--rate") {
            std::string &v = a == "--step" ? opt.step : opt.rate;
            if (!value(v)) return bad_usage(a + " needs a value");
            decimal d;
            if (!parse_decimal(v.data(), v.data() + v.size(), &d) || d.m <= 0) return bad_usage(a + " takes a positive decimal number, not '" + v + "'");
        } else if (a == "--column") {
            if (!value(opt.column)) return bad_usage("--column needs a number or a name");
        } else if (a == "--channel") {
            if (!value(opt.channel)) return bad_usage("--channel needs a name");
        } else if (a == "--keep-time") {
            opt.keep_time = true;
        } else {
            return bad_usage("unknown option " + a);
        }
    }
    if (!opt.step.empty() && !opt.rate.empty()) return bad_usage("give --step or --rate, not both");
    if (files.empty()) return bad_usage("no file named");
    if (out_path && files.size() > 1) return bad_usage("-o names one output, so it takes one file");
    bool ok = true;
    for (const char *f : files) {
        if (strcmp(f, "-") == 0) {
            ok = fail(f, "standard input is not read; name a file") && ok;
            continue;
        }
        ok = import(f) && ok;
    }
    return ok ? 0 : 1;
}
