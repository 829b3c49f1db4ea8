// The failure report: every failure ends the run here.  All units are
// closed, one report goes to standard output, and the run ends with the
// closing pause and exit status 4.
#pragma once

#include "platform/io_status.h"

namespace irr {

// status: a nonzero I/O status, or the logarithm condition's code 24.
[[noreturn]] void report_failure(IoStatus status);

// The report alone: composed into the message buffer for status, from the
// catalogue (looked up on first use) and the recorded failure context.
void compose_failure_report(IoStatus status);

}  // namespace irr
