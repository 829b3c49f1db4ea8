// pow_double and one_minus_pow_and_pow_double, lane by lane.  At AVX2 the
// scalar functions' steps (log2_parts, the reductions, 2^r - 1 and the
// sums) written once more with the width's instructions; see the header for
// why the values are the same; AVX-512's method is its own, below.  Integer
// steps beside those of exp_single_lanes.cpp:
// - log2_parts: a denormal base is scaled by 2^24 (a float product, exact)
//   and k lowered by 24; k = (bits >> 23) - 127 in 32-bit lanes; the table
//   index j = (bits >> 15) & 255; m is the float of the mantissa bits with
//   exponent 127, halved (and k raised) where j = 255;
// - the 21-bit head of log2 e's table head: its low 32 bits cleared.
// Bases the scalar function declines are computed on (every table index
// stays within its table) and declined.
#include "numeric/power_lanes.h"

#include <cstdint>

#include "numeric/elementary.h"
#include "numeric/elementary_fast.h"
#include "numeric/vector_lanes.h"

namespace irr {

namespace {

using namespace fast_detail;
using namespace lanes_detail;

constexpr std::int64_t kHead21Mask = static_cast<std::int64_t>(0xFFFFFFFF00000000ull);

// The scalar checks on the exponents, the same for every lane.
bool exponents_taken(float e1, float e2) {
  const double a = e1;
  const double b = e2;
  return a >= 0.5 && a <= 2.0 && b >= 0.0625 && b <= 2.0;
}

// --- AVX-512: 8 lanes, by a method of its own ------------------------------
//
// Without the tables' gathers, which cost this width more than the rest of
// a power: log2 from the sixteenths of the mantissa and 2^r from 2^(j/16),
// each table of 16 entries held in two registers, and longer polynomials
// for the wider intervals.  Its doubles are not the scalar functions', so
// it carries bounds of its own, proven here and measured on every single
// base by bench/exhaustive_single.  u = 2^-53.
//
// log2 b for a positive finite single b (a denormal scaled by 2^24 first,
// exactly).  Adding half a sixteenth, 2^18, to its bits rounds the mantissa
// to the nearest sixteenth, carrying into the exponent field where it
// rounds to 2: b = m 2^k with m a single in [1 - 2^-6, 2 - 2^-5), within
// 1/32 of 1 + j/16 for the sixteenth j in bits 19 ... 22 of the sum.  The
// scalar tables' entry 16 j gives F (10 bits, so m F is exact, and m F - 1
// by Sterbenz), the 32-bit head H and the rest R of -log2 F (to 2^-85); F
// = 1 and H = R = 0 for j = 0.  |u| = |m F - 1| < 2^-5 on every sixteenth
// (at the ends of each interval).  log(1 + u) = u + u^2 P(u), P of degree 9
// from the series: truncation below |u|^12 / 12 / (1 - |u|) < 2^-63.5; P's
// roundings within 2^-50.4 of u^2 P (below 2^-10.9); then times log2 e and
// plus R: the rest within 2^-60.1 absolute, and 2^-55.5 |u| where j = 0.
//
// b^e = 2^t, t = e log2 b, 1/16 <= |e| <= 2, |t| < 60 (the lanes beyond
// decline): n = round(16 t) from t in double (so |r| <= 2^-5 (1 + 2^-35)),
// and r = ((e k - n/16) + e H21) + e ((u log2 e + rest) + (H - H21)) with
// H21 the head cut to 21 bits.  The first sum is exact: e k and e k - n/16
// are multiples of 2^-27 below 2^9, e H21 one of 2^-51 below 2 (H >= 2^-3.5
// where it is not 0), and their sum one of 2^-51 below 2^-3 (r less the
// second term, at most 0.0916).  The second: log2 e's double and the
// product's rounding give 2^-58 each (|u log2 e| < 2^-4.47), the rest
// 2^-60.1, two sums 2^-58 each (below 2^-4.4): within 2^-55.9; the product
// by e adds 2^-57 and the final sum 2^-58.  So r lies within 2^-55.9 |e| +
// 2^-56.4 (at most 2^-54.5) of t - n/16.  Where j = 0 and k = 0 the exact
// part is 0 and r is within 5u of itself instead.
//
// 2^r - 1 = c1 r + r^2 (c2 + c3 r + r^2 (c4 + c5 r) + r^4 (c6 + c7 r)), ck
// = (ln 2)^k / k!, c1 the double nearest ln 2 (within 2^-54), the others
// formed in extended and rounded: truncation below (r ln 2)^8 / 8! e^0.022
// < 2^-59.5; c1's error, its product's rounding and the last addition's
// 2^-59 each; the inner terms reach p through r^2 < 2^-9.9, below 2^-62.5:
// p within 2^-57.07 of 2^r - 1, and moved by at most 0.71 e by an error e
// in r.  Where r is within 5u of itself, p is within 8u of itself.
//
// pow: A = 2^(n div 16) (T + (T p + T')) with T + T' = 2^((n mod 16)/16)
// (the scalar table's entries 16 apart, to 2^-106), 1 <= T < 2, 2^r >=
// 0.978: p's error, 2^-57.07 + 0.71 2^-54.5, is 2^-54.65 of the result; T
// p's and the inner sum's roundings, 2^-58 each, 2^-57.97; the last
// addition u: |A - b^e| < 1.39 u b^e < 2^-52.4 b^e.  That is within every
// margin the scalar function's 2^-52.8 sets (each takes errors of 2^-45).
//
// The pair, 0 < b < 1, 1/2 <= e1 <= 2.  Where n = 0 (|e1 log2 b| < 1/32),
// 1 - b^e1 = -p: either j = 0 and k = 0, and -p is within 8u of itself;
// or b lies in [0.953, 0.985), |r| >= 0.0227 e1, and r's absolute error is
// 2^-49.2 of it: -p within 2^-49 of itself.  Otherwise 1 - b^e1 > 1 -
// 2^-1/32 > 2^-5.54, formed as (1 - T s) - (T s p + T' s) with s = 2^(n div
// 16) (1 - T s exact for n >= -16, else within u of itself): p's 2^-54.65
// and two roundings of 2^-59 absolute, and two of u relative, leave it
// within 2^-48.8 of itself.  Both within the scalar function's 2^-48,
// which the margins take.  The second power is formed as pow above.

// The entries 16 apart of the scalar tables of log2 and 2^x, and the
// polynomials' coefficients.
struct Sixteenths {
  alignas(64) double factor[16];
  alignas(64) double log_head[16];
  alignas(64) double log_rest[16];
  alignas(64) double exp_high[16];
  alignas(64) double exp_rest[16];
};
constexpr Sixteenths sixteenths() {
  Sixteenths t{};
  for (int j = 0; j < 16; ++j) {
    t.factor[j] = kLogFactor[16 * j];
    t.log_head[j] = kLogHead[16 * j];
    t.log_rest[j] = kLogRest[16 * j];
    t.exp_high[j] = kExp2SplitHead.high[16 * j];
    t.exp_rest[j] = kExp2SplitHead.rest[16 * j];
  }
  return t;
}
constexpr Sixteenths kSixteenths = sixteenths();

struct Exp2Coefficients {
  double c[8];
};
constexpr Exp2Coefficients exp2_coefficients() {
  Exp2Coefficients e{};
  long double term = 1.0L;
  for (int k = 1; k < 8; ++k) {
    term = term * kExp2C1 / k;
    e.c[k] = static_cast<double>(term);
  }
  e.c[1] = kExp2C1_d;
  return e;
}
constexpr Exp2Coefficients kExp2Sixteenth = exp2_coefficients();

struct Log2_8 {
  __m512d k, head, u, rest;
};

// a + b x
[[gnu::target("avx512f")]] inline __m512d linear_8(double a, double b, __m512d x) {
  return _mm512_add_pd(_mm512_set1_pd(a), _mm512_mul_pd(x, _mm512_set1_pd(b)));
}

[[gnu::target("avx512f")]] inline __m512d from_sixteenths(const double* table, __m512i j) {
  return _mm512_permutex2var_pd(_mm512_load_pd(table), j, _mm512_load_pd(table + 8));
}

[[gnu::target("avx512f")]] inline Log2_8 log2_parts_8(__m256 x) {
  __m256i bits = _mm256_castps_si256(x);
  const __m256i denormal = _mm256_cmpeq_epi32(_mm256_srli_epi32(bits, 23), _mm256_setzero_si256());
  const __m256i scaled = _mm256_castps_si256(_mm256_mul_ps(x, _mm256_set1_ps(16777216.0f)));
  bits = _mm256_blendv_epi8(bits, scaled, denormal);
  const __m256i rounded = _mm256_add_epi32(bits, _mm256_set1_epi32(1 << 18));
  const __m256i field = _mm256_sub_epi32(_mm256_srli_epi32(rounded, 23), _mm256_set1_epi32(127));
  const __m256i k = _mm256_add_epi32(_mm256_and_si256(denormal, _mm256_set1_epi32(-24)), field);
  const __m512d m = _mm512_cvtps_pd(_mm256_castsi256_ps(_mm256_sub_epi32(bits, _mm256_slli_epi32(field, 23))));
  // The permutations read the sixteenth from the index's low four bits.
  const __m512i j = _mm512_cvtepu32_epi64(_mm256_srli_epi32(rounded, 19));
  const __m512d u = _mm512_sub_pd(_mm512_mul_pd(m, from_sixteenths(kSixteenths.factor, j)), _mm512_set1_pd(1.0));
  const __m512d u2 = _mm512_mul_pd(u, u);
  const __m512d u4 = _mm512_mul_pd(u2, u2);
  const __m512d low = _mm512_add_pd(linear_8(-0.5, 1.0 / 3, u), _mm512_mul_pd(u2, linear_8(-0.25, 0.2, u)));
  const __m512d middle = _mm512_add_pd(linear_8(-1.0 / 6, 1.0 / 7, u), _mm512_mul_pd(u2, linear_8(-0.125, 1.0 / 9, u)));
  const __m512d poly = _mm512_add_pd(_mm512_add_pd(low, _mm512_mul_pd(u4, middle)),
                                     _mm512_mul_pd(_mm512_mul_pd(u4, u4), linear_8(-0.1, 1.0 / 11, u)));
  const __m512d rest = _mm512_add_pd(from_sixteenths(kSixteenths.log_rest, j),
                                     _mm512_mul_pd(_mm512_mul_pd(u2, poly), _mm512_set1_pd(kLog2eFull_d)));
  return {_mm512_cvtepi32_pd(k), from_sixteenths(kSixteenths.log_head, j), u, rest};
}

struct Reduction8 {
  __m512i n;
  __m512d nd;
};

// n = round(16 t).
[[gnu::target("avx512f")]] inline Reduction8 reduce_8(__m512d t) {
  const __m512d shifter = _mm512_set1_pd(kShifter);
  const __m512d shifted = _mm512_add_pd(_mm512_mul_pd(t, _mm512_set1_pd(16.0)), shifter);
  return {_mm512_sub_epi64(_mm512_castpd_si512(shifted), _mm512_set1_epi64(kShifterBits)),
          _mm512_sub_pd(shifted, shifter)};
}

// e log2 b - n/16, then 2^r - 1.
[[gnu::target("avx512f")]] inline __m512d exp2_minus_one_of_power_8(const Log2_8& l, __m512d e, const Reduction8& red) {
  const __m512d head21 =
      _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(l.head), _mm512_set1_epi64(kHead21Mask)));
  const __m512d exact = _mm512_add_pd(
      _mm512_sub_pd(_mm512_mul_pd(e, l.k), _mm512_mul_pd(red.nd, _mm512_set1_pd(0.0625))), _mm512_mul_pd(e, head21));
  const __m512d small = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(l.u, _mm512_set1_pd(kLog2eFull_d)), l.rest),
                                      _mm512_sub_pd(l.head, head21));
  const __m512d r = _mm512_add_pd(exact, _mm512_mul_pd(e, small));
  const __m512d r2 = _mm512_mul_pd(r, r);
  const double* c = kExp2Sixteenth.c;
  const __m512d q = _mm512_add_pd(
      linear_8(c[2], c[3], r),
      _mm512_mul_pd(r2, _mm512_add_pd(linear_8(c[4], c[5], r), _mm512_mul_pd(r2, linear_8(c[6], c[7], r)))));
  return _mm512_add_pd(_mm512_mul_pd(r, _mm512_set1_pd(c[1])), _mm512_mul_pd(r2, q));
}

