// pow_double and one_minus_pow_and_pow_double (elementary_fast.h) for many
// bases at once, with the same exponents, at the widths of
// exp_single_lanes.h.
//
// At SSE2 and AVX2, exactness by construction, as for the exp's lanes:
// each lane performs the scalar function's double and integer operations,
// in the same order on the same operands and table entries (no
// contraction: the code is built with -ffp-contract=off and no width
// enables FMA), and declines exactly where it declines; both branches of
// its n = 0 case are formed and the lane takes the one the scalar function
// takes.  The SSE2 width is the scalar function itself, a lane at a time
// (its double code is SSE2's).  AVX-512 forms its doubles by a method of
// its own, without gathers (power_lanes.cpp proves its bounds): a power
// within 2^-52.4 of b^e, 1 - b^e1 within 2^-48 of itself, and 1 exactly
// for a base of 1; it declines where the scalar function does, and also
// where |e log2 b| lies within rounding of 60.  Every margin the scalar
// bounds set holds for these.  bench/exhaustive_single compares every
// width with the scalar functions (AVX-512 with the C library's extended
// powers) on every single base they take, and a test on random and chosen
// ones.
#pragma once

#include <cstdint>

#include "numeric/exp_single_lanes.h"

namespace irr {

// For i < n <= 64, bit i of the result: pow_double(base[i], exponent,
// &power[i]), at the given width (which the processor must have; at
// AVX-512 a power within the bound above); power[i] is left unspecified
// where the bit is clear.
std::uint64_t pow_double_lanes(const float* base, float exponent, double* power, int n, ExpLanes lanes);

inline std::uint64_t pow_double_lanes(const float* base, float exponent, double* power, int n) {
  return pow_double_lanes(base, exponent, power, n, exp_lanes());
}

// For i < n <= 64, bit i of the result: one_minus_pow_and_pow_double(base[i],
// e1, e2, &one_minus_first[i], &second[i]), at the given width (which the
// processor must have; at AVX-512 within the bounds above); the results
// are left unspecified where the bit is clear.
std::uint64_t one_minus_pow_and_pow_double_lanes(const float* base, float e1, float e2, double* one_minus_first,
                                                 double* second, int n, ExpLanes lanes);

inline std::uint64_t one_minus_pow_and_pow_double_lanes(const float* base, float e1, float e2, double* one_minus_first,
                                                        double* second, int n) {
  return one_minus_pow_and_pow_double_lanes(base, e1, e2, one_minus_first, second, n, exp_lanes());
}

}  // namespace irr
