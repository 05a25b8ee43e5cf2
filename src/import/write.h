// Writing a record: the one step of lindrel-import after its readers.
#pragma once

#include "../platform.h"
#include "import.h"

// r to f as the lines lindrel reads, "TIME AMP\n", the first time 0 unless
// keep_time (then as the file states them: a listed time as listed, a
// stated step or rate from the stated start). False with why set where a
// time cannot be written exactly, the amplitudes run short or no start is
// stated to keep; false with why empty where a write failed.
bool write_samples(os_file f, const record &r, bool keep_time, std::string &why);

// All n bytes at p to f, however many writes that takes; false when one fails.
bool write_all(os_file f, const char *p, size_t n);
inline bool write_all(os_file f, const std::string &s) { return write_all(f, s.data(), s.size()); }
