// The input files read as a run reads them, every read step traced
// (io/traced_read_step.h): the parameter file's three steps and its sun
// positions, the spectral table's records.  For the tools that check the
// files before a run, which so see what the run will read.
#pragma once

#include <cstdint>
#include <vector>

#include "io/traced_read_step.h"

namespace irr {

struct ParameterTrace {
  // The three steps of run/input_step_items.h, then one per sun position,
  // as many as NUMSPT, up to and with the first step that fails.
  std::vector<TracedStep> steps;
  // The content after the last step (offsets into the file's bytes), which
  // no step reads, and the file's record counter after it.
  std::int64_t unread_begin = 0;
  std::int64_t unread_end = 0;
  std::int32_t record = 0;
};

// The parameter file's bytes as a run reads them.  The number of sun
// positions is NUMSPT as its step left it (a null keeps the run state's
// initial value).
ParameterTrace trace_parameter_file(const unsigned char* text, std::int64_t size);

// The spectral table's records as the first sun position reads them, up to
// and with the first step that fails (the end of the file among them), or
// limit records.
std::vector<TracedStep> trace_table(const unsigned char* text, std::int64_t size, std::int32_t limit);

}  // namespace irr
