// The binary readers: SAC, WAV and miniSEED. Real files are checked against
// what they state about themselves; fixtures built here cover the variants
// no real file shows; damaged variants must be refused with the right
// sentence; mutated copies of every file must never crash a reader.
#include "import_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A reader's verdict, its refusal sentence and the records it gave, kept together so that one call
// can be checked on all three.
struct got {
    bool ok;
    std::string why;
    std::vector<record> out;
};

// The qualified ::run reaches the helper outside this namespace, which this overload of the same
// name would otherwise hide. Options default to none set, so the file alone decides the step or
// rate.
got run(reader *r, const std::string &b, const options &o = options())
{
    got g;
    g.ok = ::run(r, b, g.out, g.why, o);
    return g;
}

// Returns the sample of largest magnitude with its sign kept, so a trace whose extreme is -128
// gives -128, not 128. Ties keep the earlier sample; an empty vector gives 0.
double peak(const std::vector<double> &v)
{
    double m = 0;
    for (double x : v)
        if (std::fabs(x) > std::fabs(m)) m = x;
    return m;
}

// --- SAC ---------------------------------------------------------------

void put32(std::string &s, size_t at, uint32_t x, bool big)
{
    // Writes x as four bytes at offset at, changing no others: big puts the high byte first
    // (shifts 24, 16, 8, 0), little the low byte first, so 6 big-endian is 00 00 00 06. s must
    // already hold at + 4 bytes, since indexing does not grow it.
    for (int k = 0; k < 4; k++) s[at + k] = (char)(x >> (big ? 24 - 8 * k : 8 * k));
}
// Stores the float's bit pattern through memcpy rather than a value conversion, so -12345.0f, NaN
// and every step keep their exact bits.
void putf(std::string &s, size_t at, float f, bool big)
{
    uint32_t x;
    memcpy(&x, &f, 4);
    put32(s, at, x, big);
}
// Splits the double into 32-bit halves: big-endian writes the high half at at and the low half at
// at + 4, little-endian the reverse. Together with put32's order this gives all eight bytes in one
// byte order.
void putd(std::string &s, size_t at, double d, bool big)
{
    uint64_t x;
    memcpy(&x, &d, 8);
    put32(s, at + (big ? 0 : 4), (uint32_t)(x >> 32), big);
    put32(s, at + (big ? 4 : 0), (uint32_t)x, big);
}
// The inverse of put32: the same shifts in the same order, each byte taken as unsigned so that
// bytes of 0x80 and above do not sign-extend into the higher bits.
uint32_t get32(const std::string &s, size_t at, bool big)
{
    uint32_t x = 0;
    for (int k = 0; k < 4; k++) x |= (uint32_t)(unsigned char)s[at + k] << (big ? 24 - 8 * k : 8 * k);
    return x;
}
// Rebuilds the float from the four bytes' bit pattern; used to compare what was read with the
// exact float32 in the file.
float getf(const std::string &s, size_t at, bool big)
{
    uint32_t x = get32(s, at, big);
    float f;
    memcpy(&f, &x, 4);
    return f;
}

// A SAC file as a writer makes it: every field unset, then the ones given.
std::string make_sac(const std::vector<float> &a, float delta, bool big = false, int nvhdr = 6)
{
    // A 632-byte header, four bytes per sample, and for version 7 a footer of 22 doubles (176
    // bytes) after the data.
    std::string s(632 + 4 * a.size() + (nvhdr == 7 ? 176 : 0), '\0');
    // Floats occupy bytes 0 to 279; all start as -12345, SAC's unset value.
    for (int k = 0; k < 70; k++) putf(s, 4 * k, -12345.0f, big);
    // Integers from byte 280 are unset as well; the five logicals at 420 to 439 are then written
    // over the last five integer slots and cleared.
    for (int k = 0; k < 40; k++) put32(s, 280 + 4 * k, (uint32_t)-12345, big);
    for (int k = 0; k < 5; k++) put32(s, 420 + 4 * k, 0, big);
    // The character fields, eight bytes each from 440 to 631, are filled with the unset text.
    for (size_t k = 440; k < 632; k += 8) memcpy(&s[k], "-12345  ", 8);
    putf(s, 0, delta, big);
    putf(s, 20, 0.0f, big);                  // b
    // Offset 304 holds the version; check_sac_self reads the same offset to find the byte order.
    put32(s, 280 + 24, (uint32_t)nvhdr, big); // nvhdr
    // npts at byte 316: the sample count the readers compare with the bytes present.
    put32(s, 280 + 36, (uint32_t)a.size(), big);
    put32(s, 280 + 60, 1, big); // iftype ITIME
    put32(s, 420, 1, big);      // leven
    for (size_t k = 0; k < a.size(); k++) putf(s, 632 + 4 * k, a[k], big);
    // The version 7 footer begins right after the samples; its first two doubles are the step and
    // b, which the reader takes in place of the header's floats.
    if (nvhdr == 7) {
        for (int k = 0; k < 22; k++) putd(s, 632 + 4 * a.size() + 8 * k, -12345.0, big);
        putd(s, 632 + 4 * a.size(), (double)delta, big);
        putd(s, 632 + 4 * a.size() + 8, 0.0, big);
    }
    return s;
}
// Writes six integers, year, day of year, hour, minute, second and millisecond, into the first six
// integer slots from byte 280.
void set_time(std::string &s, int y, int j, int h, int m, int sec, int ms, bool big = false)
{
    int v[6] = {y, j, h, m, sec, ms};
    for (int k = 0; k < 6; k++) put32(s, 280 + 4 * k, (uint32_t)v[k], big);
}

