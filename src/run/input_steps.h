// The read steps of the two input files, each with its items in order.
#pragma once

#include "io/input_file.h"

namespace irr {

IoStatus read_surface_units_positions(InputFile& parameters);  // ISURF, NUNITS, NUMSPT
IoStatus read_atmosphere_and_counts(InputFile& parameters);    // TAU5 ... NSPEC
IoStatus read_reflectance_points(InputFile& parameters);       // RFWAV(k), RFVAL(k)
IoStatus read_sun_position(InputFile& parameters);             // Z, AI
IoStatus read_spectral_record(InputFile& table);               // WL, ETR, ABW, ABO, ABG

// The spectral read step, telling which items it assigned itself: bit k of
// *assigned for item k (WL, ETR, ABW, ABO, ABG); the others kept their
// values (a null value, a slash, the step's end).
inline constexpr unsigned kEverySpectralItem = 0x1F;
IoStatus read_spectral_record(InputFile& table, unsigned* assigned);

}  // namespace irr
