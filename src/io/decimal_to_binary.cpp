/*
 * Computes powers of ten in extended precision, from a table for exponents below 64 and directly
 * from there on, and scales mantissas with them.
 */
#include "io/decimal_to_binary.h"

namespace irr {

namespace {

long double square_and_multiply(std::uint64_t n) {
  long double result = (n & 1u) ? 10.0L : 1.0L;
  long double running = 10.0L;
  // For n = 5 the result starts at 10; the next bit is clear, so running only becomes 100; the
  // last is set, so running becomes 10^4 and the result 10^5.
  for (n >>= 1; n != 0; n >>= 1) {
    running = running * running;
    if (n & 1u) result = result * running;
  }
  return result;
}

// The powers met in practice, formed once by the same rule.
struct PowerTable {
  long double p[64];
  PowerTable() {
    for (std::uint64_t n = 0; n < 64; ++n) p[n] = square_and_multiply(n);
  }
};

const PowerTable& table() {
  static const PowerTable t;
  return t;
}

}  // namespace

long double power_of_ten_by_squaring(std::uint64_t n) { return n < 64 ? table().p[n] : square_and_multiply(n); }

double scale_mantissa_via_extended_wide(double mantissa, std::int64_t scale) {
  const long double m = mantissa;
  if (scale > 0) {
    const long double q = m / power_of_ten_by_squaring(static_cast<std::uint64_t>(scale));
    return static_cast<double>(q);
  }
  // A scale of zero or below multiplies by the positive power, so no negative power is formed.
  const long double p = m * power_of_ten_by_squaring(static_cast<std::uint64_t>(-scale));
  return static_cast<double>(p);
}

}  // namespace irr
