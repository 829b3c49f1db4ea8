// Conversion of a decimal value of the free-form syntax to binary.
//
// The digits of the integer and fraction parts form an integer mantissa M,
// accumulated left to right in double precision, each step 10*M + d rounded
// once.  With k = fraction digits - exponent, M is divided (k > 0) or
// multiplied (k < 0) by 10^|k|, formed in extended precision by
// square-and-multiply; the quotient or product is rounded to the 64-bit
// significand and then to double.
#pragma once

#include <cstdint>

#include "io/powers_of_ten.h"

namespace irr {

// 10^n in extended precision, by square-and-multiply from 10: the result
// starts at 10 for odd n, else 1; for each further bit of n the running
// power is squared and, when the bit is set, multiplied in.  Every product
// is rounded to the 64-bit significand, so the result is exact only up to
// 10^27 (5^27 < 2^64) and rounded beyond.
long double power_of_ten_by_squaring(std::uint64_t n);

// mantissa * 10^-scale by the rule above, beyond 10^22 either way.
double scale_mantissa_via_extended_wide(double mantissa, std::int64_t scale);

// mantissa * 10^-scale by the rule above (scale may be of either sign):
// rounded to the 64-bit significand, then to double, so not always the
// double nearest the exact value (the formatter's scale_correctly_rounded of
// exact_scale.h is).  A
// zero mantissa keeps its sign whatever the scale.  Up to 10^22 the
// square-and-multiply power is exact, and so is the double holding it.
inline double scale_mantissa_via_extended(double mantissa, std::int64_t scale) {
  // Dividing by p = 10^scale <= 1000 in double gives the same value, for an
  // integer mantissa m below 2^53.  The quotient q = m/p, 2^e <= |q| <
  // 2^(e+1), e <= 52, rounds twice differently only when its rounding to 64
  // bits lands on a midpoint mu between doubles that q is not; mu is an odd
  // multiple of 2^(e-53), so m - mu p is a nonzero multiple of 2^(e-53) and
  // |q - mu| >= 2^(e-53)/p > 2^(e-64), more than half a unit of the 64-bit
  // result: the first rounding cannot reach mu.  (From p = 2^11 on it could.)
  // A zero keeps its sign, and p = 1 leaves the mantissa as it is.
  if (static_cast<std::uint64_t>(scale) <= 3 && mantissa < 0x1p53 && mantissa > -0x1p53) {
    return mantissa / kExactPowersOfTen[scale];
  }
  if (scale == 0 || mantissa == 0.0) return mantissa;
  if (scale < -kMaxExactPowerOfTen || scale > kMaxExactPowerOfTen)
    return scale_mantissa_via_extended_wide(mantissa, scale);
  const long double m = mantissa;
  const long double p = kExactPowersOfTen[scale > 0 ? scale : -scale];
  return static_cast<double>(scale > 0 ? m / p : m * p);
}

}  // namespace irr
