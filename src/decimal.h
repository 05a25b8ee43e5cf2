// Decimal conversion in both directions: the double nearest a decimal number
// (reading), and the first digits of a double's exact value (writing). The
// tables of powers, the 128-bit arithmetic, the one big-integer type and the
// estimate of a decimal exponent from a binary one live here and nowhere
// else; the reader keeps the syntax of numbers and the text output keeps
// the layouts.
//
// Each direction takes the first of three roads that can decide its answer,
// road 1 the fastest:
//
//   reading (to_double):  1. doubles, when the digits (trailing zeros
//                            dropped) and the power of ten are both exact
//                            doubles;
//                         2. a 128-bit product with a table of powers of 5,
//                            or for a value that is exactly a double, an
//                            integer quotient by a power of 5;
//                         3. an exact comparison in big integers.
//   writing (digits8_fast, digits17):
//                         1. doubles, for the eight digits of a record;
//                         2. a 128-bit product, for 17 digits;
//                         3. big integers, for 17 digits of any double.
//
// The proof of each road stands beside its code.
#pragma once

#include "bitcast.h"
#include <cstdint>
#include <cstring>

typedef unsigned __int128 u128;

// floor(b * log10(2)): the decimal exponent of 2^b. The constant is
// log10(2) * 2^18 rounded up; the formula is checked against exact powers
// for every |b| <= 1200, which covers every double and the 128-bit range.
constexpr int floor_log10_pow2(int b) { return (b * 78913) >> 18; }

extern const uint64_t pow10_u64[20]; // 10^0 to 10^19
extern const double pow10_dbl[23];   // 10^0 to 10^22, every one an exact double

// Unsigned integers of up to 40 limbs of 64 bits (2,560 bits), least
// significant first. The largest numbers met are about 1,700 bits (reading
// a 349-digit number) and 1,190 bits (writing a subnormal).
struct bigint {
    uint64_t d[40];
    int n;
};

void big_muladd(bigint *b, uint64_t f, uint64_t add); // b = b * f + add
void big_mulpow5(bigint *b, int k);                   // b = b * 5^k
void big_mulpow10(bigint *b, int k);                  // b = b * 10^k
void big_shl(bigint *b, long s);                      // b = b * 2^s
uint64_t big_divsmall(bigint *b, uint64_t v);         // b = b / v, returns the remainder
uint64_t big_bits(const bigint *b, long at);          // bits at to at + 63 of b
int big_cmp(const bigint *x, const bigint *y);        // -1, 0 or 1

// --- reading ---

// The bits of +infinity: what to_double gives for values past the greatest double.
constexpr uint64_t INF_BITS = 0x7FF0000000000000ull;

// The powers of ten that the table of powers of five covers.
constexpr int Q_MIN = -342, Q_MAX = 308;
constexpr uint64_t UNDECIDED = ~0ull;

// 5^q = (hi:lo + f) * 2^e with 0 <= f < 1 and hi's top bit set, for every
// q from -342 to 308: the first 128 bits of 5^q, rounded down. For q from
// 0 to 55, 5^q fits in 128 bits and f is 0.
struct pow5_128 {
    uint64_t hi, lo;
    int e;
};
struct pow5_table {
    pow5_128 v[Q_MAX - Q_MIN + 1];
};
extern const pow5_table pow5;

// 5^k exactly, for k from 0 to 55.
u128 pow5_exact(int k);
// Road 2, the bits of the double nearest w * 10^q, or UNDECIDED; *below
// gets the bits of the double at or below the value (decimal.cpp).
uint64_t pow5_product(uint64_t w, int q, uint64_t *below);
// Road 3: the digits in [s, e) times 10^x against the halfway point above
// the double c (decimal.cpp).
uint64_t compare_halfway(const unsigned char *s, const unsigned char *e, long x, uint64_t c);

