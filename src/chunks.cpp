// The chunked reader: a regular file of some size read in chunks, each
// scanned into values by a worker thread, and paired in order on the
// thread that reads, by the rules of reader.h.
#include "reader.h"

#include <bit>
#include <cstring>

// --- reading in chunks, scanned by the worker threads ---
//
// A regular file of some size is read in order, as the stream reader reads
// it, but in chunks, each cut where a scan would begin anew: after white
// space, or, within a long run without any, after a number found by
// scanning the run from its start. The workers scan the chunks into
// values; this thread pairs the values in order, chunk after chunk, with
// the very rules of take(). So the store, the counts, the place of a stop
// and every note are those of the stream reader.

static const size_t TEXT_CAP = (1 << 20) + (1 << 16); // a chunk's text, at most
static const size_t HOLE_CAP = 256;
static const uint64_t HOLE_BITS = 0x7FF4000000000001ull; // a NaN: the scanner never makes one

size_t chunk_text = 1 << 19; // bytes read for a chunk (tests make it small)
int64_t chunk_min = 4 << 20; // files below this size are read as a stream

// Values a chunk holds: all that a chunk cut within white space after
// chunk_text bytes can have (two bytes a value at the least), and a few
// more. A chunk that holds more, from a long run without white space,
// or more than HOLE_CAP holes, is scanned on where the slot filled.
static size_t vcap;

// Each on cache lines of its own: a worker fills one while this thread
// fills the next.
struct alignas(64) chunk {
    unsigned char *text; // TEXT_CAP bytes and a NUL
    size_t n;      // its bytes; text[n] is the NUL after them, or the next chunk's first byte, never white space
    int64_t off;   // the file offset of text[0]
    bool last;     // the file ends with it
    size_t from;   // where the scan began
    double *vals;  // vcap of them
    size_t nv;
    int64_t holes[HOLE_CAP]; // the offsets of the holes among vals, in order
    size_t nh;
    int end;       // END: scanned to the end; STOP at stop_at; MORE: vals or holes full, go on from stop_at
    int64_t stop_at;
    bool scanned;
};
static chunk *slot;
static int slots;

// Two slots a thread, in the workers' memory, taken when the chunked
// reading starts, or as many as the system gives memory for; false when it
// gives too little for two, and the file is read as a stream.
static bool slots_get()
{
    vcap = chunk_text / 2 + 8;
    // the text, its NUL and padding to a multiple of 64 bytes, then the values
    const size_t text = (TEXT_CAP + 64) & ~(size_t)63, each = text + vcap * sizeof(double);
    static chunk all[2 * MAX_THREADS];
    for (slots = 2 * threads < 2 * MAX_THREADS ? 2 * threads : 2 * MAX_THREADS; slots >= 2; slots /= 2) {
        unsigned char *m = (unsigned char *)pool_memory(slots * each);
        if (!m) continue;
        slot = all;
        for (int k = 0; k < slots; k++) {
            slot[k] = {};
            slot[k].text = m + k * each;
            slot[k].vals = (double *)(m + k * each + text);
        }
        return true;
    }
    return false;
}

// Scans the chunk's text from its from into values, as read_stream would.
static void scan_chunk(int64_t k)
{
    chunk &c = slot[k];
    const unsigned char *p = c.text + c.from, *e = c.text + c.n;
    // plain numbers begin before fe (the text's bytes past c.n are the next
    // chunk's, or the NUL and padding: plain_end counts only the text's own)
    const unsigned char *fe = plain_end(c.text, e);
    // values go on up to cap: vcap, or as many as there are once the
    // holes fill their room
    size_t nv = 0, nh = 0, cap = vcap;
    for (;;) {
        while (white[*p]) p++;
        // the plain road where it may read, as scan_number takes it
        if (p < fe && nv != cap)
            if (plain r = scan_plain(p); r.end) {
                c.vals[nv++] = r.v;
                p = r.end;
                continue;
            }
        if (p == e) {
            c.end = END;
            break;
        }
        if (nv == cap) {
            c.end = MORE;
            c.stop_at = c.off + (p - c.text);
            break;
        }
        double v;
        bool ok;
        size_t took = scan_general(p, e, &v, &ok);
        if (ok) c.vals[nv++] = v;
        else if (took) {
            c.holes[nh++] = c.off + (p - c.text);
            c.vals[nv++] = std::bit_cast<double>(HOLE_BITS);
            if (nh == HOLE_CAP) cap = nv;
        } else {
            c.end = STOP;
            c.stop_at = c.off + (p - c.text);
            break;
        }
        p += took;
    }
    c.nv = nv;
    c.nh = nh;
}

