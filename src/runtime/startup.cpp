// Process entry: the arithmetic, the division-flaw check, then the run.
// Command-line arguments are ignored.
#include "driver/run_driver.h"
#include "runtime/fp_setup.h"
#include "runtime/message_buffer.h"

int main() {
  irr::establish_numeric_rules();
  if (irr::division_flaw()) {
    irr::message_append(
        "\nThis processor shows the floating-point division flaw."
        "\nAsk the processor's maker for a replacement processor,"
        "\nor ask the vendor of this computer.\n");
    irr::message_write();
  }
  irr::run();
}