// 2^(n div 16), n of either sign.
[[gnu::target("avx512f")]] inline __m512d two_to_8(__m512i n) {
  return _mm512_castsi512_pd(
      _mm512_slli_epi64(_mm512_add_epi64(_mm512_srai_epi64(n, 4), _mm512_set1_epi64(kExponentBias)), 52));
}

[[gnu::target("avx512f")]] inline __m512d power_of_8(__m512d p, __m512i n) {
  const __m512d head = from_sixteenths(kSixteenths.exp_high, n);
  return _mm512_mul_pd(
      _mm512_add_pd(head, _mm512_add_pd(_mm512_mul_pd(head, p), from_sixteenths(kSixteenths.exp_rest, n))),
      two_to_8(n));
}

[[gnu::target("avx512f")]] unsigned pair_avx512(const float* base, double a, double b, double* one_minus_first,
                                                double* second) {
  const __m256 x = _mm256_loadu_ps(base);
  const __m512d xd = _mm512_cvtps_pd(x);
  const __mmask8 below_one =
      _mm512_cmp_pd_mask(xd, _mm512_setzero_pd(), _CMP_GT_OQ) & _mm512_cmp_pd_mask(xd, _mm512_set1_pd(1.0), _CMP_LT_OQ);
  const Log2_8 l = log2_parts_8(x);
  const __m512d lead = _mm512_add_pd(_mm512_add_pd(l.k, l.head), _mm512_mul_pd(l.u, _mm512_set1_pd(kLog2eFull_d)));
  const __m512d log2b = _mm512_add_pd(lead, l.rest);
  const __m512d ea = _mm512_set1_pd(a);
  const __m512d eb = _mm512_set1_pd(b);
  const __m512d ta = _mm512_mul_pd(ea, log2b);
  const __m512d tb = _mm512_mul_pd(eb, log2b);
  const __mmask8 taken = below_one & _mm512_cmp_pd_mask(ta, _mm512_set1_pd(-60.0), _CMP_GT_OQ) &
                         _mm512_cmp_pd_mask(tb, _mm512_set1_pd(-60.0), _CMP_GT_OQ);
  const Reduction8 ra = reduce_8(ta);
  const Reduction8 rb = reduce_8(tb);
  const __m512d pa = exp2_minus_one_of_power_8(l, ea, ra);
  const __m512d pb = exp2_minus_one_of_power_8(l, eb, rb);
  const __m512d scale = two_to_8(ra.n);
  const __m512d head_a = _mm512_mul_pd(from_sixteenths(kSixteenths.exp_high, ra.n), scale);
  const __m512d far = _mm512_sub_pd(
      _mm512_sub_pd(_mm512_set1_pd(1.0), head_a),
      _mm512_add_pd(_mm512_mul_pd(head_a, pa), _mm512_mul_pd(from_sixteenths(kSixteenths.exp_rest, ra.n), scale)));
  const __mmask8 near = _mm512_cmpeq_epi64_mask(ra.n, _mm512_setzero_si512());
  _mm512_storeu_pd(one_minus_first, _mm512_mask_blend_pd(near, far, _mm512_sub_pd(_mm512_setzero_pd(), pa)));
  _mm512_storeu_pd(second, power_of_8(pb, rb.n));
  return taken;
}

