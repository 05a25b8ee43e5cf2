// The edges of what a run promises: the last span the range check accepts
// is walked to its last grid time on every thread count, and the first one
// it refuses writes the first record only. The walk begins a few blocks
// before its end (walk_from), so that no test writes 70 GB.
#include "lindrel.h"
#include "parallel_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The record's number text, tested on its own elsewhere against an exact
// reference; here only the walk is in question.
std::string e7(double v)
{
    char b[24];
    return std::string(b, (size_t)text_e(b, v));
}

std::string record(double tt, double v)
{
    std::string s = "\r\n ";
    s += e7(tt);
    s += ' ';
    s += e7(v);
    return s;
}

// The records of two samples (0, 0) and (tl, 1) from step from on, as the
// grid defines them: step i at i * dt, the value by the straight line.
std::string expected(double tl, int64_t from)
{
    std::string s = record(0, 0);
    for (int64_t i = from;; i++) {
        double tt = (double)i * dt + 0.0;
        if (tt > tl) break;
        double c1 = (tt - 0.0) / (tl - 0.0);
        double c0 = 1.0 - c1;
        double y = c0 * 0.0 + c1 * 1.0;
        s += record(tt, tt == tl ? 1.0 : y);
    }
    return s;
}

std::string text17(double v)
{
    char b[40];
    snprintf(b, sizeof b, "%.17g", v);
    return b;
}

TEST(edges, last_accepted_span_walked_to_its_end)
{
    // the first span refused is INT32_MAX steps long; 107374 s, the report's
    // file, and the largest double below the limit are accepted
    double limit = (double)INT32_MAX * dt;
    walk_from = (INT32_MAX / BLOCK - 3) * (int64_t)BLOCK;
    for (double tl : {107374.0, std::nextafter(limit, 0.0)}) {
        std::string in = "0 0\n";
        in += text17(tl);
        in += " 1\n";
        std::string want = expected(tl, walk_from);
        for (int n : {1, 2, 3}) {
            result r = run(in, n, 1 << 19);
            EXPECT_TRUE(r.aout == want) << text17(tl) << " s, " << n << " threads: " << r.aout.size() << " bytes against "
                                        << want.size() << ", ending " << r.aout.substr(r.aout.size() - 32);
        }
    }
    std::string end = expected(107374.0, walk_from);
    EXPECT_EQ(end.substr(end.size() - 32), "\r\n 1.0737400e+005 1.0000000e+000");
    walk_from = 0;
    threads = 0;
}

TEST(edges, first_refused_span_writes_the_first_record)
{
    double limit = (double)INT32_MAX * dt;
    for (int n : {1, 3}) {
        std::string in = "0 0\n";
        in += text17(limit);
        in += " 1\n";
        result r = run(in, n, 1 << 19);
        EXPECT_EQ(r.aout, record(0, 0)) << n << " threads";
        EXPECT_NE(r.con.find("Time span out of range: it needs more than 2147483647 grid steps"), std::string::npos)
            << r.con;
    }
    threads = 0;
}

} // namespace
