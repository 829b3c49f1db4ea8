#include "io/write_statement.h"

#include <cstring>
#include <type_traits>

#include "io/field.h"

namespace irr {

namespace {

void put_unless_failed(WriteStatement& ws, const char* text, std::int32_t size) {
  if (ws.status != kOk) return;
  ws.status = put_characters(*ws.file, text, size);
}

// The blanks owed for columns passed over by blank skips.
void put_owed_blanks(WriteStatement& ws) {
  OutputFile& f = *ws.file;
  static const char kBlanks[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (f.written < f.column && ws.status == kOk) {
    std::int32_t n = f.column - f.written;
    if (n > 64) n = 64;
    put_unless_failed(ws, kBlanks, n);
    f.written += n;
  }
}

void put_field_text(WriteStatement& ws, const char* text, std::int32_t size) {
  put_owed_blanks(ws);
  put_unless_failed(ws, text, size);
  ws.file->column += size;
  ws.file->written += size;
}

void end_record(WriteStatement& ws) {
  put_unless_failed(ws, "\r\n", 2);
  ws.file->column = 0;
  ws.file->written = 0;
}

void begin_record(WriteStatement& ws) { ++ws.file->record; }

// Runs text steps, blank skips and record breaks from the current position.
// With an item waiting, the end step restarts the program and the run stops
// at a field step; without one (end_write_statement) it stops at a field step or at the
// end step.  Returns whether a field step was reached for an item.
bool run_to_field(WriteStatement& ws, bool item_waiting) {
  const std::uint8_t* prog = ws.program;
  int restarts = 0;
  while (ws.status == kOk) {
    const std::uint8_t op = prog[ws.pos];
    switch (op) {
      case kBlankSkip:
        ws.file->column += prog[ws.pos + 1];
        ws.pos += 2;
        break;
      case kText:
        put_field_text(ws, reinterpret_cast<const char*>(prog + ws.pos + 2), prog[ws.pos + 1]);
        ws.pos += 2 + prog[ws.pos + 1];
        break;
      case kRecordBreak:
        end_record(ws);
        begin_record(ws);
        ws.pos += 1;
        break;
      case kEnd:
        // A program without any field step cannot take an item.
        if (!item_waiting || ++restarts > 1) return false;
        end_record(ws);
        begin_record(ws);
        ws.pos = 0;
        break;
      default:
        return item_waiting;
    }
  }
  return false;
}

FieldStep field_at(const WriteStatement& ws) { return field_step(ws.program + ws.pos); }

// Where a field of w characters is rendered: straight into the block
// buffer when it fits there (no byte then arrives into a full buffer),
// otherwise into `spare`, to be put through the buffer.
char* field_place(WriteStatement& ws, int w, char* spare) {
  put_owed_blanks(ws);
  OutputFile& f = *ws.file;
  return f.fill + w <= kBlockSize ? reinterpret_cast<char*>(f.buffer + f.fill) : spare;
}

// Completes a field rendered at `place` and moves past the step when it has
// served all its items.
void emit_field(WriteStatement& ws, const FieldStep& step, const char* place, const char* spare) {
  const int w = step.operands[0];
  OutputFile& f = *ws.file;
  if (place == spare) {
    put_unless_failed(ws, spare, w);
  } else {
    f.fill += w;
  }
  f.column += w;
  f.written += w;
  if (ws.serving == 0) ws.serving = step.repeat;
  if (--ws.serving == 0) ws.pos += step.size;
}

}  // namespace

void begin_write_statement(WriteStatement& ws, OutputFile& file, FormatProgram program) {
  ws.file = &file;
  ws.program = program;
  ws.pos = 0;
  ws.serving = 0;
  ws.status = kOk;
  file.column = 0;
  file.written = 0;
  begin_record(ws);
}

namespace {

// One item into the field step it reaches: an integer or a real.
template <typename Item>
void write_item(WriteStatement& ws, Item value) {
  if (ws.status != kOk || !run_to_field(ws, true)) return;
  const FieldStep step = field_at(ws);
  char spare[256];
  const int w = step.operands[0];
  char* text = field_place(ws, w, spare);
  if (ws.status != kOk) return;
  constexpr bool kInteger = std::is_same_v<Item, std::int32_t>;
  if (kInteger && step.code == kIntegerField) {
    render_integer(static_cast<std::int32_t>(value), w, step.operands[1], text);
  } else if (!kInteger && step.code == kFixedField) {
    render_fixed(static_cast<float>(value), w, step.operands[1], text);
  } else if (!kInteger && step.code == kExponentField) {
    render_exponent(static_cast<float>(value), w, step.operands[1], text);
  } else {
    std::memset(text, '*', static_cast<std::size_t>(w));  // an item in a field of the other kind
  }
  emit_field(ws, step, text, spare);
}

}  // namespace

void write_integer(WriteStatement& ws, std::int32_t value) { write_item(ws, value); }

void write_real(WriteStatement& ws, float value) { write_item(ws, value); }

IoStatus write_rendered_record(OutputFile& file, const char* text, std::int32_t size) {
  ++file.record;
  file.column = 0;
  file.written = 0;
  return put_characters(file, text, size);
}

IoStatus end_write_statement(WriteStatement& ws) {
  if (ws.status == kOk) run_to_field(ws, false);
  if (ws.status == kOk) end_record(ws);
  return ws.status;
}

}  // namespace irr