[[gnu::target("avx512f")]] unsigned power_avx512(const float* base, double e, double* power) {
  const __m256 x = _mm256_loadu_ps(base);
  const __m512d xd = _mm512_cvtps_pd(x);
  // Bases of 1 (an absent absorber's, often a whole step's): 1 exactly,
  // as every width gives it.
  if (_mm512_cmp_pd_mask(xd, _mm512_set1_pd(1.0), _CMP_EQ_OQ) == 0xFF) {
    _mm512_storeu_pd(power, _mm512_set1_pd(1.0));
    return 0xFF;
  }
  const __mmask8 positive = _mm512_cmp_pd_mask(xd, _mm512_setzero_pd(), _CMP_GT_OQ) &
                            _mm512_cmp_pd_mask(xd, _mm512_set1_pd(kInfinity), _CMP_LT_OQ);
  const Log2_8 l = log2_parts_8(x);
  const __m512d lead = _mm512_add_pd(_mm512_add_pd(l.k, l.head), _mm512_mul_pd(l.u, _mm512_set1_pd(kLog2eFull_d)));
  const __m512d ev = _mm512_set1_pd(e);
  const __m512d t = _mm512_mul_pd(ev, _mm512_add_pd(lead, l.rest));
  const __mmask8 taken = positive & _mm512_cmp_pd_mask(t, _mm512_set1_pd(60.0), _CMP_LT_OQ) &
                         _mm512_cmp_pd_mask(t, _mm512_set1_pd(-60.0), _CMP_GT_OQ);
  const Reduction8 red = reduce_8(t);
  _mm512_storeu_pd(power, power_of_8(exp2_minus_one_of_power_8(l, ev, red), red.n));
  return taken;
}

