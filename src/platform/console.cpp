/*
 * Makes raw write, read and _exit calls with no stdio buffer between, repeating a write or read
 * that a signal interrupts.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

namespace irr {

void console_write(const char* text, std::size_t size) {
  if (size == 0) return;
  ssize_t n;
  do {
    n = ::write(STDOUT_FILENO, text, size);
  } while (n < 0 && errno == EINTR);
}

void console_wait_for_enter() {
  if (!::isatty(STDIN_FILENO)) return;
  char c;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return;
  }
}

// _exit skips atexit handlers and stdio flushing.
void process_exit(int status) { ::_exit(status); }

}  // namespace irr