// What a SAC file states about itself, checked against what was read.
// (e only where the file was not cut from a longer trace after e was set)
void check_sac_self(const std::string &b, const record &r, bool e_holds = true)
{
    // The version read little-endian is 6 or 7 only in a little-endian file; a big-endian 6 reads
    // as 0x06000000, so any other value means big-endian.
    bool big = get32(b, 304, false) != 6 && get32(b, 304, false) != 7;
    size_t npts = get32(b, 316, big);
    // Both the count and the stored values must match npts, so a reader that counts right but
    // keeps texts instead of values still fails here.
    ASSERT_EQ(r.a.n, npts);
    ASSERT_EQ(r.a.v.size(), npts);
    double lo = r.a.v[0], hi = r.a.v[0];
    for (double x : r.a.v) lo = std::min(lo, x), hi = std::max(hi, x);
    // Minimum and maximum are compared after narrowing to float32, since the header stores them as
    // floats.
    EXPECT_EQ((float)lo, getf(b, 4, big));  // depmin
    EXPECT_EQ((float)hi, getf(b, 8, big));  // depmax
    // e, the last sample's time, is b + (npts - 1) delta in float32
    float e = getf(b, 24, big), bb = getf(b, 20, big);
    // The step is taken from the record's decimal text, so the check also covers a step the reader
    // rounded.
    double step = std::stod(r.step);
    if (e_holds) {
        // A tolerance of a millionth relative plus a microsecond absolute allows for e being a
        // float32; e itself is not recomputed here.
        EXPECT_NEAR(bb + (double)(npts - 1) * step, e, 1e-6 * std::fabs(e) + 1e-6);
    }
    // Exact equality: each value must be the float32 sample widened, with no scaling or rounding.
    for (size_t k = 0; k < npts; k++) ASSERT_EQ(r.a.v[k], (double)getf(b, 632 + 4 * k, big)) << k;
}

TEST(sac, both_byte_orders_read_alike)
{
    // Without the shared sample files the test stops here.
    NEED_SHARED();
    std::string le = format_file("sac/test.sac"), be = format_file("sac/test.sac.swap");
    // The recogniser must accept both byte orders before the readers are compared.
    ASSERT_TRUE(is_sac(u(le), le.size()));
    ASSERT_TRUE(is_sac(u(be), be.size()));
    got a = run(read_sac, le), b = run(read_sac, be);
    ASSERT_TRUE(a.ok) << a.why;
    ASSERT_TRUE(b.ok) << b.why;
    ASSERT_EQ(a.out.size(), 1u);
    ASSERT_EQ(b.out.size(), 1u);
    const record &r = a.out[0];
    // Both byte orders must give bit-identical samples, not merely close ones.
    EXPECT_EQ(r.a.v, b.out[0].a.v);
    EXPECT_EQ(r.a.n, 100u);
    EXPECT_EQ(r.kind, T_STEP);
    EXPECT_EQ(r.step, "1");
    EXPECT_EQ(r.start, "1978-07-18T08:00:10"); // 1978, day 199, 08:00:00 + b 10
    EXPECT_EQ(r.channel, "");
    EXPECT_EQ(r.info, "station STA; component Q");
    EXPECT_EQ(b.out[0].step, "1");
    EXPECT_EQ(b.out[0].start, r.start);
    // The first sample is the float literal widened, so its float32 rounding shows in the double.
    EXPECT_EQ(r.a.v[0], (double)-8.742278e-08f);
    check_sac_self(le, r);
    check_sac_self(be, b.out[0]);
}

TEST(sac, real_trace_with_reference_time)
{
    NEED_SHARED();
    std::string b = format_file("sac/dis.G.SCZ.__.BHE_short");
    got g = run(read_sac, b);
    ASSERT_TRUE(g.ok) << g.why;
    ASSERT_EQ(g.out.size(), 1u);
    // A single record: SAC holds one trace, with no channel suffix.
    const record &r = g.out[0];
    EXPECT_EQ(r.step, "0.05"); // float32 0.050000001 is the nearest to 0.05: no rounding to tell
    // 2004, day 3, 08:09:02.400 + b 426.67099 (float32 426.670989990...)
    EXPECT_EQ(r.start, "2004-01-03T08:16:09.07099");
    EXPECT_EQ(r.info, "station G.SCZ; component BHE");
    // An unknown dependent unit leaves the units empty instead of guessing one.
    EXPECT_EQ(r.units, ""); // idep IUNKN
    EXPECT_EQ(r.a.v[0], (double)213.43329f);
    EXPECT_EQ(peak(r.a.v), (double)531.6513f);
    check_sac_self(b, r, false); // its e, 3987.05, is the longer trace's it was cut from
}

TEST(sac, float_step_rounded_to_a_microsecond)
{
    NEED_SHARED();
    std::string b = format_file("sac/sample_spacing_rounding_issue.sac");
    got g = run(read_sac, b);
    ASSERT_TRUE(g.ok) << g.why;
    const record &r = g.out[0];
    EXPECT_EQ(r.step, "0.04");
    // The info line names the stored float, the decimal taken and the microsecond rule, so that a
    // user can see the change.
    EXPECT_EQ(r.info, "step 0.040000003 stored as float32; taken as 0.04, rounded to a microsecond");
    EXPECT_EQ(r.start, "1970-01-01T00:00:00");
    std::vector<double> want = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(r.a.v, want);
    check_sac_self(b, r);
}