// --- AVX2: 4 lanes ----------------------------------------------------------

struct Log2_4 {
  __m256d k, head, u, rest;
};

[[gnu::target("avx2")]] inline Log2_4 log2_parts_4(__m128 x) {
  __m128i bits = _mm_castps_si128(x);
  const __m128i denormal = _mm_cmpeq_epi32(_mm_srli_epi32(bits, 23), _mm_setzero_si128());
  const __m128i scaled = _mm_castps_si128(_mm_mul_ps(x, _mm_set1_ps(16777216.0f)));
  bits = _mm_blendv_epi8(bits, scaled, denormal);
  const __m128i k0 = _mm_and_si128(denormal, _mm_set1_epi32(-24));
  const __m128i k = _mm_add_epi32(k0, _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127)));
  const __m128i j = _mm_and_si128(_mm_srli_epi32(bits, 15), _mm_set1_epi32(0xFF));
  const __m128i mbits = _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(127 << 23));
  __m256d m = _mm256_cvtps_pd(_mm_castsi128_ps(mbits));
  const __m256d last = _mm256_cmp_pd(_mm256_cvtepi32_pd(j), _mm256_set1_pd(255.0), _CMP_EQ_OQ);
  m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), last);
  __m256d kd = _mm256_cvtepi32_pd(k);
  kd = _mm256_blendv_pd(kd, _mm256_add_pd(kd, _mm256_set1_pd(1.0)), last);
  const __m256d u = _mm256_sub_pd(_mm256_mul_pd(m, _mm256_i32gather_pd(kLogFactor, j, 8)), _mm256_set1_pd(1.0));
  const __m256d u2 = _mm256_mul_pd(u, u);
  const __m256d first =
      _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(-0.5), _mm256_mul_pd(u, _mm256_set1_pd(1.0 / 3))),
                    _mm256_mul_pd(u2, _mm256_add_pd(_mm256_set1_pd(-0.25), _mm256_mul_pd(u, _mm256_set1_pd(0.2)))));
  const __m256d second =
      _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(-1.0 / 6), _mm256_mul_pd(u, _mm256_set1_pd(1.0 / 7))),
                    _mm256_mul_pd(u2, _mm256_set1_pd(-0.125)));
  const __m256d poly = _mm256_add_pd(first, _mm256_mul_pd(_mm256_mul_pd(u2, u2), second));
  const __m256d rest = _mm256_add_pd(_mm256_i32gather_pd(kLogRest, j, 8),
                                     _mm256_mul_pd(_mm256_mul_pd(u2, poly), _mm256_set1_pd(kLog2eFull_d)));
  return {kd, _mm256_i32gather_pd(kLogHead, j, 8), u, rest};
}

