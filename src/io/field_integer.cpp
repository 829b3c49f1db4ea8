// Integer field, and the two pieces every field kind shares.
#include <cmath>
#include <cstring>

#include "io/field.h"

namespace irr {

std::uint64_t round_half_up(double y) {
  const double whole = std::floor(y);  // y - whole is exact
  return static_cast<std::uint64_t>(whole) + (y - whole >= 0.5 ? 1u : 0u);
}

int decimal_digits(std::uint64_t v, char* out) {
  char tmp[20];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

void compose_field(int w, int blanks, bool minus, bool zero, const char* body, int body_size, char* out) {
  if (blanks < 0) {
    std::memset(out, '*', static_cast<std::size_t>(w));
    return;
  }
  if (zero) --blanks;  // one of the blanks becomes the 0 before the point
  std::memset(out, ' ', static_cast<std::size_t>(blanks));
  char* p = out + blanks;
  if (minus) *p++ = '-';
  if (zero) *p++ = '0';
  std::memcpy(p, body, static_cast<std::size_t>(body_size));
}

void render_integer(std::int32_t v, int w, int m, char* out) {
  const bool minus = v < 0;
  // The magnitude in 64 bits: -2147483648 has the ten digits 2147483648.
  const std::uint64_t magnitude = minus ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  char digits[24];
  const int n = decimal_digits(magnitude, digits);
  const int width = n < m ? m : n;
  if (width > 255) {  // m beyond any field: nothing fits
    compose_field(w, -1, false, false, nullptr, 0, out);
    return;
  }
  char body[256];
  std::memset(body, '0', static_cast<std::size_t>(width - n));
  std::memcpy(body + (width - n), digits, static_cast<std::size_t>(n));
  compose_field(w, w - width - (minus ? 1 : 0), minus, false, body, width, out);
}

}  // namespace irr