TEST(sac, step_rule)
{
    // Each case: the float32 delta in the file, the step text expected, and the info line
    // expected, empty where nothing was changed.
    struct {
        float delta;
        const char *step, *info;
    } cases[] = {
        {0.01f, "0.01", ""},
        {0.04f, "0.04", ""},
        {std::nextafter(0.04f, 1.0f), "0.04", "step 0.040000003 stored as float32; taken as 0.04, rounded to a microsecond"},
        {std::nextafter(0.005f, 1.0f), "0.005", "step 0.0050000004 stored as float32; taken as 0.005, rounded to a microsecond"},
        {std::nextafter(0.005f, 0.0f), "0.005", "step 0.0049999994 stored as float32; taken as 0.005, rounded to a microsecond"},
        // two float32 steps away: not a single-precision 0.005, kept as stored
        {std::nextafter(std::nextafter(0.005f, 1.0f), 1.0f), "0.005000001", ""},
        // finer than a microsecond: never rounded
        {1.25e-05f, "0.0000125", ""},
        {1e-07f, "0.0000001", ""},
        {0.0078125f, "0.0078125", ""},
        {1.0f / 3, "0.33333334", ""},
        {3600.0f, "3600", ""},
    };
    for (auto &c : cases) {
        // Every case uses the same three-sample little-endian version 6 fixture, so only the delta
        // differs.
        got g = run(read_sac, make_sac({1, 2, 3}, c.delta));
        ASSERT_TRUE(g.ok) << g.why;
        EXPECT_EQ(g.out[0].step, c.step) << c.delta;
        EXPECT_EQ(g.out[0].info, c.info) << c.delta;
    }
}

TEST(sac, fixtures)
{
    // big-endian, version 6, with a reference time and a fractional b
    std::string b = make_sac({1.5f, -2.25f, 0.1f}, 0.005f, true);
    // 23:59:59.400 plus b of 0.6 passes midnight on 29 February, giving 1 March at 00:00:00. The
    // float's excess of about 24 ns does not appear in the start.
    set_time(b, 2000, 60, 23, 59, 59, 400, true); // 2000 is a leap year: day 60 is 29 February
    putf(b, 20, 0.6f, true);                       // b = 0.60000002384...
    // idep is the integer at 344; value 8 must give units in nm/s^2.
    put32(b, 280 + 64, 8, true);                   // idep IACC
    got g = run(read_sac, b);
    ASSERT_TRUE(g.ok) << g.why;
    const record &r = g.out[0];
    EXPECT_EQ(r.start, "2000-03-01T00:00:00");
    EXPECT_EQ(r.units, "nm/s^2");
    EXPECT_EQ(r.step, "0.005");
    // 0.1f widened is not 0.1: the samples are the float32 values, not the decimals they were
    // written from.
    std::vector<double> want = {1.5, -2.25, (double)0.1f};
    EXPECT_EQ(r.a.v, want);
    // version 7: the footer's double step and b are taken
    std::string v7 = make_sac({4, 5}, 0.01f, false, 7);
    putd(v7, 632 + 8, 0.001, false);      // delta
    putd(v7, 632 + 8 + 8, -1.5e-6, false); // b
    set_time(v7, 2020, 1, 0, 0, 0, 0);
    g = run(read_sac, v7);
    ASSERT_TRUE(g.ok) << g.why;
    EXPECT_EQ(g.out[0].step, "0.001");
    EXPECT_EQ(g.out[0].info, "");
    // 2020-01-01T00:00:00 minus 1.5 us is 23:59:59.9999985; rounded to the microsecond away from
    // zero that is -2 us, giving .999998.
    EXPECT_EQ(g.out[0].start, "2019-12-31T23:59:59.999998"); // -1.5 us rounds away from zero
    // no reference time: no start, and nothing to say
    g = run(read_sac, make_sac({1}, 1));
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.out[0].start, "");
    EXPECT_EQ(g.out[0].info, "");
    // a reference time that is not one: no start, and the line says so
    std::string bad = make_sac({1}, 1);
    // 2001 is not a leap year, so day 366 does not exist; the record is still read, with no start.
    set_time(bad, 2001, 366, 0, 0, 0, 0);
    g = run(read_sac, bad);
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(g.out[0].start, "");
    EXPECT_EQ(g.out[0].info, "reference time not a time (nzyear 2001, nzjday 366); no start");
    // a missing step given by option
    options o;
    o.step = "0.02";
    // delta -12345 is unset, so the step can come only from the option, and the record is then of
    // the step kind.
    g = run(read_sac, make_sac({1, 2}, -12345.0f), o);
    ASSERT_TRUE(g.ok) << g.why;
    EXPECT_EQ(g.out[0].kind, T_STEP);
    EXPECT_EQ(g.out[0].step, "0.02");
    options hz;
    hz.rate = "50";
    // A rate of 50 Hz and a delta of 0.02 s agree, so the option is accepted and the record
    // reports a rate, as given.
    g = run(read_sac, make_sac({1, 2}, 0.02f), hz); // agrees with the file
    ASSERT_TRUE(g.ok) << g.why;
    EXPECT_EQ(g.out[0].kind, T_RATE);
    EXPECT_EQ(g.out[0].rate, "50");
}

