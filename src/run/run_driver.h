// The program's run: its three files in the current directory.
#pragma once

#include "run/run.h"

namespace irr {

// Runs the program's sequence on run (fresh); returns the exit status, 0 or
// 4, with the failure report, if any, in run.termination.message.  The
// table memory is released.
int run_program(Run& run);

}  // namespace irr