struct Reduction4 {
  __m256i n;
  __m256d nd;
};

[[gnu::target("avx2")]] inline Reduction4 reduce_4(__m256d t256) {
  const __m256d shifter = _mm256_set1_pd(kShifter);
  const __m256d shifted = _mm256_add_pd(t256, shifter);
  return {_mm256_sub_epi64(_mm256_castpd_si256(shifted), _mm256_set1_epi64x(kShifterBits)),
          _mm256_sub_pd(shifted, shifter)};
}

[[gnu::target("avx2")]] inline __m256d exp2_minus_one_of_power_4(const Log2_4& l, __m256d e, const Reduction4& red) {
  const __m256d head21 =
      _mm256_castsi256_pd(_mm256_and_si256(_mm256_castpd_si256(l.head), _mm256_set1_epi64x(kHead21Mask)));
  const __m256d exact =
      _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(e, l.k), _mm256_mul_pd(red.nd, _mm256_set1_pd(0.00390625))),
                    _mm256_mul_pd(e, head21));
  const __m256d small = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(l.u, _mm256_set1_pd(kLog2eFull_d)), l.rest),
                                      _mm256_sub_pd(l.head, head21));
  const __m256d r = _mm256_add_pd(exact, _mm256_mul_pd(e, small));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const double* a = kExp2Poly;
  const __m256d tail = _mm256_add_pd(
      _mm256_mul_pd(r2, _mm256_add_pd(_mm256_set1_pd(a[0]), _mm256_mul_pd(_mm256_set1_pd(a[1]), r))),
      _mm256_mul_pd(_mm256_mul_pd(r2, r2),
                    _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(a[2]), _mm256_mul_pd(_mm256_set1_pd(a[3]), r)),
                                  _mm256_mul_pd(r2, _mm256_set1_pd(a[4])))));
  return _mm256_add_pd(_mm256_mul_pd(r, _mm256_set1_pd(kExp2C1_d)), tail);
}