TEST(sac, damaged)
{
    // Four samples, so that truncation, extra bytes and a NaN in the third sample each give a
    // distinct count in the sentence.
    std::string good = make_sac({1, 2, 3, 4}, 0.01f);
    // Each damaged case copies the good file and changes only what its lambda writes.
    auto with = [&](void (*f)(std::string &)) {
        std::string s = good;
        f(s);
        return s;
    };
    options step;
    step.step = "0.02";
    struct {
        std::string b;
        options o;
        const char *why;
    } cases[] = {
        {good.substr(0, good.size() - 1), {}, "is truncated: it holds 3 samples and 3 bytes; its header states 4"},
        {good.substr(0, 600), {}, "is truncated: its header needs 632 bytes; the file holds 600"},
        {good + std::string(4, '\0'), {}, "holds more bytes than its header states: it holds 5 samples; its header states 4"},
        {with([](std::string &s) { put32(s, 316, 0, false); }), {}, "states 0 samples (npts); there is no trace to read"},
        {with([](std::string &s) { put32(s, 316, (uint32_t)-3, false); }), {}, "states -3 samples (npts); there is no trace to read"},
        {with([](std::string &s) { put32(s, 316, 0x7FFFFFFF, false); }), {}, "is truncated: it holds 4 samples; its header states 2147483647"},
        {with([](std::string &s) { put32(s, 420, 0, false); }), {}, "holds an unevenly sampled trace (leven false); only evenly sampled SAC traces are read"},
        {with([](std::string &s) { put32(s, 340, 3, false); }), {}, "holds a spectrum, not a time series (iftype IAMPH)"},
        {with([](std::string &s) { putf(s, 0, -12345.0f, false); }), {}, "states no step (delta -12345); give --step SECONDS or --rate HZ"},
        {with([](std::string &s) { putf(s, 0, 0.0f, false); }), {}, "states no step (delta 0); give --step SECONDS or --rate HZ"},
        {with([](std::string &s) { putf(s, 632 + 8, NAN, false); }), {}, "sample 3 of 4 is not a finite number"},
        {good, step, "states a step of 0.01 s; --step 0.02 contradicts it"},
    };
    for (auto &c : cases) {
        // The recogniser must still accept every damaged file, so each refusal comes from the
        // reader with its own sentence, not from the recogniser.
        ASSERT_TRUE(is_sac(u(c.b), c.b.size())) << c.why;
        got g = run(read_sac, c.b, c.o);
        EXPECT_FALSE(g.ok) << c.why;
        EXPECT_EQ(g.why, c.why);
        // A refusal leaves no partial records behind.
        EXPECT_TRUE(g.out.empty());
    }
}

// --- WAV ---------------------------------------------------------------

