// The photon line's eight lines on AVX-512 (photon_lines_lanes.h gives the
// arithmetic and why its text and values are the scalar fields').
//
// GCC's AVX-512 intrinsics start from an undefined register that its
// warning takes for an uninitialised variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "io/photon_lines_lanes.h"

#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "io/decimal_exponent.h"
#include "io/fixed_digits_avx512.h"
#include "io/fixed_lines_lanes.h"
#include "io/fixed_shown_of_eight_avx512.h"
#include "io/powers_of_ten.h"
#include "io/rows_of_columns_avx512.h"

namespace irr {

bool photon_lines_lanes_in_use() { return fixed_lines_lanes_in_use(); }

namespace {

using namespace lines_lanes_detail;

IRR_LINES_TARGET inline __m512d negated_where(__m512d v, __mmask8 minus) {
  return _mm512_castsi512_pd(_mm512_mask_xor_epi64(_mm512_castpd_si512(v), minus, _mm512_castpd_si512(v),
                                                   _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ull))));
}

// The fixed field of eight lines (F10.5), for their text.
struct FixedFive {
  __m512i characters;  // the whole part's four digits, then the fraction's last four
  __m512i extras;      // bytes: the fraction's first digit, m, the minus's rank (0xEE: none)
  __mmask8 ok;         // the common case, and the field fits
};

