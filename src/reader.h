// What the two readers of the time history share, and nothing else
// includes: the input as it is read, and the pairing rules with their
// state. The stream reader and the store are in history.cpp, the chunked
// reader in chunks.cpp; both pair numbers through the steps below, so the
// rules are written here once.
#pragma once

#include "lindrel.h"
#include "scan.h"

// --- the input ---

// The general road reads a number to its end, so reading keeps at least
// KEEP bytes ahead of a general scan: a number, its sign and the byte that
// ends it always lie in the buffer whole. (The plain road needs only
// PLAIN_SPAN bytes, scan.h.)
constexpr size_t KEEP = MAX_CHARS + 2;

// The bytes read ahead of the scan and not yet scanned, n of them at p,
// the first at offset off of the file, and whether the input has ended
// after them: where the chunked reader takes over from the stream reader.
struct unread {
    const unsigned char *p;
    size_t n;
    int64_t off;
    bool eof;
};
unread input_unread();

// Up to n bytes of the time history, whose next byte is at offset off, in
// order; a failure is noted with its offset.
long read_in(unsigned char *p, size_t n, int64_t off);

// --- pairing ---
//
// Numbers are paired in the order they stand: a time, then its amplitude.
// What stands at a place is a number (NUM), a hole (HOLE: a lone sign or
// point, taken without giving a number), a stop (STOP: nothing that can
// begin a number) or the end of the input (END). The pairing wants a TIME
// or an AMPLITUDE, until it is OVER:
//
//   TIME, a number, room left   the time of sample at; AMPLITUDE next
//   TIME, anything else         OVER. A number or a hole that a full store
//                               leaves unread sets full; otherwise a stop or
//                               a hole is where the reading stopped (at the
//                               amplitude before, when that failed); the
//                               end stops nothing
//   AMPLITUDE, a number         the amplitude of sample at; TIME next
//   AMPLITUDE, a hole or stop   the amplitude 0, its place kept in afail;
//                               TIME next, after what was taken (at a stop
//                               that is the same place, where the time fails)
//   AMPLITUDE, the end          the amplitude 0; OVER
//
// take() is the table. The readers' fast paths take the one case that
// nearly every pair is, "TIME, two numbers, room left", as the first and
// third rows taken one after the other, through the same steps that take()
// uses: check_time for the order of the times (put_pair stores a pair and
// calls it), room for the store's end, and pairs_taken for the state the
// two rows leave.
enum { NUM, HOLE, STOP, END, MORE };
enum { TIME, AMPLITUDE, OVER };

extern int want;      // TIME, AMPLITUDE or OVER
extern int32_t at;    // the sample being read
extern int64_t afail; // where the amplitude before failed, -1 when it did not
// The place that ended the reading; for a hole that stopped it, the end of
// its bytes: only the byte after a lone sign or point tells it from the
// start of a number, so a failed read there leaves the stop unknown.
extern int64_t end_at;

// Samples the store has room for.
inline int32_t room() { return MAX_SAMPLES - at; }

// The time of sample k, v, goes back: below before, the time of sample k -
// 1, or a NaN. The walk must then go step by step (found.unsorted), and
// the first time that goes back is noted (found.back). True when v is that
// first one: the caller then notes where its text is (found.back_at),
// which only it can tell, and only the first time needs.
[[gnu::noinline]] bool disorder(int32_t k, double v, double before);

// The order of the time v of sample k, just stored, against before, the
// time of sample k - 1. (take() checks no first time; the fast paths give
// it -infinity, which any time the scanner makes is at or above: the
// scanner never makes a NaN.) Returns what disorder() returns, false when
// the time is in order.
[[gnu::always_inline]] inline bool check_time(int32_t k, double v, double before)
{
    if (!(v >= before)) [[unlikely]]
        return disorder(k, v, before);
    return false;
}

// A whole pair into sample k, as the first row of the table (take()) and
// then the third store it.
[[gnu::always_inline]] inline bool put_pair(int32_t k, double tv, double av, double before)
{
    t[k] = tv;
    a[k] = av;
    return check_time(k, tv, before);
}

// The state after whole pairs stored by put_pair from sample at up to k:
// a time wanted next, at k, and no amplitude before it failed.
inline void pairs_taken(int32_t k)
{
    if (k != at) {
        at = k;
        afail = -1;
    }
}

// What stands at offset off (kind, and v for a number), taken by the rules
// above.
[[gnu::always_inline]] inline void take(double v, int kind, int64_t off)
{
    if (want == AMPLITUDE) {
        a[at++] = kind == NUM ? v : 0;
        if (kind != NUM) [[unlikely]] // a made-up amplitude, which the notes name
            keep_zero(at - 1, off, kind == END);
        afail = kind == HOLE || kind == STOP ? off : -1;
        want = kind == END ? OVER : TIME;
    } else if (kind == NUM && room() > 0) {
        t[at] = v;
        if (at > 0 && check_time(at, v, t[at - 1])) [[unlikely]]
            found.back_at = off;
        afail = -1;
        want = AMPLITUDE;
    } else {
        if (room() == 0 && (kind == NUM || kind == HOLE)) full = true;
        else if (kind != END) found.stop = afail >= 0 ? afail : off;
        want = OVER;
    }
    if (want == OVER) end_at = off;
}

// --- the chunked reader (chunks.cpp) ---

// Reads the rest of the input, from inbuf + pos on, in chunks scanned by
// the worker threads, and pairs it; false, with nothing read, when the
// system gives too little memory for the chunks.
bool read_chunks();
