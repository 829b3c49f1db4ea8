// Photon fluxes per micrometre and per electronvolt.
#include "model/model.h"
#include "model/run_state.h"

namespace irr {

// The photon energy depends on WL alone, the fluxes on the record's
// irradiances; the order of the two groups changes no value.
void photon_units() {
  run_state.EPJ = (run_state.PLANCK * run_state.CLIGHT) / run_state.WL;
  run_state.EPEV = run_state.EPJ / run_state.QELEC;
  photon_fluxes();
}

void photon_fluxes() {
  run_state.PGLOB = run_state.GLOB * run_state.WL * run_state.PHOTF;
  run_state.PGEV = (run_state.PGLOB * run_state.WL) / run_state.EPEV;
  run_state.PDIR = run_state.DNORM * run_state.WL * run_state.PHOTF;
  run_state.PDEV = (run_state.PDIR * run_state.WL) / run_state.EPEV;
}

}  // namespace irr
