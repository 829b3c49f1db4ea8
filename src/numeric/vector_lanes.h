// What the vector lanes of the double paths share (exp_single_lanes.cpp,
// power_lanes.cpp): the processor's intrinsics and the integer forms
// of the reduction's constants.  Included by those files alone.
#pragma once

// GCC's AVX-512 intrinsics start from an undefined register that its
// warning takes for an uninitialised variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

namespace irr::lanes_detail {

// The bits of 1.5 2^52 (fast_detail::kShifter): the shifted sum's bits
// less these are the rounded integer n.
inline constexpr std::int64_t kShifterBits = 0x4338000000000000;
// The double exponent's bias, for 2^k built in the exponent field.
inline constexpr std::int64_t kExponentBias = 1023;

}  // namespace irr::lanes_detail
