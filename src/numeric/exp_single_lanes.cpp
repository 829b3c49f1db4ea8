// exp_single_fast, lane by lane: the SSE2 and AVX2 widths' code is the
// scalar function's operations written once more with the width's
// instructions (see the header for why the values are the same); AVX-512's
// is a method of its own, below.  The integer steps:
// - the reduction: t256 + 1.5 2^52 has the bits of 1.5 2^52 plus n (|n| <
//   2^15), so those bits less 0x4338000000000000 are n, and n mod 256 is
//   their low byte;
// - the scale 2^(n div 256): (n >> 8) + 1023 shifted into the exponent
//   field; a logical shift of the 64-bit n differs from the scalar's
//   arithmetic one in the top bits alone, which the shift by 52 drops;
// - the rounding test of single_if_clear on the double's bits: its
//   exponent field within 897 ... 1150 (or the double 0), and the 29 bits
//   single rounding drops not within the margin of the midpoint 2^28.
// Arguments outside the scalar function's range are computed on (the
// table index stays within the table) and declined.
#include "numeric/exp_single_lanes.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "numeric/elementary_fast.h"
#include "numeric/vector_lanes.h"

namespace irr {

namespace {

using namespace fast_detail;
using namespace lanes_detail;

constexpr std::int64_t kMidpoint = 0x10000000;  // 2^28
constexpr std::int64_t kDropped = 0x1FFFFFFF;
constexpr std::int64_t kLowestExponent = 1023 - 126;  // that of the normal singles
constexpr std::int64_t kHighestExponent = 1023 + 127;

// AVX-512 by a method of its own, without the table's gathers (which cost
// this width more than the rest of a step): 2^(j/16) from 16 entries held
// in two registers, and a polynomial of degree 7 for the wider interval.
// Its double is not the scalar function's, so it carries its own bound,
// below the scalar function's, and takes the same rounding test with the
// same margin; bench/exhaustive_single checks its decisions on every
// single argument against exp rounded to single.
//
//   n = round(16 x / ln 2) (|n| < 2^11), r = (x - n L) - n L' with L + L'
//   = ln 2 / 16 (within 2^-97), L of 36 bits (n L exact); each remaining
//   rounding is within 2^-53 |r|, |r| <= ln 2 / 32 (1 + 2^-40) < 0.02167:
//   r is within 2^-57.5 of x - n ln 2 / 16.
//   e^r - 1 = r + r^2 (1/2 + r/6 + r^2 (1/24 + r/120) + r^4 (1/720 +
//   r/5040)): truncation below |r|^8 / 8! e^|r| < 2^-59.5; the inner sum's
//   roundings reach p through r^2 < 2^-11 (below 2^-62.7), p's own rounding
//   2^-53 |p| < 2^-58.5, r's error 2^-57.47: p within 2^-56.55 of e^r - 1.
//   A = 2^(n div 16) (T + (T p + T')) with T + T' = 2^((n mod 16)/16) (the
//   table's entries 16 apart), 1 <= T < 2: T p and T p + T' round within
//   2^-57.5 each, p's error gives 2^-55.55, the last addition 2^-53 of A;
//   A >= 0.978 T: |A - e^x| < 1.31 2^-53 e^x < 2^-52.6 e^x.
struct Exp2Sixteenths {
  alignas(64) double high[16];
  alignas(64) double rest[16];
};
constexpr Exp2Sixteenths exp2_sixteenths() {
  Exp2Sixteenths t{};
  for (int j = 0; j < 16; ++j) {
    t.high[j] = kExp2SplitHead.high[16 * j];
    t.rest[j] = kExp2SplitHead.rest[16 * j];
  }
  return t;
}
constexpr Exp2Sixteenths kExp2Sixteenths = exp2_sixteenths();
constexpr double k16Log2e = 0x1.71547652b82fep+4;
constexpr double kLn2SixteenthHigh = 0x1.62e42fefa0000p-5;  // L, as kExpSingleLnHigh * 16
constexpr double kLn2SixteenthLow = 0x1.cf79abc9e3b3ap-44;  // L'

[[gnu::target("avx512f")]] unsigned lanes_avx512(const float* x, float* out) {
  const __m512d xd = _mm512_cvtps_pd(_mm256_loadu_ps(x));
  // Arguments of 0 (an absent absorber's, often a whole step's): 1, as
  // every width decides it.
  if (_mm512_cmp_pd_mask(xd, _mm512_setzero_pd(), _CMP_EQ_OQ) == 0xFF) {
    _mm256_storeu_ps(out, _mm256_set1_ps(1.0f));
    return 0xFF;
  }
  const __mmask8 in_range = _mm512_cmp_pd_mask(xd, _mm512_set1_pd(kExpSingleLow), _CMP_GT_OQ) &
                            _mm512_cmp_pd_mask(xd, _mm512_set1_pd(kExpSingleHigh), _CMP_LT_OQ);
  const __m512d shifter = _mm512_set1_pd(kShifter);
  const __m512d shifted = _mm512_add_pd(_mm512_mul_pd(xd, _mm512_set1_pd(k16Log2e)), shifter);
  const __m512d nd = _mm512_sub_pd(shifted, shifter);
  const __m512i n = _mm512_sub_epi64(_mm512_castpd_si512(shifted), _mm512_set1_epi64(kShifterBits));
  const __m512d r = _mm512_sub_pd(_mm512_sub_pd(xd, _mm512_mul_pd(nd, _mm512_set1_pd(kLn2SixteenthHigh))),
                                  _mm512_mul_pd(nd, _mm512_set1_pd(kLn2SixteenthLow)));
  const __m512d r2 = _mm512_mul_pd(r, r);
  const __m512d q1 = _mm512_add_pd(_mm512_set1_pd(0.5), _mm512_mul_pd(r, _mm512_set1_pd(1.0 / 6)));
  const __m512d q2 = _mm512_add_pd(_mm512_set1_pd(1.0 / 24), _mm512_mul_pd(r, _mm512_set1_pd(1.0 / 120)));
  const __m512d q3 = _mm512_add_pd(_mm512_set1_pd(1.0 / 720), _mm512_mul_pd(r, _mm512_set1_pd(1.0 / 5040)));
  const __m512d q = _mm512_add_pd(q1, _mm512_mul_pd(r2, _mm512_add_pd(q2, _mm512_mul_pd(r2, q3))));
  const __m512d p = _mm512_add_pd(r, _mm512_mul_pd(r2, q));
  const __m512i index = _mm512_and_si512(n, _mm512_set1_epi64(15));
  const __m512d t =
      _mm512_permutex2var_pd(_mm512_load_pd(kExp2Sixteenths.high), index, _mm512_load_pd(kExp2Sixteenths.high + 8));
  const __m512d rest =
      _mm512_permutex2var_pd(_mm512_load_pd(kExp2Sixteenths.rest), index, _mm512_load_pd(kExp2Sixteenths.rest + 8));
  // n div 16 by an arithmetic shift: n may be negative.
  const __m512i k = _mm512_srai_epi64(n, 4);
  const __m512d scale =
      _mm512_castsi512_pd(_mm512_slli_epi64(_mm512_add_epi64(k, _mm512_set1_epi64(kExponentBias)), 52));
  const __m512d a = _mm512_mul_pd(_mm512_add_pd(t, _mm512_add_pd(_mm512_mul_pd(t, p), rest)), scale);
  const __m512i bits = _mm512_castpd_si512(a);
  const __m512i exponent = _mm512_and_si512(_mm512_srli_epi64(bits, 52), _mm512_set1_epi64(0x7FF));
  const __mmask8 sized = (_mm512_cmp_epi64_mask(exponent, _mm512_set1_epi64(kLowestExponent), _MM_CMPINT_NLT) &
                          _mm512_cmp_epi64_mask(exponent, _mm512_set1_epi64(kHighestExponent), _MM_CMPINT_LE)) |
                         _mm512_cmp_pd_mask(a, _mm512_setzero_pd(), _CMP_EQ_OQ);
  const __m512i dropped = _mm512_and_si512(bits, _mm512_set1_epi64(kDropped));
  const __mmask8 near =
      _mm512_cmp_epi64_mask(dropped, _mm512_set1_epi64(kMidpoint - kExpSingleMargin), _MM_CMPINT_NLT) &
      _mm512_cmp_epi64_mask(dropped, _mm512_set1_epi64(kMidpoint + kExpSingleMargin), _MM_CMPINT_LE);
  _mm256_storeu_ps(out, _mm512_cvtpd_ps(a));
  return static_cast<unsigned>(in_range & sized & static_cast<__mmask8>(~near));
}

[[gnu::target("avx2")]] unsigned lanes_avx2(const float* x, float* out) {
  const __m256d xd = _mm256_cvtps_pd(_mm_loadu_ps(x));
  if (_mm256_movemask_pd(_mm256_cmp_pd(xd, _mm256_setzero_pd(), _CMP_EQ_OQ)) == 0xF) {  // as lanes_avx512
    _mm_storeu_ps(out, _mm_set1_ps(1.0f));
    return 0xF;
  }
  const __m256d in_range = _mm256_and_pd(_mm256_cmp_pd(xd, _mm256_set1_pd(kExpSingleLow), _CMP_GT_OQ),
                                         _mm256_cmp_pd(xd, _mm256_set1_pd(kExpSingleHigh), _CMP_LT_OQ));
  const __m256d shifter = _mm256_set1_pd(kShifter);
  const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(xd, _mm256_set1_pd(kExpSingle256Log2e)), shifter);
  const __m256d nd = _mm256_sub_pd(shifted, shifter);
  const __m256i n = _mm256_sub_epi64(_mm256_castpd_si256(shifted), _mm256_set1_epi64x(kShifterBits));
  const __m256d r = _mm256_sub_pd(_mm256_sub_pd(xd, _mm256_mul_pd(nd, _mm256_set1_pd(kExpSingleLnHigh))),
                                  _mm256_mul_pd(nd, _mm256_set1_pd(kExpSingleLnLow)));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d inner =
      _mm256_mul_pd(r2, _mm256_add_pd(_mm256_set1_pd(0.5), _mm256_mul_pd(r, _mm256_set1_pd(kExpSingleC3))));
  const __m256d p =
      _mm256_add_pd(r, _mm256_add_pd(inner, _mm256_mul_pd(_mm256_mul_pd(r2, r2), _mm256_set1_pd(kExpSingleC4))));
  const __m256i index = _mm256_and_si256(n, _mm256_set1_epi64x(255));
  const __m256d t = _mm256_i64gather_pd(kExp2SplitHead.high, index, 8);
  const __m256d rest = _mm256_i64gather_pd(kExp2SplitHead.rest, index, 8);
  const __m256i k = _mm256_srli_epi64(n, 8);
  const __m256d scale =
      _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(k, _mm256_set1_epi64x(kExponentBias)), 52));
  const __m256d a = _mm256_mul_pd(_mm256_add_pd(t, _mm256_add_pd(_mm256_mul_pd(t, p), rest)), scale);
  const __m256i bits = _mm256_castpd_si256(a);
  const __m256i exponent = _mm256_and_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x7FF));
  // exponent >= low and exponent <= high, as low - 1 < exponent < high + 1
  const __m256i sized =
      _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi64(exponent, _mm256_set1_epi64x(kLowestExponent - 1)),
                                       _mm256_cmpgt_epi64(_mm256_set1_epi64x(kHighestExponent + 1), exponent)),
                      _mm256_castpd_si256(_mm256_cmp_pd(a, _mm256_setzero_pd(), _CMP_EQ_OQ)));
  const __m256i dropped = _mm256_and_si256(bits, _mm256_set1_epi64x(kDropped));
  const __m256i near =
      _mm256_and_si256(_mm256_cmpgt_epi64(dropped, _mm256_set1_epi64x(kMidpoint - kExpSingleMargin - 1)),
                       _mm256_cmpgt_epi64(_mm256_set1_epi64x(kMidpoint + kExpSingleMargin + 1), dropped));
  const __m256i ok = _mm256_andnot_si256(near, _mm256_and_si256(_mm256_castpd_si256(in_range), sized));
  const auto mask = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(ok)));
  _mm_storeu_ps(out, _mm256_cvtpd_ps(a));
  return mask;
}

