// The core in a process: a run's inputs as values, the spectral table read
// once beforehand, the report's values as numbers.
//
// The run is the program's sequence (run/run_sequence.h) on the same model,
// the same roundings and the same formatter: its parameter file is the text
// of the inputs (run/parameter_text.h), read through the reader from memory;
// its table records come from the table's image as the reader gave them; and
// each value the report would print is the nearest double of the decimal
// the report's own field shows, from the digits its rendering decides
// (io/field_shown_value.h; NaN for asterisks).
// A run that fails has the program's failure report and status.  Nothing is
// global: runs go at once on threads, each with its Run.
#pragma once

#include <cstdint>
#include <string>

#include "run/parameter_text.h"
#include "run/report.h"
#include "run/shared_table_values.h"
#include "run/table_image.h"

namespace irr {

// Where a run's values go: arrays of the caller's.  lines: positions x
// records x kSpectralLineFields, each line's fields first (the report's
// columns; an energy line has 4, a photon line 3 and NaN in the last
// entry); the run sets NaN in the lines it does not reach.
// position_values: positions x kPositionLineValues (Z, TILT, AI, AM, SPR,
// AMP, AMO), the caller's to clear.
struct CoreOutputs {
  double* lines = nullptr;
  double* position_values = nullptr;
  std::int32_t positions = 0;  // the arrays' extents
  std::int32_t records = 0;
  // With want_report, the report's bytes as the program would write its
  // file (for a run kept to be reproduced by hand).
  bool want_report = false;
  std::string report;
  // What the run did.
  int status = 0;                   // the program's exit status: 0, or 4
  std::string failure;              // the failure report, as the program writes it
  std::int32_t positions_done = 0;  // position lines written
  std::int64_t lines_done = 0;      // spectral lines written
  // The run's NSPEC asked for a record beyond those the image was read
  // for: its failure is not the program's, and the run is void.
  bool beyond_table_image = false;
};

// Runs the program's sequence on the parameter text and the table's image;
// catalogue_path names the message catalogue for a failure report (null or
// empty: looked up as the program does); shared, when not null, keeps the
// values the table's runs share (the aerosol powers by ALPHA, the
// reflectance walk by the points: run/shared_table_values.h).  Saves and
// restores the calling thread's floating-point control.
void core_run(const std::string& parameter_text, const TableImage& table, const char* catalogue_path, CoreOutputs& out,
              SharedTableValues* shared = nullptr);

}  // namespace irr