[[gnu::target("avx2")]] inline __m256d two_to_4(__m256i n) {
  return _mm256_castsi256_pd(
      _mm256_slli_epi64(_mm256_add_epi64(_mm256_srli_epi64(n, 8), _mm256_set1_epi64x(kExponentBias)), 52));
}

[[gnu::target("avx2")]] unsigned pair_avx2(const float* base, double a, double b, double* one_minus_first,
                                           double* second) {
  const __m128 x = _mm_loadu_ps(base);
  const __m256d xd = _mm256_cvtps_pd(x);
  const __m256d below_one = _mm256_and_pd(_mm256_cmp_pd(xd, _mm256_setzero_pd(), _CMP_GT_OQ),
                                          _mm256_cmp_pd(xd, _mm256_set1_pd(1.0), _CMP_LT_OQ));
  const Log2_4 l = log2_parts_4(x);
  const __m256d lead = _mm256_add_pd(_mm256_add_pd(l.k, l.head), _mm256_mul_pd(l.u, _mm256_set1_pd(kLog2eFull_d)));
  const __m256d log2b = _mm256_add_pd(lead, l.rest);
  const __m256d ea = _mm256_set1_pd(a);
  const __m256d eb = _mm256_set1_pd(b);
  const __m256d taken = _mm256_and_pd(
      below_one, _mm256_and_pd(_mm256_cmp_pd(_mm256_mul_pd(ea, log2b), _mm256_set1_pd(-60.0), _CMP_GT_OQ),
                               _mm256_cmp_pd(_mm256_mul_pd(eb, log2b), _mm256_set1_pd(-60.0), _CMP_GT_OQ)));
  const __m256d t256 = _mm256_set1_pd(256.0);
  const Reduction4 ra = reduce_4(_mm256_mul_pd(_mm256_mul_pd(ea, lead), t256));
  const Reduction4 rb = reduce_4(_mm256_mul_pd(_mm256_mul_pd(eb, lead), t256));
  const __m256d pa = exp2_minus_one_of_power_4(l, ea, ra);
  const __m256d pb = exp2_minus_one_of_power_4(l, eb, rb);
  const __m256i ia = _mm256_and_si256(ra.n, _mm256_set1_epi64x(255));
  const __m256d scale = two_to_4(ra.n);
  const __m256d head_a = _mm256_mul_pd(_mm256_i64gather_pd(kExp2SplitHead.high, ia, 8), scale);
  const __m256d far = _mm256_sub_pd(
      _mm256_sub_pd(_mm256_set1_pd(1.0), head_a),
      _mm256_add_pd(_mm256_mul_pd(head_a, pa), _mm256_mul_pd(_mm256_i64gather_pd(kExp2SplitHead.rest, ia, 8), scale)));
  const __m256d near = _mm256_castsi256_pd(_mm256_cmpeq_epi64(ra.n, _mm256_setzero_si256()));
  const __m256d near_value = _mm256_sub_pd(_mm256_setzero_pd(), pa);  // -pa
  _mm256_storeu_pd(one_minus_first, _mm256_blendv_pd(far, near_value, near));
  const __m256i ib = _mm256_and_si256(rb.n, _mm256_set1_epi64x(255));
  const __m256d head_b = _mm256_i64gather_pd(kExp2SplitHead.high, ib, 8);
  const __m256d value_b = _mm256_mul_pd(
      _mm256_add_pd(head_b, _mm256_add_pd(_mm256_mul_pd(head_b, pb), _mm256_i64gather_pd(kExp2SplitHead.rest, ib, 8))),
      two_to_4(rb.n));
  _mm256_storeu_pd(second, value_b);
  const auto mask = static_cast<unsigned>(_mm256_movemask_pd(taken));
  return mask;
}

