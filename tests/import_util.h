// What the reader tests (tests/import_*.cpp) share: the real files of the
// shared data folder, and a reader run on bytes held in a string.
#pragma once

#include "import.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#ifndef LINDREL_SHARED
#error "LINDREL_SHARED must name the shared folder"
#endif

// Whether the shared data folder stands beside the clone, as it does on the
// project's machines and in CI. A clone alone has none: the tests of the
// real files then report themselves skipped, never passed; a folder that is
// there but lacks a file fails them.
inline bool shared_present()
{
    FILE *f = fopen(LINDREL_SHARED "/data/formats/README.md", "rb");
    if (f) fclose(f);
    return f != nullptr;
}
#define NEED_SHARED()                                                                              \
    do {                                                                                           \
        if (!shared_present()) GTEST_SKIP() << "no shared data folder at " LINDREL_SHARED;        \
    } while (0)

// The bytes of rel, a path under the shared data folder ("real/x.txt",
// "formats/at2/x.AT2"); a failed test, and no bytes, when it is missing.
inline std::string shared_file(const std::string &rel)
{
    std::string path = std::string(LINDREL_SHARED) + "/data/" + rel;
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        ADD_FAILURE() << "missing " << path;
        return s;
    }
    char b[65536];
    size_t k;
    while ((k = fread(b, 1, sizeof b, f)) > 0) s.append(b, k);
    fclose(f);
    return s;
}

// A real file of one format: rel under formats/ ("at2/x.AT2").
inline std::string format_file(const std::string &rel) { return shared_file("formats/" + rel); }

inline const unsigned char *u(const std::string &s) { return (const unsigned char *)s.data(); }

// The reader rd on a copy of the bytes of s (a reader writes over its
// bytes). Texts written over the bytes are copied into the columns' own
// text, and a record's pairs, the lines "TIME AMP\n", split back into the
// texts of its two columns, which the tests compare; the pairs are checked
// to be exactly those texts joined, a blank between.
inline bool run(reader *rd, const std::string &s, std::vector<record> &out, std::string &why, const options &o = {})
{
    // a buffer of the bytes' own size, so that ASan sees any overrun
    std::vector<unsigned char> b(s.begin(), s.end());
    static unsigned char none = 0;
    size_t first = out.size();
    bool ok = rd(b.empty() ? &none : b.data(), b.size(), o, out, why);
    for (size_t i = first; ok && i < out.size(); i++) {
        record &r = out[i];
        for (column *c : {&r.t, &r.a})
            if (!c->over.empty()) c->text = std::string(c->over), c->over = {};
        if (r.pairs.empty()) continue;
        std::string t, a;
        size_t q = 0, rows = 0;
        while (q < r.pairs.size()) {
            size_t sp = r.pairs.find(' ', q), nl = r.pairs.find('\n', q);
            EXPECT_TRUE(sp < nl && nl != std::string::npos) << "a pair that is not \"TIME AMP\\n\"";
            if (!(sp < nl && nl != std::string::npos)) break;
            t.append(r.pairs.substr(q, sp - q)) += '\n';
            a.append(r.pairs.substr(sp + 1, nl - sp - 1)) += '\n';
            q = nl + 1, rows++;
        }
        EXPECT_EQ(rows, r.a.n);
        r.t.text = t, r.a.text = a, r.pairs = {};
    }
    return ok;
}

// The first and the last line of a column's text, each with its '\n'.
inline std::string first_line(const std::string &t) { return t.substr(0, t.find('\n') + 1); }
inline std::string last_line(const std::string &t)
{
    size_t e = t.size() - 1, s = t.rfind('\n', e - 1);
    return t.substr(s == std::string::npos ? 0 : s + 1);
}
