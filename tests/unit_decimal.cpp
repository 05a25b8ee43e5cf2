// The quick product of the reading (pow5_quick, decimal.h) against the
// exact product in big integers: the gap between the exact value and the
// 64 bits the quick product keeps, in units of their last bit, over random
// digits and powers of ten; and every answer it decides, against the exact
// value rounded to nearest, ties to even.
#include "decimal.h"
#include "seeded.h"

#include <gtest/gtest.h>

namespace {

#if defined(SLOW_BUILD) || !defined(NDEBUG)
const int CASES = 40000;
#else
const int CASES = 400000;
#endif

// True when the bits of b below bit n are all zero.
bool low_zero(const bigint &b, long n)
{
    for (long at = 0; at < n; at += 64) {
        uint64_t w = big_bits(&b, at);
        if (n - at < 64) w &= (1ull << (n - at)) - 1;
        if (w) return false;
    }
    return true;
}

// The exact value of w' * 5^q * 2^s, w' = w shifted up to bit 63: its whole
// part (below 2^128 for the s used here) and whether it has no fraction.
u128 exact(uint64_t w, int q, long s, bool *whole)
{
    bigint b = {};
    b.d[0] = w << std::countl_zero(w);
    b.n = 1;
    *whole = true;
    if (q >= 0) {
        big_mulpow5(&b, q);
    } else {
        big_shl(&b, s); // s > 0 for every q < 0 here
        s = 0;
        for (int k = -q; k > 0; k -= 27) {
            int e = k < 27 ? k : 27;
            if (big_divsmall(&b, (uint64_t)pow5_exact(e))) *whole = false;
        }
    }
    if (s > 0) big_shl(&b, s);
    long at = s < 0 ? -s : 0;
    if (at && !low_zero(b, at)) *whole = false;
    return (u128)big_bits(&b, at + 64) << 64 | big_bits(&b, at);
}

} // namespace

// The exact value lies in [p2, p2 + 2) in units of p2's last bit, and in
// [p2, p2 + 4) with p2 even after the shift by one bit; the shifted gap
// does reach 3, so a bound of p2 + 2 would be wrong. Every value decided
// is the exact one rounded.
TEST(pow5_quick, gap_and_decisions)
{
    seed = 0x9A9F1DEC0ull;
    int max_gap[2] = {0, 0};
    long shifted = 0, decided = 0, wrong = 0;
    for (int n = 0; n < CASES; n++) {
        uint64_t w = next64() >> below(64);
        if (w == 0) w = 1;
        int q = Q_QUICK_MIN + below(Q_QUICK_MAX - Q_QUICK_MIN + 1);
        // p2 as pow5_quick makes it
        const pow5_128 &f = pow5.v[q - Q_MIN];
        int z = std::countl_zero(w);
        uint64_t p2 = (uint64_t)(((u128)(w << z) * f.hi) >> 64);
        int l = (int)(p2 >> 63) ^ 1;
        p2 <<= l;
        // 5^q = (hi:lo + frac) * 2^e, and p2 is the top of w' * hi:lo
        // over 2^128, shifted by l
        bool whole;
        u128 x = exact(w, q, l - f.e - 128, &whole);
        ASSERT_GE(x, (u128)p2) << "w " << w << ", q " << q;
        u128 gap = x - p2;
        ASSERT_LT(gap, (u128)(l ? 4 : 2)) << "w " << w << ", q " << q;
        if ((int)gap > max_gap[l]) max_gap[l] = (int)gap;
        if (l) {
            shifted++;
            ASSERT_EQ(p2 & 1, 0u);
        }
        uint64_t r = pow5_quick(w, q);
        if (r == UNDECIDED) continue;
        decided++;
        // the exact value rounded to 53 bits: half up, a tie to even
        u128 m = x >> 11;
        bool half = x >> 10 & 1, rest = (x & 0x3FF) != 0 || !whole;
        m += half && (rest || (m & 1));
        int be = 191 - l + f.e + q - z;
        uint64_t want = ((uint64_t)(be + 1022) << 52) + (uint64_t)m;
        if (r != want && wrong++ < 5)
            ADD_FAILURE() << "w " << w << ", q " << q << ": decided " << std::hex << r << ", exact " << want;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(max_gap[0], 1);
    EXPECT_EQ(max_gap[1], 3) << "over " << shifted << " shifted cases";
    EXPECT_GT(decided, CASES * 99L / 100);
}
