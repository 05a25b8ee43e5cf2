// The resampler: the walk over the 20 kHz grid, the forward bracket search
// and the linear interpolation, one record per grid time, written out in
// blocks of grid steps; when the times never go back, the blocks are turned
// into text by the worker threads.
//
// The arithmetic is part of the output. The grid time of step i is computed
// afresh as (double)i * dt + t[0], two roundings, never by adding dt to the
// previous time; the value is (1 - c1) * a[j-1] + c1 * a[j], each product
// rounded before the sum. The build forbids contraction into fused
// multiply-adds, so every compiler and target gives the same doubles.
#include "lindrel.h"

#include <bit>
#include <cmath>

static_assert(std::bit_cast<uint64_t>(dt) == 0x3F0A36E2EB1C432Dull, "dt is the double nearest 1/20000");

const char *refused;

// Progress of a long walk, on standard error when that is a terminal and
// nowhere otherwise: percent of the span and records written, a few times
// a second at most, erased when the walk ends. The console transcript and
// the resampled file never see it.
static bool shown;
static double due;

static void progress(int64_t i, double tt)
{
    double tn = os_now();
    if (tn < due) return;
    due = tn + 0.25;
    double span = t[last] - t[0];
    long pc = span > 0 ? (long)(100 * ((tt - t[0]) / span)) : 100;
    print(err, "\r lindrel: %ld%% of the span, %ld records ", pc < 0 ? 0 : pc > 100 ? 100 : pc, (long)i + 1);
    shown = true;
}

// The walk must end by step INT32_MAX, so that a run writes at most 2^31
// records, and it can only end when both end times are finite. Steps are
// counted in 64 bits: the blocks that hold the last accepted steps reach
// past INT32_MAX.
static const char *beyond_limits()
{
    if (!std::isfinite(t[0])) return "the first time is not finite";
    if (!std::isfinite(t[last])) return "the last time is not finite";
    if (!((double)INT32_MAX * dt + t[0] > t[last]))
        return "it needs more than 2147483647 grid steps of 5e-005 s";
    return nullptr;
}

// The walk is cut into blocks of BLOCK grid steps, and the records of a
// block go out in one write-out (the first record with block 0). So a file
// whose writing fails keeps the same prefix however many threads made it.
const int32_t BLOCK = 16384;
int32_t walk_min = 4 * BLOCK; // grid steps below which the walk stays on this thread
int64_t walk_from;            // the first step walked, a multiple of BLOCK: 0 but in tests

// The search of one step, from j = js on: the first j at which the pair of
// samples j - 1 and j holds the grid time tt exactly, t[j-1] before t[j],
// or brackets it strictly. The record's value goes to *y, and the next
// search's start, j - 1 or 0, to *ps as the place &t[js]. False when the
// search passed the last sample, e = &t[n], without a record: the next one
// starts at n.
//
// The first time met is t[j-1] (t[0] when j is 0, where there is no pair).
// Once tt is known to differ from it, every pair's question on its left
// time is answered: a pair is left only when tt differs from its right
// time, which is the next pair's left time. So a pair costs one
// comparison, tt > t[j], when the walk moves over it. Below t[j], the pair
// brackets tt when t[j-1] is below it too; at neither side of t[j], tt
// equals it, or t[j] is not a number.
static inline bool search(double tt, const double **ps, const double *e, double *y)
{
    const double *p = *ps;
    if (p > t) {
        if (tt == p[-1]) { *y = a[p - 1 - t]; *ps = p - 1; return true; }
    } else {
        if (tt == t[0]) { *y = a[0]; return true; }
        p++;
    }
    for (; p <= e; p++) {
        double hi = *p;
        if (tt > hi) continue;
        if (tt < hi) {
            double lo = p[-1];
            if (!(lo < tt)) continue;
            const double *q = a + (p - t);
            double num = tt - lo;
            double den = hi - lo;
            double c1 = num / den;
            double c0 = 1.0 - c1;
            double v = c0 * q[-1] + c1 * q[0];
            // Only an invalid operation (infinity minus infinity, zero times
            // infinity) makes a NaN here, and its sign bit differs between
            // processors: x86-64 sets it, AArch64 does not. The record takes
            // the one pattern x86-64 makes, everywhere.
            *y = v != v ? std::bit_cast<double>(IND_NAN) : v;
            *ps = p - 1;
            return true;
        }
        if (tt == hi) { *y = a[p - t]; *ps = p - 1; return true; }
        // hi is not a number (tt itself always is: t[0] is finite): tt is
        // neither above, below nor equal to it, so the pair neither holds
        // nor brackets tt, as the tests in their defined order also find,
        // each comparison with a NaN being false. The walk moves on, and
        // at the next pair the NaN, now lo, brackets nothing either.
    }
    *ps = e;
    return false;
}

// Records go to the stream in runs of RUN: the search keeps its state in
// registers, with no call between one step and the next, and the record
// text is made in a loop of its own.
static const int RUN = 64;

// Steps [i, i1) of the walk into s, from the bracket search's start *jsp,
// which carries from one step to the next. False when a step's time has
// passed the last time: the walk is over.
static bool steps(stream *s, int64_t i, int64_t i1, int32_t *jsp)
{
    const double *e = t + last, *ps = t + *jsp;
    const double t0 = t[0], tl = *e;
    double rt[RUN], rv[RUN]; // the records of the run so far
    int k = 0;
    bool more = true;
    for (; i < i1; i++) {
        double tt = (double)i * dt + t0;
        if (tt > tl) { more = false; break; }
        if (ps > e) { // js past the last sample: no search at this step
            ps--;
            continue;
        }
        if (!search(tt, &ps, e, &rv[k])) continue;
        rt[k] = tt;
        if (++k == RUN) {
            put_records(s, rt, rv, k);
            k = 0;
        }
    }
    if (k) put_records(s, rt, rv, k);
    if (more) *jsp = (int32_t)(ps - t);
    return more;
}

