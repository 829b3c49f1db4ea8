// The message buffer: the one channel for console text, at most 255
// characters, written to standard output in a single write.
#pragma once

#include <cstddef>

namespace irr {

inline constexpr std::size_t kMessageBufferSize = 255;

// Appends as many characters as fit; the rest are dropped.
void message_append(const char* text, std::size_t size);
void message_append(const char* text);
// Writes the whole content to standard output in one write and empties it.
void message_write();

// The content so far, without writing it (tests and fuzzing), and emptying.
const char* message_data();
std::size_t message_size();
void message_clear();

}  // namespace irr
