// The fixture of the tests that hold whole runs of the program on drawn
// inputs to what they must give (unit_walk.cpp, unit_parallel.cpp): the
// rounds they draw, the knobs that run() sets put back as the test found
// them, and the input of a failed round kept to be run again by hand.
#pragma once

#include "lindrel.h"
#include "parallel_run.h"
#include "seeded.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Rounds of drawn inputs; fewer where a sanitizer or an emulator makes
// every run slow.
#ifdef SLOW_BUILD
const int ROUNDS = 60;
#else
const int ROUNDS = 400;
#endif

class whole_runs : public ::testing::Test {
protected:
    void SetUp() override
    {
        threads0 = threads;
        chunk_text0 = chunk_text;
        chunk_min0 = chunk_min;
        walk_min0 = walk_min;
    }
    void TearDown() override
    {
        threads = threads0;
        chunk_text = chunk_text0;
        chunk_min = chunk_min0;
        walk_min = walk_min0;
        fail_from = -1;
    }
    // A round that failed: its input kept at path (the last such round's),
    // and counted. The tests draw no more rounds after five.
    void failed(const std::string &in, const char *path)
    {
        if (FILE *f = fopen(path, "wb")) fwrite(in.data(), 1, in.size(), f), fclose(f);
        failures++;
    }
    bool more(int round) const { return round < ROUNDS && failures < 5; }

private:
    int failures = 0;
    int threads0 = 0;
    size_t chunk_text0 = 0;
    int64_t chunk_min0 = 0;
    int32_t walk_min0 = 0;
};

} // namespace
