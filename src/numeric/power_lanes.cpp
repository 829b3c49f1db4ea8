// pow_double and one_minus_pow_and_pow_double, lane by lane: the scalar
// functions' steps (log2_parts, the reductions, 2^r - 1 and the sums) written once more
// with each width's instructions; see the header for why the values are the
// same.  Integer steps beside those of exp_single_lanes.cpp:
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

// --- AVX-512: 8 lanes -------------------------------------------------------

struct Log2_8 {
  __m512d k, head, u, rest;
};

[[gnu::target("avx512f")]] inline Log2_8 log2_parts_8(__m256 x) {
  __m256i bits = _mm256_castps_si256(x);
  const __m256i denormal = _mm256_cmpeq_epi32(_mm256_srli_epi32(bits, 23), _mm256_setzero_si256());
  const __m256i scaled = _mm256_castps_si256(_mm256_mul_ps(x, _mm256_set1_ps(16777216.0f)));
  bits = _mm256_blendv_epi8(bits, scaled, denormal);
  const __m256i k0 = _mm256_and_si256(denormal, _mm256_set1_epi32(-24));
  const __m256i k = _mm256_add_epi32(k0, _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127)));
  const __m256i j = _mm256_and_si256(_mm256_srli_epi32(bits, 15), _mm256_set1_epi32(0xFF));
  const __m256i mbits =
      _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(127 << 23));
  __m512d m = _mm512_cvtps_pd(_mm256_castsi256_ps(mbits));
  const __mmask8 last = _mm512_cmp_pd_mask(_mm512_cvtepi32_pd(j), _mm512_set1_pd(255.0), _CMP_EQ_OQ);
  m = _mm512_mask_mul_pd(m, last, m, _mm512_set1_pd(0.5));
  __m512d kd = _mm512_cvtepi32_pd(k);
  kd = _mm512_mask_add_pd(kd, last, kd, _mm512_set1_pd(1.0));
  const __m512d u = _mm512_sub_pd(_mm512_mul_pd(m, _mm512_i32gather_pd(j, kLogFactor, 8)), _mm512_set1_pd(1.0));
  const __m512d u2 = _mm512_mul_pd(u, u);
  const __m512d first =
      _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(-0.5), _mm512_mul_pd(u, _mm512_set1_pd(1.0 / 3))),
                    _mm512_mul_pd(u2, _mm512_add_pd(_mm512_set1_pd(-0.25), _mm512_mul_pd(u, _mm512_set1_pd(0.2)))));
  const __m512d second =
      _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(-1.0 / 6), _mm512_mul_pd(u, _mm512_set1_pd(1.0 / 7))),
                    _mm512_mul_pd(u2, _mm512_set1_pd(-0.125)));
  const __m512d poly = _mm512_add_pd(first, _mm512_mul_pd(_mm512_mul_pd(u2, u2), second));
  const __m512d rest = _mm512_add_pd(_mm512_i32gather_pd(j, kLogRest, 8),
                                     _mm512_mul_pd(_mm512_mul_pd(u2, poly), _mm512_set1_pd(kLog2eFull_d)));
  return {kd, _mm512_i32gather_pd(j, kLogHead, 8), u, rest};
}

struct Reduction8 {
  __m512i n;
  __m512d nd;
};

[[gnu::target("avx512f")]] inline Reduction8 reduce_8(__m512d t256) {
  const __m512d shifter = _mm512_set1_pd(kShifter);
  const __m512d shifted = _mm512_add_pd(t256, shifter);
  return {_mm512_sub_epi64(_mm512_castpd_si512(shifted), _mm512_set1_epi64(kShifterBits)),
          _mm512_sub_pd(shifted, shifter)};
}

// reduced_power_in_double, then exp2_minus_one_in_double.
[[gnu::target("avx512f")]] inline __m512d exp2_minus_one_of_power_8(const Log2_8& l, __m512d e, const Reduction8& red) {
  const __m512d head21 =
      _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(l.head), _mm512_set1_epi64(kHead21Mask)));
  const __m512d exact =
      _mm512_add_pd(_mm512_sub_pd(_mm512_mul_pd(e, l.k), _mm512_mul_pd(red.nd, _mm512_set1_pd(0.00390625))),
                    _mm512_mul_pd(e, head21));
  const __m512d small = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(l.u, _mm512_set1_pd(kLog2eFull_d)), l.rest),
                                      _mm512_sub_pd(l.head, head21));
  const __m512d r = _mm512_add_pd(exact, _mm512_mul_pd(e, small));
  const __m512d r2 = _mm512_mul_pd(r, r);
  const double* a = kExp2Poly;
  const __m512d tail = _mm512_add_pd(
      _mm512_mul_pd(r2, _mm512_add_pd(_mm512_set1_pd(a[0]), _mm512_mul_pd(_mm512_set1_pd(a[1]), r))),
      _mm512_mul_pd(_mm512_mul_pd(r2, r2),
                    _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(a[2]), _mm512_mul_pd(_mm512_set1_pd(a[3]), r)),
                                  _mm512_mul_pd(r2, _mm512_set1_pd(a[4])))));
  return _mm512_add_pd(_mm512_mul_pd(r, _mm512_set1_pd(kExp2C1_d)), tail);
}

