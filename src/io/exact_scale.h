// Correctly rounded scaling of a single-precision value by a power of ten,
// for the formatter.  (The reader's scaling, scale_mantissa_via_extended of
// decimal_to_binary.h, rounds twice and may differ in the last place.)
//
// scale_correctly_rounded(a, n) is the double nearest (ties to even) to the
// exact value a * 10^n.  For |n| <= 22 the power is exact in double, so one
// double multiplication or division is already correctly rounded (the fast
// path).  Beyond, the exact product or quotient is formed in integers and
// rounded once (the slow path): rounding a long double result again could
// differ.
#pragma once

namespace irr {

// a must be finite and non-negative, the result within the normal double
// range (every field of the report keeps it between 10^-1 and 10^10).
double scale_correctly_rounded(float a, int n);

// The slow path alone, for any n; exposed for the tests.
double scale_correctly_rounded_by_integers(float a, int n);

// Whether a >= 10^k exactly (a finite, non-negative), by comparing
// integers: slow.  magnitude_at_least_power_of_ten (decimal_exponent.h)
// answers the same question from thresholds found once with this.
bool at_least_power_of_ten_by_integers(float a, int k);

}  // namespace irr
