// The strong-motion readers: PEER NGA (.AT2), COSMOS v1.20, K-NET/KiK-net
// and ESM. Each real file is checked against what it states about itself
// (count, step, start, stated peak); small fixtures give the variants no
// real file shows, compared byte for byte; damaged variants must be refused
// with the right sentence; and random damage must never crash a reader.
#include "import_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Returns a record's samples as doubles, whichever way the reader stored them: the numeric vector
// when it is filled, otherwise one number per line of the plain text. Any line that number_value
// refuses fails the test and is shown in the message. The text is expected to end with a newline
// on every value, as the readers write it.
std::vector<double> values(const record &r)
{
    if (!r.a.v.empty()) return r.a.v;
    std::vector<double> v;
    const char *p = r.a.text.data(), *e = p + r.a.text.size();
    while (p < e) {
        const char *q = p;
        while (q < e && *q != '\n') q++;
        double x;
        EXPECT_TRUE(number_value(p, q, &x)) << std::string(p, q);
        v.push_back(x);
        // Steps past the newline. Because the last value is newline-terminated, p lands exactly on
        // e and the loop stops.
        p = q + 1;
    }
    return v;
}

// Counts newline characters. Each value in a record's text is one newline-terminated line, so this
// equals the sample count. A text whose last line had no newline would count one short.
size_t lines(const std::string &t)
{
    size_t k = 0;
    for (char c : t) k += c == '\n';
    return k;
}

// |x| rounded to d decimals equals the stated text's value
bool stated(double x, double want, int d) { return std::fabs(std::fabs(x) - std::fabs(want)) <= 0.5 * std::pow(10.0, -d) + 1e-12; }

// ---------------------------------------------------------------- AT2

TEST(At2, RealFileAsItStates)
{
    NEED_SHARED();
    std::string s = format_file("at2/RSN1_HELENA.A_A-HMC180.AT2");
    // The sniffer must claim the file before its reader is run on it, as a caller choosing a
    // reader would need.
    ASSERT_TRUE(is_at2(u(s), s.size()));
    std::vector<record> out;
    std::string why;
    // run returns false on refusal and leaves the refusal sentence in why, which is streamed into
    // the failure message.
    ASSERT_TRUE(run(read_at2, s, out, why)) << why;
    ASSERT_EQ(out.size(), 1u);
    const record &r = out[0];
    // The header's NPTS of 5093 must match both the stored count and the number of text lines, so
    // each sample is written as exactly one line.
    EXPECT_EQ(r.a.n, 5093u);
    EXPECT_EQ(lines(r.a.text), 5093u);
    EXPECT_EQ(r.kind, T_STEP);
    // The step is kept as the file writes it, with the leading point and the trailing zero, rather
    // than being reformatted as a number.
    EXPECT_EQ(r.step, ".0100");
    EXPECT_EQ(r.units, "g");
    // The file carries no start time and no channel, so both stay empty.
    EXPECT_EQ(r.start, "");
    EXPECT_EQ(r.channel, "");
    // The first sample shows the capital E lowered, as put_number does to every exponent letter.
    EXPECT_EQ(first_line(r.a.text), "-.2098335e-03\n");
    EXPECT_EQ(last_line(r.a.text), ".1337294e-04\n");
}

