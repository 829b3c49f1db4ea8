// Ground reflectance, direct-normal and horizontal diffuse and global
// irradiance of one spectral record.
#include "model/model.h"
#include "model/run_state.h"
#include "numeric/elementary.h"

namespace irr {

void ground_reflectance() {
  // One step at most per record.  Past the sixth point the index stays at 6
  // and the last interval is extrapolated.
  if (run_state.WL > at(run_state.RFWAV, run_state.IRF) && run_state.IRF < 6) run_state.IRF = run_state.IRF + 1;
  run_state.RFSLP = (at(run_state.RFVAL, run_state.IRF) - at(run_state.RFVAL, run_state.IRF - 1)) /
                    (at(run_state.RFWAV, run_state.IRF) - at(run_state.RFWAV, run_state.IRF - 1));
  run_state.RGND = (run_state.WL - at(run_state.RFWAV, run_state.IRF - 1)) * run_state.RFSLP +
                   at(run_state.RFVAL, run_state.IRF - 1);
}

namespace {

// ETR * CZEN * TOZ * TWAT * TGAS * TABS, unrounded, formed anew at each use.
inline Ext slant_sky_factor() {
  return run_state.ETR * run_state.CZEN * run_state.TOZ * run_state.TWAT * run_state.TGAS * run_state.TABS;
}

}  // namespace

void direct_and_first_diffuse() {
  run_state.DNORM = run_state.ETR * run_state.TRAY * run_state.TOZ * run_state.TWAT * run_state.TGAS * run_state.TAER;
  // TRAY ** 0.95 and TRAY ** 1.5, formed before the rest of their
  // expressions (which then wait in no x87 register; the values are the
  // same in either order), the logarithm of TRAY split once.
  const PowerPair tray = pow_pair_(run_state.TRAY, lit(0.95f), lit(1.5f));
  run_state.DIFR = (slant_sky_factor() * (lit(1.0f) - tray.first)) * lit(0.5f);
  run_state.DIFA = slant_sky_factor() * tray.second * (lit(1.0f) - run_state.TSCA) * run_state.FWD;
}

void horizontal_totals() {
  multiple_reflection();
  run_state.CFAC = lit(1.0f);
  // Not greater than 0.45: a NaN wavelength is corrected too.
  if (!(run_state.WL > lit(0.45f))) run_state.CFAC = pow_(run_state.WL + lit(0.55f), lit(1.8f));
  corrected_totals();
}

void multiple_reflection() {
  run_state.DIFM =
      ((run_state.DNORM * run_state.CZEN + (run_state.DIFR + run_state.DIFA)) * run_state.RGND * run_state.SKYR) /
      (lit(1.0f) - run_state.RGND * run_state.SKYR);
  run_state.DIFH = (run_state.DIFR + run_state.DIFA) + run_state.DIFM;
}

void corrected_totals() {
  run_state.DIFH = run_state.DIFH * run_state.CFAC;
  run_state.GLOB = run_state.DNORM * run_state.CZEN + run_state.DIFH;
  run_state.DIFF = run_state.DIFH;
}

}  // namespace irr
