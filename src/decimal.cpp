// Decimal conversion in both directions: the tables, the big integers, and
// roads 2 and 3 of reading and of writing (road 1 of each is inline, in
// decimal.h).
#include "decimal.h"

// --- the exponent estimate ---

// floor_log10_pow2(b) against exact powers for every b from -1200 to 1200:
// walking b upwards, the greatest power of ten not above 2^b is kept as a
// big integer beside 2^b. For b < 0, 2^b is never a power of ten, so its
// decimal exponent is -(that of 2^-b) - 1.
static constexpr bool estimate_holds()
{
    const int L = 20; // 2^1201 needs 19 limbs
    uint64_t two[L] = {1}, ten[L] = {1}, ten10[L] = {10};
    auto less = [](const uint64_t *x, const uint64_t *y) {
        for (int i = L - 1; i >= 0; i--)
            if (x[i] != y[i]) return x[i] < y[i];
        return false;
    };
    auto mul = [](uint64_t *x, uint64_t f) {
        u128 c = 0;
        for (int i = 0; i < L; i++) {
            c += (u128)x[i] * f;
            x[i] = (uint64_t)c;
            c >>= 64;
        }
    };
    int est = 0;
    for (int b = 0; b <= 1200; b++) {
        // ten = 10^est <= 2^b < ten10 = 10^(est+1)
        while (!less(two, ten10)) {
            mul(ten, 10);
            mul(ten10, 10);
            est++;
        }
        if (floor_log10_pow2(b) != est) return false;
        if (b > 0 && floor_log10_pow2(-b) != -est - 1) return false;
        mul(two, 2);
    }
    return true;
}
static_assert(estimate_holds(), "floor_log10_pow2 is exact for |b| <= 1200");

// --- powers of ten ---

const uint64_t pow10_u64[20] = {
    1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull,
    100000000ull, 1000000000ull, 10000000000ull, 100000000000ull, 1000000000000ull,
    10000000000000ull, 100000000000000ull, 1000000000000000ull,
    10000000000000000ull, 100000000000000000ull, 1000000000000000000ull,
    10000000000000000000ull};

