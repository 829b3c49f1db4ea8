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

}  // namespace irr