// SSE2 has no gather and no 64-bit comparison: the table entries are loaded
// lane by lane, and the rounding test is single_if_clear's own, lane by
// lane.
unsigned lanes_sse2(const float* x, float* out) {
  __m128 pair;
  std::memcpy(&pair, x, 2 * sizeof(float));  // the upper half is unused
  const __m128d xd = _mm_cvtps_pd(pair);
  const __m128d in_range =
      _mm_and_pd(_mm_cmpgt_pd(xd, _mm_set1_pd(kExpSingleLow)), _mm_cmplt_pd(xd, _mm_set1_pd(kExpSingleHigh)));
  const __m128d shifter = _mm_set1_pd(kShifter);
  const __m128d shifted = _mm_add_pd(_mm_mul_pd(xd, _mm_set1_pd(kExpSingle256Log2e)), shifter);
  const __m128d nd = _mm_sub_pd(shifted, shifter);
  const __m128i n = _mm_sub_epi64(_mm_castpd_si128(shifted), _mm_set1_epi64x(kShifterBits));
  const __m128d r = _mm_sub_pd(_mm_sub_pd(xd, _mm_mul_pd(nd, _mm_set1_pd(kExpSingleLnHigh))),
                               _mm_mul_pd(nd, _mm_set1_pd(kExpSingleLnLow)));
  const __m128d r2 = _mm_mul_pd(r, r);
  const __m128d inner = _mm_mul_pd(r2, _mm_add_pd(_mm_set1_pd(0.5), _mm_mul_pd(r, _mm_set1_pd(kExpSingleC3))));
  const __m128d p = _mm_add_pd(r, _mm_add_pd(inner, _mm_mul_pd(_mm_mul_pd(r2, r2), _mm_set1_pd(kExpSingleC4))));
  const __m128i index = _mm_and_si128(n, _mm_set1_epi64x(255));
  const auto i0 = static_cast<std::size_t>(_mm_cvtsi128_si64(index));
  const auto i1 = static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index)));
  const __m128d t = _mm_set_pd(kExp2SplitHead.high[i1], kExp2SplitHead.high[i0]);
  const __m128d rest = _mm_set_pd(kExp2SplitHead.rest[i1], kExp2SplitHead.rest[i0]);
  const __m128i k = _mm_srli_epi64(n, 8);
  const __m128d scale = _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(k, _mm_set1_epi64x(kExponentBias)), 52));
  const __m128d a = _mm_mul_pd(_mm_add_pd(t, _mm_add_pd(_mm_mul_pd(t, p), rest)), scale);
  const auto range = static_cast<unsigned>(_mm_movemask_pd(in_range));
  double lanes[2];
  _mm_storeu_pd(lanes, a);
  unsigned bits = 0;
  for (int j = 0; j < 2; ++j)
    bits |= ((range >> j) & 1u) && single_if_clear(lanes[j], kExpSingleMargin, &out[j]) ? 1u << j : 0u;
  return bits;
}

