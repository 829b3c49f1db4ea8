// The report's write statements: each runs one format program on unit 5
// with its items from the run state and returns the statement's I/O status.
#pragma once

#include <cstdint>
#include <span>

#include "io/format_program.h"
#include "io/output_file.h"
#include "model/block_lanes.h"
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

// The values the spectral line that write_spectral_line writes shows, as
// field_value reads them back from its fields (io/field_shown_value.h), at
// out, and NaN in the entries after them up to kSpectralLineFields;
// returns their count.
inline constexpr int kSpectralLineFields = 4;
int spectral_line_values(const RunState& run_state, double* out);

// The same for lines j < n side by side whose items, as the run state
// holds them after each line's turn, are entry j of arrays: written, and
// their values at out + j kSpectralLineFields.  A block whose values the
// vector unit decided (model/block_lanes.h) has them in its lanes.
struct SpectralLineArrays {
  const float *WL, *GLOB, *DNORM, *DIFF, *EPEV, *PGLOB, *PDIR, *PGEV, *PDEV;
};
SpectralLineArrays spectral_line_arrays(const BlockValues& block);
IoStatus write_spectral_line(std::int32_t nunits, const SpectralLineArrays& lines, int j, OutputFile& out);
// All kBlockLanes such lines at once, when the vector unit
// renders them and they fit in the block buffer as it stands (then as
// write_spectral_line for each, every one kOk, and true); false having
// written nothing otherwise.
bool write_spectral_lines_at_once(std::int32_t nunits, const SpectralLineArrays& lines, OutputFile& out);
// Or their text, with their line ends, at text (kBlockLanes lines of
// *length characters each, at most kSpectralLineLengthMost), when the vector
// unit renders them; false otherwise.
inline constexpr int kSpectralLineLengthMost = 64;
bool render_spectral_lines_at_once(std::int32_t nunits, const SpectralLineArrays& lines, char* text, int* length);
void spectral_lines_values(std::int32_t nunits, const SpectralLineArrays& lines, int n, double* out);

// The values the position and air-mass lines show, as the report writes
// them (Z, TILT, AI; AM, SPR, AMP, AMO), at out.
inline constexpr int kPositionLineValues = 7;
inline constexpr int kPositionFieldWidth = 7;
inline constexpr int kPositionDecimals = 2;
void position_line_values(const RunState& run_state, double* out);

// The report's statements as the tools that read a report need them: each
// statement's name, its format program (io/format_program.h) and the names
// of the items it writes, in order.  The write statements above run these
// same programs with these items.
struct ReportStatementLayout {
  const char* name;
  FormatProgram program;
  const char* const* items;
  int item_count;
};
std::span<const ReportStatementLayout> report_layout();

}  // namespace irr
