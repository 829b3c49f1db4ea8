// render_fixed_fields_in_lanes on SSE4.1 (fixed_fields_lanes.h gives the
// arithmetic and why its text is render_fixed_small's).
#include "io/fixed_fields_lanes.h"

#include <immintrin.h>

#include "numeric/exp_single_lanes.h"

namespace irr {

bool fixed_fields_lanes_in_use() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1") != 0;
  }();
  return supported && exp_lanes() != ExpLanes::kScalar;
}

namespace {

// Two characters of each two-digit number p (< 100) of the 16-bit lanes.
[[gnu::target("sse4.1")]] inline __m128i digit_pairs(__m128i p) {
  const __m128i tens = _mm_mulhi_epu16(p, _mm_set1_epi16(6554));
  const __m128i ones = _mm_sub_epi16(p, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
  return _mm_add_epi16(_mm_or_si128(tens, _mm_slli_epi16(ones, 8)), _mm_set1_epi16(0x3030));
}

// round(a 10^4) of two lanes, as fixed_small_digits<4>, in the low two
// 32-bit lanes.
[[gnu::target("sse4.1")]] inline __m128i digits_of_two(__m128 a) {
  const __m128d y = _mm_mul_pd(_mm_cvtps_pd(a), _mm_set1_pd(10000.0));
  const __m128i truncated = _mm_cvttpd_epi32(y);
  const __m128d up = _mm_cmpge_pd(_mm_sub_pd(y, _mm_cvtepi32_pd(truncated)), _mm_set1_pd(0.5));
  // the 64-bit masks' low halves: -1 where the value rounds up
  return _mm_sub_epi32(truncated, _mm_shuffle_epi32(_mm_castpd_si128(up), _MM_SHUFFLE(3, 3, 2, 0)));
}

// d div 10^4 of each 32-bit lane: (d 0xD1B71759) >> 45, exact for every
// 32-bit d (the compiler's own constant for this division).
[[gnu::target("sse4.1")]] inline __m128i whole_parts(__m128i d) {
  const __m128i magic = _mm_set1_epi32(static_cast<int>(0xD1B71759u));
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(d, magic), 45);
  const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(d, 32), magic), 45);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

template <int Count>
[[gnu::target("sse4.1")]] bool render_fields(const float* values, const FixedFieldsControls& c, char* out) {
  // The values straight into a register (stored one by one and loaded
  // whole, they would wait for the stores to reach the cache).
  const __m128 x =
      _mm_setr_ps(values[0], Count > 1 ? values[1] : 0.0f, Count > 2 ? values[2] : 0.0f, Count > 3 ? values[3] : 0.0f);
  const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
  if (_mm_movemask_ps(_mm_cmplt_ps(a, _mm_set1_ps(1.0e4f))) != 0xF) return false;  // NaN fails
  const __m128i d = _mm_unpacklo_epi64(digits_of_two(a), digits_of_two(_mm_movehl_ps(a, a)));
  const __m128i whole = whole_parts(d);
  const __m128i fraction = _mm_sub_epi32(d, _mm_mullo_epi32(whole, _mm_set1_epi32(10000)));
  // The minus where the value shows a nonzero digit, and the whole digits
  // shown beyond the first; a field too narrow for them declines the line.
  const __m128i minus =
      _mm_andnot_si128(_mm_cmpeq_epi32(d, _mm_setzero_si128()), _mm_srai_epi32(_mm_castps_si128(x), 31));
  const __m128i more_digits =
      _mm_sub_epi32(_mm_sub_epi32(_mm_sub_epi32(_mm_setzero_si128(), _mm_cmpgt_epi32(whole, _mm_set1_epi32(9))),
                                  _mm_cmpgt_epi32(whole, _mm_set1_epi32(99))),
                    _mm_cmpgt_epi32(whole, _mm_set1_epi32(999)));
  const __m128i extra = _mm_sub_epi32(more_digits, minus);  // beyond the first digit
  if (_mm_movemask_ps(
          _mm_castsi128_ps(_mm_cmpgt_epi32(extra, _mm_load_si128(reinterpret_cast<const __m128i*>(c.room))))) != 0)
    return false;
  const __m128i index = _mm_add_epi32(_mm_and_si128(minus, _mm_set1_epi32(4)), more_digits);
  const int indices[4] = {_mm_cvtsi128_si32(index), _mm_extract_epi32(index, 1), _mm_extract_epi32(index, 2),
                          _mm_extract_epi32(index, 3)};
  // The characters: the whole parts' four digits of each value, then the
  // fractions'.
  const __m128i numbers = _mm_packus_epi32(whole, fraction);
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(numbers, _mm_set1_epi16(5243)), 3);
  const __m128i rest = _mm_sub_epi16(numbers, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100)));
  const __m128i whole_text = digit_pairs(_mm_unpacklo_epi16(hundreds, rest));
  const __m128i fraction_text = digit_pairs(_mm_unpackhi_epi16(hundreds, rest));
  // (the offsets read before the stores, which may alias them)
  int offsets[Count];
  for (int k = 0; k < Count; ++k) offsets[k] = c.offset[k];
  const int tail_offset = c.tail_offset;
  for (int k = 0; k < Count; ++k) {
    const int i = indices[k];
    const __m128i field = _mm_or_si128(
        _mm_or_si128(
            _mm_shuffle_epi8(whole_text, _mm_load_si128(reinterpret_cast<const __m128i*>(c.whole[k][i]))),
            _mm_shuffle_epi8(fraction_text, _mm_load_si128(reinterpret_cast<const __m128i*>(c.fraction[k][i])))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(c.text[k][i])));
    char* at = out + offsets[k];
    if (k + 1 < Count) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), field);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at), field);
      const __m128i tail = _mm_shuffle_epi8(field, _mm_load_si128(reinterpret_cast<const __m128i*>(c.tail)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at + tail_offset), tail);
    }
  }
  return true;
}

}  // namespace

bool render_fixed_fields_in_lanes(const float* values, const FixedFieldsControls& c, char* out) {
  switch (c.count) {
    case 1:
      return render_fields<1>(values, c, out);
    case 2:
      return render_fields<2>(values, c, out);
    case 3:
      return render_fields<3>(values, c, out);
    default:
      return render_fields<4>(values, c, out);
  }
}

}  // namespace irr
