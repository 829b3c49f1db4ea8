// The values a fixed field of at most five decimals shows for eight lines
// at once on AVX-512, by the arithmetic of fixed_shown_values_lanes.h
// (fixed_shown_values_lanes.cpp, photon_lines_lanes.cpp; each includes it
// compiled for AVX-512).
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <limits>

namespace irr::lines_lanes_detail {

// The values of eight fields whose values are x8[0..8), scale = 10^d: NaN
// where the digits D do not fit (D not below fits_plus, or fits_minus with
// a minus); `common` keeps the lines (bits) whose value is below 10^4.
[[gnu::target("avx512f")]] inline __m512d fixed_shown_of_eight(const float* x8, double scale, double fits_plus,
                                                               double fits_minus, unsigned& common) {
  const __m512d x = _mm512_cvtps_pd(_mm256_loadu_ps(x8));
  const __m512d a = _mm512_abs_pd(x);
  common &= _mm512_cmp_pd_mask(a, _mm512_set1_pd(1.0e4), _CMP_LT_OQ);  // NaN fails
  const __m512d scales = _mm512_set1_pd(scale);
  const __m512d y = _mm512_mul_pd(a, scales);
  const __m512d truncated = _mm512_roundscale_pd(y, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __mmask8 up = _mm512_cmp_pd_mask(_mm512_sub_pd(y, truncated), _mm512_set1_pd(0.5), _CMP_GE_OQ);
  const __m512d digits = _mm512_mask_add_pd(truncated, up, truncated, _mm512_set1_pd(1.0));
  const __mmask8 minus = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_LT_OQ) &
                         _mm512_cmp_pd_mask(digits, _mm512_setzero_pd(), _CMP_NEQ_OQ);
  const __m512d limit = _mm512_mask_blend_pd(minus, _mm512_set1_pd(fits_plus), _mm512_set1_pd(fits_minus));
  const __mmask8 fits = _mm512_cmp_pd_mask(digits, limit, _CMP_LT_OQ);
  const __m512i quotient = _mm512_castpd_si512(_mm512_div_pd(digits, scales));
  const __m512d shown = _mm512_castsi512_pd(_mm512_mask_or_epi64(
      quotient, minus, quotient, _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ull))));
  return _mm512_mask_mov_pd(_mm512_set1_pd(std::numeric_limits<double>::quiet_NaN()), fits, shown);
}

}  // namespace irr::lines_lanes_detail
