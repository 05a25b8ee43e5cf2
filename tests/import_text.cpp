// The text readers: delimited columns, amplitudes at a fixed step under a
// header that states it, and mseed2ascii's TSPAIR and SLIST. The real files
// are checked against what they state about themselves; small fixtures give
// every variant (separators, decimal commas, line ends, encodings, headers,
// column choice, step statements), compared byte for byte; damaged variants
// are refused with the right sentence; random damage must never crash.
#include "import_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds reader options from the texts of --step, --rate and --column; the tests pass "" for an
// option that is not given, so with("", "", "") stands for no options at all.
options with(const char *step, const char *rate, const char *col)
{
    options o;
    // The comma operator sets all three fields in one statement, left to right.
    o.step = step, o.rate = rate, o.column = col;
    return o;
}

// Splits a reader's output text into its lines, without their newlines: "0\n0.5\n" gives {"0",
// "0.5"}, and "" gives an empty vector with no failure. The tests compare these counts with a
// column's n.
std::vector<std::string> lines(const std::string &t)
{
    std::vector<std::string> v;
    size_t a = 0, z;
    while ((z = t.find('\n', a)) != std::string::npos) v.push_back(t.substr(a, z - a)), a = z + 1;
    // a reaches t.size() only when the text is empty or its last byte is '\n'. Otherwise the test
    // fails and the unterminated tail is left out of v.
    EXPECT_EQ(a, t.size()) << "a text that does not end in a newline";
    return v;
}

// Parses one output line with number_value over its bytes. A line it refuses fails the test and
// counts as 0.
double value(const std::string &s)
{
    double v = 0;
    EXPECT_TRUE(number_value(s.data(), s.data() + s.size(), &v)) << s;
    return v;
}

// Encodes an ASCII fixture as UTF-16 with its byte order mark: FF FE then little-endian units, or
// FE FF then big-endian. For example "0" becomes FF FE 30 00 when le is true and FE FF 00 30 when
// it is false.
std::string utf16(const std::string &s, bool le)
{
    std::string r = le ? "\xFF\xFE" : "\xFE\xFF";
    for (unsigned char c : s) {
        // the fixtures are ASCII, so each byte is one unit
        if (le) r += (char)c, r += '\0';
        else r += '\0', r += (char)c;
    }
    return r;
}

// --- delimited text ---

// Each real file is a time and an amplitude a line, LF ends: read as
// T_LIST, the texts are exactly the file's two columns.
TEST(text_delimited, real_files_keep_their_digits)
{
    NEED_SHARED();
    // One expected result per real file: n is its line count; t0/a0 and tl/al are the first and
    // last texts of the time and amplitude columns; peak is the value of greatest magnitude.
    struct want {
        const char *file;
        size_t n;
        const char *t0, *a0, *tl, *al;
        double peak; // stated, with its sign
    } files[] = {
        {"real/northridge1994_la116th_ch1_uneven.txt", 11999, ".000", "-.006", "59.998", "-.006", -2.003},
        {"real/kaikoura2016_wtmc_n28w_dt0.005.txt", 65536, "0.000", "-6.5", "327.675", "15.8", -11026},
    };
    for (const want &w : files) {
        SCOPED_TRACE(w.file);
        // Each real file must be taken by the delimited sniffer alone, not by the fixed-step or
        // the mseed2ascii one.
        std::string s = shared_file(w.file);
        ASSERT_FALSE(s.empty());
        EXPECT_TRUE(is_delimited(u(s), s.size()));
        EXPECT_FALSE(is_fixed(u(s), s.size()));
        EXPECT_FALSE(is_ascii(u(s), s.size()));
        std::vector<record> out;
        std::string why;
        // run returns false and leaves the reason in why when the reader refuses the bytes.
        ASSERT_TRUE(run(read_delimited, s, out, why)) << why;
        ASSERT_EQ(out.size(), 1u);
        const record &r = out[0];
        EXPECT_EQ(r.kind, T_LIST);
        // With only a time and one amplitude column, the record carries no channel name and no
        // note.
        EXPECT_EQ(r.channel, "");
        EXPECT_EQ(r.info, "");
        EXPECT_EQ(r.t.n, w.n);
        EXPECT_EQ(r.a.n, w.n);
        // the file, rebuilt from the two texts, byte for byte
        std::vector<std::string> t = lines(r.t.text), a = lines(r.a.text);
        ASSERT_EQ(t.size(), w.n);
        ASSERT_EQ(a.size(), w.n);
        std::string back;
        // Joining each time and amplitude with one blank and an LF must give back the whole file.
        // That proves the reader kept every digit as written (".000", not "0") and dropped
        // nothing.
        for (size_t i = 0; i < w.n; i++) back += t[i] + " " + a[i] + "\n";
        EXPECT_TRUE(back == s);
        EXPECT_EQ(t[0], w.t0);
        EXPECT_EQ(a[0], w.a0);
        EXPECT_EQ(t.back(), w.tl);
        EXPECT_EQ(a.back(), w.al);
        double peak = 0;
        // Keeps the signed value of largest magnitude; the strict > leaves the first of two equal
        // magnitudes. The Northridge file gives -2.003 this way.
        for (const std::string &x : a)
            if (std::abs(value(x)) > std::abs(peak)) peak = value(x);
        EXPECT_EQ(peak, w.peak);
    }
}