// The offset of value v of the chunk's last scan, found by scanning again.
static int64_t value_at(const chunk &c, size_t v)
{
    const unsigned char *p = c.text + c.from, *e = c.text + c.n;
    for (size_t k = 0;; k++) {
        while (white[*p]) p++;
        if (k == v) return c.off + (p - c.text);
        double x;
        bool ok;
        p += scan_number(p, e, &x, &ok);
    }
}

// The end of the hole at offset off of the chunk's text, found by scanning
// it again.
static int64_t hole_end(const chunk &c, int64_t off)
{
    double x;
    bool ok;
    return off + (int64_t)scan_number(c.text + (off - c.off), c.text + c.n, &x, &ok);
}

// Values from v on of a chunk without holes, paired as take() pairs them,
// as long as whole pairs find room in the store: an amplitude that the
// chunk before left wanted, then "TIME, two numbers, room left" pair after
// pair. A number is all that stands there, so besides the plain case only
// a time that goes back can happen, and put_pair notes it. That this is
// take() rests also on the chunks' scan giving the values the stream
// reader's scan gives, which unit_parallel.cpp checks. Returns the first
// value not paired.
static size_t pair_plain(const chunk &c, size_t v)
{
    if (want == AMPLITUDE && v < c.nv) take(c.vals[v++], NUM, -1);
    size_t end = v + 2 * (size_t)((c.nv - v) / 2);
    if ((end - v) / 2 > (size_t)room()) end = v + 2 * (size_t)room();
    int32_t k = at;
    double before = k > 0 ? t[k - 1] : -__builtin_huge_val();
    for (; v < end; v += 2, k++) {
        double x = c.vals[v];
        if (put_pair(k, x, c.vals[v + 1], before)) [[unlikely]]
            found.back_at = value_at(c, v); // the offset, found only now
        before = x;
    }
    pairs_taken(k);
    return v;
}

// Pairs the values of one chunk; afterwards its slot may be reused.
static void pair_chunk(chunk &c)
{
    for (;;) {
        size_t nh = 0;
        // a chunk without holes first by pair_plain, take() by the shortest
        // way: the same store as long as the chunks' scan gives the stream
        // reader's values (unit_parallel.cpp), and its plain road the
        // general road's (unit_plain.cpp)
        for (size_t v = c.nh == 0 ? pair_plain(c, 0) : 0; v < c.nv && want != OVER; v++) {
            double x = c.vals[v];
            bool hole = std::bit_cast<uint64_t>(x) == HOLE_BITS;
            int32_t back = found.back;
            // a number's offset is found again only where it is needed
            take(x, hole ? HOLE : NUM, hole ? c.holes[nh++] : -1);
            if (found.back != back) found.back_at = value_at(c, v);
            if (want == OVER && !hole) end_at = value_at(c, v);
            if (want == OVER && hole && !full) end_at = hole_end(c, end_at);
        }
        if (want == OVER) return;
        if (c.end == STOP) {
            while (want != OVER) take(0, STOP, c.stop_at);
            return;
        }
        if (c.end == END) {
            if (c.last) take(0, END, c.off + (int64_t)c.n);
            return;
        }
        // more values than the slot holds: the rest, scanned here
        c.from = (size_t)(c.stop_at - c.off);
        scan_chunk(&c - slot);
    }
}

