// One write statement on the report file: start, write_integer /
// write_real per item, finish.  The format program is interpreted step by
// step; blank skips are owed and written only when text or a field follows
// in the same record, so no record ends with blanks they produced.
#pragma once

#include <cstdint>

#include "io/format_program.h"
#include "io/output_file.h"

namespace irr {

struct WriteStatement {
  OutputFile* file;
  FormatProgram program;
  std::int32_t pos;      // the current step
  std::int32_t serving;  // items the current field step still serves
  bool items_done;
  IoStatus status;
};

void start(WriteStatement& ws, OutputFile& file, FormatProgram program);
void write_integer(WriteStatement& ws, std::int32_t value);
void write_real(WriteStatement& ws, float value);
IoStatus finish(WriteStatement& ws);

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
  for (int pos = 0;;) {
    const std::uint8_t op = program[pos];
    if (op == kEnd) return line;
    const bool repeated = (op & kRepeated) != 0;
    const std::uint8_t code = op & static_cast<std::uint8_t>(~kRepeated);
    if (code != kFixedField && code != kExponentField) return FieldLine{};
    const int repeat = repeated ? (program[pos + 1] == 0 ? 1 : program[pos + 1]) : 1;
    const int operands = pos + (repeated ? 2 : 1);
    for (int k = 0; k < repeat; ++k) {
      if (line.count == 8) return FieldLine{};
      line.code[line.count] = code;
      line.w[line.count] = program[operands];
      line.d[line.count] = program[operands + 1];
      line.width += program[operands];
      ++line.count;
    }
    pos = operands + (code == kExponentField ? 3 : 2);
  }
}

// The write statement of line.count reals on a program of that shape, when
// its record fits in the block buffer as it stands (nothing is then written
// out during it).  Puts exactly what start, write_real per value and finish
// would, and returns true; otherwise returns false having changed nothing,
// and the statement must be interpreted.
bool write_reals_in_record(OutputFile& file, const FieldLine& line, const float* values);

}  // namespace irr
