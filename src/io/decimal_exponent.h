// The decimal exponent of a single-precision value: for a finite a != 0 the
// integer p with 10^(p-1) <= |a| < 10^p, decided exactly.
//
// Method: a float lies at or above 10^k exactly when it lies at or above the
// smallest float not below 10^k; those thresholds are a table (the tests
// find each again by exact comparison).  For 2^(e-1) <= |a| < 2^e, p is
// floor((e - 1) log10 2) + 1 or one more (log10 |a| lies in an interval of
// width log10 2 < 1 above (e - 1) log10 2); (e - 1) * 1233 >> 12 is that
// floor for every e of a float (-148 <= e <= 128; the tests check each),
// and one comparison with a threshold decides between the two.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace irr {

inline constexpr int kLowestThresholdPower = -46;  // 10^-46 is below every nonzero float
inline constexpr int kHighestThresholdPower = 39;  // 10^39 is above every finite float

// The smallest float at or above 10^k for k from -46 to 39, as bits (the
// last is +infinity).
inline constexpr std::uint32_t kPowerOfTenThresholdBits[kHighestThresholdPower - kLowestThresholdPower + 1] = {
    0x00000001, 0x00000001, 0x00000008, 0x00000048, 0x000002CA, 0x00001BE1, 0x000116C3, 0x000AE398, 0x006CE3EF,
    0x02081CEB, 0x03AA2425, 0x0554AD2E, 0x0704EC3D, 0x08A6274C, 0x0A4FB11F, 0x0C01CEB4, 0x0DA24260, 0x0F4AD2F8,
    0x10FD87B6, 0x129E74D2, 0x14461207, 0x15F79688, 0x179ABE15, 0x19416D9B, 0x1AF1C901, 0x1C971DA1, 0x1E3CE509,
    0x1FEC1E4B, 0x219392EF, 0x233877AB, 0x24E69595, 0x26901D7D, 0x283424DD, 0x29E12E14, 0x2B8CBCCD, 0x2D2FEC00,
    0x2EDBE6FF, 0x30897060, 0x322BCC78, 0x33D6BF95, 0x358637BE, 0x3727C5AD, 0x38D1B718, 0x3A83126F, 0x3C23D70B,
    0x3DCCCCCD, 0x3F800000, 0x41200000, 0x42C80000, 0x447A0000, 0x461C4000, 0x47C35000, 0x49742400, 0x4B189680,
    0x4CBEBC20, 0x4E6E6B28, 0x501502F9, 0x51BA43B8, 0x5368D4A6, 0x551184E8, 0x56B5E621, 0x58635FAA, 0x5A0E1BCA,
    0x5BB1A2BD, 0x5D5E0B6C, 0x5F0AC724, 0x60AD78EC, 0x6258D727, 0x64078679, 0x65A96817, 0x6753C21C, 0x69045952,
    0x6AA56FA6, 0x6C4ECB90, 0x6E013F3A, 0x6FA18F08, 0x7149F2CA, 0x72FC6F7D, 0x749DC5AE, 0x7645371A, 0x77F684E0,
    0x799A130C, 0x7B4097CF, 0x7CF0BDC3, 0x7E96769A, 0x7F800000,
};

inline float power_of_ten_threshold(int k) {
  return std::bit_cast<float>(kPowerOfTenThresholdBits[k - kLowestThresholdPower]);
}

inline int decimal_exponent(float a) {
  const float x = std::fabs(a);
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  // 2^(e-1) <= x < 2^e, read off a normal single's bits.
  int e = static_cast<int>(bits >> 23) - 126;
  if ((bits >> 23) == 0) std::frexp(x, &e);
  const int low = (((e - 1) * 1233) >> 12) + 1;  // an arithmetic shift floors
  return low + (x >= power_of_ten_threshold(low) ? 1 : 0);
}

// Whether |a| >= 10^k exactly, by one comparison with the threshold (any k).
inline bool magnitude_at_least_power_of_ten(float a, int k) {
  if (k < kLowestThresholdPower) return a != 0.0f;
  if (k > kHighestThresholdPower) return false;
  return std::fabs(a) >= power_of_ten_threshold(k);
}

}  // namespace irr