// Writes out a block's records; false when that failed and the walk stops.
static bool block_out(stream *s)
{
    if (s != fp[1]) s->fd = fp[1]->fd;
    if (!flush(s)) fp[1]->bad = true;
    return !fp[1]->bad;
}

static void walk(bool tty)
{
    int32_t js = 1;
    for (int64_t i = walk_from;; i += BLOCK) {
        if (tty && (i & 0xFFFFF) == 0) progress(i, (double)i * dt + t[0]);
        bool more = steps(fp[1], i, i + BLOCK, &js);
        if (!block_out(fp[1]) || !more) return;
    }
}

// --- the walk in blocks, on the worker threads ---
//
// When the times never go back, the bracket search of a step finds the
// first j >= 1 with t[j-1] == tt, t[j] == tt, or t[j-1] < tt < t[j],
// wherever it starts from, as long as it starts at or before that j: no
// earlier j can bracket a later step, and the forward walk starts each step
// at the last step's j - 1. With sorted times that j is max(1, k), k the
// first index with t[k] >= tt, since every time before k is below tt. So
// each block starts its search there, and its records are those of the
// forward walk.

// The records of a block on their way to the file. Each part lies on cache
// lines of its own, so that the worker that fills one never writes a line
// that another worker's part shares (that false sharing made the walk 1.3
// times slower on two processors). The parts and their buffers are
// taken when the walk starts, for the threads in use, from the workers'
// memory.
static const size_t PART_CHARS = (size_t)(BLOCK + 1) * 33; // a block's records and the first one
static const size_t PART_BYTES = (2 * PART_CHARS + 64 + 63) & ~(size_t)63; // whole cache lines
struct alignas(64) part_t {
    stream s;
    bool more;  // what steps() returned: false at the end of the walk
    bool ready; // the worker is done with the block
};
static part_t part[2 * MAX_THREADS];
static int nparts;

// The first k >= 1 with t[k] >= tt, by bisection: the times must be in
// order, with no NaN among them (found.unsorted false, resample()).
static int32_t first_bracket(double tt)
{
    int32_t lo = 0, hi = last + 1; // the first k with t[k] >= tt lies in [lo, hi]
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (t[mid] >= tt) hi = mid;
        else lo = mid + 1;
    }
    return lo < 1 ? 1 : lo;
}

static void walk_part(int64_t b)
{
    part_t &p = part[b % nparts];
    p.s.n = p.s.chars = 0;
    int64_t i0 = b * BLOCK;
    if (i0 == walk_from) put_record(&p.s, t[0], a[0]);
    int32_t js = first_bracket((double)i0 * dt + t[0]);
    p.more = steps(&p.s, i0, i0 + BLOCK, &js);
}

// Two parts a thread, in the workers' memory, or as many as the system
// gives memory for; false when it gives too little for two.
static bool parts_get()
{
    for (nparts = 2 * threads < 2 * MAX_THREADS ? 2 * threads : 2 * MAX_THREADS; nparts >= 2; nparts /= 2) {
        char *m = (char *)pool_memory(nparts * PART_BYTES);
        if (!m) continue;
        for (int k = 0; k < nparts; k++) part[k].s = {NO_FILE, false, false, PART_CHARS, 0, 0, m + k * PART_BYTES, false};
        return true;
    }
    return false;
}

static void walk_parts(bool tty)
{
    // block b, given to a worker, and written out in order, uses part b % nparts
    int64_t given = walk_from / BLOCK, done = given, end = given + nparts;
    bool more = true;
    for (; given < end; given++) pool_give(walk_part, given, &part[given % nparts].ready);
    for (; done < given; done++) {
        part_t &p = part[done % nparts];
        pool_wait(&p.ready);
        if (!more) continue;
        int64_t i0 = done * BLOCK;
        if (tty && (i0 & 0xFFFFF) == 0) progress(i0, (double)i0 * dt + t[0]);
        if (!block_out(&p.s) || !p.more) more = false;
        else pool_give(walk_part, given++, &p.ready);
    }
}

void resample()
{
    print(out, "\n   dt= %12.4g \n", dt);
    if (last == -1) {
        write_record(t[0], a[0]);
        return;
    }
    if ((refused = beyond_limits())) {
        write_record(t[0], a[0]);
        print(out, "\n Time span out of range: %s; no grid records were written. \n", refused);
        return;
    }
    report_grid();
    bool tty = os_isatty(os_stderr());
    if (tty) due = os_now() + 0.5;
    pool_start();
    // The blocks find their first bracket by a binary search, which holds
    // only for times that never go back. The reader set found.unsorted
    // (disorder(), reader.h) at any time below the one before it and at
    // any NaN, which is neither at nor above the time before it: so here
    // the times are in order and every one is a number.
    if (threads > 1 && !found.unsorted && last >= 1 && (t[last] - t[0]) / dt > walk_min && parts_get()) walk_parts(tty);
    else {
        write_record(t[0], a[0]);
        walk(tty);
    }
    if (shown) print(err, "\r%60s\r", "");
}