// Small files, each a variant: the time and amplitude texts byte for byte.
TEST(text_delimited, fixtures)
{
    // One variant per row. t and a are the expected output texts and units is what the header
    // states ("" when none).
    struct fixture {
        const char *name;
        std::string in;
        const char *t, *a, *units;
    } fx[] = {
        {"csv with a header", "time,acc\n0.00,1.5\n0.01,-2.5E-3\n", "0.00\n0.01\n", "1.5\n-2.5e-3\n", ""},
        {"csv, names and units rows", "Time,Acceleration\ns,g\n0,1\n0.5,+2\n", "0\n0.5\n", "1\n2\n", "g"},
        {"csv, blanks around commas", "t , a\n0 , 1\n1 , 2\n", "0\n1\n", "1\n2\n", ""},
        {"csv, quoted", "\"time\",\"acc (g)\"\n\"0\",\"1.5\"\n\"1\",\"2\"\n", "0\n1\n", "1.5\n2\n", "g"},
        {"semicolons, decimal commas", "Zeit;Beschleunigung (m/s2)\n0,00;1,5\n0,01;-0,25\n", "0.00\n0.01\n", "1.5\n-0.25\n", "m/s2"},
        {"semicolons, decimal points", "0.0;1.5\n0.1;2.5\n", "0.0\n0.1\n", "1.5\n2.5\n", ""},
        {"tabs", "t\tacc\n0.0\t1\n0.5\t2\n", "0.0\n0.5\n", "1\n2\n", ""},
        {"tabs, decimal commas", "0,0\t1,5\n0,5\t-2,5\n", "0.0\n0.5\n", "1.5\n-2.5\n", ""},
        {"blanks, decimal commas", "0,0  1,5\n0,5  -2,5\n", "0.0\n0.5\n", "1.5\n-2.5\n", ""},
        {"blanks, names with units", "Time (s)   Acc [cm/s2]\n0 1\n1 2\n", "0\n1\n", "1\n2\n", "cm/s2"},
        {"CR LF", "time acc\r\n0 1\r\n1 2\r\n", "0\n1\n", "1\n2\n", ""},
        {"CR only", "time acc\r0 1\r1 2\r", "0\n1\n", "1\n2\n", ""},
        {"no last line end", "0 1\n1 2", "0\n1\n", "1\n2\n", ""},
        {"UTF-8 BOM", "\xEF\xBB\xBFtime,a\n0,1\n1,2\n", "0\n1\n", "1\n2\n", ""},
        {"UTF-16LE BOM", utf16("time;acc (g)\r\n0,0;1,5\r\n0,5;2,5\r\n", true), "0.0\n0.5\n", "1.5\n2.5\n", "g"},
        {"UTF-16BE BOM", utf16("time,acc\n0,1\n1,2\n", false), "0\n1\n", "1\n2\n", ""},
        {"comment lines", "# made by hand\n% a second\n// a third\n0 1\n# between\n\n1 2\n", "0\n1\n", "1\n2\n", ""},
        {"Fortran numbers", "0 1.5D-03\n1 2.5-03\n2 .5Q+2\n", "0\n1\n2\n", "1.5e-03\n2.5e-03\n.5e+2\n", ""},
        {"time named, not first", "acc,time\n5,0\n6,1\n", "0\n1\n", "5\n6\n", ""},
        {"time in ms", "time (ms),a\n0,1\n5,2\n1250,3\n", "0\n0.005\n1.25\n", "1\n2\n3\n", ""},
        {"free text above the names", "Station ABC, recorded 2020\nand more text\ntime acc\n0 1\n1 2\n", "0\n1\n", "1\n2\n", ""},
        {"separators that end lines, and lines of separators", "time;acc;\n0;1;\n1;2;\n;;\n;;\n", "0\n1\n", "1\n2\n", ""},
        {"equal times kept", "0 1\n0 2\n1 3\n", "0\n0\n1\n", "1\n2\n3\n", ""},
        {"a number that grows, after plain lines", "0 1\n1 2\n2 3.5-03\n3 4.5E+00\n", "0\n1\n2\n3\n", "1\n2\n3.5e-03\n4.5e+00\n", ""},
        {"time after its amplitude, both with E", "acc,time\n1.5E-03,0E0\n-2E+01,1.5E-01\n", "0e0\n1.5e-01\n", "1.5e-03\n-2e+01\n", ""},
        {"plain lines among quoted, signed and commented", "t\ta\n0\t1\n\"0.5\"\t2\n# c\n1\t+3\n 1.5 \t 4 ", "0\n0.5\n1\n1.5\n", "1\n2\n3\n4\n", ""},
    };
    // The outputs are the file's digits, with only these rewrites: a decimal comma becomes a
    // point, quotes and a leading '+' go, the exponent letter becomes 'e' (D, Q, E or a bare sign
    // as in "2.5-03"), and times in ms become seconds ("5" gives "0.005", "1250" gives "1.25").
    for (const fixture &f : fx) {
        SCOPED_TRACE(f.name);
        // Every variant, the UTF-16 ones included, is claimed by the delimited sniffer and by
        // neither of the others.
        EXPECT_TRUE(is_delimited(u(f.in), f.in.size()));
        EXPECT_FALSE(is_fixed(u(f.in), f.in.size()));
        EXPECT_FALSE(is_ascii(u(f.in), f.in.size()));
        std::vector<record> out;
        std::string why;
        ASSERT_TRUE(run(read_delimited, f.in, out, why)) << why;
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].kind, T_LIST);
        EXPECT_EQ(out[0].t.text, f.t);
        EXPECT_EQ(out[0].a.text, f.a);
        EXPECT_EQ(out[0].units, f.units);
        // n must match the number of lines in the text, so the count and the text cannot drift
        // apart.
        EXPECT_EQ(out[0].t.n, lines(f.t).size());
        EXPECT_EQ(out[0].a.n, lines(f.a).size());
    }
}

