// Exponent field, standard form: [0].dddd E+pp.
//
// D = integer part of (RN(|x| * 10^(d-p)) + 0.5) with p the exact decimal
// exponent of x; a carry into a new digit (D = 10^d) gives 10^(d-1) and
// p + 1.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "io/decimal_exponent.h"
#include "io/exact_scale.h"
#include "io/field.h"
#include "io/powers_of_ten.h"

namespace irr {

namespace {

// The common case: a nonzero value, 1 to 9 decimals, a field of at most 16
// characters.  Written from its end: E, the exponent's sign and two digits,
// the d digits of D, the point, then the 0, the minus and the blanks.
void render_exponent_small(float x, float a, int w, int d, char* out) {
  int p = decimal_exponent(a);
  const int n = d - p;
  // a 10^n rounded once to double: one operation while the power is exact.
  const double y = n >= 0 ? (n <= kMaxExactPowerOfTen ? static_cast<double>(a) * kExactPowersOfTen[n]
                                                      : scale_correctly_rounded(a, n))
                          : (n >= -kMaxExactPowerOfTen ? static_cast<double>(a) / kExactPowersOfTen[-n]
                                                       : scale_correctly_rounded(a, n));
  auto D = static_cast<std::uint32_t>(round_half_up(y));  // at most 10^9
  const auto top = static_cast<std::uint32_t>(kIntegerPowersOfTen[d]);
  if (D == top) {  // a carry into a new digit
    D = top / 10;
    ++p;
  }
  const int minus = std::signbit(x) ? 1 : 0;
  const int blanks = w - (d + 1) - 4 - minus;
  if (blanks < 0) {
    compose_field(w, -1, false, false, nullptr, 0, out);
    return;
  }
  fill_blanks(out, w);
  char* q = out + w;
  const int magnitude = p < 0 ? -p : p;  // below 100 for every single
  q = put_digit_pair_before(static_cast<unsigned>(magnitude), q);
  *--q = p < 0 ? '-' : '+';
  *--q = 'E';
  int left = d;
  for (; left >= 2; left -= 2) {
    q = put_digit_pair_before(D % 100, q);
    D /= 100;
  }
  if (left == 1) *--q = static_cast<char>('0' + D);
  *--q = '.';
  if (blanks >= 1) *--q = '0';
  if (minus) *--q = '-';
}

}  // namespace

void render_exponent(float x, int w, int d, char* out) {
  if (std::isfinite(x) && x != 0.0f && d >= 1 && d <= 9 && w <= 16) {
    render_exponent_small(x, std::fabs(x), w, d, out);
    return;
  }
  if (!std::isfinite(x) || d > 17) {
    compose_field(w, -1, false, false, nullptr, 0, out);
    return;
  }
  const float a = std::fabs(x);
  std::uint64_t D = 0;
  int p = 0;
  if (a != 0.0f) {
    p = decimal_exponent(a);
    D = round_half_up(scale_correctly_rounded(a, d - p));
    if (D == kIntegerPowersOfTen[d]) {
      D = kIntegerPowersOfTen[d > 0 ? d - 1 : 0];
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
  const int magnitude = p < 0 ? -p : p;  // below 100 for every single
  body[size++] = 'E';
  body[size++] = p < 0 ? '-' : '+';
  size += 2;
  put_digit_pair_before(static_cast<unsigned>(magnitude), body + size);
  const bool minus = std::signbit(x) && a != 0.0f;
  const int blanks = w - (d + 1) - 4 - (minus ? 1 : 0);
  compose_field(w, blanks, minus, blanks >= 1, body, size, out);
}

}  // namespace irr