IRR_LINES_TARGET inline FixedFive fixed_five(const float* x8) {
  FixedFive f;
  const __m512d x = _mm512_cvtps_pd(_mm256_loadu_ps(x8));
  const __m512d a = _mm512_abs_pd(x);
  const __mmask8 common = _mm512_cmp_pd_mask(a, _mm512_set1_pd(1.0e4), _CMP_LT_OQ);  // NaN fails
  const __m512d digits = rounded_half_up(_mm512_mul_pd(a, _mm512_set1_pd(100000.0)));
  const __m512d quotient = _mm512_div_pd(digits, _mm512_set1_pd(100000.0));
  const __m512i d = integers(digits);
  const __m512i whole = integers(_mm512_roundscale_pd(quotient, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
  const __m512i fraction = _mm512_sub_epi64(d, _mm512_mul_epu32(whole, _mm512_set1_epi64(100000)));
  const __m512i first = _mm512_srli_epi64(_mm512_mul_epu32(fraction, _mm512_set1_epi64(0xD1B71759)), 45);
  const __m512i rest = _mm512_sub_epi64(fraction, _mm512_mul_epu32(first, _mm512_set1_epi64(10000)));
  f.characters = four_digit_characters(_mm512_or_si512(whole, _mm512_slli_epi64(rest, 32)));
  const WholeDigits w = whole_digits(whole, x, d, 3);
  f.extras = _mm512_or_si512(_mm512_add_epi64(first, _mm512_set1_epi64('0')),
                             _mm512_or_si512(_mm512_slli_epi64(w.more, 8), _mm512_slli_epi64(w.minus_rank, 16)));
  f.ok = common & w.fits;
  return f;
}

// An exponent field of eight lines (E10.4), for their text.
struct ExponentFour {
  __m512i word;       // the first eight characters
  __m512i tail;       // the exponent's two digits
  __mmask8 rendered;  // the text is the common case's
};

// The exact powers of ten and the thresholds of the decimal exponents,
// padded to whole registers, for look-ups by permutation: a gather costs
// this width more than the field's arithmetic.
struct LookUpTables {
  alignas(64) double powers[32];
  alignas(64) float thresholds[96];
};
constexpr LookUpTables look_up_tables() {
  LookUpTables t{};
  for (int n = 0; n < 32; ++n) t.powers[n] = kExactPowersOfTen[n <= kMaxExactPowerOfTen ? n : kMaxExactPowerOfTen];
  constexpr int kThresholds = kHighestThresholdPower - kLowestThresholdPower + 1;
  for (int k = 0; k < 96; ++k)
    t.thresholds[k] = std::bit_cast<float>(kPowerOfTenThresholdBits[k < kThresholds ? k : kThresholds - 1]);
  return t;
}
constexpr LookUpTables kLookUp = look_up_tables();

// 10^|n| of the exact powers (|n| bounded to 22 for the look-up).
IRR_LINES_TARGET inline __m512d exact_powers(__m512i n) {
  const __m512i index = _mm512_min_epi64(_mm512_abs_epi64(n), _mm512_set1_epi64(kMaxExactPowerOfTen));
  const __m512d low = _mm512_permutex2var_pd(_mm512_load_pd(kLookUp.powers), index, _mm512_load_pd(kLookUp.powers + 8));
  const __m512d high =
      _mm512_permutex2var_pd(_mm512_load_pd(kLookUp.powers + 16), index, _mm512_load_pd(kLookUp.powers + 24));
  return _mm512_mask_blend_pd(_mm512_test_epi64_mask(index, _mm512_set1_epi64(16)), low, high);
}

// The thresholds of the entries index (0 ... 95) of sixteen 32-bit lanes.
IRR_LINES_TARGET inline __m512 thresholds_of_sixteen(__m512i index) {
  const float* t = kLookUp.thresholds;
  const __m512 first = _mm512_permutex2var_ps(_mm512_load_ps(t), index, _mm512_load_ps(t + 16));
  const __m512 second = _mm512_permutex2var_ps(_mm512_load_ps(t + 32), index, _mm512_load_ps(t + 48));
  const __m512 third = _mm512_permutex2var_ps(_mm512_load_ps(t + 64), index, _mm512_load_ps(t + 80));
  const __m512 below_64 = _mm512_mask_blend_ps(_mm512_test_epi32_mask(index, _mm512_set1_epi32(32)), first, second);
  return _mm512_mask_blend_ps(_mm512_test_epi32_mask(index, _mm512_set1_epi32(64)), below_64, third);
}

// The thresholds of the entries index (0 ... 95), as doubles.
IRR_LINES_TARGET inline __m512d thresholds_of(__m512i index) {
  const __m512i i = _mm512_castsi256_si512(_mm512_cvtepi64_epi32(index));
  return _mm512_cvtps_pd(_mm512_castps512_ps256(thresholds_of_sixteen(i)));
}

// m 10^n by one multiplication or division by the exact power (each
// instruction only where some lane takes it: the lines of a block
// mostly share the direction).
IRR_LINES_TARGET inline __m512d scaled(__m512d m, __m512i n) {
  const __m512d power = exact_powers(n);
  const __mmask8 up = _mm512_cmpge_epi64_mask(n, _mm512_setzero_si512());
  __m512d r = m;
  if (up != 0) r = _mm512_mask_mul_pd(r, up, m, power);
  if (up != 0xFF) r = _mm512_mask_div_pd(r, static_cast<__mmask8>(~up), m, power);
  return r;
}

IRR_LINES_TARGET inline ExponentFour exponent_four(const float* x8) {
  ExponentFour f;
  const __m256 xf = _mm256_loadu_ps(x8);
  const __m512i bits = _mm512_cvtepu32_epi64(_mm256_castps_si256(xf));
  const __m512d a = _mm512_abs_pd(_mm512_cvtps_pd(xf));
  const __m512i biased = _mm512_and_si512(_mm512_srli_epi64(bits, 23), _mm512_set1_epi64(0xFF));
  const __mmask8 normal =
      _mm512_cmpge_epi64_mask(biased, _mm512_set1_epi64(1)) & _mm512_cmple_epi64_mask(biased, _mm512_set1_epi64(254));
  const __mmask8 minus = _mm512_test_epi64_mask(bits, _mm512_set1_epi64(0x80000000));
  // p: the lower candidate, or one more at or above its threshold.
  const __m512i e = _mm512_sub_epi64(biased, _mm512_set1_epi64(126));
  const __m512i low = _mm512_add_epi64(
      _mm512_srai_epi64(_mm512_mul_epi32(_mm512_sub_epi64(e, _mm512_set1_epi64(1)), _mm512_set1_epi64(1233)), 12),
      _mm512_set1_epi64(1));
  const __m512i index =
      _mm512_max_epi64(_mm512_min_epi64(_mm512_sub_epi64(low, _mm512_set1_epi64(kLowestThresholdPower)),
                                        _mm512_set1_epi64(kHighestThresholdPower - kLowestThresholdPower)),
                       _mm512_setzero_si512());
  const __m512d threshold = thresholds_of(index);
  __m512i p = _mm512_mask_add_epi64(low, _mm512_cmp_pd_mask(a, threshold, _CMP_GE_OQ), low, _mm512_set1_epi64(1));
  const __m512i n = _mm512_sub_epi64(_mm512_set1_epi64(4), p);
  const __mmask8 n_exact = _mm512_cmple_epu64_mask(_mm512_abs_epi64(n), _mm512_set1_epi64(kMaxExactPowerOfTen));
  __m512d digits = rounded_half_up(scaled(a, n));
  const __mmask8 carry = _mm512_cmp_pd_mask(digits, _mm512_set1_pd(10000.0), _CMP_EQ_OQ);
  digits = _mm512_mask_mov_pd(digits, carry, _mm512_set1_pd(1000.0));
  p = _mm512_mask_add_epi64(p, carry, p, _mm512_set1_epi64(1));
  f.rendered = normal & n_exact;
  // The text: the 0 or the minus, the point, D, E, the exponent's sign, its
  // two digits.
  const __m512i d = integers(_mm512_mask_mov_pd(_mm512_setzero_pd(), f.rendered, digits));
  const __m512i characters =
      _mm512_and_si512(four_digit_characters(d), _mm512_set1_epi64(0xFFFFFFFF));  // the low half's
  const __m512i lead = _mm512_mask_blend_epi64(minus, _mm512_set1_epi64('0'), _mm512_set1_epi64('-'));
  const __m512i sign = _mm512_mask_blend_epi64(_mm512_cmplt_epi64_mask(p, _mm512_setzero_si512()),
                                               _mm512_set1_epi64(static_cast<long long>(std::uint64_t{'+'} << 56)),
                                               _mm512_set1_epi64(static_cast<long long>(std::uint64_t{'-'} << 56)));
  f.word = _mm512_or_si512(_mm512_or_si512(lead, _mm512_set1_epi64(static_cast<long long>((std::uint64_t{'.'} << 8) |
                                                                                          (std::uint64_t{'E'} << 48)))),
                           _mm512_or_si512(_mm512_slli_epi64(characters, 16), sign));
  const __m512i magnitude = _mm512_min_epi64(_mm512_abs_epi64(p), _mm512_set1_epi64(99));  // below 100 for every single
  const __m512i tens = _mm512_srli_epi64(_mm512_mullo_epi32(magnitude, _mm512_set1_epi64(103)), 10);
  const __m512i ones = _mm512_sub_epi64(magnitude, _mm512_mullo_epi32(tens, _mm512_set1_epi64(10)));
  f.tail = _mm512_add_epi64(_mm512_or_si512(tens, _mm512_slli_epi64(ones, 8)), _mm512_set1_epi64(0x3030));
  return f;
}

// Where each byte of a line comes from: a byte of the pair of registers
// holding the line's groups (the line in half h: its fixed field's
// characters and extras at byte 16h of the first register, the first
// exponent field's word and tail at 32 + 16h, the second's at 64 + 16h),
// or the line's own characters (the point, the line end: 0xFF here).
struct PhotonLineControls {
  alignas(64) std::uint8_t from[2][64] = {};
  alignas(64) std::uint8_t text[64] = {};
  alignas(64) std::uint8_t rank[64] = {};
  alignas(64) std::uint8_t more_from[2][64] = {};   // m's byte, for the whole digits' places
  alignas(64) std::uint8_t minus_from[2][64] = {};  // the minus's rank's
  std::uint64_t own = 0;                            // the places of the line's own characters
  std::uint64_t whole = 0;                          // the places of the fixed field's whole digits
};

constexpr PhotonLineControls photon_line_controls() {
  PhotonLineControls c;
  for (int h = 0; h < 2; ++h) {
    const int base = 16 * h;
    for (int p = 0; p < 4; ++p) c.from[h][p] = static_cast<std::uint8_t>(base + p);  // whole digits
    c.from[h][5] = static_cast<std::uint8_t>(base + 8);                              // the first decimal
    for (int p = 6; p < 10; ++p) c.from[h][p] = static_cast<std::uint8_t>(base + 4 + (p - 6));
    for (int f = 0; f < 2; ++f) {
      const int at = 10 + 10 * f, group = 32 + 32 * f + base;
      for (int p = 0; p < 8; ++p) c.from[h][at + p] = static_cast<std::uint8_t>(group + p);
      c.from[h][at + 8] = static_cast<std::uint8_t>(group + 8);
      c.from[h][at + 9] = static_cast<std::uint8_t>(group + 9);
    }
    for (int p = 0; p < 64; ++p) {
      c.more_from[h][p] = static_cast<std::uint8_t>(base + 9);
      c.minus_from[h][p] = static_cast<std::uint8_t>(base + 10);
    }
  }
  c.text[4] = '.';
  c.text[30] = '\r';
  c.text[31] = '\n';
  c.own = (std::uint64_t{1} << 4) | (std::uint64_t{1} << 30) | (std::uint64_t{1} << 31);
  for (int p = 0; p < 4; ++p) {
    c.rank[p] = static_cast<std::uint8_t>(3 - p);
    c.whole |= std::uint64_t{1} << p;
  }
  return c;
}

constexpr PhotonLineControls kControls = photon_line_controls();

}  // namespace

IRR_LINES_TARGET bool render_photon_lines_in_lanes(const float* const* column, char* out) {
  const FixedFive f0 = fixed_five(column[0]);
  if (f0.ok != 0xFF) return false;
  const ExponentFour f1 = exponent_four(column[1]);
  if (f1.rendered != 0xFF) return false;
  const ExponentFour f2 = exponent_four(column[2]);
  if (f2.rendered != 0xFF) return false;
  // The groups of lines 2i and 2i + 1 side by side in 128-bit lane i.
  const __m512i fixed_even = _mm512_unpacklo_epi64(f0.characters, f0.extras);
  const __m512i fixed_odd = _mm512_unpackhi_epi64(f0.characters, f0.extras);
  const __m512i first_even = _mm512_unpacklo_epi64(f1.word, f1.tail);
  const __m512i first_odd = _mm512_unpackhi_epi64(f1.word, f1.tail);
  const __m512i second_even = _mm512_unpacklo_epi64(f2.word, f2.tail);
  const __m512i second_odd = _mm512_unpackhi_epi64(f2.word, f2.tail);
  const __m512i zero = _mm512_setzero_si512();
  // Lines 0 and 2 (lanes 0, 1) and 4 and 6 (lanes 2, 3) of the even ones,
  // the same of the odd: the fixed and first fields, and the second.
  const __m512i fixed_first[4] = {
      _mm512_shuffle_i64x2(fixed_even, first_even, 0x44), _mm512_shuffle_i64x2(fixed_odd, first_odd, 0x44),
      _mm512_shuffle_i64x2(fixed_even, first_even, 0xEE), _mm512_shuffle_i64x2(fixed_odd, first_odd, 0xEE)};
  const __m512i second[4] = {
      _mm512_shuffle_i64x2(second_even, zero, 0x44), _mm512_shuffle_i64x2(second_odd, zero, 0x44),
      _mm512_shuffle_i64x2(second_even, zero, 0xEE), _mm512_shuffle_i64x2(second_odd, zero, 0xEE)};
  const __m512i text = _mm512_load_si512(kControls.text);
  const __m512i rank = _mm512_load_si512(kControls.rank);
  for (int j = 0; j < kPhotonLinesAtOnce; ++j) {
    const int h = (j >> 1) & 1;
    const int r = (j & 1) + 2 * (j >> 2);
    __m512i line = _mm512_permutex2var_epi8(fixed_first[r], _mm512_load_si512(kControls.from[h]), second[r]);
    line = _mm512_mask_blend_epi8(kControls.own, line, text);
    const __m512i more = _mm512_permutexvar_epi8(_mm512_load_si512(kControls.more_from[h]), fixed_first[r]);
    const __m512i minus_rank = _mm512_permutexvar_epi8(_mm512_load_si512(kControls.minus_from[h]), fixed_first[r]);
    line =
        _mm512_mask_blend_epi8(_mm512_mask_cmpgt_epu8_mask(kControls.whole, rank, more), line, _mm512_set1_epi8(' '));
    line = _mm512_mask_blend_epi8(_mm512_mask_cmpeq_epi8_mask(kControls.whole, rank, minus_rank), line,
                                  _mm512_set1_epi8('-'));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j * kPhotonLineLength), _mm512_castsi512_si256(line));
  }
  return true;
}

