// Integer field: at least m digits, a minus before them, right-aligned.
#include <cmath>
#include <cstring>

#include "io/field.h"

namespace irr {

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
