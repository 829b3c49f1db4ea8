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
