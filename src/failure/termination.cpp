#include "failure/termination.h"

#include "failure/failure_context.h"
#include "platform/console.h"
#include "platform/posix_file.h"

namespace irr {

namespace {

struct ConnectedUnit {
  InputFile* input;
  OutputFile* output;
};

ConnectedUnit g_units[3];
int g_connected = 0;

void connect(ConnectedUnit u) {
  if (g_connected < 3) g_units[g_connected++] = u;
}

}  // namespace

void connect_input(InputFile& file) { connect({&file, nullptr}); }
void connect_output(OutputFile& file) { connect({nullptr, &file}); }

IoStatus close_all_units() {
  IoStatus result = kOk;
  while (g_connected > 0) {
    const ConnectedUnit u = g_units[--g_connected];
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
    const IoStatus closed = platform_close(fd);
    if (st == kOk) st = closed;
    if (st != kOk && result == kOk) {
      result = st;
      if (!g_failure_context.recorded) g_failure_context = FailureContext{true, unit, name, record, 0};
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
