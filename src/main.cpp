// Process entry: the arithmetic, the division-flaw check, then the run and
// the end of the process.  Command-line arguments are ignored.
#include <csignal>

#include "failure/termination.h"
#include "numeric/fp_setup.h"
#include "platform/message_buffer.h"
#include "run/run_driver.h"

int main() {
  irr::establish_numeric_rules();
  // A closed standard output loses the console text and nothing else; a
  // report beyond the file-size limit is a write failure, not a killed run.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  if (irr::division_flaw()) {
    irr::MessageBuffer notice;
    irr::message_append(notice,
                        "\nThis processor shows the floating-point division flaw."
                        "\nAsk the processor's maker for a replacement processor,"
                        "\nor ask the vendor of this computer.\n");
    irr::message_write(notice);
  }
  irr::Run run;
  const int status = irr::run_program(run);
  irr::message_write(run.termination.message);
  irr::end_run(status);
}
