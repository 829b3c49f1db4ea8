#include "platform/message_buffer.h"

#include <cstring>

#include "platform/console.h"

namespace irr {

namespace {
char g_text[kMessageBufferSize];
std::size_t g_size = 0;
}  // namespace

void message_append(const char* text, std::size_t size) {
  const std::size_t room = kMessageBufferSize - g_size;
  if (size > room) size = room;
  std::memcpy(g_text + g_size, text, size);
  g_size += size;
}

void message_append(const char* text) { message_append(text, std::strlen(text)); }

void message_write() {
  console_write(g_text, g_size);
  g_size = 0;
}

const char* message_data() { return g_text; }
std::size_t message_size() { return g_size; }
void message_clear() { g_size = 0; }

}  // namespace irr
