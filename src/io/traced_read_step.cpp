// How the reader's state places a value in the file's bytes.
//
// Between the calls of a step the reader holds its lookahead, the
// character after what it has read: after a value, the separator that
// ended it.  That character is either a byte of the record, the one before
// the block's next (next - 1), or the blank that stands for the record's
// end once its line end is taken.  The record's position counts the bytes
// taken from it, the lookahead and a discarded byte after the carriage
// return included; so the record's first byte lies position bytes before
// the lookahead, and a value is the run of non-separators that ends at the
// lookahead, within its record.
#include "io/traced_read_step.h"

#include <cstring>
#include <string>

#include "io/value_grammar.h"

namespace irr {

namespace {

constexpr unsigned char kCarriageReturn = '\r';

std::int64_t next_offset(const InputFile& f) { return f.block_offset + f.next_index; }

std::int64_t position_of(const InputFile& f) { return static_cast<std::uint32_t>(f.position); }

// Where the current record begins and where its content ends, once its
// line end is taken: the content ended in it (nothing follows), or its
// carriage return was taken, with the byte after it when there is one.
// `from` is an offset of the record at or before its end.
std::int64_t line_end(const InputFile& f, std::int64_t from) {
  const std::int64_t next = next_offset(f);
  if (f.eof == EndOfFile::kPending) return next;
  if (next - 2 >= from && f.text[next - 2] == kCarriageReturn) return next - 2;
  return next - 1;
}

// The first byte of the current record, read up to its lookahead.
std::int64_t record_begin(const InputFile& f) {
  const std::int64_t next = next_offset(f);
  if (!f.end_of_record) return next - position_of(f);
  if (f.eof == EndOfFile::kPending) return next - position_of(f);
  return next - 1 - position_of(f);  // with or without the discarded byte
}

// The value that ends at the lookahead, without a repeat count before it.
void value_text(const InputFile& f, TracedItem& item) {
  const std::int64_t begin = record_begin(f);
  const std::int64_t end = f.end_of_record ? line_end(f, begin) : next_offset(f) - 1;
  std::int64_t b = end;
  while (b > begin && !is_separator(f.text[b - 1])) --b;
  for (std::int64_t k = b; k < end; ++k) {
    if (f.text[k] == '*') b = k + 1;
  }
  item.text_begin = b;
  item.text_end = end;
}

// The double the reader converts a value's text to: the value of a repeat
// count of one, which the step keeps (repeated_value) before an item takes
// it.
double converted_value(const unsigned char* text, std::int64_t size) {
  std::string record = "1*";
  record.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
  record += "\r\n";
  InputFile f;
  open_input_text(f, 0, "", reinterpret_cast<const unsigned char*>(record.data()),
                  static_cast<std::int64_t>(record.size()));
  FreeFormRead r;
  Real item;
  begin_read_step(r, f);
  read_real(r, item);
  return r.repeated_value;
}

}  // namespace

std::int64_t content_end(const InputFile& f) {
  const void* z = std::memchr(f.text, kControlZ, static_cast<std::size_t>(f.text_size));
  return z != nullptr ? static_cast<const unsigned char*>(z) - f.text : f.text_size;
}

TracedStep traced_read_step(InputFile& f, const ItemKind* kinds, int n) {
  TracedStep step;
  step.items.resize(static_cast<std::size_t>(n));
  FreeFormRead r;
  begin_read_step(r, f);
  step.first_line = f.record;
  TracedItem repeated;  // the value of the repeat count being used up
  for (int k = 0; k < n; ++k) {
    TracedItem& item = step.items[static_cast<std::size_t>(k)];
    const bool repeating = r.repeat_remaining > 0;
    const std::int32_t assigned = r.assigned;
    std::int32_t integer = 0;
    Real real;
    if (kinds[k] == ItemKind::kInteger) {
      read_integer(r, integer);
    } else {
      read_real(r, real);
    }
    if (r.status != kOk) break;
    item.line = f.record;
    if (r.assigned == assigned) {
      item.outcome = ItemOutcome::kNull;
      continue;
    }
    item.outcome = ItemOutcome::kAssigned;
    item.integer = integer;
    item.real = real.v;
    if (repeating) {
      item.text_begin = repeated.text_begin;
      item.text_end = repeated.text_end;
    } else {
      value_text(f, item);
      if (r.repeat_remaining > 0) repeated = item;
    }
    item.converted = converted_value(f.text + item.text_begin, item.text_end - item.text_begin);
  }
  step.last_line = f.record;
  if (r.status == kOk) {
    const bool at_line_end = f.end_of_record;
    step.rest_begin = at_line_end ? 0 : next_offset(f) - 1;
    step.status = end_read_step(r);
    step.rest_end = at_line_end ? 0 : line_end(f, step.rest_begin);
  } else {
    step.status = r.status;
  }
  step.record = f.record;
  step.position = f.position;
  return step;
}

}  // namespace irr
