// A field's decimal read back as the nearest double.
//
// Method: the digits form an integer M below 10^15 (the report's fields are
// at most 10 wide) and the decimal exponent e counts from its last digit.
// For |e| <= 22, 10^|e| is a double exactly, so M * 10^e or M / 10^-e is one
// correctly rounded operation on exact operands: the nearest double to the
// decimal.  Beyond that strtod, which rounds correctly too.
#include "io/field_value.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "io/powers_of_ten.h"

namespace irr {

double field_value(const char* out, int w) {
  int i = 0;
  while (i < w && out[i] == ' ') ++i;
  if (i < w && out[i] == '*') return std::numeric_limits<double>::quiet_NaN();
  bool minus = false;
  if (i < w && (out[i] == '-' || out[i] == '+')) minus = out[i++] == '-';
  std::uint64_t m = 0;
  int digits = 0, exponent = 0;
  bool point = false;
  for (; i < w; ++i) {
    const char c = out[i];
    if (c >= '0' && c <= '9') {
      m = m * 10 + static_cast<unsigned>(c - '0');
      ++digits;
      if (point) --exponent;
    } else if (c == '.') {
      point = true;
    } else {
      break;
    }
  }
  if (i < w && (out[i] == 'E' || out[i] == 'D')) ++i;
  if (i < w && (out[i] == '+' || out[i] == '-')) {
    const bool negative = out[i++] == '-';
    int e = 0;
    for (; i < w && out[i] >= '0' && out[i] <= '9'; ++i) e = e * 10 + (out[i] - '0');
    exponent += negative ? -e : e;
  }
  double v;
  if (digits <= 15 && exponent >= -kMaxExactPowerOfTen && exponent <= kMaxExactPowerOfTen) {
    const auto d = static_cast<double>(m);
    v = exponent >= 0 ? d * kExactPowersOfTen[exponent] : d / kExactPowersOfTen[-exponent];
  } else {
    char text[64];
    const int n = w < 63 ? w : 63;
    std::memcpy(text, out, static_cast<std::size_t>(n));
    text[n] = '\0';
    for (int k = 0; k < n; ++k)
      if (text[k] == 'D') text[k] = 'E';
    v = std::fabs(std::strtod(text, nullptr));
  }
  return minus ? -v : v;
}

}  // namespace irr
