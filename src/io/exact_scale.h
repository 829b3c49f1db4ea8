// Exact scaling of a single-precision value by a power of ten.
//
// scale_by_power_of_ten(a, n) is the double nearest (ties to even) to the
// exact value a * 10^n.  For |n| <= 22 the power is exact in double, so one
// double multiplication or division is already correctly rounded (the fast
// path).  Beyond, the exact product or quotient is formed in integers and
// rounded once (the slow path): rounding a long double result again could
// differ.
#pragma once

namespace irr {

// a must be finite and non-negative, the result within the normal double
// range (every field of the report keeps it between 10^-1 and 10^10).
double scale_by_power_of_ten(float a, int n);

// Slow path alone, for any n; exposed for the tests.
double scale_by_power_of_ten_exact(float a, int n);

// Whether a >= 10^k exactly (a finite, non-negative).
bool at_least_power_of_ten(float a, int k);

}  // namespace irr
