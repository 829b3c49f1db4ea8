// The values that lines of up to four fixed fields, each of at most five
// decimals (the energy line: F7.4 and three F10.4), show, as shown_value
// gives them (field_shown_value.h), four lines at a time on the vector
// unit (AVX), or eight (AVX-512).
//
// The same doubles as shown_value's common case, by the same operations:
// y = |x| 10^d is the same double product (exact: 24 bits times at most 17);
// its truncation and y minus it are exact, so D = trunc(y), plus one where
// that difference is at least 1/2, is fixed_small_digits' D; the value is
// the same one correctly rounded division D / 10^d, negated where the field
// shows a minus (x negative and D nonzero).  The field fits, as
// fixed_small_blanks counts it, when its whole digits (none for a whole part
// of 0) fit beside the point, the decimals and the minus: whole < 10^m with
// m = w - 1 - d - minus, that is D < 10^(w - 1 - minus) when m >= 0 (never
// when m < 0).  A field that does not fit shows asterisks: NaN.  A line with
// a value of 10^4 or more, or a NaN, is left to shown_value.
#pragma once

#include <cstdint>

#include "io/powers_of_ten.h"

namespace irr {

inline constexpr int kFixedShownFields = 4;
inline constexpr int kFixedShownLinesMost = 8;

struct FixedShownControls {
  alignas(32) double scale[kFixedShownFields] = {};       // 10^d
  alignas(32) double fits_plus[kFixedShownFields] = {};   // D below it fits without a minus
  alignas(32) double fits_minus[kFixedShownFields] = {};  // and with one
};

// The controls of four fixed fields of widths w[0..4) and decimals d[0..4)
// (d at most 5, w at most 23: the powers below are exact).
constexpr FixedShownControls fixed_shown_controls(const std::uint8_t* w, const std::uint8_t* d) {
  FixedShownControls c;
  for (int k = 0; k < kFixedShownFields; ++k) {
    c.scale[k] = kExactPowersOfTen.at(d[k]);
    c.fits_plus[k] = w[k] - 1 - d[k] >= 0 ? kExactPowersOfTen.at(w[k] - 1) : 0.0;
    c.fits_minus[k] = w[k] - 2 - d[k] >= 0 ? kExactPowersOfTen.at(w[k] - 2) : 0.0;
  }
  return c;
}

// Whether the processor has the instructions (AVX) and the vector width in
// use is not the scalar one (numeric/exp_single_lanes.h).
bool fixed_shown_lanes_in_use();

// Lines j < n (n at most 8) of fields k < 4 whose values are column[k][j]
// (each column kFixedShownLinesMost floats, those from n on read but not
// used): the values the fields show at out[j * stride + k].  Returns the
// lines left to shown_value, one bit a line (their entries then hold
// nothing of use).
unsigned fixed_shown_values_of_lines(const float* const* column, int n, const FixedShownControls& c, double* out,
                                     int stride);

}  // namespace irr
