// The chunked reader and the walk in blocks, against the stream reader and
// the step-by-step walk: with forced thread counts and tiny chunks, every
// input must give the same store, counts, notes, console and a.out as one
// thread gives. The inputs come from seeded generators that cover the
// families of the end-to-end cases: clean and uneven, times that go back or
// repeat, lone signs, letters and NUL bytes, byte-order marks, numbers
// longer than the scanner takes, runs without white space longer than a
// chunk, missing amplitudes, empty and blank files.
#include "whole_runs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// --- inputs ---

std::string number(double v)
{
    char b[64];
    switch (below(4)) {
    case 0: snprintf(b, sizeof b, "%.17g", v); break;
    case 1: snprintf(b, sizeof b, "%.6f", v); break;
    case 2: snprintf(b, sizeof b, "%.18e", v); break;
    default: snprintf(b, sizeof b, "%.4g", v); break;
    }
    return b;
}

const char *gap()
{
    static const char *g[] = {" ", "\t", "  ", " \t "};
    return g[below(4)];
}
const char *eol()
{
    static const char *g[] = {"\n", "\r\n", "\n\n", " \n"};
    return g[below(4)];
}

// Something a real file may hold by mistake, or a hostile one on purpose.
std::string oddity()
{
    switch (below(12)) {
    case 0: return "-";
    case 1: return "+.";
    case 2: return ". ";
    case 3: return "time amp";
    case 4: return std::string(1 + below(3), '\0');
    case 5: return "\xEF\xBB\xBF";
    case 6: return std::string(300 + below(900), '7'); // past the 349 characters a number may have
    case 7: { // a run without white space, longer than a small chunk
        std::string s;
        for (int k = 0; k < 20 + below(200); k++) s += k % 3 ? "1.5" : "-2";
        return s;
    }
    case 8: return "1,5";
    case 9: return "0.0001";  // a line of one number
    case 10: return "1e999 -1e999"; // infinite times: the walk is refused
    default: return "5e-324 -0";
    }
}

std::string input()
{
    std::string s;
    if (below(8) == 0) s += "\xEF\xBB\xBF";
    int n = below(6) == 0 ? below(4) : 20 + below(600);
    double tt = below(4) == 0 ? -0.5 + below(100) / 100.0 : 0;
    // a span of up to some seconds, so that the walk has several blocks
    double step = 0.003 * (1 + below(4));
    int odd = below(3) == 0 ? below(n + 1) : -1;
    for (int k = 0; k < n; k++) {
        if (k == odd) s += oddity() + gap();
        // amplitudes stay small: where the pairs shift, they become times
        s += number(tt) + gap() + number((double)(next64() % 2001) / 1000.0 - 1) + eol();
        int kind = below(40);
        if (kind == 0) tt -= step * below(3);                  // back
        else if (kind != 1) tt += step * (0.2 + below(100) / 60.0); // kind 1: the same time again
    }
    if (below(6) == 0) s += number(tt);        // a last time with no amplitude
    if (below(8) == 0) s += "\nEND OF DATA\n"; // a trailer
    if (below(10) == 0) s = std::string(below(5), ' ');
    return s;
}

void same(const result &want, const result &got, const std::string &what)
{
    EXPECT_EQ(want.last, got.last) << what;
    EXPECT_EQ(want.nt, got.nt) << what;
    EXPECT_EQ(want.full, got.full) << what;
    EXPECT_EQ(want.unsorted, got.unsorted) << what;
    EXPECT_EQ(want.rfail, got.rfail) << what;
    EXPECT_TRUE(want.store == got.store) << what << ": the store differs";
    EXPECT_EQ(want.con, got.con) << what;
    EXPECT_EQ(want.err, got.err) << what;
    EXPECT_TRUE(want.aout == got.aout) << what << ": a.out differs (" << want.aout.size() << " and " << got.aout.size()
                                        << " bytes)";
}

using parallel = whole_runs;

TEST_F(parallel, same_as_one_thread)
{
    seed = 0x5EED0F7A11E1ull;
    static const size_t chunks[] = {1, 2, 7, 64, 300, 4096};
    static const int counts[] = {2, 3, 8};
    for (int round = 0; more(round); round++) {
        std::string in = input();
        // in one round of four, the bytes from some offset on cannot be read
        int64_t bad = below(4) == 0 ? (int64_t)below((int)in.size() + 1) : -1;
        result one = run(in, 1, 1 << 19, true, bad);
        for (int c : counts) {
            size_t chunk = chunks[below(6)];
            std::string what = "round " + std::to_string(round) + ", " + std::to_string(c) + " threads, chunks of " +
                               std::to_string(chunk) + " bytes, input of " + std::to_string(in.size()) + " bytes" +
                               (bad >= 0 ? ", unreadable from byte " + std::to_string(bad) : "");
            int before = ::testing::Test::HasFailure();
            same(one, run(in, c, chunk, true, bad), what);
            if (!before && ::testing::Test::HasFailure()) failed(in, "/tmp/lindrel_parallel_failed.txt");
        }
    }
}

// A lone sign or point is told from a number by the byte after it. Where
// that byte cannot be read, the reading had not ended before the failed
// bytes: the read failure counts, on every thread count, and no stop is
// reported at bytes that may begin a number. A hole whose end was read
// is a stop as before.
TEST_F(parallel, hole_cut_short_by_a_failed_read)
{
    static const struct {
        const char *in;
        int64_t bad;
        bool rfail;
    } cases[] = {
        {"0 1\n1 2\n-5 3\n", 9, true},   // "-" the last byte read, as a time
        {"0 1\n1 2\n-.5 3\n", 10, true}, // "-."
        {"0 1\n1 2\n.5 3\n", 9, true},   // "."
        {"0 1\n1 -\n-5 3\n", 9, true},   // after a failed amplitude
        {"0 1\n1 2\n- 5 3\n", 10, false}, // the blank after "-" was read: a stop
        {"0 1\n1 2\n-5 3\n", 8, true},   // nothing of it read
        {"0 1\n1 -5\n", 7, true},         // "-" as an amplitude: the sample (1, 0)
    };
    for (const auto &c : cases)
        for (int n : {1, 3}) {
            std::string what = std::string(c.in) + ", unreadable from byte " + std::to_string(c.bad) + ", " +
                               std::to_string(n) + " threads";
            result r = run(c.in, n, 2, true, c.bad);
            EXPECT_EQ(r.rfail, c.rfail) << what;
            EXPECT_EQ(r.err.find("stopped") == std::string::npos, c.rfail) << what << ": " << r.err;
        }
}

// A long record: many blocks of the walk, the first and the last partial,
// and a file of some megabytes read in chunks of their usual size.
TEST_F(parallel, long_input)
{
    seed = 42;
    std::string s;
    double tt = 0;
    for (int k = 0; k < 200000; k++) {
        s += number(tt) + " " + number((double)(next64() % 2001) - 1000) + "\n";
        tt += 0.0001 + (double)(next64() % 1000) * 1e-7;
    }
    result one = run(s, 1, 1 << 19);
    for (int c : {2, 3, 8}) same(one, run(s, c, 1 << 19), std::to_string(c) + " threads");
    EXPECT_GT(one.aout.size(), 15u * 1000 * 1000);
}

} // namespace
