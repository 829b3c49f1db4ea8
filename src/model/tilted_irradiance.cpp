// Diffuse and global irradiance on a tilted or sun-facing surface.
#include "model/model.h"
#include "model/run_state.h"

namespace irr {

void tilted_irradiance() {
  run_state.DGRT = (run_state.GLOB * run_state.RGND * (lit(1.0f) - run_state.CTILT)) / lit(2.0f);  // horizontal GLOB
  run_state.RDIR = run_state.DNORM / run_state.ETR;
  run_state.DCIRC = (run_state.DIFH * run_state.RDIR * run_state.CINC) / run_state.CZEN;
  run_state.DISOT = ((lit(1.0f) - run_state.RDIR) * run_state.DIFH * (lit(1.0f) + run_state.CTILT)) / lit(2.0f);
  run_state.DIFF = (run_state.DCIRC + run_state.DISOT) + run_state.DGRT;
  run_state.GLOB = run_state.DNORM * run_state.CINC + run_state.DIFF;
}

}  // namespace irr