TEST(At2, BothHeaderFormsExact)
{
    // Header form one has the numbers before the words "NPTS, DT". The data mix an E, a D and a
    // letterless exponent, a CR LF end, a leading plus and a trailing point, and spread 7 values
    // unevenly over three lines.
    std::string a = "PEER NGA STRONG MOTION DATABASE RECORD\nTest, 1/1/2000, X, 90\n"
                    "VELOCITY TIME SERIES IN UNITS OF CM/S\n"
                    "     7   0.0050   NPTS, DT\n"
                    "  .1E-01 -.2D-02  1.5-03\r\n  +4   5.\n-6 7.25e+001\n";
    std::vector<record> out;
    std::string why;
    ASSERT_TRUE(is_at2(u(a), a.size()));
    ASSERT_TRUE(run(read_at2, a, out, why)) << why;
    EXPECT_EQ(out[0].step, "0.0050");
    // Units are taken from the third line's "IN UNITS OF" phrase and lowered: CM/S becomes cm/s,
    // and in the fixtures below CM and G become cm and g.
    EXPECT_EQ(out[0].units, "cm/s");
    EXPECT_EQ(out[0].a.text, ".1e-01\n-.2e-02\n1.5e-03\n4\n5.\n-6\n7.25e+001\n");
    EXPECT_EQ(out[0].a.n, 7u);

    // Header form two writes "NPTS=" and "DT=" before their values and a SEC after the step. The
    // short first two lines are enough for the reader.
    std::string b = "PEER\nE\nDISPLACEMENT TIME SERIES IN UNITS OF CM\nNPTS=      3, DT=    .005 SEC\n 1 2\n 3\n";
    out.clear();
    ASSERT_TRUE(run(read_at2, b, out, why)) << why;
    EXPECT_EQ(out[0].step, ".005");
    EXPECT_EQ(out[0].units, "cm");
    EXPECT_EQ(out[0].a.text, "1\n2\n3\n");

    // numbers that grow as they are made plain, with no blank to spare
    // before them, and a last one with no line end
    std::string g = "PEER\nE\nACCELERATION TIME SERIES IN UNITS OF G\nNPTS= 4, DT= .01 SEC\n1.5-03 2.5-03\n3 4";
    out.clear();
    ASSERT_TRUE(run(read_at2, g, out, why)) << why;
    EXPECT_EQ(out[0].a.text, "1.5e-03\n2.5e-03\n3\n4\n");
    // Three capital-E values, the last with no line end. Each is still written as its own
    // newline-terminated line.
    g = "PEER\nE\nACCELERATION TIME SERIES IN UNITS OF G\nNPTS= 3, DT= .01 SEC\n1E-03 2E-03 3E+00";
    out.clear();
    ASSERT_TRUE(run(read_at2, g, out, why)) << why;
    EXPECT_EQ(out[0].a.text, "1e-03\n2e-03\n3e+00\n");

    // a stated step and an option that agrees; one that does not
    options o;
    // A rate of 200 Hz is 1 / .005 s, so it agrees with the stated step and the read succeeds. A
    // rate of 100 Hz would mean .01 s and is refused with a sentence that quotes both.
    o.rate = "200";
    out.clear();
    EXPECT_TRUE(run(read_at2, b, out, why, o)) << why;
    o.rate = "100";
    EXPECT_FALSE(run(read_at2, b, out, why, o));
    EXPECT_EQ(why, "states a step of .005 s; --rate 100 contradicts it");
    // no step in the file: taken from the option only
    std::string c = "PEER\nE\nX\nNPTS=      2, DT=    SEC\n 1 2\n";
    EXPECT_FALSE(run(read_at2, c, out, why));
    EXPECT_EQ(why, "states no step; give --step SECONDS or --rate HZ");
    // Clears the rate set above, so only --step is given.
    o = {};
    o.step = "0.02";
    out.clear();
    ASSERT_TRUE(run(read_at2, c, out, why, o)) << why;
    // The step is copied from the option string as written.
    EXPECT_EQ(out[0].step, "0.02");
}

TEST(At2, DamagedRefused)
{
    // A valid four-line header that states 3 samples. Each case appends damaged data. Line numbers
    // in the sentences count the header, so the first data line is 5.
    std::string h = "PEER\nE\nACCELERATION TIME SERIES IN UNITS OF G\nNPTS=      3, DT=    .01 SEC\n";
    struct {
        std::string text, why;
    } cases[] = {
        {h + " 1 2\n", "holds 2 values; its header states 3"},
        {h + " 1 2 3 4\n", "holds 4 values; its header states 3"},
        {h + " 1 2 x3\n", "value 'x3' at line 5 is not a number"},
        {h + " 1 2\n 3E\n", "value '3E' at line 6 is not a number"},
        {h + " 1 2 3 nan\n", "value 'nan' at line 5 is not a number"},
        {h + " 1 2 3 1e999\n", "value '1e999' at line 5 is not a number"},
        {"PEER\nE\nX\nNPTS=      0, DT=    .01 SEC\n", "states NPTS=0: it holds no record"},
        {"PEER\nE\nX\nNPTS=      1, DT=    0.0 SEC\n1\n", "states a step of 0.0 s, which is not positive"},
        {"PEER\nE\nX\n", "ends before its fourth line, which states NPTS and DT"},
        {"PEER\nE\nX\nNPTS 3 DT .01\n1 2 3\n", "has no NPTS and DT on its fourth line"},
        {"", "ends before its fourth line, which states NPTS and DT"},
    };
    // Every case must fail with its exact sentence and leave out empty: a refused file yields no
    // partial records.
    for (auto &c : cases) {
        std::vector<record> out;
        std::string why;
        EXPECT_FALSE(run(read_at2, c.text, out, why)) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
        EXPECT_TRUE(out.empty());
    }
}

// ------------------------------------------------------------- COSMOS

// A COSMOS v1.20 record: 13 text lines, 100 integers (10I8), 100 reals
// (6F13.6), one comment, then the blocks given (each a data header and its
// lines, written by the caller). Unset values are -999.
std::string cosmos(const char *kind, int cha, std::vector<long> ints, std::vector<std::string> reals,
                   const std::string &blocks)
{
    // Every line formatted here fits in 256 bytes, with the widest being the kind padded to 26
    // columns plus its fixed tail.
    char b[256];
    std::string s;
    snprintf(b, sizeof b, "%-26s(Format v01.20 with 13 text lines) Src: fixture\n", kind);
    s += b;
    for (int i = 2; i <= 12; i++) {
        if (i == 9) snprintf(b, sizeof b, "Sta Cha: %2d: 340 deg (Rcrdr Chan %2d)\n", cha, cha);
        else snprintf(b, sizeof b, "text line %d\n", i);
        s += b;
    }
    s += "Values used when parameter or data value is unknown/unspecified:   -999, -999.0\n";
    s += " 100 Integer-header values follow on  10 lines, Format= (10I8)\n";
    // Integer values not given are filled with -999, the unknown marker declared on the line
    // before.
    ints.resize(100, -999);
    for (int i = 0; i < 100; i++) {
        snprintf(b, sizeof b, "%8ld", ints[(size_t)i]);
        s += b;
        // Ten values to a line gives the 10 lines the integer header announces.
        if (i % 10 == 9) s += '\n';
    }
    s += " 100 Real-header values follow on  17 lines, Format= (6F13.6)\n";
    reals.resize(100, "-999.000000");
    for (int i = 0; i < 100; i++) {
        snprintf(b, sizeof b, "%13s", reals[(size_t)i].c_str());
        s += b;
        // Six values to a line: 100 is 16 × 6 + 4, so 17 lines, the last holding four values and
        // closed by the i == 99 test.
        if (i % 6 == 5 || i == 99) s += '\n';
    }
    s += "  1 Comment line(s) follow, each starting with a \"|\":\n | a fixture\n";
    s += blocks;
    return s;
}