// More than two columns: every one after the time, each its own record
// named by its header, unless --column (number or name) keeps one.
TEST(text_delimited, columns)
{
    // A comment line, a header whose names carry units in parentheses, and three amplitude columns
    // after the time.
    std::string s = "# three axes\ntime,ax (g),ay (g),az (g)\n0,1,2,3\n0.5,4,5,6\n";
    std::vector<record> out;
    std::string why;
    ASSERT_TRUE(run(read_delimited, s, out, why)) << why;
    // With no --column, each of the three amplitude columns becomes its own record, sharing the
    // time text.
    ASSERT_EQ(out.size(), 3u);
    const char *ch[] = {"ax", "ay", "az"}, *a[] = {"1\n4\n", "2\n5\n", "3\n6\n"};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(out[i].channel, ch[i]);
        EXPECT_EQ(out[i].a.text, a[i]);
        EXPECT_EQ(out[i].t.text, "0\n0.5\n");
        // The unit comes out of the parentheses, and the channel is the name without it ("ax (g)"
        // gives "ax" and "g").
        EXPECT_EQ(out[i].units, "g");
    }
    // Only the first record's note mentions --column; each later one names just its position and
    // header, "column k of 4".
    EXPECT_EQ(out[0].info, "column 2 of 4 (ax (g)); every column after the time is written, --column keeps one");
    EXPECT_EQ(out[2].info, "column 4 of 4 (az (g))");

    // A column is picked by its number counted from 1 with the time included, by its full header,
    // by its name without units, or by that name in another case; all four pick column 3.
    for (const char *c : {"3", "ay (g)", "ay", "AY"}) {
        SCOPED_TRACE(c);
        out.clear();
        ASSERT_TRUE(run(read_delimited, s, out, why, with("", "", c))) << why;
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].channel, "ay");
        EXPECT_EQ(out[0].a.text, "2\n5\n");
        EXPECT_EQ(out[0].info, "column 3 of 4 (ay (g))");
    }
    // no header: the columns are named by their numbers
    out.clear();
    // Without a header, each amplitude column is named by its number, so the two columns after the
    // time are "2" and "3".
    ASSERT_TRUE(run(read_delimited, "0 1 2\n1 3 4\n", out, why)) << why;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].channel, "2");
    EXPECT_EQ(out[1].channel, "3");
    EXPECT_EQ(out[1].a.text, "2\n4\n");
    // a time column in the middle
    out.clear();
    // The time column is found by its name in the middle. --column 1 then picks "a", the first
    // column, since it is not the time.
    ASSERT_TRUE(run(read_delimited, "a;Time (s);b\n1;0;2\n3;1;4\n", out, why, with("", "", "1"))) << why;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].t.text, "0\n1\n");
    EXPECT_EQ(out[0].a.text, "1\n3\n");

    // Each refusal lists every column with its number and header. The time column cannot be
    // chosen, and 0, 5 or an unknown name match nothing.
    struct bad {
        const char *col, *why;
    } bads[] = {
        {"1", "holds its times in column 1; --column names an amplitude column (its columns: 1 time, 2 ax (g), 3 ay (g), 4 az (g))"},
        {"time", "holds its times in column 1; --column names an amplitude column (its columns: 1 time, 2 ax (g), 3 ay (g), 4 az (g))"},
        {"5", "holds no column 5 (its columns: 1 time, 2 ax (g), 3 ay (g), 4 az (g))"},
        {"0", "holds no column 0 (its columns: 1 time, 2 ax (g), 3 ay (g), 4 az (g))"},
        {"vel", "holds no column vel (its columns: 1 time, 2 ax (g), 3 ay (g), 4 az (g))"},
    };
    for (const bad &b : bads) {
        out.clear();
        EXPECT_FALSE(run(read_delimited, s, out, why, with("", "", b.col))) << b.col;
        EXPECT_EQ(why, b.why);
        // A refused column leaves no records behind.
        EXPECT_TRUE(out.empty());
    }
}

// One column is amplitudes alone: the step comes from --step or --rate, or
// the file is refused; so with rows of amplitudes and no header.
TEST(text_delimited, amplitudes_only)
{
    std::vector<record> out;
    std::string why;
    // A lone amplitude column under a header, with neither --step nor --rate, is refused.
    EXPECT_FALSE(run(read_delimited, "acc\n1\n2\n3\n", out, why));
    EXPECT_EQ(why, "states no step; give --step SECONDS or --rate HZ");
    // --step gives a T_STEP record whose step is the option's text unchanged.
    ASSERT_TRUE(run(read_delimited, "acc\n1\n2\n3\n", out, why, with("0.01", "", ""))) << why;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, T_STEP);
    EXPECT_EQ(out[0].step, "0.01");
    EXPECT_EQ(out[0].a.text, "1\n2\n3\n");
    out.clear();
    // The first column here runs 5, 1, 7 and does not rise, so it is not a time. Every number is
    // then read row by row as an amplitude, 7 in all, and --rate makes the record T_RATE.
    ASSERT_TRUE(run(read_delimited, "5 3 4\n1 2 0\n7\n", out, why, with("", "200", ""))) << why;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, T_RATE);
    EXPECT_EQ(out[0].rate, "200");
    EXPECT_EQ(out[0].a.text, "5\n3\n4\n1\n2\n0\n7\n");
    EXPECT_EQ(out[0].a.n, 7u);
    out.clear();
    // A header naming a time column makes --step an error.
    EXPECT_FALSE(run(read_delimited, "time acc\n0 1\n1 2\n", out, why, with("0.01", "", "")));
    EXPECT_EQ(why, "holds a time column (time); --step and --rate are for amplitudes alone");
    // Without a header, a first column that rises (0, 1, 2) counts as times, so --step is again
    // refused.
    EXPECT_FALSE(run(read_delimited, "0 1\n1 2\n2 0\n", out, why, with("0.01", "", "")));
    EXPECT_EQ(why, "holds columns whose first rises as times do; --step and --rate are for amplitudes alone");
    EXPECT_TRUE(out.empty());
}

