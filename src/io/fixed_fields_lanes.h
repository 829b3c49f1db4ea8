// A record of up to four fixed fields of four decimals (the energy line:
// F7.4 and three F10.4), their common case rendered together on the vector
// unit: each value's digits from one pass over the four, each field's text
// from three byte shuffles of a table chosen by its sign and its count of
// whole digits.
//
// The same text as render_fixed_small (field_common_case.h), by the same
// arithmetic: D = round(|x| 10^4) from the same double product and
// truncation, its whole part D div 10^4 (from the double quotient of two
// integers below 2^31, exact when an integer and at least 10^-4 from one
// otherwise, so its truncation is exact) and the fraction D - 10^4 whole;
// the digits by multiplications exact for these ranges (x div 100 as
// (x 5243) >> 19 for x < 43690, p div 10 as (p 6554) >> 16 for p < 100);
// the field right-aligned: blanks, the minus where the value shows a
// nonzero digit, the whole digits (one 0 for a whole part of 0, as there is
// always room for it here), the point and the four decimals.  A value of
// 10^4 or more, a NaN or a field that overflows (asterisks) is left to the
// scalar code: the function then returns false.
#pragma once

#include <cstdint>

#include "io/format_program.h"

namespace irr {

inline constexpr int kFixedFieldsMost = 4;

// For field k and the index m 4 + (wd - 1) (m: 1 for a minus, wd: the whole
// digits shown, 1 to 4): the shuffle controls picking the whole digits'
// and the fraction's characters, and the field's own characters (blanks,
// minus, point; after the last field, the line end), for 16 bytes from the
// field's start, where the field fits.  Each field but
// the last is stored 16 bytes from its start (the next field's store
// covers what is beyond it); the last, with the line end, in two stores of
// 8 bytes, the second taken from the field by the `tail` control: nothing
// is put beyond the line end.
struct FixedFieldsControls {
  int count = 0;
  int offset[kFixedFieldsMost] = {};
  int tail_offset = 0;  // of the last field's second store, from its start
  alignas(16) std::uint8_t whole[kFixedFieldsMost][8][16] = {};
  alignas(16) std::uint8_t fraction[kFixedFieldsMost][8][16] = {};
  alignas(16) std::uint8_t text[kFixedFieldsMost][8][16] = {};
  alignas(16) std::uint8_t tail[16] = {};
  // The characters each field has beyond the point, the decimals and one
  // digit: the rest of its whole digits and its minus must fit in them (0
  // past count, where the value is 0).
  alignas(16) std::int32_t room[kFixedFieldsMost] = {};
};

// The controls of fields of widths w[0..count), 7 to 14 each, side by side,
// and the line end.
constexpr FixedFieldsControls fixed_fields_controls(const std::uint8_t* w, int count) {
  FixedFieldsControls c;
  c.count = count;
  int offset = 0;
  for (int k = 0; k < count; ++k) {
    c.offset[k] = offset;
    c.room[k] = w[k] - 6;
    offset += w[k];
    const bool last = k == count - 1;
    for (int m = 0; m < 2; ++m) {
      for (int wd = 1; wd <= 4; ++wd) {
        const int i = m * 4 + wd - 1;
        const int blanks = w[k] - 5 - wd - m;
        for (int p = 0; p < 16; ++p) {
          c.whole[k][i][p] = 0x80;  // a zero byte
          c.fraction[k][i][p] = 0x80;
          c.text[k][i][p] = 0;
          if (blanks < 0) continue;
          const int digits = blanks + m;  // where the whole digits start
          if (p >= w[k]) {
            if (last && p < w[k] + 2) c.text[k][i][p] = p == w[k] ? '\r' : '\n';
          } else if (p < blanks) {
            c.text[k][i][p] = ' ';
          } else if (p < digits) {
            c.text[k][i][p] = '-';
          } else if (p < digits + wd) {
            c.whole[k][i][p] = static_cast<std::uint8_t>(4 * k + (4 - wd) + (p - digits));
          } else if (p == digits + wd) {
            c.text[k][i][p] = '.';
          } else {
            c.fraction[k][i][p] = static_cast<std::uint8_t>(4 * k + (p - digits - wd - 1));
          }
        }
      }
    }
    if (last) {
      c.tail_offset = w[k] + 2 - 8;
      for (int p = 0; p < 16; ++p) c.tail[p] = static_cast<std::uint8_t>(p < 8 ? c.tail_offset + p : 0x80);
    }
  }
  return c;
}

// Whether the processor has the instructions (SSE4.1) and the vector width
// in use is not the scalar one (numeric/exp_single_lanes.h), which keeps
// the scalar code for comparisons.
bool fixed_fields_lanes_in_use();

// The fields of values[0..c.count) and the line end at out; true where
// every value is the common case and every field fits, false otherwise,
// having put nothing beyond the line end (the caller then renders the
// record).
bool render_fixed_fields_in_lanes(const float* values, const FixedFieldsControls& c, char* out);

}  // namespace irr