// Sets 0-based integer slots 39 to 44 to 2020, 60, 2, 29, 23, 59. The tests expect starts on
// 2020-02-29 at 23:59. Day 60 agrees with that date in a leap year, since 31 + 29 = 60.
std::vector<long> start_ints()
{
    std::vector<long> v(100, -999);
    v[39] = 2020, v[40] = 60, v[41] = 2, v[42] = 29, v[43] = 23, v[44] = 59;
    return v;
}

// Slot 29 holds the start seconds and slot 61 holds the step in milliseconds (real value 62). A
// null argument leaves -999.000000, which means unknown. The tests expect milliseconds turned into
// seconds by moving the point three places: 5.0 ms gives "0.0050" and .25 ms gives "0.00025".
std::vector<std::string> reals_with(const char *seconds, const char *ms)
{
    std::vector<std::string> v(100, "-999.000000");
    if (seconds) v[29] = seconds;
    if (ms) v[61] = ms;
    return v;
}

TEST(Cosmos, RealFileAsItStates)
{
    NEED_SHARED();
    std::string s = format_file("cosmos/Cosmos12TimeSeriesTest.v1");
    ASSERT_TRUE(is_cosmos(u(s), s.size()));
    std::vector<record> out;
    std::string why;
    ASSERT_TRUE(run(read_cosmos, s, out, why)) << why;
    ASSERT_EQ(out.size(), 1u);
    const record &r = out[0];
    EXPECT_EQ(r.channel, "");
    EXPECT_EQ(r.a.n, 7000u);
    EXPECT_EQ(lines(r.a.text), 7000u);
    EXPECT_EQ(r.kind, T_STEP);
    EXPECT_EQ(r.step, "0.010000000"); // real value 62: 10.000000 ms
    EXPECT_EQ(r.units, "cm/sec2");
    EXPECT_EQ(r.start, "2005-06-16T20:53:04.4"); // Rcrd start time 20:53:04.400 UTC
    EXPECT_EQ(first_line(r.a.text), "-.00001\n");
    EXPECT_EQ(last_line(r.a.text), "-.00003\n");
    // "Max = -161.962 cm/sec2 at 27.850 sec"
    std::vector<double> v = values(r);
    // Finds the sample of largest magnitude. The stated peak is signed, so both its size and its
    // sign are checked.
    size_t at = 0;
    for (size_t i = 0; i < v.size(); i++)
        if (std::fabs(v[i]) > std::fabs(v[at])) at = i;
    EXPECT_TRUE(stated(v[at], -161.962, 3)) << v[at];
    EXPECT_LT(v[at], 0);
    EXPECT_EQ(at, 2785u); // 27.850 s at 0.01 s
}

TEST(Cosmos, TouchingFieldsAndTwoRecordsExact)
{
    // F10.5 fields that touch, a field without a point (Fortran's implied
    // decimals), a short last line; two records of one quantity and channel
    std::string d1 = "   5  acceleration pts, approx 0 secs, units=cm/sec2(04),Format=(3F10.5)\n"
                     "-123.45678-123.45678  12.5E-01\n     12345  -0.00000\n"
                     "/&  ----------  End of data for channel  1  ----------\n";
    // Integers in 5I6, with only three values on a line that could hold five.
    std::string d2 = "   3  acceleration pts, approx 0 secs, units=g(02),Format=(5I6)\n"
                     "    -1     0 12345\n"
                     "/&  ----------  End of data for channel  1  ----------\n";
    // Two records joined by a blank line, with the same quantity and the same channel. Since
    // neither tells them apart, the readers are expected to name them by position, "1" and "2".
    std::string f = cosmos("Uncorrected acceleration", 1, start_ints(), reals_with("59.250", "5.0"), d1) + "\n" +
                    cosmos("Uncorrected acceleration", 1, start_ints(), reals_with("-999.0", ".25"), d2);
    ASSERT_TRUE(is_cosmos(u(f), f.size()));
    std::vector<record> out;
    std::string why;
    ASSERT_TRUE(run(read_cosmos, f, out, why)) << why;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].channel, "1");
    EXPECT_EQ(out[1].channel, "2");
    EXPECT_EQ(out[0].a.text, "-123.45678\n-123.45678\n12.5e-01\n12345e-5\n-0.00000\n");
    EXPECT_EQ(out[0].step, "0.0050");
    // The seconds text "59.250" becomes 59.25 after the date from start_ints. The millisecond step
    // 5.0 becomes "0.0050".
    EXPECT_EQ(out[0].start, "2020-02-29T23:59:59.25");
    EXPECT_EQ(out[0].units, "cm/sec2");
    EXPECT_EQ(out[1].a.text, "-1\n0\n12345\n");
    EXPECT_EQ(out[1].step, "0.00025");
    // The seconds are -999.0, which is unknown, so the start stays empty even though the date and
    // time integers are set.
    EXPECT_EQ(out[1].start, ""); // seconds unknown
    EXPECT_EQ(out[1].units, "g");

    // channels that differ name the records
    std::string g = cosmos("Uncorrected acceleration", 1, start_ints(), reals_with("0", "10"), d1) +
                    cosmos("Uncorrected acceleration", 2, start_ints(), reals_with("0", "10"), d2);
    out.clear();
    ASSERT_TRUE(run(read_cosmos, g, out, why)) << why;
    ASSERT_EQ(out.size(), 2u);
    // When the channel numbers differ, they name the records instead.
    EXPECT_EQ(out[0].channel, "ch1");
    EXPECT_EQ(out[1].channel, "ch2");
    // A step of 10 ms becomes "0.010", keeping only the digits the text gave.
    EXPECT_EQ(out[0].step, "0.010");
}