// Damaged text: each refused with its line, counted with CR-only ends too.
TEST(text_delimited, damaged)
{
    // Line numbers count every line, blank ones included, whether lines end in LF, CR LF or CR
    // alone. Times may repeat but not fall, a number beyond double's range is not a number, and
    // UTF-16 byte offsets count from the file's start, so a surrogate just after BOM and "0" is at
    // byte 4.
    struct bad {
        std::string in;
        const char *why;
    } bads[] = {
        {"0 1\n1 2 3\n", "line 2 holds 3 fields; the lines above hold 2"},
        {"t,a\n0,1\n1\n", "line 3 holds 1 field; the lines above hold 2"},
        {"0 1\n1 x\n", "line 2: \"x\" is not a number"},
        {"0 1\r1 2\r2 zz\r", "line 3: \"zz\" is not a number"},
        {"0 1\r\n\r\n1 2\r\n2 1e999\r\n", "line 4: \"1e999\" is not a number"},
        {"0,1\n1,,2\n", "line 2 holds 3 fields; the lines above hold 2"},
        {"0,1,2\n1,,2\n", "line 2: field 2 is empty"},
        {"0;1\n1; \n", "line 2 holds 1 field; the lines above hold 2"},
        {"0,1\n1,2\nEND\n", "line 3 holds 1 field; the lines above hold 2"},
        {"0;1,5\n1;2,5,5\n", "line 2: \"2,5,5\" is not a number"},
        {"0 1\n2 2\n1 3\n", "line 3: the time 1 comes before the one above it"},
        {"0 1\n2 2.5-03\n1.5 3\n", "line 3: the time 1.5 comes before the one above it"},
        {"a,t\n1,0\n2,2E0\n3,1.9E0\n", "line 4: the time 1.9e0 comes before the one above it"},
        {"time (min),a\n0,1\n1,2\n", "states its times in min; times are read in s or ms"},
        {"just words\n", "holds no line of numbers"},
        {"", "holds no line of numbers"},
        {std::string("0 1\n1 2\0\n", 9), "holds a NUL byte, so it is not text"},
        {std::string("\xFF\xFE\x30\x00\x00\xDC", 6), "is not valid UTF-16: a lone low surrogate at byte 4"},
        {std::string("\xFF\xFE\x30\x00\x00\xD8\x30\x00", 8), "is not valid UTF-16: a lone high surrogate at byte 4"},
        {std::string("\xFE\xFF\x00\x30\xDC\x00", 6), "is not valid UTF-16: a lone low surrogate at byte 4"},
        {std::string("\xFF\xFE\x30\x00\x31", 5), "is UTF-16 that ends in half a character"},
    };
    for (const bad &b : bads) {
        std::vector<record> out;
        std::string why;
        EXPECT_FALSE(run(read_delimited, b.in, out, why)) << b.in;
        EXPECT_EQ(why, b.why) << b.in;
        EXPECT_TRUE(out.empty());
    }
}

// Not delimited text: binary bytes, and nothing but words.
TEST(text_delimited, recognises)
{
    // An ELF header, a RIFF/WAVE header with NULs, words alone and no bytes at all are not
    // delimited text. The single line "0 1\n" is enough to be claimed.
    for (std::string s : {std::string("\x7F" "ELF\x01\x02", 6), std::string("RIFF\0\0\0\0WAVE", 12), std::string("no numbers here\n"),
                          std::string("")}) {
        EXPECT_FALSE(is_delimited(u(s), s.size())) << s;
    }
    std::string s = "0 1\n";
    EXPECT_TRUE(is_delimited(u(s), s.size()));
}

// --- amplitudes at a fixed step ---

TEST(text_fixed, fixtures)
{
    // step holds the stated step for T_STEP and the stated rate for T_RATE. Each is the header's
    // text as written, except that "Hz" is cut off and ms become seconds ("5 ms" gives "0.005").
    struct fixture {
        const char *name;
        std::string in;
        time_kind kind;
        const char *step; // or the rate
        const char *a;
    } fx[] = {
        {"DT= and NPTS=", "Helena station, vertical\nNPTS=    4, DT=   .0050 SEC\n  1.0  2.0\n  3.0  -4.0E-01\n", T_STEP, ".0050", "1.0\n2.0\n3.0\n-4.0e-01\n"},
        {"numbers, then what they are", "some record\n    3   .0100    NPTS, DT\n.1 .2 .3\n", T_STEP, ".0100", ".1\n.2\n.3\n"},
        {"Sampling Freq(Hz)", "Station Code      ABC001\nSampling Freq(Hz) 100Hz\nDuration Time(s)  0.03\n1\n2\n3\n", T_RATE, "100", "1\n2\n3\n"},
        {"sps after the number", "XX.TEST, 40 sps\n1 2 3 4 5 6\n7\n", T_RATE, "40", "1\n2\n3\n4\n5\n6\n7\n"},
        {"sps: value", "sps: 50\n1\n2\n", T_RATE, "50", "1\n2\n"},
        {"samples per second", "recorded at 200 samples per second\n1\n2\n", T_RATE, "200", "1\n2\n"},
        {"N Hz on its own", "100 Hz\n1\n2\n", T_RATE, "100", "1\n2\n"},
        {"sampling rate with a filter", "filtered above 0.1 Hz\nsampling rate: 250 Hz\n1\n2\n", T_RATE, "250", "1\n2\n"},
        {"dt in ms", "# dt = 5 ms\n1\n2\n", T_STEP, "0.005", "1\n2\n"},
        {"delta", "delta: 0.01\nN = 3\n1.5D-03 2\n3\n", T_STEP, "0.01", "1.5e-03\n2\n3\n"},
        {"dt and a rate that agree", "dt=0.01 s, 100 samples per second\n1\n2\n", T_STEP, "0.01", "1\n2\n"},
        {"CR only, BOM", "\xEF\xBB\xBF" "DT= .02\r1\r2\r", T_STEP, ".02", "1\n2\n"},
        {"comment among the numbers", "dt=0.5\n1\n# a gap in the notes\n2\n", T_STEP, "0.5", "1\n2\n"},
    };
    // When a header states a step and a rate that agree, the record keeps the step as T_STEP. A
    // line such as "Duration Time(s) 0.03" is not taken for a step.
    for (const fixture &f : fx) {
        SCOPED_TRACE(f.name);
        // Every variant is claimed by the fixed-step sniffer and not by the mseed2ascii one.
        EXPECT_TRUE(is_fixed(u(f.in), f.in.size()));
        EXPECT_FALSE(is_ascii(u(f.in), f.in.size()));
        std::vector<record> out;
        std::string why;
        ASSERT_TRUE(run(read_fixed, f.in, out, why)) << why;
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].kind, f.kind);
        EXPECT_EQ(f.kind == T_STEP ? out[0].step : out[0].rate, f.step);
        EXPECT_EQ(out[0].a.text, f.a);
        EXPECT_EQ(out[0].a.n, lines(f.a).size());
        // delimited text hands such a file to this reader, also as UTF-16
        std::string w = utf16(f.in[0] == '\xEF' ? f.in.substr(3) : f.in, true);
        std::vector<record> o16;
        ASSERT_TRUE(run(read_delimited, w, o16, why)) << why;
        ASSERT_EQ(o16.size(), 1u);
        EXPECT_EQ(o16[0].a.text, f.a);
    }
}

