// Eight lines of a fixed field of ten characters and five decimals and two
// exponent fields of ten characters and four decimals (the photon line:
// F10.5, then two E10.4) on the vector unit (AVX-512 with its byte
// instructions): their text, as render_fixed_small and
// render_exponent_small put it (field_common_case.h), line end included,
// and the values they show, as shown_value gives them
// (field_shown_value.h).
//
// The fixed field as fixed_lines_lanes.h renders one of four decimals, with
// D = round(|x| 10^5) below 10^9: its whole part from the double quotient
// D / 10^5 truncated (exact: an integer, or at least 10^-5 from one), the
// fraction's first digit as (r 0xD1B71759) >> 45 and its other four as
// characters beside the whole part's.  Its whole digits of rank r show
// where r <= m, the minus at rank m + 1, and it fits when m plus the minus
// is at most 3.
//
// An exponent field's digits as exponent_small_digits forms them, for a
// finite nonzero normal single whose powers below are exact: p =
// decimal_exponent(a), the threshold of the lower candidate looked up;
// y = a 10^(4-p) as one multiplication, or division by 10^(p-4), by the
// exact power (|4 - p| <= 22); D = round_half_up(y) (trunc(y) plus one
// where y less it is at least 1/2, both exact); D = 10^4 carries into
// 1000 and p + 1.  Its text: the 0 (or in its place the minus), the point,
// D's four digits, E, the exponent's sign and its two digits.  Its value:
// D 10^(p-4) by one multiplication or division by the exact power (|p - 4|
// <= 22), negated for a minus; the same double from the uncarried D and p
// (the same real number, one correctly rounded operation each), so the
// values take the carry, and |p - 4| after it, as they come.  For the
// values the two exponent fields' p are found side by side, in sixteen
// 32-bit lanes.
//
// Anything else (a value of 10^4 or more or a NaN in the fixed field, a
// zero, subnormal, infinite or NaN value or an exponent beyond those ranges
// in an exponent field, a fixed field that overflows) is left to the line
// at a time code: the eight lines when rendering (nothing written), the
// line when showing values.
#pragma once

namespace irr {

inline constexpr int kPhotonLinesFields = 3;
inline constexpr int kPhotonLinesAtOnce = 8;
inline constexpr int kPhotonLineLength = 32;  // the three fields and the line end

// Whether the processor has the instructions (AVX-512 F, BW and VBMI) and
// the vector width in use is AVX-512 (numeric/exp_single_lanes.h).
bool photon_lines_lanes_in_use();

// The eight lines whose fields' values are column[k][0..8), at out, each
// kPhotonLineLength bytes; true where every value is the common case, false
// otherwise, having written nothing.
bool render_photon_lines_in_lanes(const float* const* column, char* out);

// The values the fields of lines j < n (n at most 8; each column 8 floats,
// those from n on read but not used) show, at out[j * stride + k] for k < 3
// (stride at least 3), and NaN at out[j * stride + 3] where the stride is
// at least 4 (no field shows that place; nothing else written).  Returns
// the lines left to shown_value, one bit a line (their entries then hold
// nothing of use: every line's are written).
unsigned photon_shown_values_of_lines(const float* const* column, int n, double* out, int stride);

}  // namespace irr
