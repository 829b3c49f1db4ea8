// render_fixed_lines_in_lanes on AVX-512 (fixed_lines_lanes.h gives the
// arithmetic and why its text is render_fixed_small's).
//
// GCC's AVX-512 intrinsics start from an undefined register that its
// warning takes for an uninitialised variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "io/fixed_lines_lanes.h"

#include <immintrin.h>

#include "io/fixed_digits_avx512.h"
#include "numeric/exp_single_lanes.h"

namespace irr {

bool fixed_lines_lanes_in_use() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vbmi") != 0;
  }();
  return supported && exp_lanes() == ExpLanes::kAvx512;
}

namespace {

using namespace lines_lanes_detail;

// One field of the eight lines: its digits' characters (8 bytes a line:
// the whole part, then the fraction) and, a byte each, m and the minus's
// rank (fixed_digits_avx512.h); false where a value is not the common case
// or its field does not fit.
struct FieldOfEight {
  __m512i characters, more, minus_rank;
};

IRR_LINES_TARGET inline bool field_of_eight(const float* x8, std::uint64_t room, FieldOfEight& f) {
  const __m512d x = _mm512_cvtps_pd(_mm256_loadu_ps(x8));
  const __m512d a = _mm512_abs_pd(x);
  if (_mm512_cmp_pd_mask(a, _mm512_set1_pd(1.0e4), _CMP_LT_OQ) != 0xFF) return false;  // NaN fails
  const __m512i d = integers(rounded_half_up(_mm512_mul_pd(a, _mm512_set1_pd(10000.0))));
  const __m512i whole = _mm512_srli_epi64(_mm512_mul_epu32(d, _mm512_set1_epi64(0xD1B71759)), 45);
  const __m512i fraction = _mm512_sub_epi64(d, _mm512_mul_epu32(whole, _mm512_set1_epi64(10000)));
  const WholeDigits w = whole_digits(whole, x, d, room);
  if (w.fits != 0xFF) return false;
  f.characters = four_digit_characters(_mm512_or_si512(whole, _mm512_slli_epi64(fraction, 32)));
  f.more = w.more;
  f.minus_rank = w.minus_rank;
  return true;
}

}  // namespace

IRR_LINES_TARGET bool render_fixed_lines_in_lanes(const float* const* column, const FixedLinesControls& c, char* out) {
  FieldOfEight f[kFixedLinesFields];
  for (int k = 0; k < kFixedLinesFields; ++k)
    if (!field_of_eight(column[k], c.room[k], f[k])) return false;
  // Each line's m and minus rank of its four fields, bytes 0..3 and 4..7
  // of its 64-bit lane.
  __m512i per_line = _mm512_setzero_si512();
  for (int k = 0; k < kFixedLinesFields; ++k)
    per_line = _mm512_or_si512(
        per_line, _mm512_or_si512(_mm512_slli_epi64(f[k].more, 8 * k), _mm512_slli_epi64(f[k].minus_rank, 32 + 8 * k)));
  // The digits of lines 2i and 2i + 1 side by side: [field 0, field 1] in
  // 128-bit lane i of a and b, [field 2, field 3] of c and d.
  const __m512i a = _mm512_unpacklo_epi64(f[0].characters, f[1].characters);
  const __m512i b = _mm512_unpackhi_epi64(f[0].characters, f[1].characters);
  const __m512i cc = _mm512_unpacklo_epi64(f[2].characters, f[3].characters);
  const __m512i dd = _mm512_unpackhi_epi64(f[2].characters, f[3].characters);
  // Lanes [0, 1] of a and c, and [2, 3]: the line in lane 0 or 2 is its
  // register's first half (digit_from[0]), in 1 or 3 its second.
  const __m512i groups[4] = {_mm512_shuffle_i64x2(a, cc, 0x44), _mm512_shuffle_i64x2(b, dd, 0x44),
                             _mm512_shuffle_i64x2(a, cc, 0xEE), _mm512_shuffle_i64x2(b, dd, 0xEE)};
  const __m512i text = _mm512_load_si512(c.text);
  const __m512i rank = _mm512_load_si512(c.rank);
  const __m512i field = _mm512_load_si512(c.field);
  const __m512i from[2] = {_mm512_load_si512(c.digit_from[0]), _mm512_load_si512(c.digit_from[1])};
  const __mmask64 line_bytes = c.length == 64 ? ~__mmask64{0} : (__mmask64{1} << c.length) - 1;
  for (int j = 0; j < kFixedLinesAtOnce; ++j) {
    // line j: lane j >> 1 of a (or b, for odd j)
    const __m512i digits = _mm512_permutexvar_epi8(from[(j >> 1) & 1], groups[(j & 1) + 2 * (j >> 2)]);
    __m512i line = _mm512_mask_blend_epi8(c.digits, text, digits);
    const __m512i more =
        _mm512_permutexvar_epi8(_mm512_add_epi8(field, _mm512_set1_epi8(static_cast<char>(8 * j))), per_line);
    const __m512i minus_rank =
        _mm512_permutexvar_epi8(_mm512_add_epi8(field, _mm512_set1_epi8(static_cast<char>(8 * j + 4))), per_line);
    line = _mm512_mask_blend_epi8(_mm512_mask_cmpgt_epu8_mask(c.whole, rank, more), line, _mm512_set1_epi8(' '));
    line = _mm512_mask_blend_epi8(_mm512_mask_cmpeq_epi8_mask(c.whole, rank, minus_rank), line, _mm512_set1_epi8('-'));
    _mm512_mask_storeu_epi8(out + j * c.length, line_bytes, line);
  }
  return true;
}

}  // namespace irr