// The step from the options, and options that contradict the header.
TEST(text_fixed, options)
{
    // The header states a step of .0050 s, which is 200 Hz.
    std::string s = "NPTS= 2, DT= .0050\n1 2\n";
    struct c {
        options o;
        const char *why; // nullptr: read
    } cs[] = {
        {with("0.005", "", ""), nullptr},
        {with("", "200", ""), nullptr},
        {with("0.01", "", ""), "states a step of .0050 s; --step gives 0.01"},
        {with("", "100", ""), "states a step of .0050 s; --rate gives 100"},
    };
    for (const c &k : cs) {
        std::vector<record> out;
        std::string why;
        bool ok = run(read_fixed, s, out, why, k.o);
        // Options that agree with the header still leave the header's own text ".0050" as the
        // step, not the option's "0.005".
        if (!k.why) {
            ASSERT_TRUE(ok) << why;
            EXPECT_EQ(out[0].step, ".0050");
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(why, k.why);
        }
    }
    std::vector<record> out;
    std::string why;
    // 40 sps times 0.05 s is 2, so they disagree; 0.025 s times 40 is exactly 1 and is accepted.
    EXPECT_FALSE(run(read_fixed, "40 sps\n1\n", out, why, with("0.05", "", "")));
    EXPECT_EQ(why, "states a rate of 40 Hz; --step gives 0.05");
    EXPECT_TRUE(run(read_fixed, "40 sps\n1\n", out, why, with("0.025", "", ""))) << why;
    // A header that states no step needs an option. --rate alone gives a T_RATE record with the
    // option's text.
    EXPECT_FALSE(run(read_fixed, "station X\n1\n2\n", out, why));
    EXPECT_EQ(why, "states no step; give --step SECONDS or --rate HZ");
    out.clear();
    ASSERT_TRUE(run(read_fixed, "station X\n1\n2\n", out, why, with("", "12.5", ""))) << why;
    EXPECT_EQ(out[0].kind, T_RATE);
    EXPECT_EQ(out[0].rate, "12.5");
}

// A step and a rate agree only when their product is exactly 1, however
// many digits either is written with; two steps only when equal in value.
TEST(text_fixed, steps_and_rates_compared_exactly)
{
    // same_rate holds only when step times rate is exactly 1. 0.0100 times 99.99 is 0.9999, and
    // 0.003 times any finite run of threes is not 1. Zero never agrees, and neither do two
    // negatives, even though their product is 1.
    struct {
        const char *step, *rate;
        bool inverse;
    } rates[] = {
        {"0.01", "100", true},
        {".0050", "200.000", true},
        {"2", "0.5", true},
        {"0.0100", "99.99", false},
        {"0.003", "333.333333333333333333333333333333", false},
        // 2^-26 s at 2^26 Hz: mantissas past 2^60 that still pair up
        {"0.00000001490116119384765625", "67108864", true},
        {"1.000000000000000000000000000000", "1.0000000000", true},
        {"0.01", "0", false},
        {"-0.01", "-100", false},
    };
    for (auto &c : rates) {
        decimal a, b;
        // parse_decimal reads the bytes from begin to end, so no terminating NUL is needed.
        ASSERT_TRUE(parse_decimal(c.step, c.step + strlen(c.step), &a)) << c.step;
        ASSERT_TRUE(parse_decimal(c.rate, c.rate + strlen(c.rate), &b)) << c.rate;
        EXPECT_EQ(same_rate(a, b), c.inverse) << c.step << " x " << c.rate;
    }
    // same_step compares values, not spellings: trailing zeros, a missing leading zero and
    // exponents do not matter ("1e-2" equals "0.01"), but scale does ("10" is not "1").
    struct {
        const char *a, *b;
        bool same;
    } steps[] = {{"0.0100", ".01", true}, {"1e-2", "0.01", true}, {"0", "0.000", true}, {"0.01", "0.010001", false}, {"10", "1", false}};
    for (auto &c : steps) {
        decimal a, b;
        ASSERT_TRUE(parse_decimal(c.a, c.a + strlen(c.a), &a) && parse_decimal(c.b, c.b + strlen(c.b), &b));
        EXPECT_EQ(same_step(a, b), c.same) << c.a << " = " << c.b;
    }
}

// Each header fault has its own message: a count more or less than the values, a token that is not
// a number, conflicting or doubled steps, rates and counts, a step that is not positive, a
// fractional count, and a header with no numbers under it.
TEST(text_fixed, damaged)
{
    struct bad {
        const char *in, *why;
    } bads[] = {
        {"NPTS= 5, DT= .0050\n1 2\n3 4\n", "holds 4 values; its header states 5"},
        {"NPTS= 3, DT= .0050\n1 2\n3 4\n", "holds 4 values; its header states 3"},
        {"DT= .0050\n1 2\n3 x4\n", "line 3: \"x4\" is not a number"},
        {"DT= .0050\r1 2\r3 4\r5 6 END\r", "line 4: \"END\" is not a number"},
        {"DT= .0050\n1 2\n3 1.2.3\n", "line 3: \"1.2.3\" is not a number"},
        {"dt=0.01\nsampling rate 50 Hz\n1\n", "states a step of 0.01 s and a rate of 50 Hz, which disagree"},
        {"dt=0.01\ndelta=0.02\n1\n", "states two steps, 0.01 s and 0.02 s"},
        {"40 sps\nsps: 50\n1\n", "states two rates, 40 Hz and 50 Hz"},
        {"dt=0\n1\n", "states a step that is not positive (0)"},
        {"dt=0.01 NPTS= 2.5\n1\n", "states a count that is not a whole number (2.5)"},
        {"NPTS=2 N=3 dt=1\n1\n", "states two counts, 2 and 3"},
        {"DT= .01\n", "holds no line of numbers"},
    };
    for (const bad &b : bads) {
        std::vector<record> out;
        std::string why;
        EXPECT_FALSE(run(read_fixed, b.in, out, why)) << b.in;
        EXPECT_EQ(why, b.why) << b.in;
        EXPECT_TRUE(out.empty());
    }
}

