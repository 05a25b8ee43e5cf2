// The seeded generator of the tests' random inputs (splitmix64): the same
// values on every compiler and platform, so a failing case can be drawn
// again anywhere from its seed.
#pragma once

#include <cstdint>

namespace {

uint64_t seed;

uint64_t next64()
{
    uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int below(int n) { return (int)(next64() % (uint64_t)n); }

} // namespace