[[gnu::target("avx2")]] unsigned power_avx2(const float* base, double e, double* power) {
  const __m128 x = _mm_loadu_ps(base);
  const __m256d xd = _mm256_cvtps_pd(x);
  if (_mm256_movemask_pd(_mm256_cmp_pd(xd, _mm256_set1_pd(1.0), _CMP_EQ_OQ)) == 0xF) {  // as power_avx512
    _mm256_storeu_pd(power, _mm256_set1_pd(1.0));
    return 0xF;
  }
  const __m256d positive = _mm256_and_pd(_mm256_cmp_pd(xd, _mm256_setzero_pd(), _CMP_GT_OQ),
                                         _mm256_cmp_pd(xd, _mm256_set1_pd(kInfinity), _CMP_LT_OQ));
  const Log2_4 l = log2_parts_4(x);
  const __m256d lead = _mm256_add_pd(_mm256_add_pd(l.k, l.head), _mm256_mul_pd(l.u, _mm256_set1_pd(kLog2eFull_d)));
  const __m256d ev = _mm256_set1_pd(e);
  const __m256d t = _mm256_mul_pd(ev, _mm256_add_pd(lead, l.rest));
  const __m256d taken = _mm256_and_pd(positive, _mm256_and_pd(_mm256_cmp_pd(t, _mm256_set1_pd(60.0), _CMP_LT_OQ),
                                                              _mm256_cmp_pd(t, _mm256_set1_pd(-60.0), _CMP_GT_OQ)));
  const Reduction4 red = reduce_4(_mm256_mul_pd(_mm256_mul_pd(ev, lead), _mm256_set1_pd(256.0)));
  const __m256d p = exp2_minus_one_of_power_4(l, ev, red);
  const __m256i i = _mm256_and_si256(red.n, _mm256_set1_epi64x(255));
  const __m256d head = _mm256_i64gather_pd(kExp2SplitHead.high, i, 8);
  _mm256_storeu_pd(power,
                   _mm256_mul_pd(_mm256_add_pd(head, _mm256_add_pd(_mm256_mul_pd(head, p),
                                                                   _mm256_i64gather_pd(kExp2SplitHead.rest, i, 8))),
                                 two_to_4(red.n)));
  const auto mask = static_cast<unsigned>(_mm256_movemask_pd(taken));
  return mask;
}

