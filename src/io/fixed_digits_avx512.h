// What the eight-line renderers share (fixed_lines_lanes.cpp,
// photon_lines_lanes.cpp): the digits of eight values at once on AVX-512
// with its byte instructions.  Included by those files alone, both compiled
// for the same instructions (the functions' target).
#pragma once

#include <immintrin.h>

#include <cstdint>

#define IRR_LINES_TARGET [[gnu::target("avx512f,avx512bw,avx512vbmi")]]

namespace irr::lines_lanes_detail {

// round_half_up of non-negative doubles below 2^53: the truncation plus
// one where y less it is at least 1/2 (both exact).
IRR_LINES_TARGET inline __m512d rounded_half_up(__m512d y) {
  const __m512d truncated = _mm512_roundscale_pd(y, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __mmask8 up = _mm512_cmp_pd_mask(_mm512_sub_pd(y, truncated), _mm512_set1_pd(0.5), _CMP_GE_OQ);
  return _mm512_mask_add_pd(truncated, up, truncated, _mm512_set1_pd(1.0));
}

// An integer-valued double below 2^31 in each 64-bit lane.
IRR_LINES_TARGET inline __m512i integers(__m512d d) { return _mm512_cvtepu32_epi64(_mm512_cvttpd_epi32(d)); }

// The characters of two numbers below 10^4 in the halves of each 64-bit
// lane, thousands first: their hundreds and the rest in 16-bit quarters
// (x div 100 as (x 5243) >> 19), each pair's tens and ones in bytes (p div
// 10 as (p 103) >> 10).
IRR_LINES_TARGET inline __m512i four_digit_characters(__m512i numbers) {
  const __m512i hundreds = _mm512_srli_epi32(_mm512_mullo_epi32(numbers, _mm512_set1_epi32(5243)), 19);
  const __m512i pairs = _mm512_or_si512(
      hundreds, _mm512_slli_epi32(_mm512_sub_epi32(numbers, _mm512_mullo_epi32(hundreds, _mm512_set1_epi32(100))), 16));
  const __m512i tens = _mm512_srli_epi16(_mm512_mullo_epi16(pairs, _mm512_set1_epi16(103)), 10);
  const __m512i ones = _mm512_sub_epi16(pairs, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10)));
  return _mm512_add_epi16(_mm512_or_si512(tens, _mm512_slli_epi16(ones, 8)), _mm512_set1_epi16(0x3030));
}

// A fixed field's whole part (below 10^4) of eight values x, D their
// digits: m, the whole digits shown beyond the first; the lanes that show
// a minus (a negative value with a nonzero digit) and its rank, m + 1
// (0xEE, no place's, in the others); and the lanes where m and the minus
// fit in `room`.
struct WholeDigits {
  __m512i more, minus_rank;
  __mmask8 minus, fits;
};

IRR_LINES_TARGET inline WholeDigits whole_digits(__m512i whole, __m512d x, __m512i d, std::uint64_t room) {
  const __m512i one = _mm512_set1_epi64(1);
  __m512i more = _mm512_setzero_si512();
  more = _mm512_mask_add_epi64(more, _mm512_cmpgt_epu64_mask(whole, _mm512_set1_epi64(9)), more, one);
  more = _mm512_mask_add_epi64(more, _mm512_cmpgt_epu64_mask(whole, _mm512_set1_epi64(99)), more, one);
  more = _mm512_mask_add_epi64(more, _mm512_cmpgt_epu64_mask(whole, _mm512_set1_epi64(999)), more, one);
  const __mmask8 minus =
      _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_LT_OQ) & _mm512_cmpneq_epu64_mask(d, _mm512_setzero_si512());
  WholeDigits w;
  w.more = more;
  w.minus = minus;
  w.minus_rank = _mm512_mask_blend_epi64(minus, _mm512_set1_epi64(0xEE), _mm512_add_epi64(more, one));
  w.fits = _mm512_cmple_epu64_mask(_mm512_mask_add_epi64(more, minus, more, one),
                                   _mm512_set1_epi64(static_cast<long long>(room)));
  return w;
}

}  // namespace irr::lines_lanes_detail
