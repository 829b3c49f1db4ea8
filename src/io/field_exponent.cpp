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
#include "io/field_common_case.h"
#include "io/powers_of_ten.h"

namespace irr {

// Renders a single in exponent form, by one of two paths that print the same kind of field.
// Nonzero finite values with 1 to 9 decimals and a width up to 16 go to the inline template; zero,
// wider fields and other decimal counts build their text in a local body that compose_field
// places.
void render_exponent(float x, int w, int d, char* out) {
  if (std::isfinite(x) && x != 0.0f && d >= 1 && d <= 9 && w <= 16) {
    const float a = std::fabs(x);
    switch (d) {
      case 1:
        return render_exponent_small<1>(x, a, w, out);
      case 2:
        return render_exponent_small<2>(x, a, w, out);
      case 3:
        return render_exponent_small<3>(x, a, w, out);
      case 4:
        return render_exponent_small<4>(x, a, w, out);
      case 5:
        return render_exponent_small<5>(x, a, w, out);
      case 6:
        return render_exponent_small<6>(x, a, w, out);
      case 7:
        return render_exponent_small<7>(x, a, w, out);
      case 8:
        return render_exponent_small<8>(x, a, w, out);
      default:
        return render_exponent_small<9>(x, a, w, out);
    }
  }
  // Stopping at 17 decimals bounds the body at 22 of its 32 characters.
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
    // With d = 3, 9.996 scales to 999.6 and rounds to 1000, so D becomes 100 and p goes from 1 to
    // 2.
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
    // Only zero needs this padding; a nonzero D already has d digits.
    for (int i = n; i < d; ++i) body[size++] = '0';
    for (int i = 0; i < n; ++i) body[size++] = digits[i];
  }
  const int magnitude = p < 0 ? -p : p;  // below 100 for every single
  body[size++] = 'E';
  body[size++] = p < 0 ? '-' : '+';
  // Advanced first, because the pair is written backwards from the pointer.
  size += 2;
  put_digit_pair_before(static_cast<unsigned>(magnitude), body + size);
  // Negative zero shows no minus.
  const bool minus = std::signbit(x) && a != 0.0f;
  // For -12.5 with w = 10 and d = 3 one blank is left, which becomes the leading 0: -0.125E+02.
  const int blanks = w - (d + 1) - 4 - (minus ? 1 : 0);
  compose_field(w, blanks, minus, blanks >= 1, body, size, out);
}

}  // namespace irr