// Where the chunk in text[0, n) ends, or 0 when more bytes are needed.
// Scanning each chunk from its start must give what one scan of the whole
// gives, and the byte after a chunk, text[cut], is never white space: the
// skip in scan_chunk may run onto that byte (or onto the NUL after the
// text), and stops there.
//  - Normally the chunk ends after the white space nearest before limit,
//    or, when the text before limit has none, the first after it; always
//    past the whole run of white space. A scan of the whole begins anew
//    after white space too.
//  - A run without white space that fills half of a chunk's room is cut
//    after one of its numbers, found by scanning the run from the text's
//    start, where the scan of the whole begins too: the first number that
//    ends KEEP bytes or fewer before the text does. It began more than KEEP
//    bytes before, further than a number and its sign reach, so the end of
//    the text cannot have cut it short.
//  - Where that scan meets a stop, the reading ends there: the cut is one
//    byte past it, so that the chunk holds the stop, and its scan ends at
//    the stop without reaching the byte after the chunk.
static size_t cut(const unsigned char *text, size_t n, size_t limit)
{
    if (limit > n) limit = n;
    size_t w = limit;
    while (w > 0 && !white[text[w - 1]]) w--;
    if (w == 0)
        for (w = limit; w < n && !white[text[w]]; w++) {}
    // past the whole run of white space: the byte after a chunk is never
    // white space, so the scan's skip stops at the chunk's end
    while (w < n && white[text[w]]) w++;
    if (w > 0 && (w < n || white[text[n - 1]])) return w;
    if (n < TEXT_CAP / 2) return 0;
    const unsigned char *p = text, *e = text + n;
    while (e - p > (long)KEEP) {
        double v;
        bool ok;
        size_t took = scan_number(p, e, &v, &ok);
        if (!took) return (size_t)(p - text) + 1;
        p += took;
    }
    return (size_t)(p - text);
}

bool read_chunks()
{
    if (!slots_get()) return false;
    unread u = input_unread();
    int64_t given = 0, paired = 0, off = u.off; // off: the file offset of the next chunk
    size_t carry = u.n;                         // bytes read and in no chunk yet, at carried
    const unsigned char *carried = u.p;
    bool eof = u.eof;
    while (want != OVER) {
        chunk &c = slot[given % slots];
        if (given - paired == slots) { // the slot's chunk first
            pool_wait(&c.scanned);
            pair_chunk(c);
            paired++;
            continue;
        }
        memmove(c.text, carried, carry);
        size_t n = carry, w;
        // chunk_text bytes, and more until the white space after them
        for (size_t upto = chunk_text;; upto = n + (1 << 16)) {
            while (!eof && n < upto && n < TEXT_CAP) {
                long r = read_in(c.text + n, (upto < TEXT_CAP ? upto : TEXT_CAP) - n, off + (int64_t)n);
                if (r <= 0) eof = true; // a failed read ends the reading there
                if (r > 0) {
                    keep_head(c.text + n, (size_t)r);
                    n += (size_t)r;
                }
            }
            c.text[n] = 0;
            if ((w = cut(c.text, n, chunk_text)) || eof) break;
        }
        found.size = off + (int64_t)n;
        c.n = w ? w : n;
        c.last = eof && c.n == n;
        c.off = off;
        c.from = 0;
        carried = c.text + c.n;
        carry = n - c.n;
        off += (int64_t)c.n;
        pool_give(scan_chunk, given % slots, &c.scanned);
        given++;
        if (c.last) break;
    }
    for (; paired < given; paired++) {
        chunk &c = slot[paired % slots];
        pool_wait(&c.scanned);
        if (want != OVER) pair_chunk(c);
    }
    // the bytes where the reading stopped, read again: the chunks that held
    // them may be gone
    if (found.stop >= 0) {
        static unsigned char b[256];
        long r = read_again(b, sizeof b, found.stop);
        // a failed read among them: those before it, byte by byte
        for (r = r < 0 ? 0 : r; r < (long)sizeof b && read_again(b + r, 1, found.stop + r) == 1; r++) {}
        keep_stop(b, b + r);
    }
    return true;
}