// The formats with readers of their own, and times with amplitudes under a
// header that mentions a rate, are not taken for a bare list.
TEST(text_fixed, claims_no_other_format)
{
    // Samples of the formats with readers of their own, and a real two-column file, must not be
    // claimed by the fixed-step sniffer.
    NEED_SHARED();
    for (const char *f : {"formats/at2/RSN1_HELENA.A_A-HMC180.AT2", "formats/knet/AOM0011801241951.EW", "formats/knet/NGNH311106302345.UD2",
                          "formats/esm/20101114230825_3104_ap_RawAcc_E.asc", "formats/esm/HL.DLFA..HNE.D.20190728.160908.C.ACC.ASC",
                          "formats/cosmos/Cosmos12TimeSeriesTest.v1", "formats/text/tspair.ascii", "formats/text/slist.ascii",
                          "formats/mseed/mseed2ascii_miniseed_record.txt", "real/kaikoura2016_wtmc_n28w_dt0.005.txt"}) {
        std::string s = shared_file(f);
        ASSERT_FALSE(s.empty()) << f;
        EXPECT_FALSE(is_fixed(u(s), s.size())) << f;
    }
    // This header states both a rate and a step, but each line holds a rising time and an
    // amplitude. The fixed-step sniffer refuses it, and the delimited reader takes the times as
    // listed.
    std::string s = "sampled at 100 Hz, dt = 0.01\n0.00 1.5\n0.01 1.2\n0.02 1.7\n";
    EXPECT_FALSE(is_fixed(u(s), s.size()));
    std::vector<record> out;
    std::string why;
    ASSERT_TRUE(run(read_delimited, s, out, why)) << why;
    EXPECT_EQ(out[0].kind, T_LIST);
    EXPECT_EQ(out[0].a.text, "1.5\n1.2\n1.7\n");
}

// --- mseed2ascii text ---

TEST(text_ascii, real_files)
{
    NEED_SHARED();
    std::string tsp = shared_file("formats/text/tspair.ascii"), sl = shared_file("formats/text/slist.ascii");
    ASSERT_TRUE(is_ascii(u(tsp), tsp.size()));
    ASSERT_TRUE(is_ascii(u(sl), sl.size()));
    std::vector<record> a, b;
    std::string why;
    // Both layouts of one trace are read; each file holds a single block.
    ASSERT_TRUE(run(read_ascii, tsp, a, why)) << why;
    ASSERT_TRUE(run(read_ascii, sl, b, why)) << why;
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    for (const record *r : {&a[0], &b[0]}) {
        // "635 samples, 40 sps, 2008-01-15T00:00:00.025000, ..., INTEGER, Counts"
        EXPECT_EQ(r->kind, T_RATE);
        EXPECT_EQ(r->rate, "40");
        EXPECT_EQ(r->a.n, 635u);
        // The start keeps only the significant digits of the fraction: ".025000" becomes ".025".
        EXPECT_EQ(r->start, "2008-01-15T00:00:00.025");
        EXPECT_EQ(r->units, "Counts");
        EXPECT_EQ(r->channel, "BHZ");
        std::vector<std::string> v = lines(r->a.text);
        ASSERT_EQ(v.size(), 635u);
        EXPECT_EQ(v[0], "185");
        EXPECT_EQ(v.back(), "746");
    }
    // Only the TSPAIR record carries a note: its listed times matched start + k/40 s to the
    // microsecond, so the record keeps the rate instead of the times.
    EXPECT_EQ(a[0].info, "times listed are start + k/40 s to the microsecond, so written from the rate");
    EXPECT_EQ(b[0].info, "");
    // the two layouts of one trace hold the same values
    EXPECT_EQ(a[0].a.text, b[0].a.text);
    // the TSPAIR values are the file's second column, in order
    std::string col;
    // Skips the TIMESERIES line, then takes each line's text after its last blank; these integer
    // samples are kept as written.
    for (size_t at = tsp.find('\n') + 1; at < tsp.size();) {
        size_t z = tsp.find('\n', at);
        std::string l = tsp.substr(at, z - at);
        col += l.substr(l.find_last_of(' ') + 1) + "\n";
        at = z + 1;
    }
    EXPECT_EQ(a[0].a.text, col);

    // the excerpt states 360,671 samples and holds one record's 422
    std::string ex = shared_file("formats/mseed/mseed2ascii_miniseed_record.txt");
    ASSERT_TRUE(is_ascii(u(ex), ex.size()));
    std::vector<record> c;
    EXPECT_FALSE(run(read_ascii, ex, c, why));
    EXPECT_EQ(why, "holds 422 values; its TIMESERIES line states 360671");
    EXPECT_TRUE(c.empty());
}

