// Four columns of eight doubles, a field's values for each of eight lines,
// as the lines' rows of four: two rows a register, row 2p in the lower half
// of rows[p] and row 2p + 1 in the upper (fixed_shown_values_lanes.cpp,
// photon_lines_lanes.cpp; each includes it compiled for AVX-512).
#pragma once

#include <immintrin.h>

namespace irr::lines_lanes_detail {

// Columns 0 and 1 interleaved for rows 0 ... 3 (and 4 ... 7), 2 and 3
// likewise, then the halves of each pair of rows joined: eight
// permutations.
[[gnu::target("avx512f")]] inline void rows_of_columns(__m512d c0, __m512d c1, __m512d c2, __m512d c3, __m512d* rows) {
  const __m512i first_half = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
  const __m512i second_half = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
  const __m512d a_low = _mm512_permutex2var_pd(c0, first_half, c1);
  const __m512d b_low = _mm512_permutex2var_pd(c2, first_half, c3);
  const __m512d a_high = _mm512_permutex2var_pd(c0, second_half, c1);
  const __m512d b_high = _mm512_permutex2var_pd(c2, second_half, c3);
  const __m512i even = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i odd = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  rows[0] = _mm512_permutex2var_pd(a_low, even, b_low);
  rows[1] = _mm512_permutex2var_pd(a_low, odd, b_low);
  rows[2] = _mm512_permutex2var_pd(a_high, even, b_high);
  rows[3] = _mm512_permutex2var_pd(a_high, odd, b_high);
}

}  // namespace irr::lines_lanes_detail
