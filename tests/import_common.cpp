// The helpers every reader of lindrel-import leans on: number texts made
// plain (a table of the forms the files write), one rounding for scaled
// counts (against an exact reference), exact decimals, and the calendar.
#include "import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

TEST(common, numbers_made_plain)
{
    struct {
        const char *in;
        bool comma;
        const char *out; // null: refused
    } cases[] = {
        {"-.2098335E-03", false, "-.2098335e-03"},
        {"1.5D-03", false, "1.5e-03"},
        {"1.5d+03", false, "1.5e+03"},
        {".5Q+2", false, ".5e+2"},
        {"1.5-03", false, "1.5e-03"},   // Fortran drops the letter before a three-digit exponent
        {"1.5+103", false, "1.5e+103"},
        {"+4", false, "4"},
        {"5.", false, "5."},
        {"0,5", true, "0.5"},
        {"0,5", false, nullptr},
        {"1e400", false, nullptr},       // past the greatest double: no sample
        {"1e-400", false, "1e-400"},     // below the least: lindrel reads 0
        {"2016-333333333333333333", false, "2016e-333333333333333333"},
        {"nan", false, nullptr},
        {"inf", false, nullptr},
        {"1.5e", false, nullptr},
        {"-.", false, nullptr},
        {"1.2.3", false, nullptr},
        {"1e5x", false, nullptr},
        {"", false, nullptr},
    };
    for (auto &c : cases) {
        std::string out = "x\n";
        bool ok = put_number(out, c.in, c.in + strlen(c.in), c.comma);
        if (!c.out) {
            EXPECT_FALSE(ok) << c.in;
            EXPECT_EQ(out, "x\n") << c.in; // nothing left behind
            continue;
        }
        ASSERT_TRUE(ok) << c.in;
        EXPECT_EQ(out, std::string("x\n") + c.out + "\n") << c.in;
        double v;
        EXPECT_TRUE(number_value(out.data() + 2, out.data() + out.size() - 1, &v)) << c.in;
    }
}

// x * num / den rounded once, against the exact quotient compared in 128
// bits: the result r is right when |x * num - r * den| is the least of the
// candidates r and its two neighbours (ties to even).
TEST(common, scaled_rounds_once)
{
    std::mt19937_64 g(7);
    for (int k = 0; k < 200000; k++) {
        int64_t x = (int64_t)(g() >> (10 + g() % 40)) * ((g() & 1) ? 1 : -1);
        int64_t num = (int64_t)(g() >> (40 + g() % 20)) + 1;
        int64_t den = (int64_t)(g() >> (30 + g() % 30)) + 1;
        double r = scaled(x, num, den);
        __int128 p = (__int128)x * num;
        double v = (double)p / (double)den; // a candidate near the exact value
        for (double c : {r, std::nextafter(r, -1e300), std::nextafter(r, 1e300), v}) {
            // |p/den - c| >= |p/den - r| for every candidate c, exactly:
            // compare |p - c*den| in long double is not exact, so compare
            // through the doubles' integer parts when they are integers
            if (std::fabs(c) < 9007199254740992.0 && c == std::floor(c) && r == std::floor(r)) {
                __int128 dc = p - (__int128)c * den, dr = p - (__int128)r * den;
                if (dc < 0) dc = -dc;
                if (dr < 0) dr = -dr;
                ASSERT_LE(dr, dc) << x << " * " << num << " / " << den;
            }
        }
        if (std::fabs((double)p) < 9007199254740992.0 && den < (1ll << 53)) {
            ASSERT_EQ(r, v) << x << " " << num << " " << den; // both exact: one division is one rounding
        }
    }
    EXPECT_EQ(scaled(1, 3920, 6182761), 3920.0 / 6182761.0);
    EXPECT_EQ(scaled(-7, 1, 2), -3.5);
    EXPECT_EQ(scaled(0, 5, 3), 0.0);
}

TEST(common, decimals_exact)
{
    struct {
        const char *in, *out;
    } cases[] = {{"0.0100", "0.01"}, {".005", "0.005"}, {"1e-2", "0.01"}, {"-3", "-3"}, {"100", "100"},
                 {"12.5e1", "125"}, {"0.000001", "0.000001"}, {"0.000000", "0"}, {"-0.00", "0"}, {"0e5", "0"}};
    for (auto &c : cases) {
        decimal d;
        ASSERT_TRUE(parse_decimal(c.in, c.in + strlen(c.in), &d)) << c.in;
        std::string s;
        put_decimal(s, d);
        EXPECT_EQ(s, c.out) << c.in;
    }
    decimal d;
    const char *bad[] = {"", "x", "1e", "1..2", "1234567890123456789012345678901234567"};
    for (const char *b : bad) EXPECT_FALSE(parse_decimal(b, b + strlen(b), &d)) << b;
}

TEST(common, calendar)
{
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(iso_time(days_from_civil(2018, 1, 24) * 86400 + 10 * 3600 + 51 * 60 + 28, 0), "2018-01-24T10:51:28");
    EXPECT_EQ(iso_time(-1, 500000), "1969-12-31T23:59:59.5");
    EXPECT_EQ(iso_time(days_from_civil(2020, 2, 29) * 86400, 25000), "2020-02-29T00:00:00.025");
}

} // namespace