// The scalar checks on the exponent of pow_double.
bool exponent_taken(float exponent) {
  const double e = exponent;
  return e >= 0.0625 ? e <= 2.0 : e <= -0.0625 && e >= -2.0;
}

template <int Width, unsigned (*Step)(const float*, double, double*)>
std::uint64_t power_by_steps(const float* base, double e, double* power, int n) {
  std::uint64_t ok = 0;
  int i = 0;
  for (; i + Width <= n; i += Width) ok |= static_cast<std::uint64_t>(Step(base + i, e, power + i)) << i;
  if (i == n) return ok;
  float bs[Width];
  double ps[Width];
  for (int j = 0; j < Width; ++j) bs[j] = base[i + j < n ? i + j : i];
  const unsigned last = Step(bs, e, ps);
  for (int j = 0; i + j < n; ++j) power[i + j] = ps[j];
  return ok | (static_cast<std::uint64_t>(last & ((1u << (n - i)) - 1u)) << i);
}

template <int Width, unsigned (*Step)(const float*, double, double, double*, double*)>
std::uint64_t by_steps(const float* base, double a, double b, double* d, double* r, int n) {
  std::uint64_t ok = 0;
  int i = 0;
  for (; i + Width <= n; i += Width) ok |= static_cast<std::uint64_t>(Step(base + i, a, b, d + i, r + i)) << i;
  if (i == n) return ok;
  float bs[Width];
  double ds[Width], rs[Width];
  for (int j = 0; j < Width; ++j) bs[j] = base[i + j < n ? i + j : i];
  const unsigned last = Step(bs, a, b, ds, rs);
  for (int j = 0; i + j < n; ++j) {
    d[i + j] = ds[j];
    r[i + j] = rs[j];
  }
  return ok | (static_cast<std::uint64_t>(last & ((1u << (n - i)) - 1u)) << i);
}

}  // namespace

std::uint64_t pow_double_lanes(const float* base, float exponent, double* power, int n, ExpLanes lanes) {
  if (!exponent_taken(exponent) || lanes == ExpLanes::kSse2 || lanes == ExpLanes::kScalar) {
    std::uint64_t ok = 0;
    for (int i = 0; i < n; ++i) ok |= pow_double(base[i], exponent, &power[i]) ? std::uint64_t{1} << i : 0u;
    return ok;
  }
  if (lanes == ExpLanes::kAvx512) return power_by_steps<8, power_avx512>(base, exponent, power, n);
  return power_by_steps<4, power_avx2>(base, exponent, power, n);
}

std::uint64_t one_minus_pow_and_pow_double_lanes(const float* base, float e1, float e2, double* one_minus_first,
                                                 double* second, int n, ExpLanes lanes) {
  if (!exponents_taken(e1, e2) || lanes == ExpLanes::kSse2 || lanes == ExpLanes::kScalar) {
    std::uint64_t ok = 0;
    for (int i = 0; i < n; ++i) {
      const bool taken = one_minus_pow_and_pow_double(base[i], e1, e2, &one_minus_first[i], &second[i]);
      ok |= taken ? std::uint64_t{1} << i : 0u;
    }
    return ok;
  }
  if (lanes == ExpLanes::kAvx512) return by_steps<8, pair_avx512>(base, e1, e2, one_minus_first, second, n);
  return by_steps<4, pair_avx2>(base, e1, e2, one_minus_first, second, n);
}

}  // namespace irr
