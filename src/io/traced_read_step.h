// A read step observed item by item, for the tools that check the program's
// input files: which items it assigned and their values, which were null,
// each value's text and line, what it left unread on its last line, and
// where it failed.  The step is the reader's own (begin_read_step, one
// read_integer or read_real per item, end_read_step); the observation only
// looks at the reader's state between the calls, so the values, the nulls
// and the failures are the program's.
#pragma once

#include <cstdint>
#include <vector>

#include "io/input_file.h"

namespace irr {

enum class ItemKind : std::uint8_t { kInteger, kReal };

// What the step did with an item: assigned it a value, met a null value
// for it (an empty field between commas, a slash, a null repeat r*), or
// never reached it (the step failed before or at it).
enum class ItemOutcome : std::uint8_t { kAssigned, kNull, kUnread };

struct TracedItem {
  ItemOutcome outcome = ItemOutcome::kUnread;
  std::int32_t integer = 0;  // an integer item's value
  float real = 0.0f;         // a real item's value
  // The double the reader converted the value's text to, before an integer
  // item took it truncated toward zero or a real item rounded to single.
  double converted = 0.0;
  // The record its value or null value was met in; 0 when unread.
  std::int32_t line = 0;
  // The value's text, as offsets into the file's bytes (the value of a
  // repeat r*v: the text of v); empty for a null.
  std::int64_t text_begin = 0;
  std::int64_t text_end = 0;
};

struct TracedStep {
  std::vector<TracedItem> items;
  // The records the step began and ended in.
  std::int32_t first_line = 0;
  std::int32_t last_line = 0;
  // The bytes of the last record that the step skipped, from the character
  // after its last value to the record's end (offsets into the file's bytes).
  std::int64_t rest_begin = 0;
  std::int64_t rest_end = 0;
  // The step's status, and the file's record counter and position in the
  // record after it: after a failure, where the failure report takes them
  // from.
  IoStatus status = kOk;
  std::int32_t record = 0;
  std::int32_t position = 0;
};

// One read step of n items of the given kinds on a file opened over text
// in memory (open_input_text), traced.  The file moves on as the step
// moves it.
TracedStep traced_read_step(InputFile& file, const ItemKind* kinds, int n);

// The offset just past the file's content: its end, or its first
// control-Z, at which the reader stops.
std::int64_t content_end(const InputFile& file);

}  // namespace irr
