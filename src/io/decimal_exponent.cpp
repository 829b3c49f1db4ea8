// Method: a float lies at or above 10^k exactly when it lies at or above
// the smallest float not below 10^k.  Those thresholds are found once, by
// exact comparison (exact_scale.h), so each query is a float comparison.
#include "io/decimal_exponent.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "io/exact_scale.h"

namespace irr {

namespace {

constexpr int kLowest = -46;  // 10^-46 is below every nonzero float
constexpr int kHighest = 39;  // 10^39 is above every finite float

struct Thresholds {
  float t[kHighest - kLowest + 1];
  Thresholds() {
    const float inf = std::numeric_limits<float>::infinity();
    for (int k = kLowest; k <= kHighest; ++k) {
      float f = static_cast<float>(std::pow(10.0L, static_cast<long double>(k)));
      if (f == 0.0f) f = std::numeric_limits<float>::denorm_min();
      while (f != inf && !at_least_power_of_ten_by_integers(f, k)) f = std::nextafter(f, inf);
      while (f != inf) {
        const float below = std::nextafter(f, 0.0f);
        if (below == 0.0f || !at_least_power_of_ten_by_integers(below, k)) break;
        f = below;
      }
      t[k - kLowest] = f;
    }
  }
};

const Thresholds& thresholds() {
  static const Thresholds t;
  return t;
}

}  // namespace

bool magnitude_at_least_power_of_ten(float a, int k) {
  if (k < kLowest) return a != 0.0f;
  if (k > kHighest) return false;
  return std::fabs(a) >= thresholds().t[k - kLowest];
}

int decimal_exponent(float a) {
  const float x = std::fabs(a);
  const float* t = thresholds().t;
  // Start from the binary exponent's estimate and correct by a step or two.
  // 2^(e2-1) <= x < 2^e2, read off a normal single's bits.
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  int e2 = static_cast<int>(bits >> 23) - 126;
  if ((bits >> 23) == 0) std::frexp(x, &e2);
  // floor((e2 - 1) log10 2), 1233 / 4096 standing for log10 2 (an
  // arithmetic shift floors); the loops correct any estimate.
  int p = (((e2 - 1) * 1233) >> 12) + 1;
  if (p < kLowest + 1) p = kLowest + 1;
  if (p > kHighest) p = kHighest;
  while (p < kHighest && x >= t[p - kLowest]) ++p;
  while (p > kLowest + 1 && x < t[p - 1 - kLowest]) --p;
  return p;
}

}  // namespace irr
