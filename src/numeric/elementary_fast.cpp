// The fast exp's rare arguments beyond +-708, out of line (elementary_fast.h
// has the method).
#include "numeric/elementary_fast.h"

#include <cstdint>
#include <cstring>

namespace irr {

namespace {

// y * 2^k, rounded once.
inline long double scale_by_two_to(long double y, int k) {
  if (k >= -1022 && k <= 1023) {  // the common case: 2^k is a double
    const std::uint64_t bits = static_cast<std::uint64_t>(k + 1023) << 52;
    double p;
    std::memcpy(&p, &bits, sizeof p);
    return y * p;
  }
  auto power = [](int e) {
    // 2^e as an extended value, for -16382 <= e <= 16383.
    long double v;
    unsigned char bytes[16] = {};
    const std::uint64_t mantissa = 0x8000000000000000ull;
    const std::uint16_t exponent = static_cast<std::uint16_t>(e + 16383);
    std::memcpy(bytes, &mantissa, 8);
    std::memcpy(bytes + 8, &exponent, 2);
    std::memcpy(&v, bytes, sizeof v);
    return v;
  };
  if (k > 16383) return y * power(16383) * power(k - 16383);
  if (k < -16382) return y * power(k + 16382) * power(-16382);  // exact, then once
  return y * power(k);
}

}  // namespace

long double exp_fast_wide(float x) {
  using namespace fast_detail;
  if (!(x == x)) return x;
  if (x > 11400.0f) return 1.0L / 0.0L;
  if (x < -11500.0f) return 0.0L;
  const long double xe = x;
  const Reduction red = reduce(static_cast<double>(x) * (256.0 * kLog2eFull_d));
  const long double r = (xe * kLog2eHead - static_cast<long double>(red.nd) * 0.00390625) + xe * kLog2eRest;
  const int k = red.n >> 8;  // floor division
  // 2^(r + (n mod 256)/256) with no scale, then 2^k on the sum.
  const long double y = exp2_sum(red.n & 255, r, exp2_tail(r) + kExp2RelativeTail.v[red.n & 255]);
  return scale_by_two_to(y, k);
}

}  // namespace irr
