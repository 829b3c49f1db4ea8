// fixed_shown_values_of_lines on AVX and AVX-512 (fixed_shown_values_lanes.h
// gives the arithmetic and why its doubles are shown_value's).
//
// GCC's AVX-512 intrinsics start from an undefined register that its
// warning takes for an uninitialised variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "io/fixed_shown_values_lanes.h"

#include <immintrin.h>

#include <limits>

#include "io/fixed_shown_of_eight_avx512.h"
#include "io/rows_of_columns_avx512.h"
#include "numeric/exp_single_lanes.h"

namespace irr {

bool fixed_shown_lanes_in_use() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
  }();
  return supported && exp_lanes() != ExpLanes::kScalar;
}

namespace {

// The values field k of four lines shows; `common` gets the lines (bits)
// whose value is below 10^4.  (The selections by masks are bitwise
// operations: GCC turns a blend of a comparison's mask into a branch a
// lane.)
[[gnu::target("avx")]] inline __m256d shown_of_four(const float* x4, const FixedShownControls& c, int k, int& common) {
  const __m128 x = _mm_loadu_ps(x4);
  const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
  common &= _mm_movemask_ps(_mm_cmplt_ps(a, _mm_set1_ps(1.0e4f)));  // NaN fails
  const __m256d scale = _mm256_broadcast_sd(&c.scale[k]);
  const __m256d y = _mm256_mul_pd(_mm256_cvtps_pd(a), scale);
  const __m256d truncated = _mm256_round_pd(y, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m256d up = _mm256_cmp_pd(_mm256_sub_pd(y, truncated), _mm256_set1_pd(0.5), _CMP_GE_OQ);
  const __m256d digits = _mm256_add_pd(truncated, _mm256_and_pd(up, _mm256_set1_pd(1.0)));
  const __m256d minus = _mm256_and_pd(_mm256_cmp_pd(_mm256_cvtps_pd(x), _mm256_setzero_pd(), _CMP_LT_OQ),
                                      _mm256_cmp_pd(digits, _mm256_setzero_pd(), _CMP_NEQ_OQ));
  const __m256d limit = _mm256_or_pd(_mm256_and_pd(minus, _mm256_broadcast_sd(&c.fits_minus[k])),
                                     _mm256_andnot_pd(minus, _mm256_broadcast_sd(&c.fits_plus[k])));
  const __m256d fits = _mm256_cmp_pd(digits, limit, _CMP_LT_OQ);
  const __m256d shown = _mm256_or_pd(_mm256_div_pd(digits, scale), _mm256_and_pd(minus, _mm256_set1_pd(-0.0)));
  return _mm256_or_pd(_mm256_and_pd(fits, shown),
                      _mm256_andnot_pd(fits, _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN())));
}

[[gnu::target("avx512f")]] unsigned shown_values_of_eight_lines(const float* const* column, int n,
                                                                const FixedShownControls& c, double* out, int stride) {
  using lines_lanes_detail::fixed_shown_of_eight;
  unsigned common = 0xFF;
  __m512d field[kFixedShownFields];
  for (int k = 0; k < kFixedShownFields; ++k)
    field[k] = fixed_shown_of_eight(column[k], c.scale[k], c.fits_plus[k], c.fits_minus[k], common);
  __m512d pairs[4];  // fields by lines to lines by fields
  lines_lanes_detail::rows_of_columns(field[0], field[1], field[2], field[3], pairs);
  if (n == 8 && stride == 4) {
    for (int p = 0; p < 4; ++p) _mm512_storeu_pd(out + 8 * p, pairs[p]);
  } else {
    for (int j = 0; j < n; ++j)
      _mm256_storeu_pd(out + j * stride,
                       j % 2 == 0 ? _mm512_castpd512_pd256(pairs[j / 2]) : _mm512_extractf64x4_pd(pairs[j / 2], 1));
  }
  return ~common & ((1u << n) - 1u);
}

}  // namespace

[[gnu::target("avx")]] unsigned fixed_shown_values_of_lines(const float* const* column, int n,
                                                            const FixedShownControls& c, double* out, int stride) {
  if (exp_lanes() == ExpLanes::kAvx512) return shown_values_of_eight_lines(column, n, c, out, stride);
  unsigned left = 0;
  for (int j = 0; j < n; j += 4) {
    int common = 0xF;
    const __m256d f0 = shown_of_four(column[0] + j, c, 0, common);
    const __m256d f1 = shown_of_four(column[1] + j, c, 1, common);
    const __m256d f2 = shown_of_four(column[2] + j, c, 2, common);
    const __m256d f3 = shown_of_four(column[3] + j, c, 3, common);
    // Fields by lines to lines by fields.
    const __m256d l01_lo = _mm256_unpacklo_pd(f0, f1);  // line 0: f0 f1, line 2: f0 f1
    const __m256d l01_hi = _mm256_unpackhi_pd(f0, f1);  // line 1, line 3
    const __m256d l23_lo = _mm256_unpacklo_pd(f2, f3);
    const __m256d l23_hi = _mm256_unpackhi_pd(f2, f3);
    const __m256d line[4] = {_mm256_permute2f128_pd(l01_lo, l23_lo, 0x20), _mm256_permute2f128_pd(l01_hi, l23_hi, 0x20),
                             _mm256_permute2f128_pd(l01_lo, l23_lo, 0x31),
                             _mm256_permute2f128_pd(l01_hi, l23_hi, 0x31)};
    const int lines = n - j < 4 ? n - j : 4;
    for (int l = 0; l < lines; ++l) _mm256_storeu_pd(out + (j + l) * stride, line[l]);
    left |= static_cast<unsigned>(~common & ((1 << lines) - 1)) << j;
  }
  return left;
}

}  // namespace irr
