// The report's write statements: each runs one format program on unit 5
// with its items from the run state and returns the statement's I/O status.
#pragma once

#include "io/output_file.h"
#include "model/run_state.h"

namespace irr {

IoStatus write_header_line(OutputFile& out, int surface);  // surface 1, 2 or 3
IoStatus write_units_line(RunState& run_state, OutputFile& out);
IoStatus write_day_line(RunState& run_state, OutputFile& out);
IoStatus write_atmosphere_line(RunState& run_state, OutputFile& out);
IoStatus write_reflectance_block(RunState& run_state, OutputFile& out);
IoStatus write_position_line(RunState& run_state, OutputFile& out);
IoStatus write_air_mass_line(RunState& run_state, OutputFile& out);
// The spectral line of the shape NUNITS selects.
IoStatus write_spectral_line(RunState& run_state, OutputFile& out);

}  // namespace irr
