/*
 * Builds an output name from a path's last component: control bytes become '_', an optional
 * channel follows a '-', and the name ends "-clean.txt" or "-cleanN.txt". With no channel, a name
 * already ending that way has its count raised instead of gaining a second suffix.
 */
#include "clean.h"

#include <cstdio>
#include <cstring>

static char safe(unsigned char c, bool in_channel)
{
    if (c < 0x20 || c == 0x7F) return '_';
    if (in_channel && (c == '/' || c == '\\')) return '_';
    return (char)c;
}

bool clean_name(char *b, size_t cap, const char *path, const char *channel, int k)
{
    const char *s = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') s = p + 1;
    size_t n = strlen(s);
    // "-clean", up to six digits, ".txt" at the end: a name this rule made
    long had = 0;
    if (!(channel && *channel) && n > 10 && memcmp(s + n - 4, ".txt", 4) == 0) {
        size_t d = n - 4;
        while (d > 0 && n - 4 - d < 6 && s[d - 1] >= '0' && s[d - 1] <= '9') d--;
        // A count starting with '0' is kept as part of the name. "run-clean3.txt" with k=1 gives
        // had 3, num 4, "run-clean4.txt"; "run-clean.txt" gives had 1.
        if (d >= 6 && memcmp(s + d - 6, "-clean", 6) == 0 && (d == n - 4 || s[d] != '0')) {
            had = 1;
            if (d < n - 4) {
                had = 0;
                for (size_t i = d; i < n - 4; i++) had = had * 10 + (s[i] - '0');
            }
            n = d - 6;
        }
    }
    size_t at = 0;
    // at counts every byte, even past cap, so it ends as the full length; a name that does not fit
    // leaves b empty and returns false.
    auto put = [&](char c) {
        if (at + 1 < cap) b[at] = c;
        at++;
    };
    for (size_t i = 0; i < n; i++) put(safe((unsigned char)s[i], false));
    if (channel && *channel) {
        put('-');
        for (const char *c = channel; *c; c++) put(safe((unsigned char)*c, true));
    }
    char tail[32];
    long num = had + k;
    if (num > 1) snprintf(tail, sizeof tail, "-clean%ld.txt", num);
    else snprintf(tail, sizeof tail, "-clean.txt");
    for (const char *c = tail; *c; c++) put(*c);
    if (at + 1 > cap) {
        if (cap) b[0] = 0;
        return false;
    }
    b[at] = 0;
    return true;
}