void le(std::string &s, uint32_t x, int bytes)
{
    // Appends the low bytes first, the order of every number in a RIFF file; bytes selects 2 or 4
    // of them.
    for (int k = 0; k < bytes; k++) s += (char)(x >> (8 * k));
}
std::string chunk(const char *id, const std::string &body)
{
    std::string s(id, 4);
    le(s, (uint32_t)body.size(), 4);
    s += body;
    // An odd-sized body gets a pad byte that the size field does not count, as RIFF keeps chunks
    // on even offsets; the LIST chunk of 3 bytes in sample_formats tests this.
    if (body.size() & 1) s += '\0';
    return s;
}
std::string fmt(int tag, int ch, uint32_t rate, int bits, bool ext = false, int valid = 0)
{
    std::string f;
    le(f, ext ? 0xFFFE : (uint32_t)tag, 2);
    le(f, (uint32_t)ch, 2);
    le(f, rate, 4);
    // Byte rate and block alignment are derived from the other fields; badalign in the damaged
    // test changes one of them after building.
    le(f, rate * (uint32_t)ch * (uint32_t)bits / 8, 4);
    le(f, (uint32_t)(ch * bits / 8), 2);
    le(f, (uint32_t)bits, 2);
    if (ext) {
        // Extensible form: the extra size is 22, then valid bits (all bits when valid is 0), a
        // channel mask of 0, and the sample format tag followed by the fixed remainder of its
        // identifier.
        le(f, 22, 2);
        le(f, (uint32_t)(valid ? valid : bits), 2);
        le(f, 0, 4);
        le(f, (uint32_t)tag, 2);
        f += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    return chunk("fmt ", f);
}
std::string wav(const std::string &chunks)
{
    std::string s = "RIFF";
    // The RIFF size counts the four bytes of "WAVE" along with the chunks, hence the + 4.
    le(s, (uint32_t)(chunks.size() + 4), 4);
    return s + "WAVE" + chunks;
}

TEST(wav, real_file)
{
    NEED_SHARED();
    std::string b = format_file("wav/3cssan.near.8.1.RNON.wav");
    ASSERT_TRUE(is_wav(u(b), b.size()));
    got g = run(read_wav, b);
    ASSERT_TRUE(g.ok) << g.why;
    ASSERT_EQ(g.out.size(), 1u);
    const record &r = g.out[0];
    // its header: 8-bit mono PCM at 7000 Hz, a data chunk of 2599 bytes
    EXPECT_EQ(r.channel, "");
    EXPECT_EQ(r.kind, T_RATE);
    EXPECT_EQ(r.rate, "7000");
    EXPECT_EQ(r.a.n, 2599u);
    EXPECT_EQ(r.info, "8-bit samples centred (byte - 128)");
    ASSERT_EQ(r.a.v.size(), 2599u);
    // Eight-bit PCM is unsigned, so each byte minus 128 gives the sample.
    EXPECT_EQ(r.a.v[0], -64);
    EXPECT_EQ(r.a.v[1], -50);
    EXPECT_EQ(r.a.v.back(), -26);
    EXPECT_EQ(peak(r.a.v), -128);
    // The data of this file starts at byte 44: 12 bytes of RIFF header, a 24-byte fmt chunk and
    // the 8-byte data chunk header.
    for (size_t k = 0; k < 2599; k++) ASSERT_EQ(r.a.v[k], (unsigned char)b[44 + k] - 128) << k;
}

TEST(wav, sample_formats)
{
    // 16-bit stereo, with a LIST chunk of odd size (padded) before the data
    std::string d16;
    // Interleaved frames: channel 1 gets the first and third values (-32768 and -1 from 0xFFFF),
    // channel 2 the second and fourth (32767 and 1).
    le(d16, 0x8000, 2), le(d16, 0x7FFF, 2), le(d16, 0xFFFF, 2), le(d16, 1, 2);
    got g = run(read_wav, wav(fmt(1, 2, 44100, 16) + chunk("LIST", "abc") + chunk("data", d16)));
    ASSERT_TRUE(g.ok) << g.why;
    ASSERT_EQ(g.out.size(), 2u);
    EXPECT_EQ(g.out[0].channel, "1");
    EXPECT_EQ(g.out[1].channel, "2");
    EXPECT_EQ(g.out[0].rate, "44100");
    EXPECT_EQ(g.out[0].a.v, (std::vector<double>{-32768, -1}));
    EXPECT_EQ(g.out[1].a.v, (std::vector<double>{32767, 1}));
    EXPECT_EQ(g.out[0].info, "");
    // 24-bit: sign from the third byte; the last sample ends the file exactly
    std::string d24("\xFF\xFF\xFF\x00\x00\x80\xFF\xFF\x7F\x01\x00\x00", 12);
    g = run(read_wav, wav(fmt(1, 1, 8000, 24) + chunk("data", d24)));
    ASSERT_TRUE(g.ok) << g.why;
    EXPECT_EQ(g.out[0].a.v, (std::vector<double>{-1, -8388608, 8388607, 1}));
    // 32-bit PCM, extensible
    std::string d32;
    // 0x80000000 must give -2147483648 and 0xFFFFFFFE give -2, so 32-bit samples are read signed.
    le(d32, 0x80000000u, 4), le(d32, 0x7FFFFFFF, 4), le(d32, 0xFFFFFFFEu, 4);
    g = run(read_wav, wav(fmt(1, 1, 100, 32, true) + chunk("data", d32)));
    ASSERT_TRUE(g.ok) << g.why;
    EXPECT_EQ(g.out[0].a.v, (std::vector<double>{-2147483648.0, 2147483647.0, -2}));
    EXPECT_EQ(g.out[0].channel, "");
    // 24 valid bits in 32-bit containers: kept as stored, and said
    g = run(read_wav, wav(fmt(1, 1, 100, 32, true, 24) + chunk("data", d32)));
    ASSERT_TRUE(g.ok) << g.why;
    EXPECT_EQ(g.out[0].info, "24 valid bits in 32-bit samples, kept as stored");
    // float32 widened without change, float64 as stored, three channels
    float f[3] = {0.1f, -1e-30f, 3.4e38f};
    std::string df(reinterpret_cast<const char *>(f), 12);
    g = run(read_wav, wav(fmt(3, 3, 250, 32) + chunk("data", df)));
    ASSERT_TRUE(g.ok) << g.why;
    ASSERT_EQ(g.out.size(), 3u);
    EXPECT_EQ(g.out[2].channel, "3");
    // Three channels of one frame each: channel c holds f[c], including a value near the float
    // maximum.
    for (int c = 0; c < 3; c++) EXPECT_EQ(g.out[c].a.v, std::vector<double>{(double)f[c]});
    double x[2] = {0.1, -5e-324};
    std::string dd(reinterpret_cast<const char *>(x), 16);
    g = run(read_wav, wav(fmt(3, 1, 1, 64, true) + chunk("data", dd)));
    ASSERT_TRUE(g.ok) << g.why;
    // The smallest subnormal double must come through unchanged, sign included.
    EXPECT_EQ(g.out[0].a.v, (std::vector<double>{0.1, -5e-324}));
    // the data chunk may come before fmt
    g = run(read_wav, wav(chunk("data", d16) + fmt(1, 1, 10, 16)));
    ASSERT_TRUE(g.ok) << g.why;
    // Eight data bytes of 16-bit mono give four samples even though fmt comes after the data
    // chunk.
    EXPECT_EQ(g.out[0].a.n, 4u);
}

TEST(wav, damaged)
{
    std::string d16;
    le(d16, 1, 2), le(d16, 2, 2);
    std::string good = wav(fmt(1, 1, 100, 16) + chunk("data", d16));
    // A stereo 16-bit fmt chunk; byte 20 is the low byte of the block alignment (8 of chunk
    // header, then 12 bytes of tag, channels, rate and byte rate), set to 3 against the 4 needed.
    std::string badalign = fmt(1, 2, 100, 16);
    badalign[8 + 12] = 3;
    float nan = NAN;
    struct {
        std::string b;
        const char *why;
    } cases[] = {
        {good.substr(0, good.size() - 1), "is truncated: its data chunk states 4 bytes; the file holds 3 after its header"},
        {good.substr(0, 40), "ends in 4 bytes that belong to no chunk: the file is cut short or damaged"},
        {good.substr(0, 44), "is truncated: its data chunk states 4 bytes; the file holds 0 after its header"},
        {wav(fmt(1, 1, 100, 16)), "has no data chunk"},
        {wav(chunk("data", d16)), "has no fmt chunk: the sample format is not stated"},
        {wav(fmt(1, 1, 100, 16) + chunk("data", d16) + chunk("data", d16)), "holds two data chunks"},
        {wav(fmt(1, 1, 100, 16) + chunk("data", d16.substr(0, 3))), "holds 3 bytes of data, not a whole number of 2-byte frames"},
        {wav(fmt(1, 1, 100, 16) + chunk("data", "")), "holds no samples"},
        {wav(fmt(2, 1, 100, 16) + chunk("data", d16)), "holds samples in format 2; only PCM (1) and IEEE float (3) are read"},
        {wav(fmt(1, 1, 100, 12) + chunk("data", d16)), "holds 12-bit PCM samples; PCM of 8, 16, 24 or 32 bits and float of 32 or 64 bits are read"},
        {wav(fmt(1, 1, 0, 16) + chunk("data", d16)), "states a sample rate of 0"},
        {wav(badalign + chunk("data", d16)), "states frames of 3 bytes; 2 channels of 16 bits need 4"},
        {wav(fmt(3, 1, 100, 32) + chunk("data", std::string((const char *)&nan, 4))), "sample 1 is not a finite number"},
        {good + "xyz", "ends in 3 bytes that belong to no chunk: the file is cut short or damaged"},
        {"RIFX" + good.substr(4), "is a big-endian WAV file (RIFX), which is not read"},
    };
    for (auto &c : cases) {
        ASSERT_TRUE(is_wav(u(c.b), c.b.size())) << c.why;
        got g = run(read_wav, c.b);
        EXPECT_FALSE(g.ok) << c.why;
        EXPECT_EQ(g.why, c.why);
        EXPECT_TRUE(g.out.empty());
    }
    // zero padding after the last chunk is no damage
    EXPECT_TRUE(run(read_wav, good + std::string(3, '\0')).ok);
}

// --- miniSEED ----------------------------------------------------------

#ifdef LINDREL_MSEED
std::string iso(int64_t us) { return iso_time(0, us); }

TEST(mseed, real_files)
{
    NEED_SHARED();
    struct {
        const char *file;
        size_t n;
        const char *rate, *start, *info;
        // Each case gives the first, last and peak sample, checked with sample count, rate, start
        // and channel.
        double first, last, peak;
    } cases[] = {
        {"test.mseed", 11947, "40", "2003-05-29T02:13:22.0434", "NL.HGN.00.BHZ", 2787, 2853, 2938},
        {"steim2.mseed", 5980, "40", "2003-05-29T02:13:22.0434", "NL.HGN.00.BHZ", 2787, 2863, 2938},
        {"int16_INT16_littleEndian.mseed", 50, "1", "2004-12-15T00:00:00", "XX.TEST..BHE", 1, 50, 50},
        {"float64_Float64_bigEndian.mseed", 50, "1", "2004-12-15T00:00:00", "XX.TEST..BHE", 1, 50, 50},
        {"miniseed_record.mseed", 422, "100", "2016-06-20T01:00:04.65", "CI.AGO..HNZ", -25241, -25276, -25333},
    };
    for (auto &c : cases) {
        std::string b = format_file(std::string("mseed/") + c.file);
        ASSERT_TRUE(is_mseed(u(b), b.size())) << c.file;
        EXPECT_FALSE(is_sac(u(b), b.size())) << c.file;
        EXPECT_FALSE(is_wav(u(b), b.size())) << c.file;
        got g = run(read_mseed, b);
        ASSERT_TRUE(g.ok) << c.file << ": " << g.why;
        ASSERT_EQ(g.out.size(), 1u) << c.file;
        const record &r = g.out[0];
        EXPECT_EQ(r.channel, "") << c.file;
        // The channel name appears in the info, while channel stays empty for a file that holds a
        // single one.
        EXPECT_EQ(r.info, c.info) << c.file;
        EXPECT_EQ(r.kind, T_RATE);
        EXPECT_EQ(r.rate, c.rate) << c.file;
        EXPECT_EQ(r.start, c.start) << c.file;
        EXPECT_EQ(r.a.n, c.n) << c.file;
        ASSERT_EQ(r.a.v.size(), c.n) << c.file;
        EXPECT_EQ(r.a.v.front(), c.first) << c.file;
        EXPECT_EQ(r.a.v.back(), c.last) << c.file;
        EXPECT_EQ(peak(r.a.v), c.peak) << c.file;
    }
    // the INT16 and FLOAT64 files both hold 1, 2, ..., 50
    got g = run(read_mseed, format_file("mseed/float64_Float64_bigEndian.mseed"));
    for (size_t k = 0; k < 50; k++) EXPECT_EQ(g.out[0].a.v[k], (double)(k + 1));
    // steim2.mseed is test.mseed's first record
    got a = run(read_mseed, format_file("mseed/test.mseed"));
    got s = run(read_mseed, format_file("mseed/steim2.mseed"));
    // steim2's samples must equal the first samples of test.mseed, compared over steim2's length
    // only.
    EXPECT_TRUE(std::equal(s.out[0].a.v.begin(), s.out[0].a.v.end(), a.out[0].a.v.begin()));
}

// Every value and time that mseed2ascii wrote for the record.
TEST(mseed, values_as_mseed2ascii_lists_them)
{
    NEED_SHARED();
    std::string b = format_file("mseed/miniseed_record.mseed");
    std::string t = format_file("mseed/mseed2ascii_miniseed_record.txt");
    got g = run(read_mseed, b);
    ASSERT_TRUE(g.ok) << g.why;
    const record &r = g.out[0];
    // The listing's first line is skipped; samples are counted from the second line on.
    size_t line = t.find('\n') + 1, k = 0;
    // The start in microseconds since the epoch: days to 2016-06-20, plus one hour and four
    // seconds, plus 0.65 s.
    int64_t t0 = (days_from_civil(2016, 6, 20) * 86400 + 3600 + 4) * 1000000 + 650000;
    EXPECT_EQ(r.start, iso(t0));
    while (line < t.size()) {
        size_t end = t.find('\n', line);
        if (end == std::string::npos) end = t.size();
        std::string l = t.substr(line, end - line);
        // Line ends of CR LF are accepted; empty lines are skipped without counting.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        line = end + 1;
        if (l.empty()) continue;
        ASSERT_LT(k, r.a.v.size());
        size_t sp = l.find(' ');
        // the listed time is the start plus k / rate
        std::string when = l.substr(0, sp);
        // At 100 Hz each sample is 10000 us after the one before.
        std::string mine = iso(t0 + (int64_t)k * 10000);
        // Only as many characters as iso writes are compared, so the listing may carry more
        // digits.
        EXPECT_EQ(when.substr(0, mine.size()), mine) << k;
        EXPECT_EQ(std::stod(l.substr(sp)), r.a.v[k]) << k;
        k++;
    }
    EXPECT_EQ(k, 422u);
    EXPECT_EQ(r.a.n, 422u);
}

TEST(mseed, gaps_make_segments)
{
    NEED_SHARED();
    std::string b = format_file("mseed/gaps.mseed");
    got g = run(read_mseed, b);
    ASSERT_TRUE(g.ok) << g.why;
    ASSERT_EQ(g.out.size(), 4u);
    const char *starts[4] = {"2007-12-31T23:59:59.915", "2008-01-01T00:00:04.035", "2008-01-01T00:00:10.215",
                             "2008-01-01T00:00:18.455"};
    size_t ns[4] = {412, 824, 824, 50668}, total = 0;
    const char *gaps[4] = {"", "2.065 s after the previous segment's last (2008-01-01T00:00:01.97)",
                           "2.065 s after the previous segment's last (2008-01-01T00:00:08.15)",
                           "4.125 s after the previous segment's last (2008-01-01T00:00:14.33)"};
    for (int k = 0; k < 4; k++) {
        const record &r = g.out[k];
        EXPECT_EQ(r.channel, "BW.BGLD..EHE-" + std::to_string(k + 1));
        EXPECT_EQ(r.rate, "200");
        EXPECT_EQ(r.start, starts[k]);
        EXPECT_EQ(r.a.n, ns[k]);
        // The first segment has no info; each later one says how far its first sample lies after
        // the previous segment's last.
        EXPECT_EQ(r.info, k ? std::string("gap before it: its first sample is ") + gaps[k] : std::string());
        total += r.a.n;
    }
    // every record's samples, none lost: 128 records of 412 samples, one of 404
    EXPECT_EQ(total, 127u * 412 + 404);
}

// Fixtures made from the real records: several channels, records out of
// order, an overlap.
TEST(mseed, channels_and_order)
{
    NEED_SHARED();
    std::string i16 = format_file("mseed/int16_INT16_littleEndian.mseed");
    std::string f64 = format_file("mseed/float64_Float64_bigEndian.mseed");
    std::string other = f64;
    // Byte 17 of each 256-byte record, changed in both, gives the copy a separate channel.
    other[17] = 'N'; // channel BHE -> BHN in both records
    other[256 + 17] = 'N';
    got g = run(read_mseed, f64 + other);
    ASSERT_TRUE(g.ok) << g.why;
    // Two channels give two records named without a segment suffix, since neither is split.
    ASSERT_EQ(g.out.size(), 2u);
    EXPECT_EQ(g.out[0].channel, "XX.TEST..BHE");
    EXPECT_EQ(g.out[1].channel, "XX.TEST..BHN");
    EXPECT_EQ(g.out[1].a.n, 50u);
    EXPECT_EQ(g.out[0].info, "");
    // the two records swapped are still one segment, in time
    std::string swapped = f64.substr(256) + f64.substr(0, 256);
    g = run(read_mseed, swapped);
    ASSERT_TRUE(g.ok) << g.why;
    ASSERT_EQ(g.out.size(), 1u);
    EXPECT_EQ(g.out[0].start, "2004-12-15T00:00:00");
    for (size_t k = 0; k < 50; k++) EXPECT_EQ(g.out[0].a.v[k], (double)(k + 1));
    // the INT16 record (50 s at 1 Hz) with a FLOAT64 record starting 25 s in: an overlap
    g = run(read_mseed, i16 + f64.substr(256));
    ASSERT_TRUE(g.ok) << g.why;
    ASSERT_EQ(g.out.size(), 2u);
    // The same channel split in two gets -1 and -2 suffixes.
    EXPECT_EQ(g.out[0].channel, "XX.TEST..BHE-1");
    EXPECT_EQ(g.out[1].channel, "XX.TEST..BHE-2");
    // The FLOAT64 record starts at 25 s while the INT16 record's last sample is at 49 s: 24 s of
    // overlap.
    EXPECT_EQ(g.out[1].info, "overlap before it: its first sample is 24 s before the previous segment's last "
                             "(2004-12-15T00:00:49)");
}

TEST(mseed, damaged)
{
    NEED_SHARED();
    std::string s2 = format_file("mseed/steim2.mseed");
    // Overwrites bytes at a given offset of a copy of steim2.mseed, keeping its length.
    auto with = [&](size_t at, std::string bytes) {
        std::string s = s2;
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    std::string i16cnt = format_file("mseed/int16_INT16_littleEndian.mseed");
    i16cnt[30] = 101; // little-endian sample count; 200 bytes of data hold 100
    std::string xn = s2;
    xn[139] ^= 1; // the last sample's check value (Xn) in the first Steim frame
    struct {
        std::string b;
        const char *why;
    } cases[] = {
        {format_file("mseed/bad/brokenlastrecord.mseed"), "holds 2206 bytes from byte 4096 on that belong to no miniSEED record"},
        {xn, "the record at byte 0 is damaged: NL_HGN_00_BHZ_R: Warning: Data integrity check for Steim2 failed, Last sample=2863, Xn=2862"},
        {with(30, std::string("\x17\x70", 2)), "the record at byte 0 is damaged: Error: msr_unpack_data(NL_HGN_00_BHZ_R): only decoded 5980 samples of 6000 expected"},
        {with(30, std::string("\x13\x88", 2)), "the record at byte 0 is damaged: NL_HGN_00_BHZ_R: Warning: Data integrity check for Steim2 failed, Last sample=2834, Xn=2863"},
        {with(52, std::string("\x63", 1)), "the record at byte 0 is damaged: Error: NL_HGN_00_BHZ_R: Unsupported encoding format 99 (Unknown format code)"},
        {s2.substr(0, 3000), "is truncated: the record at byte 0 states 4096 bytes; 3000 remain"},
        {s2 + std::string(10, '\0'), "holds 10 bytes from byte 4096 on that belong to no miniSEED record"},
        {s2 + s2.substr(0, 100), "is truncated: the record at byte 4096 states 4096 bytes; 100 remain"},
        // a fixed-width record stating more samples than its data section holds
        {i16cnt, "the record at byte 0 states 101 samples; its data section holds 100"},
    };
    for (auto &c : cases) {
        // As for SAC and WAV, every damaged file must still be recognised, so the sentence comes
        // from the reader.
        ASSERT_TRUE(is_mseed(u(c.b), c.b.size())) << c.why;
        got g = run(read_mseed, c.b);
        EXPECT_FALSE(g.ok) << c.why;
        EXPECT_EQ(g.why, c.why);
        EXPECT_TRUE(g.out.empty());
    }
    // after a refusal, a good file reads again: the log's state is per file
    EXPECT_TRUE(run(read_mseed, s2).ok);
    // a SEED volume header is not a data record
    std::string v = format_file("mseed/bad/not.mseed");
    // The recogniser must reject this file, not only the reader.
    EXPECT_FALSE(is_mseed(u(v), v.size()));
}
#else
// A build without libmseed still knows miniSEED when it sees it, and says
// that it leaves it out.
TEST(mseed, left_out_of_this_build)
{
    NEED_SHARED();
    // Each file is still recognised, and the refusal names the format as left out instead of
    // calling the bytes damaged.
    for (const char *f : {"test.mseed", "steim2.mseed", "gaps.mseed"}) {
        std::string b = format_file(std::string("mseed/") + f);
        EXPECT_TRUE(is_mseed(u(b), b.size())) << f;
        std::vector<record> out;
        std::string why;
        EXPECT_FALSE(::run(read_mseed, b, out, why)) << f;
        EXPECT_NE(why.find("leaves out"), std::string::npos) << why;
    }
}
#endif

TEST(formats, none_claims_another)
{
    NEED_SHARED();
    std::string files[] = {format_file("sac/test.sac"), format_file("sac/test.sac.swap"),
                           format_file("sac/dis.G.SCZ.__.BHE_short"), format_file("wav/3cssan.near.8.1.RNON.wav"),
                           format_file("at2/RSN1_HELENA.A_A-HMC180.AT2"), format_file("knet/AOM0011801241951.EW"),
                           format_file("mseed/mseed2ascii_miniseed_record.txt")};
    // Only the first three files are SAC and only the fourth is WAV; the AT2, K-NET and text
    // listing files must be claimed by none of these three, and miniSEED by none.
    for (int k = 0; k < 7; k++) {
        const std::string &b = files[k];
        EXPECT_EQ(is_sac(u(b), b.size()), k < 3) << k;
        EXPECT_EQ(is_wav(u(b), b.size()), k == 3) << k;
        EXPECT_FALSE(is_mseed(u(b), b.size())) << k;
    }
}

// Mutated copies of every file: a reader refuses or reads, and never reads
// outside the bytes (ASan) or overflows (UBSan).
#ifndef LINDREL_MUTATIONS
#define LINDREL_MUTATIONS 20000
#endif
TEST(formats, mutations)
{
    NEED_SHARED();
    std::string files[] = {format_file("sac/test.sac"), format_file("sac/dis.G.SCZ.__.BHE_short"),
                           format_file("sac/test.sac.swap"), format_file("wav/3cssan.near.8.1.RNON.wav"),
                           make_sac({1, 2, 3}, 0.01f, false, 7), wav(fmt(1, 2, 100, 24, true) + chunk("data", std::string(12, '\x80'))),
                           format_file("mseed/test.mseed"), format_file("mseed/int16_INT16_littleEndian.mseed"),
                           format_file("mseed/float64_Float64_bigEndian.mseed"), format_file("mseed/miniseed_record.mseed")};
    // A fixed seed makes each run mutate the same bytes, so a failure repeats.
    std::mt19937_64 rng(28);
    sniffer *is[3] = {is_sac, is_wav, is_mseed};
    reader *rd[3] = {read_sac, read_wav, read_mseed};
    size_t read = 0;
    for (int it = 0; it < LINDREL_MUTATIONS; it++) {
        std::string b = files[it % 10];
        // Kind 0 cuts at any length and then overwrites random bytes; 1 overwrites bytes only
        // within the first 700; 2 flips single bits; 3 overwrites random bytes anywhere.
        int kind = rng() % 4;
        if (kind == 0) b.resize(rng() % (b.size() + 1)); // cut anywhere
        int flips = 1 + (int)(rng() % 8);
        // A cut to nothing leaves no byte to change, so the loop stops.
        for (int k = 0; k < flips && !b.empty(); k++) {
            size_t at = rng() % std::min<size_t>(b.size(), kind == 1 ? 700 : b.size()); // headers most often
            b[at] = kind == 2 ? (char)(b[at] ^ (1 << (rng() % 8))) : (char)rng();
        }
        // the exact size, so that a read past the end is caught
        std::vector<unsigned char> exact(b.begin(), b.end());
        for (int f = 0; f < 3; f++) {
            // A reader runs on every file its recogniser accepts, and on one in four of the rest,
            // so that readers also see bytes they would not be given.
            if (!is[f](exact.data(), exact.size()) && rng() % 4) continue;
            std::vector<record> out;
            std::string why;
            options o;
            if (rd[f](exact.data(), exact.size(), o, out, why)) {
                read++;
                // Any record a reader returns must hold as many values as it counts.
                for (const record &r : out) ASSERT_EQ(r.a.n, r.a.v.size());
            } else {
                // Every refusal must come with a sentence.
                ASSERT_FALSE(why.empty());
            }
        }
    }
    // More than 100 successful reads show that the mutations leave many files readable, so the
    // reading paths are exercised, not only the refusals.
    EXPECT_GT(read, 100u);
}

} // namespace