// Road 2 at its quickest, for 1 <= w < 2^64 and Q_QUICK_MIN <= q <=
// Q_QUICK_MAX, where every value w * 10^q lies between the least normal
// double (10^-307 is above it) and the greatest (1.9e19 * 10^288 is
// below it). Only the top 128 bits of the product, w' * hi, one 64-bit
// multiplication instead of pow5_product's two. What it leaves out (w' *
// lo, and the part of 5^q the table cuts off) is less than 2^128 + 2^64 in
// units of the product's last bit, and the 64 bits under p2 hold at most
// 2^128 - 2^64: together below 2^129, so the exact value lies in [p2, p2 +
// 2) in units of p2's last bit. p2 is shifted so that its leading bit is
// bit 63: by one when it is bit 62, which doubles the gap. So the exact
// value lies in [p2, p2 + 4) after a shift, with p2 even, and in [p2, p2 +
// 2) without one. (The whole part of the gap does reach 3: 1,915,037 times
// in 89M shifted cases, never 4; unit_scan.cpp measures it.)
//
// The double is (m + 1) / 2 of m = p2's top 54 bits (its 53 and the
// rounding bit), rounding half up; the exact value rounds the same way
// unless it lies on the halfway point or on its other side. In the low 11
// bits of p2, L = p2 & 0x7FF (the rounding bit and the ten under it), the
// halfway point is 0x400, and:
//  - L = 0x3FF: without a shift the exact value may reach 0x400.FF...;
//  - L = 0x3FE: after a shift it may reach 0x401.FF... (0x3FC, the next
//    even L below, stays under 0x3FC + 4 = 0x400, and an odd L comes only
//    without a shift, where 0x3FD + 2 = 0x3FF);
//  - L = 0x400: the value may be a tie, which goes to the even m.
// Those three are UNDECIDED, for pow5_product: 3 in 2,048 of random
// inputs. Every other L is decided by m alone. When the gap carries out of
// L = 0x7FF (m odd, rounded up), the exact value's m is m + 1 with a
// rounding bit of 0: rounded down, the same (m + 1) / 2; and when it
// carries out of an m of all ones, m is read one bit lower and the
// exponent rises, the same bits as the carry out of (m + 1) / 2 gives
// here. Values that are exactly a double, which the cut table leaves just
// below it, are decided: all ones under a rounding bit of 1.
constexpr int Q_QUICK_MIN = -307, Q_QUICK_MAX = 288;
inline uint64_t pow5_quick(uint64_t w, int q)
{
    const pow5_128 &f = pow5.v[q - Q_MIN];
    int z = std::countl_zero(w);
    uint64_t p2 = (uint64_t)(((u128)(w << z) * f.hi) >> 64);
    int l = (int)(p2 >> 63) ^ 1; // the leading bit is bit 63 or 62
    p2 <<= l;
    if ((p2 & 0x7FF) - 0x3FE <= 2) return UNDECIDED;
    int be = 191 - l + f.e + q - z; // the product's leading bit is worth 2^be, as in pow5_product
    return ((uint64_t)(be + 1022) << 52) + ((p2 >> 10) + 1) / 2;
}

// Road 2: the quick product where it may be used and decides, and the full
// one elsewhere.
inline uint64_t road2(uint64_t w, int q)
{
    uint64_t below, r = UNDECIDED;
    if (q >= Q_QUICK_MIN && q <= Q_QUICK_MAX) r = pow5_quick(w, q);
    return r != UNDECIDED ? r : pow5_product(w, q, &below);
}

