// The scanner's road for plain numbers (at most 19 digits, an exponent of
// at most three digits), which it takes only with 64 bytes or more of text
// ahead, against its general road, which it takes with less, and against
// strtod: the same text in a long buffer and in one cut right after it
// must give the same bytes taken, the same ok and the same bits. The texts
// are plain and nearly plain (20 digits, four-digit exponents, holes),
// many of them on the edges of the quick product: decimals of 15 to 19
// digits just around the halfway point between two doubles, the ties among
// integers above 2^53, values that are exactly a double, subnormals and the
// edge of overflow.
#include "lindrel.h"
#include "seeded.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>

namespace {

#if defined(SLOW_BUILD) || !defined(NDEBUG)
constexpr int rounds = 200000;
#else
constexpr int rounds = 3000000;
#endif

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

std::string digits(int n)
{
    std::string s;
    for (int i = 0; i < n; i++) s += (char)('0' + below(10));
    return s;
}

// A decimal digit string d (no point) written with a point after its
// first k digits and the exponent x, in one of the ways files do.
std::string place(const std::string &d, int k, long x)
{
    std::string s = d.substr(0, k);
    if (k < (int)d.size() || below(6)) s.append(1, '.').append(d, (size_t)k);
    if (x || below(4) == 0) {
        char b[16];
        snprintf(b, sizeof b, below(2) ? "e%+03ld" : below(2) ? "E%ld" : "e%ld", x);
        s += b;
    }
    return s;
}

// Random plain parts, a few of them past what is plain.
std::string random_parts()
{
    std::string s;
    if (below(3) == 0) s += below(2) ? "-" : "+";
    if (below(8) == 0) s += std::string(1 + below(3), '0');
    s += digits(below(4) == 0 ? below(10) : below(3));
    if (below(4)) s.append(1, '.').append(digits(below(5) == 0 ? below(22) : below(20)));
    if (below(3) == 0) {
        s += below(2) ? "e" : "E";
        if (below(2)) s += below(2) ? "-" : "+";
        s += digits(below(8) == 0 ? below(5) : 1 + below(3));
    }
    return s;
}

// A double's text as programs write it: 15 to 19 significant digits.
std::string printed()
{
    double x;
    if (below(2)) x = std::bit_cast<double>(next64() & 0x7FFFFFFFFFFFFFFFull);
    else x = std::ldexp((double)(next64() >> 11), -53 - below(40)) * 1e3;
    if (!std::isfinite(x)) x = 1.5;
    static const char *forms[] = {"%.17g", "%.18e", "%.16e", "%.15g", "%.17e", "%.19g"};
    char b[64];
    snprintf(b, sizeof b, forms[below(6)], below(2) ? -x : x);
    return b;
}

// Decimals of 15 to 19 digits on and around the halfway point between a
// double M * 2^(E-1) and the next, (2M + 1) * 2^(E-1), for E - 1 from -12
// to 10: exactly, as (2M + 1) * 5^k / 10^k for a negative power, it has at
// most 24 digits; cut, and moved by one in the last digit kept.
std::string near_half()
{
    uint64_t m2 = (next64() >> 11 | 1ull << 52) * 2 + 1; // 2M + 1, 54 bits
    int e = below(23) - 12;
    unsigned __int128 v = m2;
    int k = 0;
    if (e < 0) {
        for (int i = 0; i < -e; i++) v *= 5;
        k = -e;
    } else v <<= e;
    char b[48];
    int n = 0;
    for (unsigned __int128 u = v; u; u /= 10) b[n++] = (char)('0' + (int)(u % 10));
    std::string d(b, (size_t)n);
    d.assign(d.rbegin(), d.rend());
    long x = (long)d.size() - k; // value = 0.d * 10^x
    int keep = 15 + below(5);
    if ((int)d.size() > keep) d.resize((size_t)keep);
    switch (below(3)) {
    case 0: // one up in the last digit
        for (int i = (int)d.size() - 1; i >= 0; i--) {
            if (d[i] < '9') { d[i]++; break; }
            d[i] = '0';
            if (i == 0) { d[0] = '1'; x++; } // 999 became 000: 0.1 * 10^(x + 1)
        }
        break;
    case 1:
        if (d.back() > '0') d.back()--;
        break;
    default: break;
    }
    int at = 1 + below((int)d.size());
    std::string s = below(2) ? "-" : "";
    return s.append(place(d, at, x - at));
}

// Ties to even among integers: odd multiples of 2^(s-1) between 2^(52+s)
// and 2^(53+s), halfway between two doubles, written whole or scaled.
std::string integer_tie()
{
    int s = 1 + below(11);
    uint64_t n = ((next64() >> 12 | 1ull << 52) << s) + (1ull << (s - 1));
    if (below(4) == 0) n += below(2) ? 1 : -1;
    std::string d = std::to_string(n);
    if (d.size() > 19) return d.substr(0, 19);
    int at = 1 + below((int)d.size());
    return place(d, at, (long)d.size() - at);
}

// The ends of the range and exact doubles.
std::string edge()
{
    static const char *fixed[] = {"4.9406564584124654e-324", "2.4703282292062328e-324", "2.4703282292062327e-324",
                                  "2.2250738585072014e-308", "2.2250738585072009e-308", "1.7976931348623157e308",
                                  "1.7976931348623158e308",  "1.7976931348623159e308",  "9007199254740993",
                                  "9007199254740995",        "18446744073709551615",    "1844674407370955161",
                                  "0.1",                     "3.000000000000000000e+00", "1e-400",
                                  "9.999999999999999999e307", "1e23",                   "8.9884656743115795e307"};
    std::string s = fixed[below((int)(sizeof fixed / sizeof *fixed))];
    if (below(4) == 0) {
        double x = std::ldexp((double)(next64() >> 11), -below(80));
        char b[64];
        snprintf(b, sizeof b, "%.*e", below(19), x); // exactly a double when short enough
        s = b;
    }
    return s;
}

// Texts a plain road must leave alone, or stop within.
std::string odd()
{
    static const char *fixed[] = {"-", "+", ".", "-.", "+.e5", "e5", "1e", "1e+", "-1E-", "1e0005", "1e1234",
                                  "00000000000000000000001", "0.00000000000000000000001", "12345678.5", "1..2",
                                  "1.5.5", "1e5e5", "1-2", "-0", "+0.0e0", ".5", "5.", "5.e3", "123456789012345678901"};
    return fixed[below((int)(sizeof fixed / sizeof *fixed))];
}

struct c_locale {
    locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    ~c_locale() { freelocale(c); }
};

TEST(plain, same_as_general_and_strtod)
{
    seed = 2025121301;
    c_locale loc;
    static const char ends[] = " \n\t\r\v\f\0x,-+.eE\xa0\x80\xff/:";
    unsigned char buf[128];
    int bad = 0;
    long plain_ok = 0;
    for (int k = 0; k < rounds && bad < 10; k++) {
        std::string s;
        switch (k % 7) {
        case 0: s = random_parts(); break;
        case 1: case 2: s = printed(); break;
        case 3: case 4: s = near_half(); break;
        case 5: s = below(2) ? integer_tie() : edge(); break;
        default: s = odd(); break;
        }
        // the text, a byte that may or may not end it, and anything after
        size_t n = s.size();
        for (size_t i = 0; i < sizeof buf; i++) buf[i] = (unsigned char)next64();
        memcpy(buf, s.data(), n);
        buf[n] = (unsigned char)ends[below((int)sizeof ends - 1)];
        double v = -1, w = -2;
        bool ok = false, wok = true;
        size_t took = scan_number(buf, buf + sizeof buf, &v, &ok);
        // the same bytes, well past the number, in a buffer too short for
        // the plain road (and with nothing readable after it)
        const size_t cut = 63;
        std::unique_ptr<unsigned char[]> b2(new unsigned char[cut]);
        memcpy(b2.get(), buf, cut);
        size_t want = scan_number(b2.get(), b2.get() + cut, &w, &wok);
        bool same = took == want && ok == wok && (!ok || bits(v) == bits(w));
        if (same && ok) {
            std::string t((const char *)buf, took);
            double x = strtod_l(t.c_str(), nullptr, loc.c);
            same = bits(v) == bits(x);
            plain_ok++;
        }
        if (!same && ++bad <= 10)
            ADD_FAILURE() << "text \"" << s << "\" then byte " << (int)buf[n] << ": took " << took << " ok " << ok
                          << " " << std::hexfloat << v << "; general took " << want << " ok " << wok << " " << w;
    }
    EXPECT_GT(plain_ok, rounds / 2);
}

} // namespace
