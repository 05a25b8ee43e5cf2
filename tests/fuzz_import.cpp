// Fuzz target: every reader of lindrel-import on any bytes, whatever its
// recogniser says, with and without the options a format may need. A
// reader must not crash, hang or read outside its bytes, and what it
// returns must hold: every text a number lindrel reads, as many of them as
// it counts, and a step or rate that is a positive decimal.
#include "import.h"

#include <cstdlib>
#include <cstring>

static void check_column(const column &c)
{
    if (!c.v.empty()) {
        if (c.v.size() != c.n) abort();
        return;
    }
    size_t k = 0;
    const char *s = c.texts().data(), *e = s + c.texts().size();
    while (s < e) {
        const char *l = (const char *)memchr(s, '\n', (size_t)(e - s));
        if (!l) abort();
        double v;
        if (!number_value(s, l, &v)) abort();
        s = l + 1;
        k++;
    }
    if (k != c.n) abort();
}

// Pairs: n lines "TIME AMP\n" of two numbers, the times never falling.
static void check_pairs(const record &r)
{
    size_t k = 0;
    double prev = 0;
    const char *s = r.pairs.data(), *e = s + r.pairs.size();
    while (s < e) {
        const char *b = (const char *)memchr(s, ' ', (size_t)(e - s));
        const char *l = b ? (const char *)memchr(b, '\n', (size_t)(e - b)) : nullptr;
        double t, a;
        if (!l || !number_value(s, b, &t) || !number_value(b + 1, l, &a)) abort();
        if (k > 0 && t < prev) abort();
        prev = t;
        s = l + 1;
        k++;
    }
    if (k != r.a.n || k != r.t.n) abort();
}

static void check(const record &r)
{
    if (!r.pairs.empty()) return check_pairs(r);
    check_column(r.a);
    decimal d;
    if (r.kind == T_STEP && (!parse_decimal(r.step.data(), r.step.data() + r.step.size(), &d) || d.m <= 0)) abort();
    if (r.kind == T_RATE && (!parse_decimal(r.rate.data(), r.rate.data() + r.rate.size(), &d) || d.m <= 0)) abort();
    if (r.kind == T_LIST) {
        check_column(r.t);
        if (r.t.n != r.a.n) abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p, size_t n)
{
    static reader *const readers[] = {read_mseed, read_sac, read_wav, read_at2, read_cosmos,
                                      read_knet, read_esm, read_ascii, read_fixed, read_delimited};
    static sniffer *const sniffers[] = {is_mseed, is_sac, is_wav, is_at2, is_cosmos,
                                        is_knet, is_esm, is_ascii, is_fixed, is_delimited};
    options o;
    if (n > 0 && (p[0] & 1)) o.step = "0.01";
    if (n > 0 && (p[0] & 2)) o.column = "2";
    std::vector<unsigned char> b;
    for (size_t i = 0; i < sizeof readers / sizeof *readers; i++) {
        sniffers[i](p, n);
        std::vector<record> out;
        std::string why;
        b.assign(p, p + n); // a reader writes over its bytes
        static unsigned char none = 0;
        if (readers[i](n ? b.data() : &none, n, o, out, why))
            for (const record &r : out) check(r);
        else if (why.empty())
            abort(); // a refusal always says why
    }
    return 0;
}