TEST(Cosmos, VolumeTwoWritesEachQuantity)
{
    // One corrected record holds three blocks, each with its own data header and format. Each
    // block becomes a record named by its quantity. The displacement block's E15.6 fields also
    // carry a D exponent, which is lowered.
    std::string d = "   4  acceleration pts, approx 0 secs, units=cm/sec2(04),Format=(8F10.5)\n"
                    "   1.00000   2.00000   3.00000   4.00000\n"
                    "   4  velocity     pts, approx 0 secs, units=cm/sec(05),Format=(8F10.5)\n"
                    "    .10000    .20000    .30000    .40000\n"
                    "   4  displacement pts, approx 0 secs, units=cm(06),Format=(2E15.6)\n"
                    "   0.100000E-02  -0.200000D-02\n   0.300000E-02   0.400000E+02\n"
                    "/&  ----------  End of data for channel  1  ----------\n";
    std::string f = cosmos("Corrected acceleration", 1, start_ints(), reals_with("1.5", "20.0"), d);
    std::vector<record> out;
    std::string why;
    ASSERT_TRUE(run(read_cosmos, f, out, why)) << why;
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].channel, "acceleration");
    EXPECT_EQ(out[1].channel, "velocity");
    EXPECT_EQ(out[2].channel, "displacement");
    EXPECT_EQ(out[0].units, "cm/sec2");
    EXPECT_EQ(out[1].units, "cm/sec");
    EXPECT_EQ(out[2].units, "cm");
    EXPECT_EQ(out[0].a.text, "1.00000\n2.00000\n3.00000\n4.00000\n");
    EXPECT_EQ(out[1].a.text, ".10000\n.20000\n.30000\n.40000\n");
    EXPECT_EQ(out[2].a.text, "0.100000e-02\n-0.200000e-02\n0.300000e-02\n0.400000e+02\n");
    for (auto &r : out) {
        EXPECT_EQ(r.step, "0.0200");
        // The step and start are shared by all three quantities: 20.0 ms gives "0.0200", and 1.5 s
        // gives 23:59:01.5.
        EXPECT_EQ(r.start, "2020-02-29T23:59:01.5");
    }
}

TEST(Cosmos, DamagedRefused)
{
    std::string hdr = "   3  acceleration pts, approx 0 secs, units=cm/sec2(04),Format=(3F10.5)\n";
    std::string end = "/&  end\n";
    // Builds one record from the given blocks and step in ms. ok is the undamaged one that the
    // cases change.
    auto make = [&](const std::string &blocks, const char *ms = "10.0") {
        return cosmos("Uncorrected acceleration", 1, start_ints(), reals_with("0", ms), blocks);
    };
    std::string ok = make(hdr + "   1.00000   2.00000   3.00000\n" + end);
    struct {
        std::string text, why;
    } cases[] = {
        {make(hdr + "   1.00000   2.00000\n" + end), "holds 2 values; its header states 3"},
        {make(hdr + "   1.00000   2.00000   3.00000\n   4.00000\n" + end), "holds 4 values; its header states 3"},
        {make(hdr + "   1.00000   2.0x000   3.00000\n" + end), "value '2.0x000' at line 46 is not a number in (3F10.5)"},
        {make(hdr + "   1.00000             3.00000\n" + end), "data line 46 does not follow (3F10.5)"},
        {make(hdr + "   1.00000   2.00000   3.00000   4.00000\n" + end), "data line 46 does not follow (3F10.5)"},
        {make(hdr + "   1.00000\n   2.00000   3.00000\n" + end), "data line 46 holds fewer than 3 values, yet more follow"},
        {make(hdr + "   1.00000   2.00000   3.00000\n" + end, "-999.0"),
         "states no step (real header value 62); give --step SECONDS or --rate HZ"},
        {make(hdr + "   1.00000   2.00000   3.00000\n" + end, "0.0"), "states a step of 0.0 ms, which is not positive"},
        {make(""), "holds no data"},
        {ok.substr(0, ok.find(" 100 Real")), "has no real header after its integer header"},
        {ok.substr(0, ok.find(" 100 Integer") + 200), "ends inside its integer header"},
        {ok + "garbage\n", "record 2: line 48 does not begin a COSMOS record"},
        {ok + ok.substr(0, ok.size() - 20), "record 2: holds 2 values; its header states 3"},
    };
    // An F10.5 field of blanks, or a fourth field on a 3F10.5 line, breaks the line's format. A
    // short line is allowed only as the last one. When ok is followed by more text, the sentence
    // names record 2, whose first line is 48.
    for (auto &c : cases) {
        std::vector<record> out;
        std::string why;
        EXPECT_FALSE(run(read_cosmos, c.text, out, why)) << c.text;
        EXPECT_EQ(why, c.why);
        EXPECT_TRUE(out.empty());
    }
    std::vector<record> out;
    std::string why;
    EXPECT_TRUE(run(read_cosmos, ok, out, why)) << why;
    options o;
    o.step = "0.02";
    // ok states 10.0 ms, which is 0.0100 s, so --step 0.02 is refused with a sentence that quotes
    // both.
    EXPECT_FALSE(run(read_cosmos, ok, out, why, o));
    EXPECT_EQ(why, "states a step of 0.0100 s; --step 0.02 contradicts it");
}

