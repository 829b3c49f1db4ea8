// The decimal exponent of a single-precision value: for a != 0 the integer
// p with 10^(p-1) <= |a| < 10^p, decided exactly.
#pragma once

namespace irr {

int decimal_exponent(float a);

// Whether |a| >= 10^k exactly, for k in the single-precision range
// (-46 <= k <= 39).
bool at_least_ten_to(float a, int k);

}  // namespace irr