const double pow10_dbl[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

static constexpr exp_table make_exp_words()
{
    exp_table t{};
    for (int x = -324; x <= 308; x++) {
        int u = x < 0 ? -x : x;
        t.w[x + 324] = 'e' | (uint64_t)(x < 0 ? '-' : '+') << 8 | (uint64_t)('0' + u / 100) << 16 |
                       (uint64_t)('0' + u / 10 % 10) << 24 | (uint64_t)('0' + u % 10) << 32;
    }
    return t;
}
constinit const exp_table exp_words = make_exp_words();

// --- the rows of road 1 of writing ---

// The least bit pattern in the binary exponent be whose product with p
// rounds above 99999999.5; the start of the next exponent when none does.
// The compiler evaluates it with the same correctly rounded products as
// the processor, and a bisection finds the edge since rounding is monotonic.
static constexpr uint64_t up_from(int be, double p)
{
    uint64_t lo = (uint64_t)be << 52, hi = lo + (1ull << 52);
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (std::bit_cast<double>(mid) * p > 99999999.5) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

static constexpr digits8_table make_digits8_rows()
{
    digits8_table t{};
    for (int be = D8_LO; be <= D8_HI; be++) {
        int est = floor_log10_pow2(be - 1023), k = 7 - est;
        double p = 1, q = 1;
        for (int i = 0; i < k; i++) p *= 10;
        for (int i = 1; i < k; i++) q *= 10;
        t.r[be - D8_LO] = {{p, q}, up_from(be, p), {make_exp_words().w[est + 324], make_exp_words().w[est + 325]}};
    }
    return t;
}
constinit const digits8_table digits8_rows = make_digits8_rows();

// --- powers of five, to 128 bits ---

// The first 128 bits of the integer x (n limbs, least significant first)
// times 2^e, rounded down.
static constexpr pow5_128 top128(const uint64_t *x, int n, int e)
{
    while (x[n - 1] == 0) n--;
    int z = std::countl_zero(x[n - 1]);
    auto at = [&](int i) { return i >= 0 ? x[i] : 0; };
    uint64_t hi = at(n - 1) << z, lo = at(n - 2) << z;
    if (z) {
        hi |= at(n - 2) >> (64 - z);
        lo |= at(n - 3) >> (64 - z);
    }
    return {hi, lo, e + 64 * (n - 2) - z};
}

// Computed while compiling, from the integers 5^q (multiplied up from 1)
// and 2^1087 / 5^-q (divided down from 2^1087; floor(floor(x / 5) / 5) is
// floor(x / 25), so each step stays the exact floor). 2^1087 / 5^342 still
// has 293 bits, more than the 128 kept.
static constexpr pow5_table make_pow5()
{
    const int L = 17;
    pow5_table tab{};
    uint64_t x[L] = {1};
    for (int q = 0; q <= Q_MAX; q++) {
        tab.v[q - Q_MIN] = top128(x, L, 0);
        uint64_t c = 0;
        for (int i = 0; i < L; i++) {
            u128 y = (u128)x[i] * 5 + c;
            x[i] = (uint64_t)y;
            c = (uint64_t)(y >> 64);
        }
    }
    uint64_t r[L] = {};
    r[L - 1] = 1ull << 63;
    for (int q = -1; q >= Q_MIN; q--) {
        uint64_t rem = 0;
        for (int i = L - 1; i >= 0; i--) {
            u128 y = ((u128)rem << 64) | r[i];
            r[i] = (uint64_t)(y / 5);
            rem = (uint64_t)(y % 5);
        }
        tab.v[q - Q_MIN] = top128(r, L, -(64 * L - 1));
    }
    return tab;
}

constexpr pow5_table pow5 = make_pow5();
static_assert(pow5.v[0 - Q_MIN].hi == 1ull << 63 && pow5.v[0 - Q_MIN].lo == 0 && pow5.v[0 - Q_MIN].e == -127);
static_assert(pow5.v[1 - Q_MIN].hi == 5ull << 61 && pow5.v[1 - Q_MIN].e == -125);
static_assert(pow5.v[-1 - Q_MIN].hi == 0xCCCCCCCCCCCCCCCCull && pow5.v[-1 - Q_MIN].lo == 0xCCCCCCCCCCCCCCCCull &&
              pow5.v[-1 - Q_MIN].e == -130);
// 5^55, the last power of five that 128 bits hold whole
static_assert(pow5.v[55 - Q_MIN].hi == 0xD0CF4B50CFE20765ull && pow5.v[55 - Q_MIN].lo == 0xFFF4B4E3F741CF6Dull &&
              pow5.v[55 - Q_MIN].e == 0);

// 5^k exactly, for k from 0 to 55.
u128 pow5_exact(int k)
{
    const pow5_128 &f = pow5.v[k - Q_MIN];
    return ((u128)f.hi << 64 | f.lo) >> -f.e;
}

// --- big integers ---

void big_muladd(bigint *b, uint64_t f, uint64_t add)
{
    uint64_t c = add;
    for (int i = 0; i < b->n; i++) {
        u128 y = (u128)b->d[i] * f + c;
        b->d[i] = (uint64_t)y;
        c = (uint64_t)(y >> 64);
    }
    if (c) b->d[b->n++] = c;
}

void big_mulpow5(bigint *b, int k)
{
    static const uint64_t p27 = 7450580596923828125ull; // 5^27, the greatest below 2^63
    for (; k >= 27; k -= 27) big_muladd(b, p27, 0);
    big_muladd(b, (uint64_t)pow5_exact(k), 0);
}

void big_mulpow10(bigint *b, int k)
{
    for (; k >= 19; k -= 19) big_muladd(b, pow10_u64[19], 0);
    big_muladd(b, pow10_u64[k], 0);
}

void big_shl(bigint *b, long s)
{
    int w = (int)(s / 64), r = (int)(s % 64);
    if (r) {
        uint64_t c = 0;
        for (int i = 0; i < b->n; i++) {
            uint64_t x = b->d[i];
            b->d[i] = x << r | c;
            c = x >> (64 - r);
        }
        if (c) b->d[b->n++] = c;
    }
    if (w && b->n) {
        for (int i = b->n - 1; i >= 0; i--) b->d[i + w] = b->d[i];
        for (int i = 0; i < w; i++) b->d[i] = 0;
        b->n += w;
    }
}

uint64_t big_divsmall(bigint *b, uint64_t v)
{
    u128 rem = 0;
    for (int i = b->n - 1; i >= 0; i--) {
        u128 y = rem << 64 | b->d[i];
        b->d[i] = (uint64_t)(y / v);
        rem = y % v;
    }
    while (b->n > 0 && b->d[b->n - 1] == 0) b->n--;
    return (uint64_t)rem;
}

uint64_t big_bits(const bigint *b, long at)
{
    int li = (int)(at / 64), bi = (int)(at % 64);
    uint64_t lo = li < b->n ? b->d[li] : 0, hi = li + 1 < b->n ? b->d[li + 1] : 0;
    return bi ? lo >> bi | hi << (64 - bi) : lo;
}

int big_cmp(const bigint *x, const bigint *y)
{
    if (x->n != y->n) return x->n < y->n ? -1 : 1;
    for (int i = x->n - 1; i >= 0; i--)
        if (x->d[i] != y->d[i]) return x->d[i] < y->d[i] ? -1 : 1;
    return 0;
}

// --- reading, roads 2 and 3 ---

// Road 2: the bits of the double nearest w * 10^q (w > 0, Q_MIN <= q <=
// Q_MAX), or UNDECIDED; *below gets the bits of the double just at or
// below the product, for road 3.
//
// 10^q = 5^q * 2^q. With w shifted up until its top bit is set (w' = w *
// 2^z), the 192-bit product P = w' * hi:lo lies at most w' < 2^64 below the
// exact w' * 5^q * 2^-e: the error is confined to P's lowest 64 bits. The
// top 54 bits of P are the 53 bits of the double and the bit that rounds
// them (fewer for a subnormal); the bits below the rounding bit show
// whether the error can matter. It can only when they are all zero or all
// one above the last 64, the one place where a carry of the unknown error
// reaches the rounding bit, or where a value exactly halfway (a tie, which
// goes to the even neighbour) cannot be told from one just above it. For
// 0 <= q <= 55, 5^q fits in 128 bits, P is exact and every case is decided,
// ties included. Otherwise such a product goes on to road 3: about one in
// 2^73 of random inputs, every exact tie with q < 0, and every value with
// q < 0 that is exactly a double (road 1 takes those with w <= 2^53): the
// table's 5^q is cut short, so P lies below such a value by w' * f > 0,
// and the bits under its last bit read all ones. The method is due
// to Eisel and Lemire.
uint64_t pow5_product(uint64_t w, int q, uint64_t *below)
{
    const pow5_128 &f = pow5.v[q - Q_MIN];
    int z = std::countl_zero(w);
    w <<= z;
    u128 l = (u128)w * f.lo, h = (u128)w * f.hi + (uint64_t)(l >> 64);
    uint64_t p2 = (uint64_t)(h >> 64), p1 = (uint64_t)h, p0 = (uint64_t)l;
    int carry = (int)(p2 >> 63);
    int be = 190 + carry + f.e + q - z; // the product's leading bit is worth 2^be
    int sh = 9 + carry;                 // bits of p2 below the rounding bit
    uint64_t base = 0;                  // exponent field less one: the leading bit adds it
    if (be >= -1022) base = (uint64_t)(be + 1022);
    else if (be >= -1075) sh += -1022 - be; // a subnormal keeps fewer bits, at most 63 below
    else {
        *below = 0; // under 2^-1075, half the least subnormal: zero
        return 0;
    }
    uint64_t m = p2 >> sh, mask = (1ull << sh) - 1, rest = p2 & mask;
    *below = (base << 52) + (m >> 1);
    bool whole = q >= 0 && q <= 55;
    if (!whole && (((m & 1) && rest == 0 && p1 == 0) || (rest == mask && p1 == ~0ull))) return UNDECIDED;
    bool tie = (m & 1) && rest == 0 && p1 == 0 && p0 == 0;
    m = (m + 1 - (tie && !(m & 2))) >> 1;
    uint64_t r = (base << 52) + m; // a carry out of the mantissa raises the exponent
    return r < INF_BITS ? r : INF_BITS;
}

// Road 3: the digits in [s, e) (a point among them) times 10^x, against the
// halfway point above the double c: the bits of the nearer double, ties to
// the even one. The value lies at or above c and below the double after
// next, so the answer is c or the next double up. The halfway point, (2 *
// mc + 1) * 2^(ec - 1), is compared with all the decimal digits N * 10^k in
// integers: both sides are brought to whole numbers by moving 5^|k| and
// powers of two across, and none exceeds about 1,700 bits (349 digits,
// exponents bounded by the range checks), so a bigint holds them.
uint64_t compare_halfway(const unsigned char *s, const unsigned char *e, long x, uint64_t c)
{
    if (c >= INF_BITS) return INF_BITS;
    bigint d = {{0}, 0}, h = {{0}, 0};
    // d = the digits as one integer N; k = x less the digits after the point
    long k = x;
    uint64_t chunk = 0;
    int nc = 0;
    bool point = false, lead = true;
    for (; s < e; s++) {
        if (*s == '.') { point = true; continue; }
        if (lead && *s == '0') { k -= point; continue; }
        lead = false;
        chunk = chunk * 10 + (*s - '0');
        k -= point;
        if (++nc == 19) { big_muladd(&d, pow10_u64[19], chunk); chunk = 0; nc = 0; }
    }
    big_muladd(&d, pow10_u64[nc], chunk);
    // h = 2 * mc + 1, the halfway point being h * 2^(ec - 1)
    uint64_t mc = c & ((1ull << 52) - 1);
    long f = c >> 52 ? (long)(c >> 52) - 1076 : -1075;
    if (c >> 52) mc |= 1ull << 52;
    h.d[0] = 2 * mc + 1;
    h.n = 1;
    // N * 5^k * 2^k against h * 2^f, with the fives and twos moved across
    // so that no side needs a fraction
    if (k >= 0) big_mulpow5(&d, (int)k);
    else big_mulpow5(&h, (int)-k);
    if (k >= f) big_shl(&d, k - f);
    else big_shl(&h, f - k);
    int r = big_cmp(&d, &h);
    return r > 0 || (r == 0 && (c & 1)) ? c + 1 : c;
}

// The rest of to_double_whole, out of the reader's loops.
double to_double_rest(uint64_t m, long p, const unsigned char *s, const unsigned char *e, long x)
{
    return to_double_wide(m, p, true, s, e, x);
}

// --- writing, roads 2 and 3 ---
//
// Rounding half up at 17 digits needs the first 18 digits of x, truncated:
// the 18th decides alone. With x = m * 2^e (m < 2^53) and k chosen so that
// x * 10^k lies in [10^17, 10^19), those digits are floor(m * 5^k *
// 2^(k+e)), divided by ten once when they are 19.

// Road 2: for k <= 32, m * 5^k fits in 128 bits (5^32 < 2^75), and for x <
// 2^127 (e <= 74) so does m * 2^e, with 10^-k at most 10^21 to divide it
// by: that covers every x from about 1e-15 to 1.7e38, with one multiply
// and one shift or one division. False when x is out of reach.
static bool digits18_product(uint64_t m, int e, uint64_t *q, int *k)
{
    int b = 63 - std::countl_zero(m) + e; // 2^b <= x < 2^(b+1)
    if (b < -52 || b > 127) return false;
    int kk = 17 - floor_log10_pow2(b); // x * 10^kk in [10^17, 2 * 10^18)
    uint64_t r;
    if (kk >= 0) {
        if (kk > 32) return false;
        u128 n = (u128)m * pow5_exact(kk);
        int s = -(e + kk);
        r = (uint64_t)(s <= 0 ? n << -s : n >> s);
    } else {
        if (e > 74) return false;
        u128 d = (u128)pow10_u64[-kk > 19 ? 19 : -kk];
        for (int i = 19; i < -kk; i++) d *= 10;
        r = (uint64_t)(((u128)m << e) / d);
    }
    if (r >= pow10_u64[18]) { r /= 10; kk--; }
    *q = r;
    *k = kk;
    return true;
}

// Road 3: the same for any x, in big integers. Below 2^53 (e < 0) the 18
// digits are floor(m * 10^k / 2^-e): m * 10^k (at most 1,186 bits), read
// at bit -e. Otherwise k <= 0 and they are floor(m * 2^e / 10^-k), by
// division by ten to the 19th and then by the rest (the floor of a floor
// of quotients is the floor of their product's quotient).
static void digits18_big(uint64_t m, int e, uint64_t *q, int *k)
{
    int kk = 17 - floor_log10_pow2(63 - std::countl_zero(m) + e);
    bigint w = {{m}, 1};
    uint64_t r;
    if (e < 0) {
        big_mulpow10(&w, kk);
        r = big_bits(&w, -e);
    } else {
        big_shl(&w, e);
        int left = -kk;
        for (; left >= 19; left -= 19) big_divsmall(&w, pow10_u64[19]);
        big_divsmall(&w, pow10_u64[left]);
        r = w.d[0];
    }
    if (r >= pow10_u64[18]) { r /= 10; kk--; }
    *q = r;
    *k = kk;
}

void digits17(double x, uint64_t *r, int *d)
{
    uint64_t bits = std::bit_cast<uint64_t>(x);
    uint64_t m = bits & ((1ull << 52) - 1);
    int be = (int)(bits >> 52) & 0x7ff;
    int e = -1074;
    if (be) { m |= 1ull << 52; e = be - 1075; }
    uint64_t q;
    int k;
    if (!digits18_product(m, e, &q, &k)) digits18_big(m, e, &q, &k);
    uint64_t r17 = (q + 5) / 10;
    int dd = 18 - k;
    if (r17 == pow10_u64[17]) { r17 = pow10_u64[16]; dd++; }
    *r = r17;
    *d = dd;
}
