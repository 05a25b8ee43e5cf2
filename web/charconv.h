// std::to_chars and std::from_chars for float and double, for a standard
// library that has them only for integers (emscripten 3.1's libc++).
// web/build.sh gives this file to the compiler ahead of lindrel-import's
// sources (-include); a library that has them leaves this empty.
//
// Both go through the C library, whose conversions are exact (musl's
// printf prints a double's exact digits and strtod rounds once):
//   to_chars: the fewest significant digits that read back to the value,
//     found by printing 1, 2, ... digits, written fixed or scientific,
//     whichever is shorter (fixed on a tie), as the standard's plain
//     to_chars(first, last, value) does;
//   from_chars: the general format only (no hexadecimal), the text checked
//     here as the standard reads it (no blank, no '+'), then strtod.
#pragma once

#include <charconv>

#ifndef __cpp_lib_to_chars
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace std {

template <class F> to_chars_result web_shortest(char *first, char *last, F v)
{
    char b[64], t[400];
    size_t n = 0;
    if (std::signbit(v)) t[n++] = '-';
    if (std::isnan(v) || std::isinf(v)) {
        strcpy(t + n, std::isnan(v) ? "nan" : "inf");
        n += 3;
    } else if (v == 0) {
        t[n++] = '0';
    } else {
        int p = 0;
        for (; p < 17; p++) {
            snprintf(b, sizeof b, "%.*e", p, (double)v);
            if (sizeof(F) == 8 ? strtod(b, nullptr) == v : strtof(b, nullptr) == v) break;
        }
        // b is "-d.ddde+X": the digits and the exponent of the first one
        char d[24];
        int nd = 0;
        const char *s = b + (b[0] == '-');
        for (; *s != 'e'; s++)
            if (*s != '.') d[nd++] = *s;
        int x = atoi(s + 1);
        char sci[40], fix[400];
        size_t ns = 0, nf = 0;
        sci[ns++] = d[0];
        if (nd > 1) {
            sci[ns++] = '.';
            for (int i = 1; i < nd; i++) sci[ns++] = d[i];
        }
        ns += (size_t)snprintf(sci + ns, sizeof sci - ns, "e%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
        if (x >= 0) {
            for (int i = 0; i < nd || i <= x; i++) {
                if (i == x + 1) fix[nf++] = '.';
                fix[nf++] = i < nd ? d[i] : '0';
            }
        } else {
            fix[nf++] = '0';
            fix[nf++] = '.';
            for (int i = 1; i < -x; i++) fix[nf++] = '0';
            for (int i = 0; i < nd; i++) fix[nf++] = d[i];
        }
        const char *w = nf <= ns ? fix : sci;
        size_t nw = nf <= ns ? nf : ns;
        memcpy(t + n, w, nw);
        n += nw;
    }
    if ((size_t)(last - first) < n) return {last, errc::value_too_large};
    memcpy(first, t, n);
    return {first + n, errc()};
}

inline to_chars_result to_chars(char *first, char *last, double v) { return web_shortest(first, last, v); }
inline to_chars_result to_chars(char *first, char *last, float v) { return web_shortest(first, last, v); }

template <class F> from_chars_result web_read(const char *first, const char *last, F &v)
{
    const char *p = first;
    if (p < last && *p == '-') p++;
    auto word = [&](const char *w) {
        size_t k = strlen(w);
        if ((size_t)(last - p) < k) return false;
        for (size_t i = 0; i < k; i++)
            if ((p[i] | 0x20) != w[i]) return false;
        p += k;
        return true;
    };
    bool nonzero = false;
    if (word("inf")) {
        const char *q = p;
        if (!word("inity")) p = q;
    } else if (word("nan")) {
        if (p < last && *p == '(') {
            const char *q = p + 1;
            while (q < last && (isalnum((unsigned char)*q) || *q == '_')) q++;
            if (q < last && *q == ')') p = q + 1;
        }
    } else {
        int digits = 0;
        for (; p < last && *p >= '0' && *p <= '9'; p++) digits++, nonzero |= *p != '0';
        if (p < last && *p == '.')
            for (p++; p < last && *p >= '0' && *p <= '9'; p++) digits++, nonzero |= *p != '0';
        if (digits == 0) return {first, errc::invalid_argument};
        if (p < last && (*p == 'e' || *p == 'E')) {
            const char *q = p + 1;
            if (q < last && (*q == '+' || *q == '-')) q++;
            if (q < last && *q >= '0' && *q <= '9') {
                while (q < last && *q >= '0' && *q <= '9') q++;
                p = q;
            }
        }
    }
    std::string s(first, p);
    errno = 0;
    F x = sizeof(F) == 8 ? (F)strtod(s.c_str(), nullptr) : (F)strtof(s.c_str(), nullptr);
    // past the greatest value, or below the least but not zero: out of range,
    // and the value is left as it was
    if ((std::isinf(x) && nonzero) || (x == 0 && nonzero)) return {p, errc::result_out_of_range};
    v = x;
    return {p, errc()};
}

inline from_chars_result from_chars(const char *first, const char *last, double &v, chars_format = chars_format::general)
{
    return web_read(first, last, v);
}
inline from_chars_result from_chars(const char *first, const char *last, float &v, chars_format = chars_format::general)
{
    return web_read(first, last, v);
}

} // namespace std
#endif
