// The end of the run: the connected units, their closing, the closing pause
// and the exit status.
#pragma once

#include "io/input_file.h"
#include "io/output_file.h"

namespace irr {

// Records a unit as connected (in order of opening).
void connect_input(InputFile& file);
void connect_output(OutputFile& file);

// Closes every connected unit, most recently opened first: writes out the
// report's pending output, closes the file.  Returns 0 or the first failure;
// the first failing unit's context is recorded when none is yet.
IoStatus close_all_units();

// The closing pause, then exit with status.
[[noreturn]] void end_run(int status);

}  // namespace irr
