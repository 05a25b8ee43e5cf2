// The one door to the operating system. Everything the program asks of it,
// files, the standard streams, signals, the clock, the processors and memory
// advice, goes
// through these routines; platform_posix.cpp and platform_win.cpp are the
// two implementations, and the build takes one of them. The rest of the
// program is plain standard C++.
//
// A file is an os_file: a descriptor on POSIX, a HANDLE on Windows, -1 when
// there is none. Names are UTF-8 byte strings on every system.
#pragma once

#include <cstddef>
#include <cstdint>

typedef intptr_t os_file;
constexpr os_file NO_FILE = -1;

// Start-up, before any other call: the standard streams made safe to write
// (a closed one is replaced by the null device, so a data file can never
// take its place), a write to a vanished reader or past a size limit made
// to fail instead of ending the process, and on Windows the arguments
// taken again from the wide command line as UTF-8.
void os_start(int *argc, char ***argv);

os_file os_stdout();
os_file os_stderr();
bool os_isatty(os_file f); // a terminal or console, not a file, pipe or null device

// Why the last open failed, in words that are the same on every system.
enum os_why { OS_MISSING, OS_IS_DIR, OS_DENIED, OS_BUSY, OS_LONG, OS_OTHER };
os_why os_open_why();

// Opens an existing file for reading. NO_FILE when it cannot be opened or
// is a directory.
os_file os_open_read(const char *name);

// Opens the output for writing, created when missing, and empties it, but
// only once this run holds it alone: a regular file is locked against other
// writers first, and one already held is left untouched (*busy set). A
// device such as the null device is neither locked nor emptied.
os_file os_open_write(const char *name, bool *busy);

// Creates a new file for writing, refusing one that exists already (for a
// temporary name that must be this run's own). NO_FILE on failure.
os_file os_open_new(const char *name);
// Renames from to to, replacing a file of that name; false on failure.
bool os_rename(const char *from, const char *to);
// Removes a file; false on failure.
bool os_remove(const char *name);

// True when name leads to the file already open as f.
bool os_same_file(os_file f, const char *name);

// Bytes read (0 at the end of the file) or -1 on failure; interrupted
// calls are retried.
long os_read(os_file f, void *buf, size_t n);
// The size of a regular file, or -1 for anything else (a pipe, a device).
int64_t os_size(os_file f);
// Bytes read from offset off of a regular file (0 at its end) or -1 on
// failure. Calls from several threads at once are safe; where os_read
// would go on afterwards is not defined, so a file is read by one or the
// other, or by os_read_at once os_read is done with it.
long os_read_at(os_file f, void *buf, size_t n, int64_t off);
// Bytes written, at least 1, or -1 on failure; interrupted calls are
// retried. May write fewer than n.
long os_write(os_file f, const void *buf, size_t n);
// False when the system reports an error at close (a network file system
// or a quota may report a failed write only there).
bool os_close(os_file f);

// The processors this process may run on: its affinity, and on Linux its
// cgroup's quota; at least 1.
int os_cpus();

// Seconds on a clock that never goes back.
double os_now();

// Asks that [p, p + n) be backed by huge pages where the system has them.
void os_advise_huge(void *p, size_t n);

