// The end of a run: its connected units and their closing, the failure
// context and catalogue of its failure report, its console text; and the
// end of the process, with the closing pause and the exit status.
#pragma once

#include "failure/failure_context.h"
#include "failure/message_catalogue.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "platform/message_buffer.h"

namespace irr {

struct ConnectedUnit {
  InputFile* input;
  OutputFile* output;
};

struct Termination {
  ConnectedUnit units[3] = {};
  int connected = 0;
  FailureContext context;
  Catalogue catalogue;
  MessageBuffer message;
};

// Records a unit as connected (in order of opening).
void connect_input(Termination& t, InputFile& file);
void connect_output(Termination& t, OutputFile& file);

// Closes every connected unit, most recently opened first: writes out the
// report's pending output, closes the file.  Returns 0 or the first failure;
// the first failing unit's context is recorded when none is yet.
IoStatus close_all_units(Termination& t);

// The closing pause, then exit with status.
[[noreturn]] void end_run(int status);

}  // namespace irr
