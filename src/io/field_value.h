// The value a rendered field shows: the decimal of its text as the nearest
// double, NaN for a field of asterisks.
#pragma once

namespace irr {

// out[0..w) is a field as render_fixed, render_exponent or render_integer
// wrote it: blanks, an optional minus, digits with an optional point, and
// for an exponent field "E" and a signed exponent.
double field_value(const char* out, int w);

}  // namespace irr