unsigned lanes_scalar(const float* x, float* out) { return exp_single_fast(*x, out) ? 1u : 0u; }

ExpLanes widest_supported() {
  if (exp_lanes_supported(ExpLanes::kAvx512)) return ExpLanes::kAvx512;
  if (exp_lanes_supported(ExpLanes::kAvx2)) return ExpLanes::kAvx2;
  return ExpLanes::kSse2;
}

ExpLanes chosen_lanes() {
  const ExpLanes widest = widest_supported();
  const char* asked = std::getenv("IRRADSIM_VECTOR");
  if (asked == nullptr) return widest;
  struct Name {
    const char* name;
    ExpLanes lanes;
  };
  for (const Name& n : {Name{"scalar", ExpLanes::kScalar}, Name{"sse2", ExpLanes::kSse2}, Name{"avx2", ExpLanes::kAvx2},
                        Name{"avx512", ExpLanes::kAvx512}}) {
    if (std::strcmp(asked, n.name) == 0) return exp_lanes_supported(n.lanes) ? n.lanes : widest;
  }
  return widest;
}

// A whole step of the width over x[i...]: the arguments past n are copies
// of a taken one, and their results are not kept.
template <int Width, unsigned (*Step)(const float*, float*)>
std::uint64_t by_steps(const float* x, float* out, int n) {
  std::uint64_t decided = 0;
  int i = 0;
  for (; i + Width <= n; i += Width) decided |= static_cast<std::uint64_t>(Step(x + i, out + i)) << i;
  if (i == n) return decided;
  float xs[Width], os[Width];
  for (int j = 0; j < Width; ++j) xs[j] = x[i + j < n ? i + j : i];
  const unsigned last = Step(xs, os);
  for (int j = 0; i + j < n; ++j) out[i + j] = os[j];
  return decided | (static_cast<std::uint64_t>(last & ((1u << (n - i)) - 1u)) << i);
}

}  // namespace