// -------------------------------------------------------- K-NET, KiK-net

struct knet_case {
    // count is the expected number of samples, den is the scale denominator used with 3920, and
    // max_acc is the peak each file states to three decimals.
    const char *file, *start, *channel;
    size_t count;
    int64_t den;
    double max_acc;
};

TEST(Knet, RealFilesAsTheyState)
{
    NEED_SHARED();
    knet_case cases[] = {
        {"knet/AOM0011801241951.EW", "2018-01-24T10:51:28", "EW", 10200, 6182761, 4.078},
        {"knet/NGNH311106302345.UD2", "2011-06-30T14:45:33", "UD2", 12000, 6170801, 0.672},
    };
    for (auto &c : cases) {
        std::string s = format_file(c.file);
        ASSERT_TRUE(is_knet(u(s), s.size())) << c.file;
        std::vector<record> out;
        std::string why;
        ASSERT_TRUE(run(read_knet, s, out, why)) << why;
        ASSERT_EQ(out.size(), 1u);
        const record &r = out[0];
        EXPECT_EQ(r.a.n, c.count);
        EXPECT_EQ(r.a.v.size(), c.count);
        // These records carry a rate of "100" rather than a step text, and their samples are held
        // as doubles, not as text.
        EXPECT_EQ(r.kind, T_RATE);
        EXPECT_EQ(r.rate, "100");
        EXPECT_EQ(r.units, "gal");
        EXPECT_EQ(r.start, c.start);
        EXPECT_EQ(r.channel, c.channel);
        // every sample is count x 3920 / den rounded once: recount from the text
        const char *p = s.data(), *e = p + s.size();
        // Skips the 17 header lines, the same number knet_text writes, to reach the counts.
        for (int i = 0; i < 17; i++) p = (const char *)memchr(p, '\n', (size_t)(e - p)) + 1;
        std::vector<int64_t> counts;
        while (p < e) {
            char *q;
            // Reads each integer count, skipping blanks and newlines between them, until strtoll
            // finds no more digits.
            long long x = strtoll(p, &q, 10);
            if (q == p) break;
            counts.push_back(x);
            p = q;
            while (p < e && (*p == ' ' || *p == '\n')) p++;
        }
        ASSERT_EQ(counts.size(), c.count);
        double sum = 0;
        for (size_t i = 0; i < counts.size(); i++) {
            // Each sample must equal, bit for bit, the single rounding of count × 3920 / den.
            ASSERT_EQ(r.a.v[i], scaled(counts[i], 3920, c.den)) << i;
            sum += (double)counts[i];
        }
        // Max. Acc. is stated after the mean is removed
        double mean = sum * 3920.0 / (double)c.den / (double)c.count, peak = 0;
        for (double v : r.a.v) peak = std::max(peak, std::fabs(v - mean));
        EXPECT_TRUE(stated(peak, c.max_acc, 3)) << peak;
        char b[64];
        // The reader does not subtract the mean; it reports it in info in %.6g form.
        snprintf(b, sizeof b, "mean %.6g gal not removed", mean);
        EXPECT_EQ(r.info, b);
    }
}

// Writes the 17 header lines ending with Memo, then the data. A Duration of 0.1 s at 100Hz states
// 10 samples.
std::string knet_text(const std::string &scale, const std::string &duration, const std::string &data,
                      const std::string &freq = "100Hz", const std::string &dir = "N-S")
{
    return "Origin Time       2020/02/29 00:00:00\nLat.              41.0\nLong.             142.5\n"
           "Depth. (km)       30\nMag.              6.2\nStation Code      AOM001\nStation Lat.      41.5267\n"
           "Station Long.     140.9244\nStation Height(m) 39\nRecord Time       2020/03/01 09:00:10\n"
           "Sampling Freq(Hz) " +
           freq + "\nDuration Time(s)  " + duration + "\nDir.              " + dir + "\nScale Factor      " + scale +
           "\nMax. Acc. (gal)   1.0\nLast Correction   2020/03/01 09:00:10\nMemo.             \n" + data;
}

