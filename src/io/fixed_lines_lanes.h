// Eight lines of four fixed fields of four decimals each (the energy line:
// F7.4 and three F10.4) rendered together on the vector unit (AVX-512 with
// its byte instructions), each line's text that of render_fixed_small
// (field_common_case.h), line end included.
//
// The digits as fixed_fields_lanes.h forms them, for eight lines at once:
// D = round(|x| 10^4) from the same double product and truncation (plus one
// where y less its truncation is at least 1/2; both exact), its whole part
// D div 10^4 as (D 0xD1B71759) >> 45 (exact for every 32-bit D) and the
// fraction D - 10^4 whole.  Each of the two 4-digit numbers becomes its
// characters in a 64-bit lane, thousands first: x div 100 as (x 5243) >> 19
// (x < 43690), p div 10 as (p 103) >> 10 (p < 179).
//
// Then each line's text is placed by position, not shifted: right-aligned,
// a field's last four characters are its decimals, the one before them the
// point, and before that its whole digits by rank from the ones (rank 0) up
// to the field's start.  A whole digit of rank r shows when r <= m, m the
// count of whole digits beyond the first (1 for 10 to 99, ...: the ones
// digit always shows, 0 for a whole part of 0, as there is always room for
// it here); the minus, where the value shows a nonzero digit, at rank m + 1;
// blanks elsewhere.  The field fits when m plus the minus is at most its
// width less 6 (the ones digit, the point and the decimals).  A value of
// 10^4 or more, a NaN or a field that overflows in any of the eight lines
// leaves them all to the line at a time code: the function then returns
// false, having written nothing.
#pragma once

#include <cstdint>

namespace irr {

inline constexpr int kFixedLinesFields = 4;
inline constexpr int kFixedLinesAtOnce = 8;
inline constexpr int kFixedLinesWidthMost = 62;  // a line and its end in 64 bytes

// For each byte of a line (64 at most): what the line has there apart from
// its digits, where its digits come from, and the rank and field of a whole
// digit's place.
struct FixedLinesControls {
  int length = 0;                                          // of a line with its end
  alignas(64) std::uint8_t text[64] = {};                  // blanks, points, the line end
  alignas(64) std::uint8_t digit_from[2][64] = {};         // a digit's byte in the line's pair of digit groups
  alignas(64) std::uint8_t rank[64] = {};                  // a whole digit's place: its rank
  alignas(64) std::uint8_t field[64] = {};                 // and its field
  std::uint64_t digits = 0;                                // the places of digits, a bit a byte
  std::uint64_t whole = 0;                                 // the places of whole digits and of a minus beyond them
  alignas(64) std::uint64_t room[kFixedLinesFields] = {};  // width - 6
};

// The controls of four fields of widths w[0..4) (7 or more, the line at
// most kFixedLinesWidthMost) side by side, and the line end.  A line's
// digits come in a group of 8 bytes a field (whole part, then fraction,
// each thousands first); fields 0 and 1 side by side at byte 0 (or 16) of a
// 64-byte register, fields 2 and 3 at byte 32 (or 48): digit_from[h] for
// the line in half h.
constexpr FixedLinesControls fixed_lines_controls(const std::uint8_t* w) {
  FixedLinesControls c;
  int offset = 0;
  for (int k = 0; k < kFixedLinesFields; ++k) {
    const int end = offset + w[k];
    c.room[k] = static_cast<std::uint64_t>(w[k] - 6);
    const int group = (k < 2 ? 8 * k : 32 + 8 * (k - 2));
    for (int p = offset; p < end; ++p) {
      c.text[p] = ' ';
      int from = -1;
      if (p >= end - 4) {
        from = 4 + (p - (end - 4));  // a decimal
      } else if (p == end - 5) {
        c.text[p] = '.';
      } else {
        const int r = end - 6 - p;
        c.whole |= std::uint64_t{1} << p;
        c.rank[p] = static_cast<std::uint8_t>(r);
        c.field[p] = static_cast<std::uint8_t>(k);
        if (r <= 3) from = 3 - r;
      }
      if (from >= 0) {
        c.digits |= std::uint64_t{1} << p;
        c.digit_from[0][p] = static_cast<std::uint8_t>(group + from);
        c.digit_from[1][p] = static_cast<std::uint8_t>(group + from + 16);
      }
    }
    offset = end;
  }
  c.text[offset] = '\r';
  c.text[offset + 1] = '\n';
  c.length = offset + 2;
  return c;
}

// Whether the processor has the instructions (AVX-512 F, BW and VBMI) and
// the vector width in use is AVX-512 (numeric/exp_single_lanes.h).
bool fixed_lines_lanes_in_use();

// The eight lines whose fields' values are column[k][0..8), at out, each
// c.length bytes; true where every value is the common case and every field
// fits, false otherwise, having written nothing.
bool render_fixed_lines_in_lanes(const float* const* column, const FixedLinesControls& c, char* out);

}  // namespace irr