[[gnu::target("avx512f")]] inline __m512d two_to_8(__m512i n) {
  return _mm512_castsi512_pd(
      _mm512_slli_epi64(_mm512_add_epi64(_mm512_srli_epi64(n, 8), _mm512_set1_epi64(kExponentBias)), 52));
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
  const __mmask8 taken = below_one & _mm512_cmp_pd_mask(_mm512_mul_pd(ea, log2b), _mm512_set1_pd(-60.0), _CMP_GT_OQ) &
                         _mm512_cmp_pd_mask(_mm512_mul_pd(eb, log2b), _mm512_set1_pd(-60.0), _CMP_GT_OQ);
  const __m512d t256 = _mm512_set1_pd(256.0);
  const Reduction8 ra = reduce_8(_mm512_mul_pd(_mm512_mul_pd(ea, lead), t256));
  const Reduction8 rb = reduce_8(_mm512_mul_pd(_mm512_mul_pd(eb, lead), t256));
  const __m512d pa = exp2_minus_one_of_power_8(l, ea, ra);
  const __m512d pb = exp2_minus_one_of_power_8(l, eb, rb);
  const __m512i ia = _mm512_and_si512(ra.n, _mm512_set1_epi64(255));
  const __m512d scale = two_to_8(ra.n);
  const __m512d head_a = _mm512_mul_pd(_mm512_i64gather_pd(ia, kExp2SplitHead.high, 8), scale);
  const __m512d far = _mm512_sub_pd(
      _mm512_sub_pd(_mm512_set1_pd(1.0), head_a),
      _mm512_add_pd(_mm512_mul_pd(head_a, pa), _mm512_mul_pd(_mm512_i64gather_pd(ia, kExp2SplitHead.rest, 8), scale)));
  const __mmask8 near = _mm512_cmpeq_epi64_mask(ra.n, _mm512_setzero_si512());
  const __m512d near_value = _mm512_sub_pd(_mm512_setzero_pd(), pa);  // -pa
  _mm512_storeu_pd(one_minus_first, _mm512_mask_blend_pd(near, far, near_value));
  const __m512i ib = _mm512_and_si512(rb.n, _mm512_set1_epi64(255));
  const __m512d head_b = _mm512_i64gather_pd(ib, kExp2SplitHead.high, 8);
  const __m512d value_b = _mm512_mul_pd(
      _mm512_add_pd(head_b, _mm512_add_pd(_mm512_mul_pd(head_b, pb), _mm512_i64gather_pd(ib, kExp2SplitHead.rest, 8))),
      two_to_8(rb.n));
  _mm512_storeu_pd(second, value_b);
  return taken;
}

[[gnu::target("avx512f")]] unsigned power_avx512(const float* base, double e, double* power) {
  const __m256 x = _mm256_loadu_ps(base);
  const __m512d xd = _mm512_cvtps_pd(x);
  const __mmask8 positive = _mm512_cmp_pd_mask(xd, _mm512_setzero_pd(), _CMP_GT_OQ) &
                            _mm512_cmp_pd_mask(xd, _mm512_set1_pd(kInfinity), _CMP_LT_OQ);
  const Log2_8 l = log2_parts_8(x);
  const __m512d lead = _mm512_add_pd(_mm512_add_pd(l.k, l.head), _mm512_mul_pd(l.u, _mm512_set1_pd(kLog2eFull_d)));
  const __m512d ev = _mm512_set1_pd(e);
  const __m512d t = _mm512_mul_pd(ev, _mm512_add_pd(lead, l.rest));
  const __mmask8 taken = positive & _mm512_cmp_pd_mask(t, _mm512_set1_pd(60.0), _CMP_LT_OQ) &
                         _mm512_cmp_pd_mask(t, _mm512_set1_pd(-60.0), _CMP_GT_OQ);
  const Reduction8 red = reduce_8(_mm512_mul_pd(_mm512_mul_pd(ev, lead), _mm512_set1_pd(256.0)));
  const __m512d p = exp2_minus_one_of_power_8(l, ev, red);
  const __m512i i = _mm512_and_si512(red.n, _mm512_set1_epi64(255));
  const __m512d head = _mm512_i64gather_pd(i, kExp2SplitHead.high, 8);
  _mm512_storeu_pd(power,
                   _mm512_mul_pd(_mm512_add_pd(head, _mm512_add_pd(_mm512_mul_pd(head, p),
                                                                   _mm512_i64gather_pd(i, kExp2SplitHead.rest, 8))),
                                 two_to_8(red.n)));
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
