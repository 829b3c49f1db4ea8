// exp_single_fast (elementary_fast.h) for many arguments at once, on the
// processor's vector unit: 2, 4 or 8 doubles a step (SSE2, which every
// x86-64 has; AVX2; AVX-512), the widest the processor has chosen when the
// process first asks.
//
// Exactness: at the SSE2 and AVX2 widths by construction.  Each lane
// performs the scalar function's double operations, the same operations in
// the same order on the same operands (each an IEEE operation rounded to
// nearest, no contraction into fused multiply-adds: the widths' code is
// built with -ffp-contract=off and none enables FMA), from the same table
// entries, and applies the same rounding test.  So a lane's double is the
// scalar double, bit for bit, and it decides the same single where the
// scalar function decides one, and nothing where the scalar function
// declines; the proof of the scalar function's bound (its comment) covers
// these widths.  AVX-512 forms its double by a method of its own, without
// gathers (exp_single_lanes.cpp gives its bound, below the scalar
// function's): with the same rounding test and margin it decides only
// singles that exp rounded to single gives, though not always where the
// scalar function does.  bench/exhaustive_single checks every width on
// every single argument; a test compares them on the functions' range
// around the model's arguments and on random ones.
#pragma once

#include <cstdint>

namespace irr {

// The widths, in doubles a step; kScalar calls the scalar function.
enum class ExpLanes : std::uint8_t { kScalar = 1, kSse2 = 2, kAvx2 = 4, kAvx512 = 8 };

// The widest width the processor has, or the narrower one the environment's
// IRRADSIM_VECTOR names ("scalar", "sse2", "avx2", "avx512"; a width the
// processor lacks gives the widest it has): read once per process.
ExpLanes exp_lanes();

// Makes exp_lanes() give `lanes` from now on, for tests and benchmarks
// that compare the widths (which the processor must have).
void use_exp_lanes(ExpLanes lanes);

// True when the processor runs the width's instructions.
bool exp_lanes_supported(ExpLanes lanes);

// For i < n <= 64, bit i of the result: exp_single_fast(x[i], &out[i]) at
// the SSE2 and AVX2 widths; at AVX-512, where the bit is set, out[i] is the
// single that exp_single_fast decides or the extended path gives.  The
// width must be one the processor has; out[i] is left unspecified where the
// bit is clear.
std::uint64_t exp_single_fast_lanes(const float* x, float* out, int n, ExpLanes lanes);

inline std::uint64_t exp_single_fast_lanes(const float* x, float* out, int n) {
  return exp_single_fast_lanes(x, out, n, exp_lanes());
}

}  // namespace irr
