// The line's steps after its sky terms, eight records a step on AVX-512
// (line_lanes.h gives each step's bound and margin).  The rounding test is
// single_if_clear's, on each lane's bits: the exponent field within 897 ...
// 1150 (or the double 0), and the 29 bits a single drops not within the
// margin of their midpoint 2^28.
#include "model/line_lanes.h"

#include <initializer_list>

#include "numeric/elementary.h"
#include "numeric/exp_single_lanes.h"
#include "numeric/vector_lanes.h"

namespace irr {

namespace {

constexpr std::int64_t kMidpoint = 0x10000000;  // 2^28
constexpr std::int64_t kDropped = 0x1FFFFFFF;
constexpr std::int64_t kLowestExponent = 1023 - 126;
constexpr std::int64_t kHighestExponent = 1023 + 127;

// d's single, as a double, where decided: `ok` keeps the lanes whose value
// lies farther than `margin` units from every rounding boundary.
[[gnu::target("avx512f")]] inline __m512d decided(__m512d d, __m512i margin, __mmask8& ok) {
  const __m512i bits = _mm512_castpd_si512(d);
  const __m512i exponent = _mm512_and_si512(_mm512_srli_epi64(bits, 52), _mm512_set1_epi64(0x7FF));
  const __mmask8 sized = (_mm512_cmp_epi64_mask(exponent, _mm512_set1_epi64(kLowestExponent), _MM_CMPINT_NLT) &
                          _mm512_cmp_epi64_mask(exponent, _mm512_set1_epi64(kHighestExponent), _MM_CMPINT_LE)) |
                         _mm512_cmp_pd_mask(d, _mm512_setzero_pd(), _CMP_EQ_OQ);
  const __m512i dropped = _mm512_and_si512(bits, _mm512_set1_epi64(kDropped));
  const __mmask8 near =
      _mm512_cmp_epi64_mask(dropped, _mm512_sub_epi64(_mm512_set1_epi64(kMidpoint), margin), _MM_CMPINT_NLT) &
      _mm512_cmp_epi64_mask(dropped, _mm512_add_epi64(_mm512_set1_epi64(kMidpoint), margin), _MM_CMPINT_LE);
  ok &= static_cast<__mmask8>(sized & ~near);
  return _mm512_cvtps_pd(_mm512_cvtpd_ps(d));
}

[[gnu::target("avx512f")]] inline __m512d decided(__m512d d, std::int64_t margin, __mmask8& ok) {
  return decided(d, _mm512_set1_epi64(margin), ok);
}

// a + b, and in `exact` the lanes where it is the exact sum (TwoSum: its
// error, formed exactly, is 0).
[[gnu::target("avx512f")]] inline __m512d sum_noting_exact(__m512d a, __m512d b, __mmask8& exact) {
  const __m512d s = _mm512_add_pd(a, b);
  const __m512d a_part = _mm512_sub_pd(s, b);
  const __m512d b_part = _mm512_sub_pd(s, a_part);
  const __m512d error = _mm512_add_pd(_mm512_sub_pd(a, a_part), _mm512_sub_pd(b, b_part));
  exact &= _mm512_cmp_pd_mask(error, _mm512_setzero_pd(), _CMP_EQ_OQ);
  return s;
}

// The margin of the lanes in `exact` is none (their value is the exact
// one, which the extended path meets too: the same single, a tie
// included); `margin` elsewhere.
[[gnu::target("avx512f")]] inline __m512i margin_unless_exact(__m512i margin, __mmask8 exact) {
  return _mm512_mask_blend_epi64(exact, margin, _mm512_set1_epi64(-1));
}

[[gnu::target("avx512f")]] inline __m512d load(const float* x) { return _mm512_cvtps_pd(_mm256_loadu_ps(x)); }

[[gnu::target("avx512f")]] inline void store(float* out, __m512d d) { _mm256_storeu_ps(out, _mm512_cvtpd_ps(d)); }

[[gnu::target("avx512f")]] unsigned lines_avx512(const LineLaneInputs& in, LineLaneOutputs& out) {
  const __m512d zero = _mm512_setzero_pd();
  const __m512d one = _mm512_set1_pd(1.0);
  const __m512d half = _mm512_set1_pd(0.5);
  const __m512d dnorm = load(in.DNORM), difr = load(in.DIFR), difa = load(in.DIFA), rgnd = load(in.RGND),
                skyr = load(in.SKYR), cfac = load(in.CFAC);
  const __m512d czen = _mm512_set1_pd(in.CZEN);
  // The terms of DIFM non-negative (a NaN fails), and RGND SKYR below 1.
  const __m512d direct = _mm512_mul_pd(dnorm, czen);
  const __m512d reflected = _mm512_mul_pd(rgnd, skyr);
  __mmask8 ok = _mm512_cmp_pd_mask(direct, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(difr, zero, _CMP_GE_OQ) &
                _mm512_cmp_pd_mask(difa, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(rgnd, zero, _CMP_GE_OQ) &
                _mm512_cmp_pd_mask(skyr, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(reflected, one, _CMP_LT_OQ);
  // Sums of singles are often exact, and then often a tie between two
  // singles: those lanes need no margin.
  __mmask8 sky_exact = 0xFF;
  const __m512d sky = sum_noting_exact(difr, difa, sky_exact);
  const __m512d difm = decided(_mm512_div_pd(_mm512_mul_pd(_mm512_mul_pd(_mm512_add_pd(direct, sky), rgnd), skyr),
                                             _mm512_sub_pd(one, reflected)),
                               16, ok);
  __mmask8 difh_exact = sky_exact;
  const __m512d difh_sum = sum_noting_exact(sky, difm, difh_exact);
  const __m512d difh_sky = decided(difh_sum, margin_unless_exact(_mm512_set1_epi64(8), difh_exact), ok);
  const __m512d difh = decided(_mm512_mul_pd(difh_sky, cfac), 4, ok);
  const __m512d glob_horizontal = decided(_mm512_add_pd(direct, difh), 4, ok);
  __m512d glob = glob_horizontal;
  __m512d diff = difh;
  if (in.tilted) {
    const __m512d ctilt = _mm512_set1_pd(in.CTILT);
    const __m512d cinc = _mm512_set1_pd(in.CINC);
    const __m512d dgrt = decided(
        _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(glob_horizontal, rgnd), _mm512_sub_pd(one, ctilt)), half), 8, ok);
    const __m512d rdir = decided(_mm512_div_pd(dnorm, load(in.ETR)), 4, ok);
    const __m512d dcirc = decided(_mm512_div_pd(_mm512_mul_pd(_mm512_mul_pd(difh, rdir), cinc), czen), 8, ok);
    const __m512d disot = decided(
        _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(_mm512_sub_pd(one, rdir), difh), _mm512_add_pd(one, ctilt)), half),
        16, ok);
    // DIFF's margin grows with the cancellation of its sum.
    __mmask8 diff_exact = 0xFF;
    const __m512d partial = sum_noting_exact(dcirc, disot, diff_exact);
    const __m512d sum = sum_noting_exact(partial, dgrt, diff_exact);
    // (a partial sum of 0 is DCIRC = -DISOT exactly: DIFF is then DGRT in
    // both, whatever the margin)
    const __m512d ratio = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(partial, zero, _CMP_EQ_OQ),
                                               _mm512_div_pd(_mm512_abs_pd(partial), _mm512_abs_pd(sum)), zero);
    const __mmask8 ratio_small = _mm512_cmp_pd_mask(ratio, _mm512_set1_pd(0x1p20), _CMP_LT_OQ);
    ok &= static_cast<__mmask8>(ratio_small | diff_exact);
    const __m512d bounded = _mm512_mask_blend_pd(ratio_small, zero, ratio);  // no NaN or large ratio converted
    const __m512i margin = _mm512_add_epi64(
        _mm512_cvtepi32_epi64(_mm512_cvttpd_epi32(_mm512_mul_pd(bounded, _mm512_set1_pd(2.0)))), _mm512_set1_epi64(4));
    diff = decided(sum, margin_unless_exact(margin, diff_exact), ok);
    glob = decided(_mm512_add_pd(_mm512_mul_pd(dnorm, cinc), diff), 4, ok);
    store(out.DGRT, dgrt);
    store(out.RDIR, rdir);
    store(out.DCIRC, dcirc);
    store(out.DISOT, disot);
  }
  if (in.photons) {
    const __m512d wl = load(in.WL);
    const __m512d epev = load(in.EPEV);
    const __m512d photf = _mm512_set1_pd(in.PHOTF);
    const __m512d pglob = decided(_mm512_mul_pd(_mm512_mul_pd(glob, wl), photf), 4, ok);
    const __m512d pgev = decided(_mm512_div_pd(_mm512_mul_pd(pglob, wl), epev), 4, ok);
    const __m512d pdir = decided(_mm512_mul_pd(_mm512_mul_pd(dnorm, wl), photf), 4, ok);
    const __m512d pdev = decided(_mm512_div_pd(_mm512_mul_pd(pdir, wl), epev), 4, ok);
    store(out.PGLOB, pglob);
    store(out.PGEV, pgev);
    store(out.PDIR, pdir);
    store(out.PDEV, pdev);
  }
  store(out.DIFM, difm);
  store(out.DIFH, difh);
  store(out.GLOB, glob);
  store(out.DIFF, diff);
  return ok;
}

}  // namespace

unsigned form_lines_in_lanes(const LineLaneInputs& in, LineLaneOutputs& out, int n) {
  if (g_reference_math || n <= 0 || exp_lanes() != ExpLanes::kAvx512) return 0;
  if (n == kLineLanesMost) return lines_avx512(in, out);
  // A short block: its last record repeated into the unused lanes.
  LineLaneInputs full = in;
  for (int j = n; j < kLineLanesMost; ++j) {
    for (float* field :
         {full.DNORM, full.DIFR, full.DIFA, full.RGND, full.SKYR, full.CFAC, full.ETR, full.WL, full.EPEV})
      field[j] = field[n - 1];
  }
  return lines_avx512(full, out) & ((1u << n) - 1u);
}

}  // namespace irr
