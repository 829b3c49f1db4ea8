// pow_double and one_minus_pow_and_pow_double (elementary_fast.h) for many
// bases at once, with the same exponents, at the widths of
// exp_single_lanes.h.
//
// Exactness by construction, as for the exp's lanes: each lane performs
// the scalar function's double and integer operations, in the same order on
// the same operands and table entries (no contraction: the code is built
// with -ffp-contract=off and no width enables FMA), and declines exactly
// where it declines; both branches of its n = 0 case are formed and the
// lane takes the one the scalar function takes.  The SSE2 width is the
// scalar function itself, a lane at a time (its double code is SSE2's).  A
// test compares every width with the scalar functions on every single base
// they take (bench/exhaustive_single) and on random and chosen ones.
#pragma once

#include <cstdint>

#include "numeric/exp_single_lanes.h"

namespace irr {

// For i < n <= 64, bit i of the result: pow_double(base[i], exponent,
// &power[i]), at the given width (which the processor must have); power[i]
// is left unspecified where the bit is clear.
std::uint64_t pow_double_lanes(const float* base, float exponent, double* power, int n, ExpLanes lanes);

inline std::uint64_t pow_double_lanes(const float* base, float exponent, double* power, int n) {
  return pow_double_lanes(base, exponent, power, n, exp_lanes());
}

// For i < n <= 64, bit i of the result: one_minus_pow_and_pow_double(base[i],
// e1, e2, &one_minus_first[i], &second[i]), at the given width (which the
// processor must have); the results are left unspecified where the bit is
// clear.
std::uint64_t one_minus_pow_and_pow_double_lanes(const float* base, float e1, float e2, double* one_minus_first,
                                                 double* second, int n, ExpLanes lanes);

inline std::uint64_t one_minus_pow_and_pow_double_lanes(const float* base, float e1, float e2, double* one_minus_first,
                                                        double* second, int n) {
  return one_minus_pow_and_pow_double_lanes(base, e1, e2, one_minus_first, second, n, exp_lanes());
}

}  // namespace irr