TEST(text_ascii, blocks)
{
    // A TSPAIR block at 3 sps, with times at thirds of a second rounded to the microsecond, and an
    // SLIST block of 7 values written six to a row.
    std::string two = "TIMESERIES NZ_WEL_10_HNZ_D, 3 samples, 3 sps, 2020-02-29T23:59:59.000000, TSPAIR, FLOAT, M/S**2\n"
                      "2020-02-29T23:59:59.000000  1.5E-03\n"
                      "2020-02-29T23:59:59.333333  -2.5\n"
                      "2020-02-29T23:59:59.666667  3\n"
                      "TIMESERIES NZ_WEL_10_HNE_D, 7 samples, 0.5 sps, 2020-03-01T00:00:01.500000, SLIST, INTEGER, Counts\n"
                      "         1          2          3          4          5          6\n"
                      "         7\n";
    std::vector<record> out;
    std::string why;
    ASSERT_TRUE(is_ascii(u(two), two.size()));
    ASSERT_TRUE(run(read_ascii, two, out, why)) << why;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].channel, "HNZ");
    // Times that match the start plus k/3 s to the microsecond make the TSPAIR block T_RATE;
    // "1.5E-03" comes out as "1.5e-03".
    EXPECT_EQ(out[0].kind, T_RATE);
    EXPECT_EQ(out[0].rate, "3");
    EXPECT_EQ(out[0].start, "2020-02-29T23:59:59");
    EXPECT_EQ(out[0].units, "M/S**2");
    EXPECT_EQ(out[0].a.text, "1.5e-03\n-2.5\n3\n");
    EXPECT_EQ(out[1].channel, "HNE");
    EXPECT_EQ(out[1].kind, T_RATE);
    EXPECT_EQ(out[1].rate, "0.5");
    // The rate "0.5" is kept as written, and the start's fraction ".500000" is cut to ".5".
    EXPECT_EQ(out[1].start, "2020-03-01T00:00:01.5");
    EXPECT_EQ(out[1].a.text, "1\n2\n3\n4\n5\n6\n7\n");
    EXPECT_EQ(out[1].a.n, 7u);

    // times off the rate: kept as listed, in seconds from the first, exactly
    std::string uneven = "TIMESERIES XX_A__BHZ_R, 4 samples, 40 sps, 1999-12-31T23:59:59.990000, TSPAIR, INTEGER, Counts\r\n"
                         "1999-12-31T23:59:59.990000  1\r\n"
                         "2000-01-01T00:00:00.015000  2\r\n"
                         "2000-01-01T00:00:00.040001  3\r\n"
                         "2000-01-01T00:00:01  4\r\n"
                         "TIMESERIES XX_B__BHZ_R, 1 samples, 40 sps, 2000-01-01T00:00:00.000000, TSPAIR, INTEGER, Counts\r\n"
                         "2000-01-01T00:00:00.000000  9\r\n";
    out.clear();
    ASSERT_TRUE(run(read_ascii, uneven, out, why)) << why;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].kind, T_LIST);
    EXPECT_EQ(out[0].t.text, "0\n0.025\n0.050001\n1.01\n");
    EXPECT_EQ(out[0].t.n, 4u);
    EXPECT_EQ(out[0].a.text, "1\n2\n3\n4\n");
    EXPECT_EQ(out[0].info, "times as listed (not start + k/40 s to the microsecond)");
    // two stations: the channels name them
    EXPECT_EQ(out[0].channel, "XX_A__BHZ");
    EXPECT_EQ(out[1].channel, "XX_B__BHZ");
    // Each block is judged on its own: the second one's single sample needs no listed times and
    // stays T_RATE.
    EXPECT_EQ(out[1].kind, T_RATE);

    // one channel twice: the same name, which main tells apart by position
    std::string again = "TIMESERIES XX_A__BHZ_R, 1 samples, 1 sps, 2000-01-01T00:00:00.000000, SLIST, INTEGER, Counts\n1\n"
                        "TIMESERIES XX_A__BHZ_R, 2 samples, 1 sps, 2000-01-01T00:01:00.000000, SLIST, INTEGER, Counts\n2 3\n";
    out.clear();
    ASSERT_TRUE(run(read_ascii, again, out, why)) << why;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].channel, "BHZ");
    EXPECT_EQ(out[1].channel, "BHZ");
    EXPECT_EQ(out[1].start, "2000-01-01T00:01:00");
}

TEST(text_ascii, damaged)
{
    // The shared start of a TIMESERIES line: 2 samples at 10 sps from midnight. Each case adds its
    // layout and what follows.
    const std::string h = "TIMESERIES XX_A__BHZ_R, 2 samples, 10 sps, 2000-01-01T00:00:00.000000, ";
    struct bad {
        std::string in;
        const char *why;
    } bads[] = {
        {h + "SLIST, INTEGER, Counts\n1 2 3\n", "holds 3 values; its TIMESERIES line states 2"},
        {h + "SLIST, INTEGER, Counts\n1 2\n" + h + "SLIST, INTEGER, Counts\n1\n", "block 2: holds 1 values; its TIMESERIES line states 2"},
        {h + "SLIST, INTEGER, Counts\n1\n" + h + "SLIST, INTEGER, Counts\n1 2\n", "block 1: holds 1 values; its TIMESERIES line states 2"},
        {h + "SLIST, INTEGER, Counts\n1 x\n", "line 2: \"x\" is not a number"},
        {h + "TSPAIR, INTEGER, Counts\n2000-01-01T00:00:00.000000  1\n2000-01-01T00:00:00.100000  y\n", "line 3: \"y\" is not a number"},
        {h + "TSPAIR, INTEGER, Counts\n2000-01-01T00:00:00.000000  1\n2000-01-01T00:00:00.1000000  2\n",
         "line 3: \"2000-01-01T00:00:00.1000...\" is not a time and a value"},
        {h + "TSPAIR, INTEGER, Counts\n2000-01-01T00:00:00.000000  1\n2000-02-30T00:00:00.000000  2\n",
         "line 3: \"2000-02-30T00:00:00.0000...\" is not a time and a value"},
        {h + "TSPAIR, INTEGER, Counts\n2000-01-01T00:00:00.100000  1\n2000-01-01T00:00:00.000000  2\n", "line 3: the time goes back"},
        {h + "TSPAIR, INTEGER, Counts\n2000-01-01T00:00:00.100000  1\n2000-01-01T00:00:00.200000  2\n",
         "its first sample is at 2000-01-01T00:00:00.1; its TIMESERIES line states 2000-01-01T00:00:00"},
        {h + "GRID, INTEGER, Counts\n1 2\n", "line 1: a TIMESERIES block of layout GRID; TSPAIR and SLIST are read"},
        {"TIMESERIES XX_A__BHZ_R, 2 samples, 0 sps, 2000-01-01T00:00:00, SLIST, INTEGER, Counts\n1 2\n",
         "line 1: a TIMESERIES line whose rate is not a positive decimal (0 sps)"},
        {"TIMESERIES XX_A__BHZ_R, many samples, 1 sps, 2000-01-01T00:00:00, SLIST, INTEGER, Counts\n1 2\n",
         "line 1: a TIMESERIES line whose count is not a whole number (many samples)"},
        {"TIMESERIES XX_A__BHZ_R, 2 samples, 1 sps, yesterday, SLIST, INTEGER, Counts\n1 2\n", "line 1: a TIMESERIES line whose start is not a time (yesterday)"},
        {h + "SLIST, INTEGER, Counts\n1 2\nsome words\n", "line 3: \"some\" is not a number"},
        {"# made by hand\nTIMESERIES XX_A__BHZ_R, 1 samples, 1 sps, 2000-01-01T00:00:00, SLIST, INTEGER, Counts\n1\n", "line 1: is not a TIMESERIES line where a block should begin"},
    };
    for (const bad &b : bads) {
        std::vector<record> out;
        std::string why;
        EXPECT_FALSE(run(read_ascii, b.in, out, why)) << b.in;
        EXPECT_EQ(why, b.why) << b.in;
        EXPECT_TRUE(out.empty());
    }
}

