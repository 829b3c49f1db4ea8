// Exponent field, standard form: [0].dddd E+pp.
//
// D = integer part of (RN(|x| * 10^(d-p)) + 0.5) with p the exact decimal
// exponent of x; a carry into a new digit (D = 10^d) gives 10^(d-1) and
// p + 1.
#include <cmath>

#include "io/decimal_exponent.h"
#include "io/exact_scale.h"
#include "io/field.h"

namespace irr {

void render_exponent(float x, int w, int d, char* out) {
  if (!std::isfinite(x) || d > 17) {
    compose_field(w, -1, false, false, nullptr, 0, out);
    return;
  }
  static constexpr std::uint64_t kTen[18] = {1ull,
                                             10ull,
                                             100ull,
                                             1000ull,
                                             10000ull,
                                             100000ull,
                                             1000000ull,
                                             10000000ull,
                                             100000000ull,
                                             1000000000ull,
                                             10000000000ull,
                                             100000000000ull,
                                             1000000000000ull,
                                             10000000000000ull,
                                             100000000000000ull,
                                             1000000000000000ull,
                                             10000000000000000ull,
                                             100000000000000000ull};
  const float a = std::fabs(x);
  std::uint64_t D = 0;
  int p = 0;
  if (a != 0.0f) {
    p = decimal_exponent(a);
    D = round_half_up(scale_by_power_of_ten(a, d - p));
    if (D == kTen[d]) {
      D = kTen[d > 0 ? d - 1 : 0];
      ++p;
    }
  }
  char body[32];
  int size = 0;
  body[size++] = '.';
  if (d > 0) {
    char digits[24];
    const int n = decimal_digits(D, digits);
    for (int i = n; i < d; ++i) body[size++] = '0';
    for (int i = 0; i < n; ++i) body[size++] = digits[i];
  }
  const int magnitude = p < 0 ? -p : p;
  body[size++] = 'E';
  body[size++] = p < 0 ? '-' : '+';
  body[size++] = static_cast<char>('0' + (magnitude / 10) % 10);
  body[size++] = static_cast<char>('0' + magnitude % 10);
  const bool minus = std::signbit(x) && a != 0.0f;
  const int blanks = w - (d + 1) - 4 - (minus ? 1 : 0);
  compose_field(w, blanks, minus, blanks >= 1, body, size, out);
}

}  // namespace irr
