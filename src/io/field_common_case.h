// The common case of the fixed-point and exponent fields, inline, for
// callers that know a field's width and decimals when they are compiled (a
// whole record of fields side by side, write_statement.h), and for
// render_fixed and render_exponent (field.h), which take every other value.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "io/decimal_exponent.h"
#include "io/exact_scale.h"
#include "io/field.h"
#include "io/format_program.h"
#include "io/powers_of_ten.h"

namespace irr {

// The common case of the report's fields: a finite value below 10^4 with at
// most 5 decimals, so D = round(|x| 10^d) is below 2^32 and the product is
// one double multiplication.  Below 10^9 the truncation and the difference
// are exact (round_half_up without its large-value case).
template <int Dec>
inline std::uint32_t fixed_small_digits(float a) {
  const double y = static_cast<double>(a) * kExactPowersOfTen[Dec];
  auto D = static_cast<std::uint32_t>(y);
  D += y - static_cast<double>(D) >= 0.5 ? 1u : 0u;
  return D;
}

// The blanks before a fixed field of w characters showing D (with Dec
// decimals) and, when minus, its sign; negative when it does not fit.
template <int Dec>
inline int fixed_small_blanks(std::uint32_t D, bool minus, int w) {
  constexpr auto kScale = static_cast<std::uint32_t>(kIntegerPowersOfTen[Dec]);
  const std::uint32_t whole = D / kScale;  // at most 10^4
  const int whole_digits = whole == 0 ? 0 : whole < 10 ? 1 : whole < 100 ? 2 : whole < 1000 ? 3 : whole < 10000 ? 4 : 5;
  return w - (whole_digits + 1 + Dec) - (minus ? 1 : 0);
}

// Two characters of a digit pair (< 100) as the low 16 bits of a word, in
// the order they are stored.
inline std::uint64_t digit_pair_bits(unsigned pair) {
  std::uint16_t bits;
  std::memcpy(&bits, kDigitPairs + 2 * pair, 2);
  return bits;
}

// The field is built from its end: the Dec fraction digits, the point, the
// integer digits.  A field of ten characters and five decimals (the photon
// line's first) whose whole part has one digit, or none, is the same
// characters put in two stores: three blanks, or two and the minus, the
// digit (0 for none, there being room for it), the point, the decimals.
template <int Dec>
inline void render_fixed_small(float x, float a, int w, char* out) {
  constexpr auto kScale = static_cast<std::uint32_t>(kIntegerPowersOfTen[Dec]);
  const std::uint32_t D = fixed_small_digits<Dec>(a);
  const bool minus = std::signbit(x) && D != 0;
  if constexpr (Dec == 5 && std::endian::native == std::endian::little) {
    if (w == 10 && D < 10 * kScale) {
      const std::uint32_t fraction = D % kScale;
      const std::uint64_t word = std::uint64_t{0x2020} | (std::uint64_t(minus ? '-' : ' ') << 16) |
                                 (std::uint64_t('0' + D / kScale) << 24) | (std::uint64_t{'.'} << 32) |
                                 (std::uint64_t('0' + fraction / 10000) << 40) |
                                 (digit_pair_bits(fraction / 100 % 100) << 48);
      std::memcpy(out, &word, 8);
      std::memcpy(out + 8, kDigitPairs + 2 * (fraction % 100), 2);
      return;
    }
  }
  const int blanks = fixed_small_blanks<Dec>(D, minus, w);
  if (blanks < 0) {
    compose_field(w, -1, false, false, nullptr, 0, out);
    return;
  }
  const std::uint32_t whole = D / kScale;
  const bool zero = blanks >= 1 && whole == 0;  // 0 before the point when there is room
  fill_blanks(out, w);
  char* p = put_fraction_before<Dec>(D % kScale, out + w);
  *--p = '.';
  if (whole != 0) p = put_digits_before(whole, p);
  if (zero) *--p = '0';
  if (minus) *--p = '-';
}

// The digits of the common exponent field: D, of exactly Dec digits, and
// the decimal exponent p of 0.D, for a nonzero finite a and 1 to 9
// decimals.
struct ExponentDigits {
  std::uint32_t D;
  int p;
};
template <int Dec>
inline ExponentDigits exponent_small_digits(float a) {
  int p = decimal_exponent(a);
  const int n = Dec - p;
  // a 10^n rounded once to double: one operation while the power is exact.
  const double y = n >= 0 ? (n <= kMaxExactPowerOfTen ? static_cast<double>(a) * kExactPowersOfTen[n]
                                                      : scale_correctly_rounded(a, n))
                          : (n >= -kMaxExactPowerOfTen ? static_cast<double>(a) / kExactPowersOfTen[-n]
                                                       : scale_correctly_rounded(a, n));
  auto D = static_cast<std::uint32_t>(round_half_up(y));  // at most 10^9
  constexpr auto kTop = static_cast<std::uint32_t>(kIntegerPowersOfTen[Dec]);
  if (D == kTop) {  // a carry into a new digit
    D = kTop / 10;
    ++p;
  }
  return {D, p};
}

// The blanks before an exponent field of w characters and Dec decimals;
// negative when it does not fit.
template <int Dec>
inline int exponent_small_blanks(bool minus, int w) {
  return w - (Dec + 1) - 4 - (minus ? 1 : 0);
}

// The common case: a nonzero value, 1 to 9 decimals, a field of at most 16
// characters.  Written from its end: E, the exponent's sign and two digits,
// the Dec digits of D, the point, then the 0, the minus and the blanks.  A
// field of ten characters and four decimals (the photon line's) has one
// blank's room: the 0, or in its place the minus; the same characters are
// put in two stores.
template <int Dec>
inline void render_exponent_small(float x, float a, int w, char* out) {
  const auto [D, p] = exponent_small_digits<Dec>(a);
  const bool minus = std::signbit(x);
  if constexpr (Dec == 4 && std::endian::native == std::endian::little) {
    if (w == 10) {
      const std::uint64_t word = std::uint64_t(minus ? '-' : '0') | (std::uint64_t{'.'} << 8) |
                                 (digit_pair_bits(D / 100) << 16) | (digit_pair_bits(D % 100) << 32) |
                                 (std::uint64_t{'E'} << 48) | (std::uint64_t(p < 0 ? '-' : '+') << 56);
      std::memcpy(out, &word, 8);
      std::memcpy(out + 8, kDigitPairs + 2 * static_cast<unsigned>(p < 0 ? -p : p), 2);
      return;
    }
  }
  const int blanks = exponent_small_blanks<Dec>(minus, w);
  if (blanks < 0) {
    compose_field(w, -1, false, false, nullptr, 0, out);
    return;
  }
  fill_blanks(out, w);
  char* q = out + w;
  const int magnitude = p < 0 ? -p : p;  // below 100 for every single
  q = put_digit_pair_before(static_cast<unsigned>(magnitude), q);
  *--q = p < 0 ? '-' : '+';
  *--q = 'E';
  q = put_fraction_before<Dec>(D, q);
  *--q = '.';
  if (blanks >= 1) *--q = '0';
  // just before the 0, or before the point where there is no room for it:
  // at out + blanks - 1, or out + 0
  if (minus) out[blanks >= 1 ? blanks - 1 : 0] = '-';
}

// A field of code kFixedField or kExponentField (format_program.h), width W
// and D decimals: the common case here, every other value by render_fixed
// or render_exponent.
template <std::uint8_t Code, int W, int D>
inline void render_real_field(float x, char* out) {
  if constexpr (Code == kFixedField) {
    if constexpr (D <= 5) {
      if (std::fabs(x) < 1.0e4f) return render_fixed_small<D>(x, std::fabs(x), W, out);  // NaN fails
    }
    render_fixed(x, W, D, out);
  } else {
    if constexpr (D >= 1 && D <= 9 && W <= 16) {
      if (std::isfinite(x) && x != 0.0f) return render_exponent_small<D>(x, std::fabs(x), W, out);
    }
    render_exponent(x, W, D, out);
  }
}

}  // namespace irr