namespace {

// The values of eight exponent fields of magnitudes a whose n = 4 - p are
// within [-22, 22] (64-bit lanes), negated where `minus`: y = a 10^n, D =
// round_half_up(y), the value D 10^-n, each scaling one multiplication or
// division by the same exact power.  (A D of 10^4 is not carried: 10^4
// 10^-n is the carried 1000 10^(1-n), the same real number, and each is one
// correctly rounded operation on exact operands: the same double.)
IRR_LINES_TARGET inline __m512d exponent_shown(__m512d a, __m512i n, __mmask8 minus) {
  const __m512d power = exact_powers(n);
  const __mmask8 up = _mm512_cmpge_epi64_mask(n, _mm512_setzero_si512());
  __m512d y = a;
  if (up != 0) y = _mm512_mask_mul_pd(y, up, a, power);
  if (up != 0xFF) y = _mm512_mask_div_pd(y, static_cast<__mmask8>(~up), a, power);
  const __m512d digits = rounded_half_up(y);
  __m512d shown = digits;
  if (up != 0) shown = _mm512_mask_div_pd(shown, up, digits, power);
  if (up != 0xFF) shown = _mm512_mask_mul_pd(shown, static_cast<__mmask8>(~up), digits, power);
  return negated_where(shown, minus);
}

}  // namespace

