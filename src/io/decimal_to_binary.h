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

namespace irr {

// 10^n in extended precision, by square-and-multiply from 10: the result
// starts at 10 for odd n, else 1; for each further bit of n the running
// power is squared and, when the bit is set, multiplied in.  Every product
// is rounded to the 64-bit significand.  Exact up to 10^27.
long double power_of_ten(std::uint64_t n);

// mantissa * 10^-scale by the rule above (scale may be of either sign).  A
// zero mantissa keeps its sign whatever the scale.
double scale_mantissa(double mantissa, std::int64_t scale);

// The same, inline for the reader's common case: up to 10^22 the
// square-and-multiply power is exact, and so is the double holding it.
inline double scale_mantissa_fast(double mantissa, std::int64_t scale) {
  static constexpr double kExact[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (scale == 0 || mantissa == 0.0) return mantissa;
  const long double m = mantissa;
  if (scale > 0 && scale <= 22) return static_cast<double>(m / static_cast<long double>(kExact[scale]));
  if (scale < 0 && scale >= -22) return static_cast<double>(m * static_cast<long double>(kExact[-scale]));
  return scale_mantissa(mantissa, scale);
}

}  // namespace irr
