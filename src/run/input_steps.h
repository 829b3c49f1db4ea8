// The read steps of the two input files, each with its items in order.
#pragma once

#include "io/input_file.h"
#include "model/run_state.h"

namespace irr {

IoStatus read_surface_units_positions(RunState& run_state, InputFile& parameters);  // ISURF, NUNITS, NUMSPT
IoStatus read_atmosphere_and_counts(RunState& run_state, InputFile& parameters);    // TAU5 ... NSPEC
IoStatus read_reflectance_points(RunState& run_state, InputFile& parameters);       // RFWAV(k), RFVAL(k)
IoStatus read_sun_position(RunState& run_state, InputFile& parameters);             // Z, AI
IoStatus read_spectral_record(RunState& run_state, InputFile& table);               // WL, ETR, ABW, ABO, ABG

// The spectral read step, telling which items it assigned itself: bit k of
// *assigned for item k (WL, ETR, ABW, ABO, ABG); the others kept their
// values (a null value, a slash, the step's end).
inline constexpr unsigned kEverySpectralItem = 0x1F;
IoStatus read_spectral_record(RunState& run_state, InputFile& table, unsigned* assigned);

}  // namespace irr
