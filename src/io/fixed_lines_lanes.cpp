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

#define IRR_LINES_TARGET [[gnu::target("avx512f,avx512bw,avx512vbmi")]]

// One field of the eight lines: its digits' characters (8 bytes a line:
// the whole part, then the fraction) and, a byte each, m and the minus's
// rank (0xEE for none: no place has it); false where a value is not the
// common case or its field does not fit.
struct FieldOfEight {
  __m512i characters, more, minus_rank;
};

IRR_LINES_TARGET inline bool field_of_eight(const float* x8, std::uint64_t room, FieldOfEight& f) {
  const __m512d x = _mm512_cvtps_pd(_mm256_loadu_ps(x8));
  const __m512d a = _mm512_abs_pd(x);
  if (_mm512_cmp_pd_mask(a, _mm512_set1_pd(1.0e4), _CMP_LT_OQ) != 0xFF) return false;  // NaN fails
  const __m512d y = _mm512_mul_pd(a, _mm512_set1_pd(10000.0));
  const __m512d truncated = _mm512_roundscale_pd(y, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __mmask8 up = _mm512_cmp_pd_mask(_mm512_sub_pd(y, truncated), _mm512_set1_pd(0.5), _CMP_GE_OQ);
  const __m512d rounded = _mm512_mask_add_pd(truncated, up, truncated, _mm512_set1_pd(1.0));
  const __m512i d = _mm512_cvtepu32_epi64(_mm512_cvttpd_epi32(rounded));
  const __m512i whole = _mm512_srli_epi64(_mm512_mul_epu32(d, _mm512_set1_epi64(0xD1B71759)), 45);
  const __m512i fraction = _mm512_sub_epi64(d, _mm512_mul_epu32(whole, _mm512_set1_epi64(10000)));
  // Two 4-digit numbers in the 32-bit halves, their hundreds and the rest
  // in 16-bit quarters, each pair's tens and ones in bytes.
  const __m512i numbers = _mm512_or_si512(whole, _mm512_slli_epi64(fraction, 32));
  const __m512i hundreds = _mm512_srli_epi32(_mm512_mullo_epi32(numbers, _mm512_set1_epi32(5243)), 19);
  const __m512i pairs = _mm512_or_si512(
      hundreds, _mm512_slli_epi32(_mm512_sub_epi32(numbers, _mm512_mullo_epi32(hundreds, _mm512_set1_epi32(100))), 16));
  const __m512i tens = _mm512_srli_epi16(_mm512_mullo_epi16(pairs, _mm512_set1_epi16(103)), 10);
  const __m512i ones = _mm512_sub_epi16(pairs, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10)));
  f.characters = _mm512_add_epi16(_mm512_or_si512(tens, _mm512_slli_epi16(ones, 8)), _mm512_set1_epi16(0x3030));
  // m, the minus where the value shows a nonzero digit, and the fit.
  const __m512i one = _mm512_set1_epi64(1);
  __m512i more = _mm512_setzero_si512();
  more = _mm512_mask_add_epi64(more, _mm512_cmpgt_epu64_mask(whole, _mm512_set1_epi64(9)), more, one);
  more = _mm512_mask_add_epi64(more, _mm512_cmpgt_epu64_mask(whole, _mm512_set1_epi64(99)), more, one);
  more = _mm512_mask_add_epi64(more, _mm512_cmpgt_epu64_mask(whole, _mm512_set1_epi64(999)), more, one);
  const __mmask8 minus =
      _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_LT_OQ) & _mm512_cmpneq_epu64_mask(d, _mm512_setzero_si512());
  const __m512i beyond = _mm512_add_epi64(more, one);
  if (_mm512_cmple_epu64_mask(_mm512_mask_add_epi64(more, minus, more, one),
                              _mm512_set1_epi64(static_cast<long long>(room))) != 0xFF)
    return false;
  f.more = more;
  f.minus_rank = _mm512_mask_blend_epi64(minus, _mm512_set1_epi64(0xEE), beyond);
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
