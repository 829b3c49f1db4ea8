// One write statement on the report file: begin_write_statement,
// write_integer / write_real per item, end_write_statement.  The format program is interpreted step by
// step; blank skips are owed and written only when text or a field follows
// in the same record, so no record ends with blanks they produced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "io/field_common_case.h"
#include "io/fixed_fields_lanes.h"
#include "io/fixed_lines_lanes.h"
#include "io/format_program.h"
#include "io/output_file.h"
#include "io/photon_lines_lanes.h"

namespace irr {

struct WriteStatement {
  OutputFile* file;
  FormatProgram program;
  std::int32_t pos;      // the current step
  std::int32_t serving;  // items the current field step still serves
  IoStatus status;
};

void begin_write_statement(WriteStatement& ws, OutputFile& file, FormatProgram program);

// The write statement of a record of fields whose text, with its line end
// (size characters in all), was rendered already: the same characters into
// the buffer and the same write-outs, at the same characters, as the
// statement's fields and line end put one after the other; its status.
IoStatus write_rendered_record(OutputFile& file, const char* text, std::int32_t size);
void write_integer(WriteStatement& ws, std::int32_t value);
void write_real(WriteStatement& ws, float value);
IoStatus end_write_statement(WriteStatement& ws);

// A field step of a format program: its code, operands, the items it
// serves and its length in bytes.
struct FieldStep {
  std::uint8_t code;
  const std::uint8_t* operands;
  std::int32_t repeat;
  std::int32_t size;
};

constexpr FieldStep field_step(const std::uint8_t* p) {
  const bool repeated = (p[0] & kRepeated) != 0;
  const auto code = static_cast<std::uint8_t>(p[0] & ~kRepeated);
  const std::int32_t operand_count = code == kExponentField ? 3 : 2;
  return {code, p + (repeated ? 2 : 1), repeated ? (p[1] == 0 ? 1 : p[1]) : 1, (repeated ? 2 : 1) + operand_count};
}

// The fields of a format program made of real field steps only (fixed or
// exponent, repeated or not): one record of fields side by side.  count is
// 0 for a program of any other shape.
struct FieldLine {
  int count = 0;
  int width = 0;  // characters of the record, the line end excluded
  std::uint8_t code[8] = {};
  std::uint8_t w[8] = {};
  std::uint8_t d[8] = {};
};

constexpr FieldLine field_line_of(FormatProgram program) {
  FieldLine line;
  for (int pos = 0; program[pos] != kEnd;) {
    const FieldStep step = field_step(program + pos);
    if (step.code != kFixedField && step.code != kExponentField) return FieldLine{};
    for (int k = 0; k < step.repeat; ++k) {
      if (line.count == 8) return FieldLine{};
      line.code[line.count] = step.code;
      line.w[line.count] = step.operands[0];
      line.d[line.count] = step.operands[1];
      line.width += step.operands[0];
      ++line.count;
    }
    pos += step.size;
  }
  return line;
}

namespace write_detail {

template <const FieldLine& Line>
constexpr int field_offset(std::size_t k) {
  int offset = 0;
  for (std::size_t i = 0; i < k; ++i) offset += Line.w[i];
  return offset;
}

template <const FieldLine& Line, std::size_t... K>
inline void render_fields(const float* values, char* out, std::index_sequence<K...>) {
  (render_real_field<Line.code[K], Line.w[K], Line.d[K]>(values[K], out + field_offset<Line>(K)), ...);
}

// A line of at most four fixed fields of 7 to 14 characters and four
// decimals each: the common case on the vector unit (fixed_fields_lanes.h).
template <const FieldLine& Line>
constexpr bool fixed_fields_of_four_decimals() {
  if (Line.count < 1 || Line.count > kFixedFieldsMost) return false;
  for (int k = 0; k < Line.count; ++k) {
    if (Line.code[k] != kFixedField || Line.d[k] != 4 || Line.w[k] < 7 || Line.w[k] > 14) return false;
  }
  return true;
}
template <const FieldLine& Line>
inline constexpr FixedFieldsControls kFixedControls = fixed_fields_controls(Line.w, Line.count);

// Four fixed fields of four decimals and at least 7 characters, the line
// within 64 bytes with its end: eight lines at once (fixed_lines_lanes.h).
template <const FieldLine& Line>
constexpr bool fixed_lines_of_four_decimals() {
  if (Line.count != kFixedLinesFields || Line.width > kFixedLinesWidthMost) return false;
  for (int k = 0; k < Line.count; ++k) {
    if (Line.code[k] != kFixedField || Line.d[k] != 4 || Line.w[k] < 7) return false;
  }
  return true;
}
template <const FieldLine& Line>
inline constexpr FixedLinesControls kFixedLinesControls = fixed_lines_controls(Line.w);

// F10.5 and two E10.4: eight lines at once (photon_lines_lanes.h).
template <const FieldLine& Line>
constexpr bool photon_lines() {
  return Line.count == kPhotonLinesFields && Line.width + 2 == kPhotonLineLength && Line.code[0] == kFixedField &&
         Line.w[0] == 10 && Line.d[0] == 5 && Line.code[1] == kExponentField && Line.w[1] == 10 && Line.d[1] == 4 &&
         Line.code[2] == kExponentField && Line.w[2] == 10 && Line.d[2] == 4;
}

}  // namespace write_detail

// The write statement of Line.count reals on a program of that shape, when
// its record fits in the block buffer as it stands (nothing is then written
// out during it).  Puts exactly what begin_write_statement, write_real
// per value and end_write_statement would, and returns true; otherwise
// returns false having changed nothing, and the statement must be
// interpreted.  Line is a constant, so that every field's width and
// decimals are known where its value is rendered.
template <const FieldLine& Line>
inline bool write_reals_in_record(OutputFile& f, const float* values) {
  static_assert(Line.count > 0, "a program of real fields only");
  if (f.fill + Line.width + 2 > kBlockSize) return false;
  char* out = reinterpret_cast<char*>(f.buffer + f.fill);
  bool rendered = false;
  if constexpr (write_detail::fixed_fields_of_four_decimals<Line>()) {
    if (fixed_fields_lanes_in_use())
      rendered = render_fixed_fields_in_lanes(values, write_detail::kFixedControls<Line>, out);
  }
  if (!rendered)
    write_detail::render_fields<Line>(values, out, std::make_index_sequence<static_cast<std::size_t>(Line.count)>{});
  out[Line.width] = '\r';
  out[Line.width + 1] = '\n';
  f.fill += Line.width + 2;
  ++f.record;
  f.column = 0;
  f.written = 0;
  return true;
}

// The write statements of eight such records one after the other, record
// j's values column[k][j], when the eight fit in the block buffer as it
// stands and the vector unit renders them (fixed_lines_lanes.h): then as
// eight write_reals_in_record, and true; otherwise false having changed
// nothing.
template <const FieldLine& Line>
inline bool write_reals_lines_in_record(OutputFile& f, const float* const* column) {
  static_assert(kFixedLinesAtOnce == kPhotonLinesAtOnce);
  constexpr int kLength = Line.width + 2;
  if (f.fill + kFixedLinesAtOnce * kLength > kBlockSize) return false;
  char* out = reinterpret_cast<char*>(f.buffer + f.fill);
  if constexpr (write_detail::fixed_lines_of_four_decimals<Line>()) {
    if (!fixed_lines_lanes_in_use() ||
        !render_fixed_lines_in_lanes(column, write_detail::kFixedLinesControls<Line>, out))
      return false;
  } else if constexpr (write_detail::photon_lines<Line>()) {
    if (!photon_lines_lanes_in_use() || !render_photon_lines_in_lanes(column, out)) return false;
  } else {
    return false;
  }
  f.fill += kFixedLinesAtOnce * kLength;
  f.record += kFixedLinesAtOnce;
  f.column = 0;
  f.written = 0;
  return true;
}

}  // namespace irr
