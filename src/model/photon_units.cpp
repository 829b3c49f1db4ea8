// Photon fluxes per micrometre and per electronvolt.
#include "model/model.h"
#include "model/run_state.h"

namespace irr {

void photon_units() {
  S.PGLOB = S.GLOB * S.WL * S.PHOTF;
  S.EPJ = (S.PLANCK * S.CLIGHT) / S.WL;
  S.EPEV = S.EPJ / S.QELEC;
  S.PGEV = (S.PGLOB * S.WL) / S.EPEV;
  S.PDIR = S.DNORM * S.WL * S.PHOTF;
  S.PDEV = (S.PDIR * S.WL) / S.EPEV;
}

}  // namespace irr
