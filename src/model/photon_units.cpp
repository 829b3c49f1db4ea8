// Photon fluxes per micrometre and per electronvolt.
#include "model/line_steps.h"
#include "model/model.h"
#include "model/run_state.h"

namespace irr {

// The photon energy depends on WL alone, the fluxes on the record's
// irradiances; the order of the two groups changes no value.
void photon_units(RunState& run_state) {
  photon_energy(run_state);
  photon_fluxes(run_state);
}

void photon_energy(RunState& run_state) {
  run_state.EPJ = (run_state.PLANCK * run_state.CLIGHT) / run_state.WL;
  run_state.EPEV = run_state.EPJ / run_state.QELEC;
}

void photon_fluxes(RunState& run_state) { photon_fluxes_in(run_state); }

}  // namespace irr