IRR_LINES_TARGET unsigned photon_shown_values_of_lines(const float* const* column, int n, double* out, int stride) {
  // The fixed field (F10.5): D = round_half_up(|x| 10^5), shown as D /
  // 10^5, NaN where D does not fit (10^9, or 10^8 with a minus).
  unsigned common = 0xFF;
  const __m512d fixed =
      fixed_shown_of_eight(column[0], kExactPowersOfTen[5], kExactPowersOfTen[9], kExactPowersOfTen[8], common);
  __mmask8 ok = static_cast<__mmask8>(common);
  // The exponent fields' decimal exponents side by side, sixteen singles:
  // entry = low - kLowestThresholdPower from the biased exponent (8 ... 85
  // for every single), n = 4 - p.
  const __m512 both =
      _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(_mm256_loadu_ps(column[1]))),
                                          _mm256_castps_pd(_mm256_loadu_ps(column[2])), 1));
  const __m512i bits = _mm512_castps_si512(both);
  const __m512i magnitude_bits = _mm512_and_si512(bits, _mm512_set1_epi32(0x7FFFFFFF));
  const __m512i biased = _mm512_srli_epi32(magnitude_bits, 23);
  const __m512i entry = _mm512_add_epi32(
      _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(biased, _mm512_set1_epi32(127)), _mm512_set1_epi32(1233)),
                        12),
      _mm512_set1_epi32(1 - kLowestThresholdPower));
  const __m512i n_low = _mm512_sub_epi32(_mm512_set1_epi32(4 - kLowestThresholdPower), entry);
  const __mmask16 at_threshold =
      _mm512_cmp_ps_mask(_mm512_castsi512_ps(magnitude_bits), thresholds_of_sixteen(entry), _CMP_GE_OQ);
  const __m512i n16 = _mm512_mask_sub_epi32(n_low, at_threshold, n_low, _mm512_set1_epi32(1));
  // Normal singles, |n| <= 22.
  const __mmask16 exponent_ok =
      _mm512_cmplt_epu32_mask(_mm512_sub_epi32(biased, _mm512_set1_epi32(1)), _mm512_set1_epi32(254)) &
      _mm512_cmple_epu32_mask(_mm512_add_epi32(n16, _mm512_set1_epi32(kMaxExactPowerOfTen)),
                              _mm512_set1_epi32(2 * kMaxExactPowerOfTen));
  const __mmask16 minus = _mm512_cmplt_epi32_mask(bits, _mm512_setzero_si512());
  const __m512 magnitudes = _mm512_castsi512_ps(magnitude_bits);
  const __m512d first =
      exponent_shown(_mm512_cvtps_pd(_mm512_castps512_ps256(magnitudes)),
                     _mm512_cvtepi32_epi64(_mm512_castsi512_si256(n16)), static_cast<__mmask8>(minus));
  const __m512d second =
      exponent_shown(_mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(magnitudes), 1))),
                     _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(n16, 1)), static_cast<__mmask8>(minus >> 8));
  ok &= static_cast<__mmask8>(exponent_ok) & static_cast<__mmask8>(exponent_ok >> 8);
  // Fields by lines to lines by fields, two lines a register, NaN in each
  // line's fourth place.
  __m512d pairs[4];
  rows_of_columns(fixed, first, second, _mm512_set1_pd(std::numeric_limits<double>::quiet_NaN()), pairs);
  if (n == kPhotonLinesAtOnce && stride == 4) {
    for (int p = 0; p < 4; ++p) _mm512_storeu_pd(out + 8 * p, pairs[p]);
  } else {
    const __mmask8 places = stride >= 4 ? 0x0F : 0x07;
    for (int j = 0; j < n; ++j) {
      const __m512d pair = pairs[j / 2];
      _mm512_mask_storeu_pd(out + j * stride, places, j % 2 == 0 ? pair : _mm512_shuffle_f64x2(pair, pair, 0xEE));
    }
  }
  return ~static_cast<unsigned>(ok) & ((1u << n) - 1u);
}

}  // namespace irr
