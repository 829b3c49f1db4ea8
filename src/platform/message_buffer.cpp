/*
 * Gathers text by clipped appends until a write sends it and resets the size for reuse.
 */
#include "platform/message_buffer.h"

#include <cstring>

#include "platform/console.h"

namespace irr {

void message_append(MessageBuffer& m, const char* text, std::size_t size) {
  // size stays within the capacity, so this cannot wrap; with 250 held, 5 more fit.
  const std::size_t room = kMessageBufferSize - m.size;
  if (size > room) size = room;
  std::memcpy(m.text + m.size, text, size);
  m.size += size;
}

void message_append(MessageBuffer& m, const char* text) { message_append(m, text, std::strlen(text)); }

void message_write(MessageBuffer& m) {
  console_write(m.text, m.size);
  m.size = 0;
}

}  // namespace irr
