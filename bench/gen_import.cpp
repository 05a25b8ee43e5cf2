// Inputs for bench/import.sh: the three files a user brings most often, at
// the store's size.
//   gen_import at2 FILE     5,000,000 values at 20 kHz, PEER AT2 layout (5 a row, E notation)
//   gen_import csv FILE     5,000,000 lines "time,amplitude" under a header, uneven times
//   gen_import mseed FILE   a day of one channel at 50 Hz (4,320,000 samples), Steim2, 4096-byte records
// The values are a seeded random walk, so every run times the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libmseed.h>

static uint64_t s = 0x9E3779B97F4A7C15ull;
static uint64_t next()
{
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return s;
}

static void at2(FILE *f)
{
    const int n = 5000000;
    fprintf(f, "PEER NGA STRONG MOTION DATABASE RECORD\nBENCH 2026, SYNTHETIC, 000\n"
               "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS= %d, DT= .00005 SEC\n", n);
    double v = 0;
    for (int k = 0; k < n; k++) {
        v += ((double)(next() >> 11) / 9007199254740992.0 - 0.5) * 1e-3;
        fprintf(f, "%15.7E%s", v, k % 5 == 4 || k == n - 1 ? "\n" : "");
    }
}

static void csv(FILE *f)
{
    fprintf(f, "time (s),acceleration (g)\n");
    double t = 0, v = 0;
    for (int k = 0; k < 5000000; k++) {
        fprintf(f, "%.6f,%.7g\n", t, v);
        t += 0.00005 + (double)(next() % 100) * 0.000001;
        v += ((double)(next() >> 11) / 9007199254740992.0 - 0.5) * 1e-2;
    }
}

static FILE *out;
static void put(char *rec, int len, void *) { fwrite(rec, 1, (size_t)len, out); }

static void mseed(FILE *f)
{
    out = f;
    const int n = 4320000;
    int32_t *d = (int32_t *)malloc(sizeof(int32_t) * n);
    int32_t v = 0;
    for (int k = 0; k < n; k++) d[k] = v += (int32_t)(next() % 2001) - 1000;
    MSRecord *m = msr_init(nullptr);
    strcpy(m->network, "XX");
    strcpy(m->station, "BENCH");
    strcpy(m->location, "00");
    strcpy(m->channel, "HHZ");
    m->dataquality = 'D';
    m->starttime = ms_timestr2hptime((char *)"2026-01-01T00:00:00.000000");
    m->samprate = 50.0;
    m->reclen = 4096;
    m->encoding = DE_STEIM2;
    m->byteorder = 1;
    m->datasamples = d;
    m->numsamples = n;
    m->sampletype = 'i';
    int64_t packed = 0;
    msr_pack(m, put, nullptr, &packed, 1, 0);
    m->datasamples = nullptr;
    msr_free(&m);
    free(d);
}

int main(int argc, char **argv)
{
    if (argc != 3) return 2;
    FILE *f = fopen(argv[2], "wb");
    if (!f) return 1;
    if (!strcmp(argv[1], "at2")) at2(f);
    else if (!strcmp(argv[1], "csv")) csv(f);
    else if (!strcmp(argv[1], "mseed")) mseed(f);
    else return 2;
    return fclose(f) ? 1 : 0;
}