// Roads 2 and 3 for to_double, with what leads to them.
// With more than 19 digits the value lies between m * 10^p and (m + 1) *
// 10^p; if both round to the same double, so does everything between them,
// and the digits past the 19th cannot change it.
//
// When p < Q_MIN the value is below 2^64 * 10^-343 < 1.9e-324, under half
// the least subnormal (2.47e-324): zero. When p > Q_MAX it is at least
// 10^309: infinity.
//
// Machine-written numbers often carry trailing zeros ("3.000000000000000000e+00",
// numpy's default): those are dropped first, which brings many values back
// to road 1. A value that is exactly a double with q < 0 is one that road 2
// always leaves undecided (see pow5_product); then w is a multiple of 5^-q, which
// needs -q <= 27 (5^28 > 2^64), and the value is the integer w / 5^-q times
// 2^q: one correctly rounded conversion of that integer, and an exact
// scaling, since 2^-27 is far from the subnormals.
inline double to_double_wide(uint64_t m, long p, bool exact, const unsigned char *s, const unsigned char *e, long x)
{
    if (exact && m % 10 == 0) {
        while (m % 100000000 == 0) m /= 100000000, p += 8;
        if (m % 10000 == 0) m /= 10000, p += 4;
        if (m % 100 == 0) m /= 100, p += 2;
        if (m % 10 == 0) m /= 10, p += 1;
        if (m <= 1ull << 53 && p >= -22 && p <= 22)
            return p < 0 ? (double)m / pow10_dbl[-p] : (double)m * pow10_dbl[p];
    }
    if (p < Q_MIN) return 0;
    if (p > Q_MAX) return __builtin_huge_val();
    uint64_t c, r = road2(m, (int)p);
    if (!exact && r != UNDECIDED && road2(m + 1, (int)p) != r) r = UNDECIDED;
    if (r == UNDECIDED && exact && p < 0 && p >= -27) {
        uint64_t f = (uint64_t)pow5_exact((int)-p);
        if (m % f == 0) return (double)(m / f) * std::bit_cast<double>((uint64_t)(1023 + p) << 52);
    }
    if (r == UNDECIDED) {
        pow5_product(m, (int)p, &c);
        r = compare_halfway(s, e, x, c);
    }
    return std::bit_cast<double>(r);
}


// The double nearest m * 10^p, m > 0. m holds the first 19 significant
// digits of the text [s, e), whose exponent part reads x; exact says that
// no digit past them is other than zero, so m * 10^p is the whole value.
// Roads 2 and 3 may read the text again.
//
// Road 1: when m <= 2^53 and |p| <= 22, m and 10^|p| are both exact
// doubles, and one multiplication or division rounds the exact value once,
// correctly. m <= 2^53 also says that no digit was dropped: dropping one
// takes 19 kept digits, and 10^18 > 2^53.
inline double to_double(uint64_t m, long p, bool exact, const unsigned char *s, const unsigned char *e, long x)
{
    if (m <= 1ull << 53 && p >= -22 && p <= 22)
        return p < 0 ? (double)m / pow10_dbl[-p] : (double)m * pow10_dbl[p];
    return to_double_wide(m, p, exact, s, e, x);
}

// to_double for a number whose digits m (m > 0) are all there, none
// dropped: road 1, then road 2 at its quickest (which decides trailing
// zeros and exact doubles as well), then the rest as to_double_wide takes
// it (the edges of the range, what the quick product leaves undecided).
double to_double_rest(uint64_t m, long p, const unsigned char *s, const unsigned char *e, long x);
[[gnu::always_inline]] inline double to_double_whole(uint64_t m, long p, const unsigned char *s,
                                                     const unsigned char *e, long x)
{
    if (m <= 1ull << 53 && p >= -22 && p <= 22)
        return p < 0 ? (double)m / pow10_dbl[-p] : (double)m * pow10_dbl[p];
    if (p >= Q_QUICK_MIN && p <= Q_QUICK_MAX) {
        uint64_t r = pow5_quick(m, (int)p);
        if (r != UNDECIDED) [[likely]]
            return std::bit_cast<double>(r);
    }
    return to_double_rest(m, p, s, e, x);
}

// --- writing ---

// "e+003": the letter e and the exponent x (-324 to 308) with its sign and
// three digits, as every number text of the program ends, in the low five
// bytes of a little-endian word.
struct exp_table {
    uint64_t w[633];
};
extern const exp_table exp_words;
inline uint64_t exp_word(int x) { return exp_words.w[x + 324]; }

// 17 significant digits of x (finite, positive) rounded half up, as an
// integer r in [10^16, 10^17), and d with x = 0.ddd... * 10^d: roads 2 and 3.
void digits17(double x, uint64_t *r, int *d);