bool exp_lanes_supported(ExpLanes lanes) {
  // The width is chosen while the process's constructors run, perhaps
  // before the compiler's own detection has: run it first (it is idempotent).
  __builtin_cpu_init();
  switch (lanes) {
    case ExpLanes::kAvx512:
      return __builtin_cpu_supports("avx512f");
    case ExpLanes::kAvx2:
      return __builtin_cpu_supports("avx2");
    default:
      return true;
  }
}

namespace {
// The width in use; kept apart from the run state: it is the processor's,
// the same for every run of the process.
std::atomic<ExpLanes> g_exp_lanes{chosen_lanes()};
}  // namespace

ExpLanes exp_lanes() { return g_exp_lanes.load(std::memory_order_relaxed); }

void use_exp_lanes(ExpLanes lanes) { g_exp_lanes.store(lanes, std::memory_order_relaxed); }

std::uint64_t exp_single_fast_lanes(const float* x, float* out, int n, ExpLanes lanes) {
  switch (lanes) {
    case ExpLanes::kAvx512:
      return by_steps<8, lanes_avx512>(x, out, n);
    case ExpLanes::kAvx2:
      return by_steps<4, lanes_avx2>(x, out, n);
    case ExpLanes::kSse2:
      return by_steps<2, lanes_sse2>(x, out, n);
    default:
      return by_steps<1, lanes_scalar>(x, out, n);
  }
}

}  // namespace irr
