/*
 * Collects characters in the block buffer and moves each full block to its place in a file or a
 * string. Both open functions share one reset, and the memory pointer it sets later decides where
 * write_out sends the block.
 */
#include "io/output_file.h"

#include <cstring>

#include "platform/posix_file.h"

namespace irr {

namespace {

void start(OutputFile& file, int unit, const char* name, std::string* memory) {
  file.unit = unit;
  file.name = name;
  file.fill = 0;
  file.offset = 0;
  file.record = 0;
  file.column = 0;
  file.written = 0;
  file.memory = memory;
}

}  // namespace

IoStatus open_output(OutputFile& file, int unit, const char* name) {
  start(file, unit, name, nullptr);
  return platform_open(name, OpenMode::kNew, &file.fd);
}

void open_output_memory(OutputFile& file, int unit, const char* name, std::string* memory) {
  start(file, unit, name, memory);
  file.fd = -1;
  memory->clear();
}

// Leaves fill and offset as they are, so the caller must advance them before reusing the buffer; a
// repeated call puts the same bytes at the same place.
IoStatus write_out(OutputFile& f) {
  if (f.fill == 0) return kOk;
  if (f.memory != nullptr) {
    const auto end = static_cast<std::size_t>(f.offset) + static_cast<std::size_t>(f.fill);
    // Grows only: offset 8192 with fill 100 needs 8292 bytes.
    if (f.memory->size() < end) f.memory->resize(end);
    std::memcpy(f.memory->data() + f.offset, f.buffer, static_cast<std::size_t>(f.fill));
    return kOk;
  }
  return platform_write_at(f.fd, f.buffer, static_cast<std::size_t>(f.fill), f.offset);
}

IoStatus put_characters(OutputFile& f, const char* text, std::int32_t size) {
  if (size <= 16 && f.fill + size <= kBlockSize) {  // the common short piece
    for (std::int32_t i = 0; i < size; ++i) f.buffer[f.fill + i] = static_cast<unsigned char>(text[i]);
    f.fill += size;
    return kOk;
  }
  while (size > 0) {
    // With fill 8190 and size 20, 2 characters complete the block and the next pass writes it out
    // before taking 18.
    if (f.fill == kBlockSize) {
      const IoStatus st = write_out(f);
      if (st != kOk) return st;
      f.offset += kBlockSize;
      f.fill = 0;
    }
    std::int32_t n = kBlockSize - f.fill;
    if (n > size) n = size;
    std::memcpy(f.buffer + f.fill, text, static_cast<std::size_t>(n));
    f.fill += n;
    text += n;
    size -= n;
  }
  return kOk;
}

}  // namespace irr
