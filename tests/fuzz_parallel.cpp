// Fuzz target for the threads: the bytes are a time history, read by the
// stream reader on one thread and in chunks by three, with chunks of 1 to
// 64 bytes (the first byte's low six bits say how many), and walked when
// the span is short enough to write: in blocks, since the walk's threshold
// is 0 here. With the first byte's bit 6 set, the bytes from an offset
// that the second byte picks cannot be read. Everything must come out the
// same.
#include "parallel_run.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

static void differ(const char *what)
{
    fprintf(stderr, "the threads changed %s\n", what);
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    size_t chunk = 1 + data[0] % 64;
    std::string in((const char *)data + 1, size - 1);
    int64_t bad = data[0] & 0x40 && size > 1 ? (int64_t)(data[1] * 257u % size) : -1;
    result one = run(in, 1, 1 << 19, false, bad);
    // a walk of at most 2,000 records, or none: with times out of order each
    // step may search the whole store, and far from 0 the step vanishes in
    // the first time, so that the grid stands still for a long time
    bool walk = one.last >= 0 && t[last] - t[0] < 0.1 && t[last] - t[0] >= 0 && std::fabs(t[0]) < 1e6;
    if (walk) one = run(in, 1, 1 << 19, true, bad);
    result more = run(in, 3, chunk, walk, bad);
    if (one.store != more.store || one.last != more.last || one.nt != more.nt) differ("the store");
    if (one.full != more.full || one.unsorted != more.unsorted || one.rfail != more.rfail)
        differ("what the reading found");
    if (one.con != more.con) differ("the console");
    if (one.err != more.err) differ("the notes");
    if (one.aout != more.aout) differ("a.out");
    return 0;
}
