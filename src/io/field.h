// Rendering of one item into a field of exactly w characters.
//
// The digits are decided on the exact stored single-precision value: it is
// scaled by a power of ten and rounded once to double (exact_scale.h), one
// half is added in double and the integer part taken, so halves go away
// from zero.  No decimal text of the value is ever formed first.
#pragma once

#include <cstdint>

namespace irr {

// Fixed-point field: d digits after the point.
void render_fixed(float x, int w, int d, char* out);

// Exponent field, standard form: a point, d digits and E+dd (d <= 17).
void render_exponent(float x, int w, int d, char* out);

// Integer field: at least m digits.
void render_integer(std::int32_t v, int w, int m, char* out);

// Internal: the integer part of y + 1/2 for a non-negative y below 2^64,
// the sum taken exactly (in double it would round again once y has no bit
// left below the point).
std::uint64_t round_half_up(double y);

// Internal: decimal digits of v, most significant first; returns the count.
int decimal_digits(std::uint64_t v, char* out);

// Internal: fills out[0..w) with the field made of `blanks` blanks, an
// optional minus, an optional zero and the body; asterisks when blanks < 0.
void compose_field(int w, int blanks, bool minus, bool zero, const char* body, int body_size, char* out);

}  // namespace irr
