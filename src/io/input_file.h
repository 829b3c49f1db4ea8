// The free-form value reader.
//
// Record layer: InputFile delivers the characters of a text file record by
// record from 8192-byte blocks.  A record ends at a carriage return; the byte
// after it is discarded.  The content ends at the file's end or at its first
// control-Z.
//
// Value layer: FreeFormRead is one read step (begin_read_step,
// read_integer / read_real per item, end_read_step) that locates values between separators,
// handles null values, slashes and repeat counts, checks the value syntax and
// converts the digits exactly as decimal_to_binary.h defines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/numeric.h"
#include "platform/io_status.h"

namespace irr {

inline constexpr int kBlockSize = 8192;
// The byte that ends a file's content: nothing at or after it is read.
inline constexpr unsigned char kControlZ = 26;

enum class EndOfFile : std::uint8_t { kNone, kPending, kReached };

struct InputFile {
  int fd = -1;
  // An input file over text in memory instead (fd -1): its bytes, read as
  // the bytes of a file.
  const unsigned char* text = nullptr;
  std::int64_t text_size = 0;
  int unit = 0;
  const char* name = "";
  // The block buffer: count content bytes valid, next_index the index of
  // the next byte to take, and the file offset of buffer[0].  content_ends_here: the content ends at
  // buffer[count] (end of file or control-Z), so no further block is read.
  unsigned char buffer[kBlockSize];
  std::int32_t count = 0;
  std::int32_t next_index = 0;
  std::int64_t block_offset = 0;
  bool content_ends_here = false;
  bool end_of_record = false;
  bool at_start = false;
  EndOfFile eof = EndOfFile::kNone;
  // Ordinal of the record being read since opening or the last rewind.
  std::int32_t record = 0;
  // Bytes taken from the current record, the lookahead included.  Both
  // counters grow modulo 2^32 (a record beyond 2^31 bytes shows a wrapped
  // position), never by an overflowing signed addition.
  std::int32_t position = 0;
};

// Opens unit on name (status "OLD") and prepares it for reading.
IoStatus open_input(InputFile& file, int unit, const char* name);

// Opens unit on the text in memory, under name, as open_input a file of those
// bytes; the text must outlive the unit's reading.
void open_input_text(InputFile& file, int unit, const char* name, const unsigned char* text, std::int64_t size);

// Positions the file before its first record.  The first block is not read
// again while it is still in memory.
IoStatus rewind(InputFile& file);

struct FreeFormRead {
  InputFile* file;
  IoStatus status;
  // The lookahead.  Not a char type: a store to it then cannot alias the
  // file's bookkeeping, which stays in registers in the scanning loops.
  std::uint16_t look;
  std::int32_t repeat_remaining;
  bool repeat_is_null;
  double repeated_value;
  // Items the step has assigned so far: an item with a null value (an empty
  // field, a slash, a null repeat, or the step's end before it) keeps its
  // value and is not counted.
  std::int32_t assigned;
};

// A read step of n reals (n <= kMaxReadsInRecord) when it is the common
// one: every value plain (digits with an optional sign, point and exponent,
// at most 15 digits) and in the current record, separated by blanks with at
// most one comma between values, and the record's line end and the byte
// after it in the block.  Then it reads them exactly as begin_read_step, n
// read_real and end_read_step would and returns true; otherwise it returns false having
// changed nothing, and the general step must run.
inline constexpr int kMaxReadsInRecord = 8;
bool read_reals_in_record(InputFile& file, Real* const* items, int n);

// The value a read step of one real assigns from text alone (a record of
// those bytes and a line end): true with *out set when the step succeeds and
// assigns it.
bool read_real_text(const char* text, std::size_t size, float* out);

void begin_read_step(FreeFormRead& step, InputFile& file);
void read_integer(FreeFormRead& step, std::int32_t& item);
void read_real(FreeFormRead& step, Real& item);
IoStatus end_read_step(FreeFormRead& step);

}  // namespace irr
