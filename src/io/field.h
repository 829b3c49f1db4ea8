// Rendering of one item into a field of exactly w characters.
//
// The digits are decided on the exact stored single-precision value: it is
// scaled by a power of ten and rounded once to double (exact_scale.h), one
// half is added in double and the integer part taken, so halves go away
// from zero.  No decimal text of the value is ever formed first.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/powers_of_ten.h"

namespace irr {

// Fixed-point field: d digits after the point.
void render_fixed(float x, int w, int d, char* out);

// Exponent field, standard form: a point, d digits and E+dd (d <= 17).
void render_exponent(float x, int w, int d, char* out);

// Integer field: at least m digits.
void render_integer(std::int32_t v, int w, int m, char* out);

// The internals the field kinds share.

// The integer part of y + 1/2 for a non-negative y below 2^64, the sum
// taken exactly (in double it would round again once y has no bit left
// below the point).
inline std::uint64_t round_half_up(double y) {
  // y >= 0.  Below 2^53 the truncation and y - whole are exact; from 2^53 on
  // y is an integer already.
  if (!(y < 9007199254740992.0)) return static_cast<std::uint64_t>(y);
  const auto whole = static_cast<std::uint64_t>(y);
  return whole + (y - static_cast<double>(whole) >= 0.5 ? 1u : 0u);
}

// The digit pairs "00" to "99", for writing two digits at a time.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the two digits of pair < 100 before p; returns their start.
inline char* put_digit_pair_before(unsigned pair, char* p) {
  p -= 2;
  std::memcpy(p, kDigitPairs + 2 * pair, 2);
  return p;
}

// Writes the decimal digits of v (at least one, no leading zero) before p,
// two at a time; returns their start.  Unsigned is 32 or 64 bits.
template <class Unsigned>
inline char* put_digits_before(Unsigned v, char* p) {
  while (v >= 100) {
    p = put_digit_pair_before(static_cast<unsigned>(v % 100), p);
    v /= 100;
  }
  if (v >= 10) return put_digit_pair_before(static_cast<unsigned>(v), p);
  *--p = static_cast<char>('0' + v);
  return p;
}

// Writes the Dec digits of v < 10^Dec, leading zeros included, before p;
// returns their start.
template <int Dec>
inline char* put_fraction_before(std::uint32_t v, char* p) {
  if constexpr (Dec >= 2) {
    p = put_digit_pair_before(v % 100, p);
    return put_fraction_before<Dec - 2>(v / 100, p);
  } else if constexpr (Dec == 1) {
    *--p = static_cast<char>('0' + v);
    return p;
  } else {
    return p;
  }
}

// Decimal digits of v, most significant first, at out; returns the count.
inline int decimal_digits(std::uint64_t v, char* out) {
  int n = 1;
  while (n <= kMaxIntegerPowerOfTen && v >= kIntegerPowersOfTen[n]) ++n;
  put_digits_before(v, out + n);
  return n;
}

// Blanks over out[0..w).  The report's fields are 6 to 10 wide: two
// overlapping stores.
inline void fill_blanks(char* out, int w) {
  static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (w >= 8 && w <= 16) {
    std::memcpy(out, kBlanks, 8);
    std::memcpy(out + w - 8, kBlanks, 8);
  } else if (w >= 4 && w < 8) {
    std::memcpy(out, kBlanks, 4);
    std::memcpy(out + w - 4, kBlanks, 4);
  } else {
    std::memset(out, ' ', static_cast<std::size_t>(w));
  }
}

// Fills out[0..w) with the field made of `blanks` blanks, an optional
// minus, an optional zero and the body; asterisks when blanks < 0.
inline void compose_field(int w, int blanks, bool minus, bool zero, const char* body, int body_size, char* out) {
  if (blanks < 0) {
    for (int i = 0; i < w; ++i) out[i] = '*';
    return;
  }
  if (zero) --blanks;  // one of the blanks becomes the 0 before the point
  for (int i = 0; i < blanks; ++i) out[i] = ' ';
  char* p = out + blanks;
  if (minus) *p++ = '-';
  if (zero) *p++ = '0';
  for (int i = 0; i < body_size; ++i) p[i] = body[i];
}

}  // namespace irr
