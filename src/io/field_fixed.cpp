// Fixed-point field.
//
// D = integer part of (RN(|x| * 10^d) + 0.5), with RN the rounding to double
// of the exact product.  Only nine significant digits come from the value:
// when its decimal exponent p has p + d > 9, |x| is rounded at nine digits
// the same way and the further digit positions show 0.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "io/decimal_exponent.h"
#include "io/exact_scale.h"
#include "io/field.h"
#include "io/field_common_case.h"
#include "io/powers_of_ten.h"

namespace irr {

namespace {

// Every other value, by the exact scaling of exact_scale.h.
[[gnu::noinline]] void render_fixed_general(float x, int w, int d, char* out) {
  if (!std::isfinite(x)) {
    compose_field(w, -1, false, false, nullptr, 0, out);
    return;
  }
  const float a = std::fabs(x);
  // Decimal digits of D, most significant first; trailing zero positions
  // beyond the nine significant digits are counted in `zeros`.
  char digits[24];
  int n = 0;
  int zeros = 0;
  if (a != 0.0f) {
    // Values below 10^4 never reach nine digits in the report's fields
    // (d <= 5); the exact test decides the rest.
    if ((d > 5 || a >= 1.0e4f) && magnitude_at_least_power_of_ten(a, 9 - d)) {
      const int p = decimal_exponent(a);
      const std::uint64_t nine = round_half_up(scale_correctly_rounded(a, 9 - p));
      n = decimal_digits(nine, digits);
      zeros = p + d - 9;
    } else {
      const std::uint64_t D = round_half_up(scale_correctly_rounded(a, d));
      if (D != 0) n = decimal_digits(D, digits);
    }
  }
  const int total = n + zeros;  // digits of D (0 when D is 0)
  if (total + 1 > 512 || d > 255) {
    compose_field(w, -1, false, false, nullptr, 0, out);
    return;
  }
  char body[512];
  int size = 0;
  if (total > d) {
    // Digits before the point, the point, d digits after it (none when d is
    // 0: the point then ends the string).
    const int before = total - d;
    for (int i = 0; i < total; ++i) {
      if (i == before) body[size++] = '.';
      body[size++] = i < n ? digits[i] : '0';
    }
    if (d == 0) body[size++] = '.';
  } else {
    body[size++] = '.';
    for (int i = 0; i < d - total; ++i) body[size++] = '0';
    for (int i = 0; i < total; ++i) body[size++] = i < n ? digits[i] : '0';
  }
  const bool minus = std::signbit(x) && total != 0;
  const int blanks = w - size - (minus ? 1 : 0);
  compose_field(w, blanks, minus, blanks >= 1 && body[0] == '.', body, size, out);
}

}  // namespace

void render_fixed(float x, int w, int d, char* out) {
  // The common case inline here; the general one in its own frame.
  if (std::fabs(x) < 1.0e4f && d <= 5) {  // finite: NaN fails the comparison
    const float a = std::fabs(x);
    switch (d) {
      case 0:
        return render_fixed_small<0>(x, a, w, out);
      case 1:
        return render_fixed_small<1>(x, a, w, out);
      case 2:
        return render_fixed_small<2>(x, a, w, out);
      case 3:
        return render_fixed_small<3>(x, a, w, out);
      case 4:
        return render_fixed_small<4>(x, a, w, out);
      default:
        return render_fixed_small<5>(x, a, w, out);
    }
  }
  render_fixed_general(x, w, d, out);
}

}  // namespace irr
