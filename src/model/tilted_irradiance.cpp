// Diffuse and global irradiance on a tilted or sun-facing surface.
#include "model/model.h"
#include "model/run_state.h"

namespace irr {

void tilted_irradiance() {
  S.DGRT = (S.GLOB * S.RGND * (lit(1.0f) - S.CTILT)) / lit(2.0f);  // horizontal GLOB
  S.RDIR = S.DNORM / S.ETR;
  S.DCIRC = (S.DIFH * S.RDIR * S.CINC) / S.CZEN;
  S.DISOT = ((lit(1.0f) - S.RDIR) * S.DIFH * (lit(1.0f) + S.CTILT)) / lit(2.0f);
  S.DIFF = (S.DCIRC + S.DISOT) + S.DGRT;
  S.GLOB = S.DNORM * S.CINC + S.DIFF;
}

}  // namespace irr
