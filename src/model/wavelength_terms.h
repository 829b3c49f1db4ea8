// The values of a spectral record that depend on its wavelength and gas
// absorption alone, the same in every run.
//
// Within a run, model/position_free.h keeps what does not depend on the sun
// for later positions.  Across runs of one table (the core in a process,
// many runs each of one or few positions), less stays fixed: the ETR
// rescaling depends on the day, TAUL, TWAT18, TSCA18, TABS18 and SKYR on
// the atmosphere.  These do not:
//
//   SSAL      from WL and the constants SSAK, SSA0;
//   divisor   the Rayleigh divisor, unrounded, from WL;
//   TRAY18    from the divisor;   TGAS18  from ABG;
//   CFAC      from WL;            EPJ, EPEV  from WL and PLANCK, CLIGHT,
//                                 QELEC (constants).
//
// Each is formed once per table by the very assignment of the model step
// that forms it in a run (the step's part, model/model.h), from the same
// operands under the same numeric rules, on a run state holding the run
// constants, which are the same in every run: the same bits.  A record
// whose read step leaves an item as it was takes it from the run state, so
// its values may differ from run to run: only a record whose step assigned
// all five items is given them.  A wavelength whose logarithm ends the run
// is given none either: its run computes it and ends there.
#pragma once

#include "model/run_state.h"

namespace irr {

struct WavelengthTerms {
  Ext rayleigh_divisor{0.0L};
  Real SSAL, TRAY18, TGAS18, CFAC, EPJ, EPEV;
};

// The terms of a record of wavelength wl and gas absorption abg; false
// when the record's logarithm ends a run (a negative wavelength).  scratch
// is any run state; it is overwritten.
bool form_wavelength_terms(float wl, float abg, RunState& scratch, WavelengthTerms& terms);

// compute_spectral_line (model/model.h) with the record's terms taken from
// `terms` instead of being formed: the same assignments in the same order,
// the known values in place of their formation.
void compute_spectral_line_known(RunState& run_state, const WavelengthTerms& terms);

}  // namespace irr
