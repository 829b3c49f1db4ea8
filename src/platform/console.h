// The console: standard output for all text, standard input only for the
// closing pause.  Standard error is never written.
#pragma once

#include <cstddef>

namespace irr {

// One write to standard output; its result is not examined.
void console_write(const char* text, std::size_t size);

// The closing pause's wait: when standard input is a terminal, read until
// the end of a line (or until the read fails).  Otherwise return at once.
void console_wait_for_enter();

[[noreturn]] void process_exit(int status);

}  // namespace irr
