// Micro-benchmarks of the number text and the number scanner, each beside
// the C library's routine for the same job, on realistic values and on
// hard ones (subnormals, huge exponents, values that take the exact road).
#include "lindrel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static uint64_t seed = 20261211;

static uint64_t rnd()
{
    uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

static double unit() { return (double)(rnd() >> 11) * 0x1p-53; }

// Realistic: grid times of a long record and amplitudes of a measured signal.
static std::vector<double> realistic()
{
    std::vector<double> v;
    for (int i = 0; i < 4096; i++) {
        v.push_back((double)(i * 997) * dt + 12.5);
        v.push_back((unit() - 0.5) * 2e3 * std::sin(i * 0.01));
    }
    return v;
}

// Hard: subnormals, the extremes, and values whose eighth digit sits on a
// half, which the fast road hands to the exact one.
static std::vector<double> hard()
{
    std::vector<double> v;
    char b[64];
    for (int i = 0; i < 4096; i++) {
        switch (i % 4) {
        case 0: v.push_back(std::ldexp((double)(rnd() >> 12), -1074)); break;
        case 1: v.push_back(std::ldexp(unit() + 1, 900 + (int)(rnd() % 100))); break;
        case 2: v.push_back(std::ldexp(unit() + 1, -1000 + (int)(rnd() % 50))); break;
        default:
            snprintf(b, sizeof b, "%lu5e-3", 10000000 + rnd() % 90000000);
            v.push_back(strtod(b, nullptr));
        }
    }
    return v;
}

static const std::vector<double> real_v = realistic(), hard_v = hard();

static void text(benchmark::State &st, int (*f)(char *, double), const std::vector<double> *v)
{
    char b[64];
    size_t k = 0, n = v->size();
    for (auto _ : st) {
        benchmark::DoNotOptimize(f(b, (*v)[k]));
        benchmark::ClobberMemory();
        if (++k == n) k = 0; // not k % n: a division per call would be most of the time
    }
    st.SetItemsProcessed(st.iterations());
}

static int e7(char *b, double x) { return text_e(b, x); }
static int g4(char *b, double x) { return text_g(b, x); }
static int libc_e7(char *b, double x) { return snprintf(b, 64, "%14.7e", x); }
static int libc_g4(char *b, double x) { return snprintf(b, 64, "%12.4g", x); }

// Whole records through write_record into /dev/null: both numbers of a
// record, the line end and the buffer, as the walk writes them. The time
// per number is half the time per record.
static void record(benchmark::State &st, const std::vector<double> *v)
{
    bool busy;
    stream *keep = fp[1];
    fp[1] = open_output("/dev/null", &busy);
    if (!fp[1]) {
        st.SkipWithError("cannot open /dev/null");
        fp[1] = keep;
        return;
    }
    size_t k = 0, n = v->size() & ~(size_t)1;
    for (auto _ : st) {
        write_record((*v)[k], (*v)[k + 1]);
        if ((k += 2) == n) k = 0;
    }
    st.SetItemsProcessed(2 * st.iterations()); // numbers
    finish(0);
    fp[1] = keep;
}

// Records as the walk makes them, grid times of a long record and the
// values of a finely sampled signal, in runs of 64 through put_records and
// one at a time through write_record.
static void walk_records(benchmark::State &st, bool runs)
{
    bool busy;
    stream *keep = fp[1];
    fp[1] = open_output("/dev/null", &busy);
    if (!fp[1]) {
        st.SkipWithError("cannot open /dev/null");
        fp[1] = keep;
        return;
    }
    static double wave[4096];
    for (int k = 0; k < 4096; k++) wave[k] = 0.8 * std::sin(k * 0.0123) + 0.1 * std::sin(k * 0.29);
    double tt[64], v[64];
    int64_t i = 200000000; // 10,000 s into the record
    for (auto _ : st) {
        for (int k = 0; k < 64; k++, i++) {
            tt[k] = (double)i * dt + 0.25;
            v[k] = wave[i & 4095];
        }
        if (runs) put_records(fp[1], tt, v, 64);
        else
            for (int k = 0; k < 64; k++) write_record(tt[k], v[k]);
    }
    st.SetItemsProcessed(64 * st.iterations()); // records
    finish(0);
    fp[1] = keep;
}

BENCHMARK_CAPTURE(walk_records, records_in_runs, true);
BENCHMARK_CAPTURE(walk_records, records_one_by_one, false);
BENCHMARK_CAPTURE(record, record_realistic, &real_v);
BENCHMARK_CAPTURE(record, record_hard, &hard_v);
BENCHMARK_CAPTURE(text, e7_realistic, e7, &real_v);
BENCHMARK_CAPTURE(text, snprintf_e7_realistic, libc_e7, &real_v);
BENCHMARK_CAPTURE(text, e7_hard, e7, &hard_v);
BENCHMARK_CAPTURE(text, snprintf_e7_hard, libc_e7, &hard_v);
BENCHMARK_CAPTURE(text, g4_realistic, g4, &real_v);
BENCHMARK_CAPTURE(text, snprintf_g4_realistic, libc_g4, &real_v);
BENCHMARK_CAPTURE(text, g4_hard, g4, &hard_v);
BENCHMARK_CAPTURE(text, snprintf_g4_hard, libc_g4, &hard_v);

// Number texts as a time history holds them: about 10 significant digits
// ("%.10g"), 17 ("%.17g", as Python's repr), 19 ("%.18e", numpy's
// savetxt), and 17 digits with big exponents for the hard set.
enum { REAL, REPR, NUMPY, HARD };
static std::vector<std::string> texts(int kind)
{
    std::vector<std::string> v;
    char b[64];
    for (int i = 0; i < 4096; i++) {
        double x = (unit() - 0.5) * 3e3;
        if (kind == REAL) snprintf(b, sizeof b, "%.10g", x);
        else if (kind == REPR) snprintf(b, sizeof b, "%.17g", x / 1e3);
        else if (kind == NUMPY) snprintf(b, sizeof b, "%.18e", x);
        else if (i % 2) snprintf(b, sizeof b, "%.17g", std::ldexp(unit() + 1, (int)(rnd() % 2000) - 1000));
        else snprintf(b, sizeof b, "%.17ge-310", unit());
        v.push_back(b);
    }
    return v;
}

static const std::vector<std::string> real_t = texts(REAL), repr_t = texts(REPR), numpy_t = texts(NUMPY),
                                      hard_t = texts(HARD);

// Each text as the reader sees it, in a buffer that goes on after it (a
// line feed, then more bytes), so that the scanner may take its road for
// plain numbers, which needs 64 bytes ahead; with tight, in a buffer that
// ends with the text, which leaves it the general road.
static void scan(benchmark::State &st, const std::vector<std::string> *v, bool tight)
{
    std::vector<std::vector<unsigned char>> bufs;
    for (const std::string &s : *v) {
        std::vector<unsigned char> b(s.begin(), s.end());
        if (!tight) b.resize(s.size() + 64, '\n');
        bufs.push_back(std::move(b));
    }
    size_t k = 0, n = bufs.size();
    for (auto _ : st) {
        const std::vector<unsigned char> &b = bufs[k];
        if (++k == n) k = 0;
        double x;
        bool ok;
        benchmark::DoNotOptimize(scan_number(b.data(), b.data() + b.size(), &x, &ok));
        benchmark::DoNotOptimize(x);
    }
    st.SetItemsProcessed(st.iterations());
}

static void libc_strtod(benchmark::State &st, const std::vector<std::string> *v)
{
    size_t k = 0, n = v->size();
    for (auto _ : st) {
        const std::string &s = (*v)[k];
        if (++k == n) k = 0;
        benchmark::DoNotOptimize(strtod(s.c_str(), nullptr));
    }
    st.SetItemsProcessed(st.iterations());
}

BENCHMARK_CAPTURE(scan, scan_realistic, &real_t, false);
BENCHMARK_CAPTURE(scan, scan_realistic_general, &real_t, true);
BENCHMARK_CAPTURE(libc_strtod, strtod_realistic, &real_t);
BENCHMARK_CAPTURE(scan, scan_repr, &repr_t, false);
BENCHMARK_CAPTURE(scan, scan_repr_general, &repr_t, true);
BENCHMARK_CAPTURE(libc_strtod, strtod_repr, &repr_t);
BENCHMARK_CAPTURE(scan, scan_numpy, &numpy_t, false);
BENCHMARK_CAPTURE(scan, scan_numpy_general, &numpy_t, true);
BENCHMARK_CAPTURE(libc_strtod, strtod_numpy, &numpy_t);
BENCHMARK_CAPTURE(scan, scan_hard, &hard_t, false);
BENCHMARK_CAPTURE(libc_strtod, strtod_hard, &hard_t);

BENCHMARK_MAIN();
