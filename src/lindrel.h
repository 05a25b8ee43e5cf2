// State shared by the phases of a run, and the routines that pass it on.
// Every item is static storage: zero when the process starts, alive until it ends.
#pragma once

#include "platform.h"

#include "bitcast.h"
#include <cfloat>
#include <cstddef>
#include <cstdint>

// The records are defined to the last bit, and these are the assumptions
// under them; a target that breaks one must not build.
static_assert(FLT_EVAL_METHOD == 0,
              "doubles must be evaluated in double precision (x87 arithmetic keeps wider intermediates "
              "and would write other records; build for SSE2 or a 64-bit target)");
static_assert(std::endian::native == std::endian::little,
              "the scanner and the number text read and write digit characters as little-endian words");
// WebAssembly's memory has 32-bit addresses: sizes in memory fit them, while
// offsets in a file and counts of records are int64_t everywhere.
#ifdef __wasm32__
static_assert(sizeof(void *) == 4 && sizeof(long long) == 8, "wasm32 has 32-bit pointers");
#else
static_assert(sizeof(void *) == 8 && sizeof(long long) == 8, "a 64-bit target is assumed");
#endif
#ifndef __SIZEOF_INT128__
#error "the number text needs 128-bit integers (GCC or Clang on a 64-bit target)"
#endif

// --- run control and data files (run.cpp) ---

struct stream; // an open data file or the console (text.cpp)

// A name slot holds any path the system accepts (4095 bytes and the NUL).
constexpr int NAME_LEN = 4096;

extern char fname[2][NAME_LEN]; // 0: the time history, 1: always "a.out"
extern const char *lname;       // a first argument too long for slot 0
extern stream *fp[2];           // 0: input, 1: resampled file
extern int iflag;               // 1 when slot 0 holds the first argument

void open_files();
// Ends the run: writes out and closes the resampled file, writes the last
// console lines, and gives the exit status.
int finish(int status);

// --- time history store and reader (history.cpp, chunks.cpp) ---

constexpr int MAX_SAMPLES = 5000000;

extern double t[MAX_SAMPLES]; // seconds
extern double a[MAX_SAMPLES]; // amplitude, in the file's units
extern int32_t last;          // index of the last stored sample, -1 for none
extern int32_t nt;            // pair reads attempted
extern bool full;             // the store filled and a number was left unread
extern bool rfail;            // a read of the time history failed before the reading ended
// Up to n bytes of a regular file's time history from offset off, read
// again, but none from where a read of it failed.
long read_again(unsigned char *p, size_t n, int64_t off);
extern int64_t fail_from;     // tests: reads of the bytes from this offset on fail, as on a bad disk (-1: none)

void read_history();
void reset_history(); // back to the state at process start, for tests
// Regular files of chunk_min bytes or more are read in chunks of about
// chunk_text bytes when there are several threads; tests set both small.
extern size_t chunk_text;
extern int64_t chunk_min;

// The number scanner (scan_number, for the notes and the tests) stands on
// its own, and depends on nothing here.
#include "scan.h"

// --- worker threads (pool.cpp) ---

constexpr int MAX_THREADS = 16;
extern int threads; // threads to use: set from the processors by pool_start unless already set
void pool_start();
// Runs fn(k) on a worker thread, or at once when there is one thread, and
// then sets *done; pool_wait, called by the thread that gives the tasks
// and by no other, waits for that. At most 4 * MAX_THREADS tasks
// may be given and not yet begun.
void pool_give(void (*fn)(int64_t), int64_t k, bool *done);
void pool_wait(const bool *done);
void pool_stop(); // the workers end; pool_give starts them again
// n bytes for the workers' buffers, aligned to 2 MiB: the same block as the
// last call's when it is large enough, which that call's buffers then give
// up. Null when the system refuses the memory.
void *pool_memory(size_t n);

// --- notes on the input (notes.cpp) ---

// What the reading found that the user may not expect. Offsets count bytes
// from the start of the file.
struct findings {
    int64_t stop;    // where the reading stopped before the end of the file, -1 if it did not
    int32_t back;    // index of the first time below the time before it, 0 when none
    int64_t back_at; // offset of that time's text
    int64_t size;    // bytes read; where the reading ended early, this depends on how far the reader
                     // looked ahead, and only a file read to its end may be judged by it
    bool bom;        // the file began with a byte-order mark
    bool unsorted;   // a time below the time before it, or a NaN among the times
};
extern findings found;

void keep_head(const unsigned char *p, size_t n);   // bytes of the file as they are read, in order
void reset_notes(); // back to the state at process start, for tests
void keep_stop(const unsigned char *p, const unsigned char *e); // the bytes where a scan failed
// Sample k's amplitude was not a number and counts as 0: at offset off, a
// lone sign or point, or bytes that stopped the reading, or (end) the end.
void keep_zero(int32_t k, int64_t off, bool end);
void keep_unread(int64_t off); // where a full store left the file unread
void report_input(); // the notes, on standard error
void report_grid();  // a note before the walk, when the grid times cannot be told apart
void report_open(const char *name, const char *why); // why a data file did not open

// --- resampler (resample.cpp) ---

// The NaN that an invalid operation makes on x86-64: the sign bit, the quiet
// bit and nothing else. Written 1#IND; the walk stores it for any NaN.
constexpr uint64_t IND_NAN = 0xFFF8000000000000ull;

// The double nearest 1/20000, 0x3F0A36E2EB1C432D.
constexpr double dt = 5e-05;

extern const char *refused; // why the walk was refused, or null

void resample();
extern const int32_t BLOCK; // grid steps a write-out of the resampled file holds
extern int32_t walk_min;    // walks of fewer grid steps stay on one thread (tests set it small)
extern int64_t walk_from;   // tests: the walk begins at this step, a multiple of BLOCK (0 otherwise)

// --- formatted output (text.cpp) ---

// An open data file or the console. Output streams collect their text in buf
// with line feeds already expanded to carriage return and line feed.
struct stream {
    os_file fd;
    bool tty;     // a terminal: written out at the end of every call
    bool bad;     // a write-out has failed
    size_t lim;   // characters (before expansion) that fill the buffer
    size_t chars; // characters collected
    size_t n;     // bytes collected
    char *buf;    // room for 2 * lim bytes
    bool raw;     // line feeds go out alone: standard error, not console text
};

extern stream *out; // standard output
extern stream *err; // standard error, written out at the end of every call

void start_output();
stream *open_output(const char *name, bool *busy);
// Writes out what the buffer holds; false when the write-out failed.
bool flush(stream *s);
void print(stream *s, const char *fmt, ...);
// One record, "\n %14.7e %14.7e", into s; write_record puts it into fp[1].
void put_record(stream *s, double tt, double v);
// n records, tt[k] and v[k], as n calls of put_record write them.
void put_records(stream *s, const double *tt, const double *v, int n);
inline void write_record(double tt, double v) { put_record(fp[1], tt, v); }

// Number text, for the notes and for tests. text_e writes v as "%14.7e"
// does (14 or 15 bytes); text_g as "%.4g" does, without the field's blanks
// (at most 11 bytes). Both return the length written. text_e stores
// nothing past its text; text_g may use all 11 bytes of b for a shorter one.
int text_e(char *b, double v);
int text_g(char *b, double v);
