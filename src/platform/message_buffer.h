// The message buffer: the one channel for console text, at most 255
// characters, written to standard output in a single write.  One per run.
#pragma once

#include <cstddef>

namespace irr {

inline constexpr std::size_t kMessageBufferSize = 255;

struct MessageBuffer {
  char text[kMessageBufferSize];
  std::size_t size = 0;
};

// Appends as many characters as fit; the rest are dropped.
void message_append(MessageBuffer& m, const char* text, std::size_t size);
void message_append(MessageBuffer& m, const char* text);
// Writes the whole content to standard output in one write and empties it.
void message_write(MessageBuffer& m);

}  // namespace irr
