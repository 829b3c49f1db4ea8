// Integer field, and the two pieces every field kind shares.
#include <cmath>
#include <cstring>

#include "io/field.h"

namespace irr {

std::uint64_t round_half_up(double y) {
  // y >= 0.  Below 2^53 the truncation and y - whole are exact; from 2^53 on
  // y is an integer already.
  if (!(y < 9007199254740992.0)) return static_cast<std::uint64_t>(y);
  const auto whole = static_cast<std::uint64_t>(y);
  return whole + (y - static_cast<double>(whole) >= 0.5 ? 1u : 0u);
}

namespace {

// "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

int decimal_digits(std::uint64_t v, char* out) {
  int n = 1;
  for (std::uint64_t p = 10; n < 20 && v >= p; p *= 10) ++n;
  char* q = out + n;
  while (v >= 100) {
    const unsigned pair = static_cast<unsigned>(v % 100);
    v /= 100;
    q -= 2;
    q[0] = kDigitPairs[2 * pair];
    q[1] = kDigitPairs[2 * pair + 1];
  }
  if (v >= 10) {
    q -= 2;
    q[0] = kDigitPairs[2 * v];
    q[1] = kDigitPairs[2 * v + 1];
  } else {
    *--q = static_cast<char>('0' + v);
  }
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