TEST(Knet, FixtureExact)
{
    // a decimal numerator scales both: 2000.0/3 is 20000/30; Record Time
    // less 15 s and 9 h crosses back into the leap day
    std::string s = knet_text("2000.0(gal)/3", "0.1",
                              "       1      -2       3       4       5       6       7       8\n       9      10\n");
    std::vector<record> out;
    std::string why;
    ASSERT_TRUE(run(read_knet, s, out, why)) << why;
    const record &r = out[0];
    EXPECT_EQ(r.start, "2020-02-29T23:59:55");
    EXPECT_EQ(r.channel, "NS");
    ASSERT_EQ(r.a.v.size(), 10u);
    // Each sample must equal the count scaled with numerator and denominator both multiplied by
    // ten. The one for 1 equals the plain quotient 2000.0 / 3.0.
    const int64_t c[] = {1, -2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (int i = 0; i < 10; i++) EXPECT_EQ(r.a.v[(size_t)i], scaled(c[i], 20000, 30));
    EXPECT_EQ(r.a.v[0], 2000.0 / 3.0);
    EXPECT_EQ(r.info, "mean 3400 gal not removed"); // 51 x 2000/3 / 10
}

TEST(Knet, DamagedRefused)
{
    // One full line of eight counts. With the 17 header lines, the first data line is 18.
    std::string row = "       1       2       3       4       5       6       7       8\n";
    struct {
        std::string text, why;
    } cases[] = {
        {knet_text("3920(gal)/6182761", "0.1", row + "       9\n"), "holds 9 values; its header states 10 (0.1 s at 100 Hz)"},
        {knet_text("3920(gal)/6182761", "0.1", row + "       9      10      11\n"),
         "holds 11 values; its header states 10 (0.1 s at 100 Hz)"},
        {knet_text("3920(gal)/6182761", "0.1", "       1       2\n" + row), "line 18 holds fewer than 8 counts, yet more follow"},
        {knet_text("3920(gal)/6182761", "0.1", row + "       9     1.5\n"), "count '1.5' at line 19 is not an integer"},
        {knet_text("", "0.1", row), "states no Scale Factor"},
        {knet_text("3920/6182761", "0.1", row), "states the Scale Factor '3920/6182761', not as N(unit)/M"},
        {knet_text("3920(gal)/0", "0.1", row), "states the Scale Factor '3920(gal)/0', not as N(unit)/M"},
        {knet_text("3920(gal)/6182761", "0.1", row, "0Hz"), "states the Sampling Freq '0Hz', which is not a positive rate"},
        {knet_text("3920(gal)/6182761", "0.1", ""), "holds no counts"},
        {"Origin Time       2020/02/29 00:00:00\n", "has no 'Lat.' on header line 2"},
    };
    for (auto &c : cases) {
        std::vector<record> out;
        std::string why;
        EXPECT_FALSE(run(read_knet, c.text, out, why)) << c.text;
        EXPECT_EQ(why, c.why);
        EXPECT_TRUE(out.empty());
    }
}

// ---------------------------------------------------------------- ESM

TEST(Esm, RealFilesAsTheyState)
{
    NEED_SHARED();
    // digits is how many decimals the stated pga has. A negative pga also requires the found peak
    // to be negative.
    struct {
        const char *file, *step, *start;
        size_t count;
        double pga;
        int digits;
    } cases[] = {
        {"esm/HL.DLFA..HNE.D.20190728.160908.C.ACC.ASC", "0.005000", "2019-07-28T16:09:05.7", 13876, -0.227973, 6},
        {"esm/20101114230825_3104_ap_RawAcc_E.asc", "0.01", "2010-11-14T23:09:19.3", 5600, 1.632, 3},
    };
    for (auto &c : cases) {
        std::string s = format_file(c.file);
        ASSERT_TRUE(is_esm(u(s), s.size())) << c.file;
        std::vector<record> out;
        std::string why;
        ASSERT_TRUE(run(read_esm, s, out, why)) << why;
        ASSERT_EQ(out.size(), 1u);
        const record &r = out[0];
        EXPECT_EQ(r.a.n, c.count);
        EXPECT_EQ(lines(r.a.text), c.count);
        EXPECT_EQ(r.step, c.step);
        EXPECT_EQ(r.start, c.start);
        EXPECT_EQ(r.units, "cm/s^2");
        EXPECT_EQ(r.channel, "HNE");
        std::vector<double> v = values(r);
        double peak = 0;
        for (double x : v)
            if (std::fabs(x) > std::fabs(peak)) peak = x;
        EXPECT_TRUE(stated(peak, c.pga, c.digits)) << peak;
        if (c.pga < 0) {
            EXPECT_LT(peak, 0);
        }
    }
}

// Writes eight KEY: value lines, then the data, so the first data line is 9. An empty first-sample
// date leaves the start empty.
std::string esm_text(const std::string &ndata, const std::string &step, const std::string &first, const std::string &data)
{
    return "EVENT_NAME: X\nEVENT_ID: 1\nDATE_TIME_FIRST_SAMPLE_YYYYMMDD_HHMMSS: " + first +
           "\nSAMPLING_INTERVAL_S: " + step + "\nNDATA: " + ndata + "\nSTREAM: HNZ\nUNITS: cm/s\nUSER5: \n" + data;
}

TEST(Esm, OldAndNewDatesExact)
{
    std::vector<record> out;
    std::string why;
    // The old date form is day/month/year with milliseconds. The data have a CR LF end, a leading
    // plus and a capital E. The step "0.010" is kept as written.
    std::string a = esm_text("3", "0.010", "29/02/2000 23:59:59.999", "-0.000000\n1.5E-03\r\n+2\n");
    ASSERT_TRUE(is_esm(u(a), a.size()));
    ASSERT_TRUE(run(read_esm, a, out, why)) << why;
    EXPECT_EQ(out[0].start, "2000-02-29T23:59:59.999");
    EXPECT_EQ(out[0].step, "0.010");
    EXPECT_EQ(out[0].units, "cm/s");
    EXPECT_EQ(out[0].channel, "HNZ");
    EXPECT_EQ(out[0].a.text, "-0.000000\n1.5e-03\n2\n");
    out.clear();
    // The newer form is yyyymmdd_hhmmss with no fraction.
    ASSERT_TRUE(run(read_esm, esm_text("1", "1", "20191231_235959", "7\n"), out, why)) << why;
    EXPECT_EQ(out[0].start, "2019-12-31T23:59:59");
    out.clear();
    ASSERT_TRUE(run(read_esm, esm_text("1", "1", "", "7\n"), out, why)) << why;
    EXPECT_EQ(out[0].start, "");
}

TEST(Esm, DamagedRefused)
{
    struct {
        std::string text, why;
    } cases[] = {
        {esm_text("3", "0.01", "", "1\n2\n"), "holds 2 values; its header states 3"},
        {esm_text("3", "0.01", "", "1\n2\n3\n4\n"), "holds 4 values; its header states 3"},
        {esm_text("3", "0.01", "", "1\n2,5\n3\n"), "value '2,5' at line 10 is not a number"},
        {esm_text("3", "", "", "1\n2\n3\n"), "states no step; give --step SECONDS or --rate HZ"},
        {esm_text("3", "-0.01", "", "1\n2\n3\n"), "states SAMPLING_INTERVAL_S: -0.01, which is not a positive step"},
        {esm_text("", "0.01", "", "1\n"), "states no NDATA"},
        {esm_text("3x", "0.01", "", "1\n"), "states NDATA: 3x, which is not a count"},
        {esm_text("1", "0.01", "30/02/2010 00:00:00", "1\n"),
         "states its first sample at '30/02/2010 00:00:00', which is not a date and time"},
        {esm_text("1", "0.01", "2019-07-28 16:09:05", "1\n"),
         "states its first sample at '2019-07-28 16:09:05', which is not a date and time"},
        {"1\n2\n", "does not begin with a KEY: value header"},
    };
    for (auto &c : cases) {
        std::vector<record> out;
        std::string why;
        EXPECT_FALSE(run(read_esm, c.text, out, why)) << c.text;
        EXPECT_EQ(why, c.why);
        EXPECT_TRUE(out.empty());
    }
}

// ---------------------------------------------------- recognition, fuzz

const char *real_files[] = {"at2/RSN1_HELENA.A_A-HMC180.AT2", "cosmos/Cosmos12TimeSeriesTest.v1", "knet/AOM0011801241951.EW",
                            "knet/NGNH311106302345.UD2", "esm/20101114230825_3104_ap_RawAcc_E.asc",
                            "esm/HL.DLFA..HNE.D.20190728.160908.C.ACC.ASC"};

TEST(Strong, EachSnifferClaimsOnlyItsOwn)
{
    NEED_SHARED();
    // sn is aligned with real_files: the two K-NET files share one sniffer, and so do the two ESM
    // files. Each file must be claimed by exactly the sniffer at its own index, compared as
    // function pointers.
    sniffer *sn[] = {is_at2, is_cosmos, is_knet, is_knet, is_esm, is_esm};
    sniffer *all[] = {is_at2, is_cosmos, is_knet, is_esm};
    for (size_t i = 0; i < 6; i++) {
        std::string s = format_file(real_files[i]);
        for (sniffer *x : all) EXPECT_EQ(x(u(s), s.size()), x == sn[i]) << real_files[i];
    }
    // other folders' files are no strong-motion record
    const char *others[] = {"sac/test.sac", "mseed/test.mseed", "wav/3cssan.near.8.1.RNON.wav", "text/tspair.ascii",
                            "text/slist.ascii"};
    for (const char *f : others) {
        std::string s = format_file(f);
        for (sniffer *x : all) EXPECT_FALSE(x(u(s), s.size())) << f;
    }
}

// Every line end a file may be saved with reads alike: LF, CR LF, a CR
// alone (no LF anywhere in the file), and CR CR LF, where each line keeps
// a stray CR as a blank. A damaged line reports the same line number.
TEST(Strong, EveryLineEndReadsAlike)
{
    NEED_SHARED();
    reader *rd[] = {read_at2, read_cosmos, read_knet, read_knet, read_esm, read_esm};
    sniffer *sn[] = {is_at2, is_cosmos, is_knet, is_knet, is_esm, is_esm};
    auto ends = [](const std::string &lf, const char *eol) {
        std::string t;
        for (char c : lf) c == '\n' ? t += eol : t += c;
        return t;
    };
    for (size_t i = 0; i < 6; i++) {
        // Drops every CR so lf has pure LF ends, before ends() turns each LF into the line end
        // under test.
        std::string lf = format_file(real_files[i]), t;
        for (char c : lf)
            if (c != '\r') t += c;
        lf = t;
        std::vector<record> want;
        std::string why;
        ASSERT_TRUE(run(rd[i], lf, want, why)) << real_files[i] << ": " << why;
        // a value made bad two thirds of the way through the data
        std::string bad = lf;
        // Replaces the first digit at or past two thirds of the file with 'x'. The refusal must
        // then give the same sentence, line number included, under every line end.
        size_t at = bad.find_first_of("0123456789", bad.size() * 2 / 3);
        bad[at] = 'x';
        std::string bad_why;
        std::vector<record> none;
        EXPECT_FALSE(run(rd[i], bad, none, bad_why));
        for (const char *eol : {"\r\n", "\r", "\r\r\n"}) {
            std::string s = ends(lf, eol);
            EXPECT_TRUE(sn[i](u(s), s.size())) << real_files[i];
            std::vector<record> got;
            ASSERT_TRUE(run(rd[i], s, got, why)) << real_files[i] << ": " << why;
            ASSERT_EQ(got.size(), want.size());
            for (size_t k = 0; k < got.size(); k++) {
                EXPECT_EQ(got[k].a.text, want[k].a.text) << real_files[i];
                EXPECT_EQ(got[k].a.v, want[k].a.v) << real_files[i];
                // Joins the text fields so that one assertion compares step, rate, start, units
                // and info.
                EXPECT_EQ(got[k].step + got[k].rate + got[k].start + got[k].units + got[k].info,
                          want[k].step + want[k].rate + want[k].start + want[k].units + want[k].info);
            }
            std::string b = ends(bad, eol), w;
            EXPECT_FALSE(run(rd[i], b, none, w));
            EXPECT_EQ(w, bad_why) << real_files[i];
        }
    }
}

TEST(Strong, RandomDamageNeverCrashes)
{
    NEED_SHARED();
    std::vector<std::string> seeds;
    for (const char *f : real_files) seeds.push_back(format_file(f));
    // Besides the real files, three fixtures add a COSMOS record with touching fields, a decimal
    // K-NET scale and an old-form ESM date.
    seeds.push_back(cosmos("Corrected acceleration", 1, start_ints(), reals_with("1.5", "20.0"),
                           "   2  acceleration pts, units=g(02),Format=(2F10.5)\n   1.00000-123.45678\n/&\n"));
    seeds.push_back(knet_text("2000.0(gal)/3", "0.02", "       1      -2\n"));
    seeds.push_back(esm_text("2", "0.01", "29/02/2000 23:59:59.999", "1\n2\n"));
    reader *rd[] = {read_at2, read_cosmos, read_knet, read_esm};
    sniffer *sn[] = {is_at2, is_cosmos, is_knet, is_esm};
    // A fixed seed keeps every run's damage the same, so a failure can be repeated.
    std::mt19937_64 g(20240601);
    // sizeof junk - 1 leaves out only the implicit final NUL, so the explicit '\0' and the 0xff
    // byte can still be chosen.
    const char junk[] = " \n\r\t-+.,:/&()eEdD0123456789x\0\xff";
    for (int it = 0; it < 20000; it++) {
        std::string s = seeds[g() % seeds.size()];
        // most copies cut short to keep the run quick; some whole
        if (it % 40 != 0 && s.size() > 3000) s.resize(2000 + g() % 1000);
        // Each copy gets one to eight edits: overwrite a byte, erase up to 16 bytes, insert a
        // byte, or cut the rest.
        int edits = 1 + (int)(g() % 8);
        for (int k = 0; k < edits && !s.empty(); k++) {
            size_t at = g() % s.size();
            switch (g() % 4) {
            case 0: s[at] = junk[g() % (sizeof junk - 1)]; break;
            case 1: s.erase(at, 1 + g() % 16); break;
            case 2: s.insert(at, 1, junk[g() % (sizeof junk - 1)]); break;
            default: s.resize(at); break;
            }
        }
        // an exact-size heap copy: ASan sees any read past its end
        std::vector<unsigned char> b;
        // Every sniffer and every reader is run on every damaged copy, whatever its format, with b
        // refilled before each one.
        for (int r = 0; r < 4; r++) {
            b.assign(s.begin(), s.end()); // a reader writes over its bytes
            // An empty copy passes a null pointer with size zero.
            unsigned char *p = b.empty() ? nullptr : b.data();
            sn[r](p, b.size());
            std::vector<record> out;
            std::string why;
            bool ok = rd[r](p, b.size(), options{}, out, why);
            // On success, each record's count must match its doubles or its text lines. On
            // refusal, the sentence must be non-empty and on one line.
            if (ok) {
                for (auto &x : out) EXPECT_EQ(x.a.n, x.a.v.empty() ? lines(std::string(x.a.texts())) : x.a.v.size());
            } else {
                EXPECT_FALSE(why.empty());
                EXPECT_EQ(why.find('\n'), std::string::npos);
            }
        }
    }
}

} // namespace