// --- random damage ---

// Mutated copies of the real files and the fixtures, through every sniffer
// and reader: nothing may read outside the bytes (ASan), overflow (UBSan) or
// hang, and what is read must be whole lines of numbers.
TEST(text_fuzz, mutated_files)
{
    // Seeds: the first 3000 bytes of each shared file, then small fixtures in each encoding and
    // layout.
    NEED_SHARED();
    std::vector<std::string> seeds;
    for (const char *f : {"formats/text/tspair.ascii", "formats/text/slist.ascii", "formats/mseed/mseed2ascii_miniseed_record.txt",
                          "real/northridge1994_la116th_ch1_uneven.txt", "real/kaikoura2016_wtmc_n28w_dt0.005.txt"}) {
        std::string s = shared_file(f);
        seeds.push_back(s.substr(0, 3000));
    }
    seeds.push_back("time;acc (g)\r\n0,0;1,5\r\n0,5;2,5\r\n");
    seeds.push_back(utf16("time,a,b\n0,1,2\n1,3,4\n", true));
    seeds.push_back("NPTS=    4, DT=   .0050 SEC\n  1.0  2.0\n  3.0  -4.0E-01\n");
    seeds.push_back("Sampling Freq(Hz) 100Hz\n1 2 3\n4 5\n");
    seeds.push_back("TIMESERIES NZ_WEL_10_HNZ_D, 2 samples, 3 sps, 2020-02-29T23:59:59.000000, TSPAIR, FLOAT, M/S**2\n"
                    "2020-02-29T23:59:59.000000  1.5E-03\n2020-02-29T23:59:59.333333  -2.5\n"
                    "TIMESERIES NZ_WEL_10_HNE_D, 2 samples, 0.5 sps, 2020-03-01T00:00:01.500000, SLIST, INTEGER, Counts\n1 2\n");
    // A fixed seed makes every run apply the same 20000 mutations, so a failure can be repeated.
    std::mt19937_64 rng(28);
    // sizeof minus one drops only the terminating NUL; the NUL written inside the string can still
    // be drawn.
    const char alphabet[] = "0123456789.,;:-+eEdD \t\r\n#%/TSLIPAR=Hzsp\xFF\xFE\xEF\xBB\xBF\0\xD8\xDC";
    options opts[3] = {with("", "", ""), with("0.01", "", "2"), with("", "100", "b")};
    for (int i = 0; i < 20000; i++) {
        std::string s = seeds[rng() % seeds.size()];
        // 1 to 8 edits, each one of: overwrite a byte, insert one, erase up to 16, or cut the text
        // off at that point. The loop stops early once the text is empty.
        int edits = 1 + (int)(rng() % 8);
        for (int k = 0; k < edits && !s.empty(); k++) {
            size_t at = rng() % s.size();
            // Half the time a byte that matters to these formats, otherwise any byte at all.
            char c = rng() % 2 ? alphabet[rng() % (sizeof alphabet - 1)] : (char)rng();
            switch (rng() % 4) {
            case 0: s[at] = c; break;
            case 1: s.insert(s.begin() + (long)at, c); break;
            case 2: s.erase(at, 1 + rng() % 16); break;
            default: s.resize(at); break;
            }
        }
        // the bytes alone, in a buffer of their own size, so ASan sees any overrun
        std::vector<unsigned char> b(s.begin(), s.end());
        static const unsigned char none = 0;
        // An empty copy still gets a valid pointer with n of 0, so the sniffers never receive a
        // null pointer.
        const unsigned char *p = b.empty() ? &none : b.data();
        size_t n = b.size();
        // The sniffers' answers are not checked; they only have to run within the bytes.
        is_delimited(p, n), is_fixed(p, n), is_ascii(p, n);
        for (reader *rd : {read_delimited, read_fixed, read_ascii}) {
            std::vector<record> out;
            std::string why;
            // The options cycle through none, --step with --column 2, and --rate with --column b,
            // so the column and step paths get mutated input too.
            bool ok = run(rd, s, out, why, opts[i % 3]);
            // A refusal must give a reason and leave no records.
            if (!ok) {
                EXPECT_FALSE(why.empty());
                EXPECT_TRUE(out.empty());
                continue;
            }
            for (const record &r : out) {
                // Anything read must be whole lines whose counts match n; listed times must pair
                // one to one with amplitudes.
                EXPECT_EQ(lines(r.a.text).size(), r.a.n);
                if (r.kind == T_LIST) {
                    EXPECT_EQ(lines(r.t.text).size(), r.t.n);
                    EXPECT_EQ(r.t.n, r.a.n);
                }
            }
        }
    }
}

} // namespace
