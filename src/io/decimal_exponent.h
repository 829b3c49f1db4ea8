// The decimal exponent of a single-precision value: for a != 0 the integer
// p with 10^(p-1) <= |a| < 10^p, decided exactly.
#pragma once

namespace irr {

int decimal_exponent(float a);

// Whether |a| >= 10^k exactly, by one comparison with the smallest single
// at or above 10^k (any k; the thresholds cover -46 <= k <= 39, the range
// of the singles).
bool magnitude_at_least_power_of_ten(float a, int k);

}  // namespace irr
