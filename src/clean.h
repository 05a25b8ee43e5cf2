// The name a conversion of a file writes its clean text to: lindrel's hints
// and lindrel-import use this one rule, so that a hint and an import of one
// file agree, and two files that differ only in their extension never share
// a clean name.
#pragma once

#include <cstddef>

// Writes into b (room for cap bytes, the NUL included) the k-th name (k >= 1)
// that a conversion of the file at path writes to, in the working directory:
// the name without its folder, extension kept, then "-clean.txt"
// ("rec.csv" -> "rec.csv-clean.txt"); with a channel, "-CHANNEL" before
// "-clean" ("rec.sac-BHZ-clean.txt"). A name this rule made ("S-clean.txt",
// "S-clean2.txt") gives the next number ("S-clean2.txt", "S-clean3.txt"),
// so that a conversion never writes to the file it reads. A k above 1 skips
// that many numbers on, for a name found taken. Control characters, and
// folder separators in a channel, become '_'. False when it does not fit.
bool clean_name(char *b, size_t cap, const char *path, const char *channel, int k);
