/*
 * Keeps the list of connected units, closes them in reverse order, and ends the process after a
 * pause. Closing takes each unit off the list before working on it, so a second call finds nothing
 * left, and one unit's failure status does not keep the others from being closed.
 */
#include "failure/termination.h"

#include "platform/console.h"
#include "platform/posix_file.h"

namespace irr {

namespace {

void connect(Termination& t, ConnectedUnit u) {
  if (t.connected < 3) t.units[t.connected++] = u;
}

}  // namespace

void connect_input(Termination& t, InputFile& file) { connect(t, {&file, nullptr}); }
void connect_output(Termination& t, OutputFile& file) { connect(t, {nullptr, &file}); }

IoStatus close_all_units(Termination& t) {
  IoStatus result = kOk;
  while (t.connected > 0) {
    const ConnectedUnit u = t.units[--t.connected];
    IoStatus st = kOk;
    int fd, unit;
    const char* name;
    std::int32_t record;
    if (u.output) {
      st = write_out(*u.output);
      fd = u.output->fd;
      unit = u.output->unit;
      name = u.output->name;
      record = u.output->record;
      u.output->fill = 0;
    } else {
      fd = u.input->fd;
      unit = u.input->unit;
      name = u.input->name;
      record = u.input->record;
    }
    const IoStatus closed = fd >= 0 ? platform_close(fd) : kOk;
    // A failed write outranks the result of the close that follows it.
    if (st == kOk) st = closed;
    if (st != kOk && result == kOk) {
      result = st;
      // A context recorded earlier stays, since it belongs to a failure that came before.
      if (!t.context.recorded) t.context = FailureContext{true, unit, name, record, 0};
    }
  }
  return result;
}

void end_run(int status) {
  static const char kPause[] = "\nProgram completed\nPress Enter to Continue.";
  console_write(kPause, sizeof kPause - 1);
  console_wait_for_enter();
  process_exit(status);
}

}  // namespace irr
