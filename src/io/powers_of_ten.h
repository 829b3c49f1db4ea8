// The integer powers of ten, one table for the reader and the formatter:
// 10^0 to 10^22, the powers a double holds exactly (5^22 < 2^53), and the
// same powers up to 10^19 as 64-bit integers.
#pragma once

#include <array>
#include <cstdint>

namespace irr {

inline constexpr int kMaxExactPowerOfTen = 22;
inline constexpr int kMaxIntegerPowerOfTen = 19;

// Each step multiplies an exact power by 10, so each entry is exact.
inline constexpr std::array<double, kMaxExactPowerOfTen + 1> kExactPowersOfTen = [] {
  std::array<double, kMaxExactPowerOfTen + 1> t{};
  double p = 1.0;
  for (double& e : t) {
    e = p;
    p *= 10.0;
  }
  return t;
}();

inline constexpr std::array<std::uint64_t, kMaxIntegerPowerOfTen + 1> kIntegerPowersOfTen = [] {
  std::array<std::uint64_t, kMaxIntegerPowerOfTen + 1> t{};
  for (int n = 0; n <= kMaxIntegerPowerOfTen; ++n) t[n] = static_cast<std::uint64_t>(kExactPowersOfTen[n]);
  return t;
}();

static_assert(kExactPowersOfTen[22] == 1e22 && kIntegerPowersOfTen[19] == 10000000000000000000ull);

}  // namespace irr
