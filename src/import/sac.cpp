// SAC binary: one evenly sampled trace a file.
//
// The file is a 632-byte header (70 float32, 35 int32, 5 logical int32,
// then 192 bytes of 8- and 16-character strings), npts float32 samples,
// and, from header version 7 on, a footer of 22 float64 that repeat the
// header's times in double precision (delta, b, e, o, a, t0-t9, f, evlo,
// evla, stlo, stla, sb, sdelta). Either byte order: the header version,
// 6 or 7, tells which.
//
// The step. Version 6 stores delta as a float32, so 0.04 s is stored as
// 0.039999999 or, from a writer that computed it in single precision, as
// the next float32 up, 0.040000003. The step taken is the shortest decimal
// that reads back to the stored float32 (0.01 for 0.0099999998), except
// where the step rounded to a microsecond differs from it and still lies
// within one float32 step of the stored value: then the writer meant the
// microsecond value (0.04), and that is taken, as ObsPy does since its
// issue #3408, and info says so. The neighbour bound keeps the rounding
// off steps finer than a microsecond (1.25e-05 stays 1.25e-05), which a
// blanket rounding to six decimals would ruin. A version 7 footer's double
// step is taken as it is.
#include "import.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

const size_t head = 632, foot = 22 * 8;
const int32_t unset = -12345;

struct sac {
    const unsigned char *p;
    bool big;
    uint32_t u(size_t at) const
    {
        const unsigned char *q = p + at;
        return big ? (uint32_t)q[0] << 24 | (uint32_t)q[1] << 16 | (uint32_t)q[2] << 8 | q[3]
                   : (uint32_t)q[3] << 24 | (uint32_t)q[2] << 16 | (uint32_t)q[1] << 8 | q[0];
    }
    float f(size_t at) const
    {
        uint32_t x = u(at);
        float v;
        memcpy(&v, &x, 4);
        return v;
    }
    double d(size_t at) const
    {
        uint64_t a = u(at), b = u(at + 4);
        uint64_t x = big ? a << 32 | b : b << 32 | a;
        double v;
        memcpy(&v, &x, 8);
        return v;
    }
    int32_t i(int k) const { return (int32_t)u(280 + 4 * (size_t)k); } // int header k
    float h(int k) const { return f(4 * (size_t)k); }                   // float header k
};

// Header fields by index.
enum { F_DELTA = 0, F_B = 5 };
enum { N_YEAR = 0, N_JDAY, N_HOUR, N_MIN, N_SEC, N_MSEC, N_VHDR, N_NPTS = 9, I_FTYPE = 15, I_DEP = 16 };
enum { ITIME = 1, IRLIM = 2, IAMPH = 3, IXY = 4, IXYZ = 51 };

bool order(const unsigned char *p, size_t n, bool *big)
{
    if (n < 440) return false;
    for (int b = 0; b < 2; b++) {
        sac s{p, b == 1};
        int32_t v = s.i(N_VHDR);
        if (v == 6 || v == 7) {
            *big = b == 1;
            return true;
        }
    }
    return false;
}

