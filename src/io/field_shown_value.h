// The value a field shows, without its text: what field_value would read
// back from the field that render_real_field writes, for callers that want
// the report's values as numbers and not its characters.
//
// Proof of equality, in the common cases (field_common_case.h), which
// decide the same digits D by the same functions the rendering uses:
// - fixed, Dec <= 5 and |x| < 10^4: the field shows an optional minus, the
//   digits of D (a 0 before the point adds nothing) and Dec decimals, so
//   field_value forms the integer D below 2^32 and divides it by the exact
//   10^Dec: the same one division, and the minus exactly when the field
//   shows one (a sign and a nonzero D).  A field too narrow shows asterisks:
//   NaN, decided by the same count of blanks.
// - exponent, 1 <= Dec <= 9: the field shows the sign, "0." or ".", the Dec
//   digits of D and E with the signed exponent p, so field_value forms D
//   and the exponent p - Dec; while |p - Dec| <= 22 it multiplies or
//   divides by that exact power, as here.  Beyond, the text is formed and
//   read back.
// Every other value (NaN, infinities, large or tiny values, the general
// fields) is rendered and read back, which is the definition.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "io/field_common_case.h"
#include "io/field_value.h"
#include "io/powers_of_ten.h"

namespace irr {

template <std::uint8_t Code, int W, int D>
inline double shown_value_rendered(float x) {
  char text[W];
  render_real_field<Code, W, D>(x, text);
  return field_value(text, W);
}

template <std::uint8_t Code, int W, int D>
inline double shown_value(float x) {
  if constexpr (Code == kFixedField && D <= 5) {
    const float a = std::fabs(x);
    if (a < 1.0e4f) {  // NaN fails
      const std::uint32_t digits = fixed_small_digits<D>(a);
      const bool minus = std::signbit(x) && digits != 0;
      if (fixed_small_blanks<D>(digits, minus, W) < 0) return std::numeric_limits<double>::quiet_NaN();
      const double v = static_cast<double>(digits) / kExactPowersOfTen[D];
      return minus ? -v : v;
    }
  } else if constexpr (Code == kExponentField && D >= 1 && D <= 9 && W <= 16) {
    if (std::isfinite(x) && x != 0.0f) {
      const bool minus = std::signbit(x);
      if (exponent_small_blanks<D>(minus, W) < 0) return std::numeric_limits<double>::quiet_NaN();
      const auto [digits, p] = exponent_small_digits<D>(std::fabs(x));
      const int e = p - D;
      if (e >= -kMaxExactPowerOfTen && e <= kMaxExactPowerOfTen) {
        const auto m = static_cast<double>(digits);
        const double v = e >= 0 ? m * kExactPowersOfTen[e] : m / kExactPowersOfTen[-e];
        return minus ? -v : v;
      }
    }
  }
  return shown_value_rendered<Code, W, D>(x);
}

}  // namespace irr