// Road 1: the eight digits of a record's "%14.7e", |x| in [2^-49, 2^24)
// (about 1.8e-15 to 1.7e7), from one row per binary exponent. Then
// 10^est <= |x| < 2 * 10^(est+1), so Y lies in [10^7, 2 * 10^8).
//
// The digits must be those of the double rounding of the text: x's exact
// value rounded half up to 17 significant digits, and that cut to 8, half
// up again. Let Y = |x| * 10^k, y its computed product, and R the 17-digit
// rounding of x scaled as Y is (9 decimals when Y lies in [10^7, 10^8)).
// The eight digits are N = round(y), except when y is exactly N + 1/2 or
// N - 1/2, which is left to roads 2 and 3. Why N is right:
// (a) For y at most 99999999.5, N - 1/2 and N + 1/2 are doubles (below
//     2^27, with 26 bits of fraction). Rounding to double is monotonic
//     and keeps a double in place, so as y lies strictly between them, so
//     does the exact Y: the product never lands on the other side of a
//     half.
// (b) With y at most 99999999.5 (y = 99999999.5 itself is handed over),
//     N <= 99999999, so by (a) Y < N + 1/2 < 10^8; and Y >= 10^7. Rounding
//     to 9 decimals is monotonic and keeps N - 1/2, so R >= N - 1/2; R
//     reaches N + 1/2 only for Y in [N + 1/2 - 5e-10, N + 1/2). Such a Y
//     is above 2^23, where doubles are at least 2^-29 apart; half of that,
//     9.3e-10, exceeds 5e-10, so y would be N + 1/2 itself, which is
//     handed over. So R rounds to N: the 17-digit rounding never shows on
//     this road.
// (c) When y > 99999999.5, Y > 99999999.5 by (a), so the digits carry to
//     1.0000000 in the next decade or lie in it, and the power one lower
//     is used: Y' = Y / 10 > 9999999.95. With 2^b <= |x| < 2^(b+1),
//     est = floor_log10_pow2(b) and k = 7 - est, 2^b < 10^(est+1) gives
//     |x| < 2 * 10^(est+1), so Y < 2 * 10^8 and Y' < 2 * 10^7, well below
//     99999999.5: (a) and (b) apply to y' as they stand when Y' is 10^7
//     or more, and when it is not, y' rounds to N = 10^7 all the same, the
//     carried text.
// So no margin is taken beyond the exact half. Tests cannot find a margin
// that is too thin; this argument is the check. Negative values are
// written from |x| with the sign in front, and rounding half up in
// magnitude treats x and -x alike, so the argument covers them.
//
// The row says beforehand, from |x|'s bits, whether y will be above
// 99999999.5 (up), so the choice of power costs no branch.
struct digits8_row {
    double p[2];    // 10^k and 10^(k-1), both exact (k is 1 to 22)
    uint64_t up;    // |x| from these bits up: fl(|x| * 10^k) > 99999999.5
    uint64_t ex[2]; // exp_word of the exponent written with each power
};
constexpr int D8_LO = 1023 - 49, D8_HI = 1023 + 23;
struct digits8_table {
    digits8_row r[D8_HI - D8_LO + 1];
};
extern const digits8_table digits8_rows;

// The eight digits N of x (10^7 <= N < 10^8) and the exp_word of the
// exponent to write, or false when x is not for road 1.
inline bool digits8_fast(double x, uint32_t *n, uint64_t *ex)
{
    uint64_t bits = std::bit_cast<uint64_t>(x);
    unsigned be = (unsigned)(bits >> 52) & 0x7ff;
    if (be - D8_LO > (unsigned)(D8_HI - D8_LO)) return false;
    const digits8_row &f = digits8_rows.r[be - D8_LO];
    uint64_t abits = bits & ~(1ull << 63);
    unsigned up = abits >= f.up;
    double y = std::bit_cast<double>(abits) * f.p[up];
    // adding 2^52 rounds y to an integer, which the low bits then hold; the
    // fraction is exact, from -1/2 to 1/2, and 1/2 either way goes on
    double z = y + 0x1p52;
    double fr = y - (z - 0x1p52);
    if (std::bit_cast<uint64_t>(fr) << 1 == 0x3FE0000000000000ull << 1) return false;
    *n = (uint32_t)std::bit_cast<uint64_t>(z);
    *ex = f.ex[up];
    return true;
}