// One of the 8-character strings, its padding dropped; "" when unset.
std::string text(const unsigned char *p, size_t at, size_t len)
{
    std::string s;
    for (size_t k = 0; k < len && p[at + k] != 0; k++) {
        unsigned char c = p[at + k];
        s += c >= 0x20 && c < 0x7F ? (char)c : '?';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s == "-12345" ? std::string() : s;
}

// x rounded to a whole number of microseconds, half away from zero, exactly:
// x = m 2^e with m an integer of at most 53 bits, so m 10^6 fits 128 bits.
// |x| must be below 2^40 or so; callers bound it.
int64_t micro(double x)
{
    int e;
    double fr = std::frexp(x, &e);
    __int128 m = (__int128)std::ldexp(fr, 53); // exact
    e -= 53;
    __int128 u = m * 1000000;
    if (e >= 0) return (int64_t)(u << e);
    if (e < -120) return 0;
    bool neg = u < 0;
    if (neg) u = -u;
    __int128 q = u >> -e;
    if ((u >> (-e - 1)) & 1) q++; // the first bit dropped is a half: round away
    return (int64_t)(neg ? -q : q);
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

void add_info(std::string &info, const std::string &s)
{
    if (!info.empty()) info += "; ";
    info += s;
}

// The step from the header, as the comment at the top says; "" with why set
// when the file states none.
bool step_of(const sac &s, bool v7, size_t footer, const options &o, record &r, std::string &why)
{
    double stored = v7 ? s.d(footer) : (double)s.h(F_DELTA);
    float f32 = s.h(F_DELTA);
    bool stated = std::isfinite(stored) && stored > 0 && stored != unset;
    if (!stated) {
        // a trace without a step: the options may give it
        if (!o.step.empty()) r.kind = T_STEP, r.step = o.step;
        else if (!o.rate.empty()) r.kind = T_RATE, r.rate = o.rate;
        else {
            why = "states no step (delta " + shortest(stored) + "); give --step SECONDS or --rate HZ";
            return false;
        }
        return true;
    }
    std::string step;
    if (v7) step = shortest(stored);
    else {
        step = shortest(f32);
        if (stored < 1e9) {
            int64_t us = micro(stored);
            std::string t;
            put_us(t, us);
            float back = 0;
            std::from_chars(t.data(), t.data() + t.size(), back);
            bool near = back == f32 || std::nextafter(back, 0.0f) == f32 || std::nextafter(back, 1e30f) == f32;
            if (us > 0 && near && t != step) {
                add_info(r.info, "step " + step + " stored as float32; taken as " + t + ", rounded to a microsecond");
                step = t;
            }
        }
    }
    // an option that states the step again must agree with the file
    if (!o.step.empty() || !o.rate.empty()) {
        const std::string &g = o.step.empty() ? o.rate : o.step;
        double x = 0;
        if (!number_value(g.data(), g.data() + g.size(), &x) || !(x > 0)) {
            why = std::string("--") + (o.step.empty() ? "rate " : "step ") + g + " is not a positive number";
            return false;
        }
        double dt = o.step.empty() ? 1 / x : x;
        bool same = v7 ? std::fabs(dt - stored) <= 1e-9 * stored : (float)dt == f32;
        if (!same) {
            why = "states a step of " + step + " s; --" + (o.step.empty() ? "rate " : "step ") + g + " contradicts it";
            return false;
        }
        if (o.step.empty()) r.kind = T_RATE, r.rate = g;
        else r.kind = T_STEP, r.step = g;
        return true;
    }
    r.kind = T_STEP;
    r.step = step;
    return true;
}

// The first sample's time: the reference time plus b, to the microsecond.
void start_of(const sac &s, bool v7, size_t footer, record &r)
{
    int32_t y = s.i(N_YEAR), j = s.i(N_JDAY), h = s.i(N_HOUR), mi = s.i(N_MIN), se = s.i(N_SEC), ms = s.i(N_MSEC);
    double b = v7 ? s.d(footer + 8) : (double)s.h(F_B);
    if (y == unset && j == unset && h == unset && mi == unset && se == unset && ms == unset) return;
    bool ok = y >= 0 && y <= 9999 && j >= 1 && j <= (leap(y) ? 366 : 365) && h >= 0 && h <= 23 && mi >= 0 &&
              mi <= 59 && se >= 0 && se <= 60 && ms >= 0 && ms <= 999;
    if (!ok) {
        add_info(r.info, "reference time not a time (nzyear " + std::to_string(y) + ", nzjday " + std::to_string(j) +
                             "); no start");
        return;
    }
    if (!std::isfinite(b) || b == unset || std::fabs(b) > 1e11) {
        add_info(r.info, "b not stated; no start");
        return;
    }
    int64_t sec = (days_from_civil(y, 1, 1) + j - 1) * 86400 + h * 3600 + mi * 60 + se;
    r.start = iso_time(sec, (int64_t)ms * 1000 + micro(b));
}

} // namespace

bool is_sac(const unsigned char *p, size_t n)
{
    bool big;
    if (!order(p, n, &big)) return false;
    sac s{p, big};
    int32_t t = s.i(I_FTYPE), leven = (int32_t)s.u(420);
    bool type = t == ITIME || t == IRLIM || t == IAMPH || t == IXY || t == IXYZ || t == unset;
    return type && (leven == 0 || leven == 1);
}

bool read_sac(unsigned char *p, size_t n, const options &o, std::vector<record> &out, std::string &why)
{
    bool big;
    if (!order(p, n, &big)) {
        why = "is not a SAC file";
        return false;
    }
    if (n < head) {
        why = "is truncated: its header needs 632 bytes; the file holds " + std::to_string(n);
        return false;
    }
    sac s{p, big};
    bool v7 = s.i(N_VHDR) == 7;
    int32_t t = s.i(I_FTYPE), leven = (int32_t)s.u(420);
    if (t == IRLIM || t == IAMPH) {
        why = "holds a spectrum, not a time series (iftype " + std::string(t == IRLIM ? "IRLIM" : "IAMPH") + ")";
        return false;
    }
    if (t == IXYZ) {
        why = "holds a 3-D grid (iftype IXYZ), not a time series";
        return false;
    }
    if (leven != 1) {
        why = "holds an unevenly sampled trace (leven false); only evenly sampled SAC traces are read";
        return false;
    }
    int64_t npts = s.i(N_NPTS);
    if (npts <= 0) {
        why = "states " + std::to_string(npts) + " samples (npts); there is no trace to read";
        return false;
    }
    // the file must hold exactly the header, npts samples and (v7) the footer
    uint64_t want = head + 4 * (uint64_t)npts + (v7 ? foot : 0);
    if (n != want) {
        uint64_t body = n - head, extra = v7 ? foot : 0;
        uint64_t held = body >= extra ? (body - extra) / 4 : 0, stray = body >= extra ? (body - extra) % 4 : body;
        why = (n < want ? "is truncated: it holds " : "holds more bytes than its header states: it holds ") +
              std::to_string(held) + " samples" + (stray ? " and " + std::to_string(stray) + " bytes" : std::string()) +
              (v7 ? " besides its footer" : "") + "; its header states " + std::to_string(npts);
        return false;
    }
    size_t footer = head + 4 * (size_t)npts;
    record r;
    if (!step_of(s, v7, footer, o, r, why)) return false;
    start_of(s, v7, footer, r);
    switch (s.i(I_DEP)) {
    case 6: r.units = "nm"; break;
    case 7: r.units = "nm/s"; break;
    case 8: r.units = "nm/s^2"; break;
    case 50: r.units = "V"; break;
    default: break;
    }
    std::string net = text(p, 608, 8), sta = text(p, 440, 8), cmp = text(p, 600, 8);
    if (!sta.empty()) add_info(r.info, "station " + (net.empty() ? sta : net + "." + sta));
    if (!cmp.empty()) add_info(r.info, "component " + cmp);
    r.a.v.resize((size_t)npts);
    double *a = r.a.v.data();
    for (size_t k = 0; k < (size_t)npts; k++) {
        float v = s.f(head + 4 * k);
        if (!std::isfinite(v)) {
            why = "sample " + std::to_string(k + 1) + " of " + std::to_string(npts) + " is not a finite number";
            return false;
        }
        a[k] = v;
    }
    r.a.n = (size_t)npts;
    out.push_back(std::move(r));
    return true;
}
