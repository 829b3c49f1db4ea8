// Sun geometry and air masses, once per sun position.
#include "model/model.h"
#include "model/run_state.h"
#include "numeric/elementary.h"

namespace irr {

void sun_geometry(RunState& run_state) {
  run_state.CTILT = cos_(run_state.TILT * run_state.DEG2R);
  run_state.CINC = cos_(run_state.AI * run_state.DEG2R);
  run_state.CZEN = cos_(run_state.Z * run_state.DEG2R);
  run_state.FWD = lit(1.0f) - lit(0.5f) * exp_((run_state.FPB * run_state.CZEN + run_state.FPA) * run_state.CZEN);
  // The base 93.885 - Z is rounded to single as the power's argument.
  run_state.AM = lit(1.0f) / (lit(0.15f) * pow_(lit(93.885f) - run_state.Z, lit(-1.253f)) + run_state.CZEN);
  run_state.AMP = (run_state.AM * run_state.SPR) / lit(1013.0f);
  run_state.AMO = (lit(1.0f) + run_state.OZHR) / sqrt_(run_state.CZEN * run_state.CZEN + run_state.OZHR * lit(2.0f));
}

void begin_sun_position(RunState& run_state) {
  if (run_state.ISURF == 1) run_state.AI = lit(0.0f);
  if (run_state.ISURF == 1) run_state.TILT = run_state.Z;
  if (run_state.ISURF == 3) run_state.TILT = lit(0.0f);
  if (run_state.ISURF == 3) run_state.AI = run_state.Z;
  sun_geometry(run_state);
  run_state.IRF = 2;
}

}  // namespace irr
