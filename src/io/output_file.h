// The report file open for writing: an 8192-byte block buffer written out at
// its file offset when a byte arrives into a full buffer and at close, and
// the record bookkeeping of the current write statement.
#pragma once

#include <cstdint>
#include <string>

#include "io/input_file.h"
#include "platform/io_status.h"

namespace irr {

struct OutputFile {
  int fd = -1;
  int unit = 0;
  const char* name = "";
  unsigned char buffer[kBlockSize];
  std::int32_t fill = 0;
  std::int64_t offset = 0;        // file offset of buffer[0]
  std::int32_t record = 0;        // records begun since opening
  std::int32_t column = 0;        // columns the current record occupies
  std::int32_t written = 0;       // characters actually written to it
  std::string* memory = nullptr;  // when set, written out here, not to fd
};

// Opens unit on name (status "NEW": must not exist, created empty).
IoStatus open_output(OutputFile& file, int unit, const char* name);

// Opens unit on memory instead of a file: what is written out goes into
// *memory (at the offsets a file would have), which starts empty.
void open_output_memory(OutputFile& file, int unit, const char* name, std::string* memory);

// Puts size characters into the buffer, writing out a full buffer when a
// character arrives into it.  Returns kOk or the write-out failure; on a
// failure nothing more goes into the buffer.
IoStatus put_characters(OutputFile& file, const char* text, std::int32_t size);

// Writes out what the buffer holds (at close).
IoStatus write_out(OutputFile& file);

}  // namespace irr
