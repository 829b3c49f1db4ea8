// The report's write statements of a run, each finished on the report's
// unit: the program writes them to its file, the core (when asked for the
// report's text) to memory, so both give the same bytes.
#pragma once

#include "run/run.h"

namespace irr {

// The header: the surface line (for a surface code of 1..3), the units,
// day and atmosphere lines and the reflectance block.
IoStatus write_report_header(Run& run);

// A position's line and its air-mass line.
IoStatus write_report_position(Run& run);

// A spectral line.
IoStatus write_report_line(Run& run);

}  // namespace irr
