// Sun geometry and air masses, once per sun position.
#include "model/model.h"
#include "model/run_state.h"
#include "numeric/elementary.h"

namespace irr {

void sun_geometry() {
  S.CTILT = cos_(S.TILT * S.DEG2R);
  S.CINC = cos_(S.AI * S.DEG2R);
  S.CZEN = cos_(S.Z * S.DEG2R);
  S.FWD = lit(1.0f) - lit(0.5f) * exp_((S.FPB * S.CZEN + S.FPA) * S.CZEN);
  // The base 93.885 - Z is rounded to single as the power's argument.
  S.AM = lit(1.0f) / (lit(0.15f) * pow_(lit(93.885f) - S.Z, lit(-1.253f)) + S.CZEN);
  S.AMP = (S.AM * S.SPR) / lit(1013.0f);
  S.AMO = (lit(1.0f) + S.OZHR) / sqrt_(S.CZEN * S.CZEN + S.OZHR * lit(2.0f));
}

void begin_sun_position() {
  if (S.ISURF == 1) S.AI = lit(0.0f);
  if (S.ISURF == 1) S.TILT = S.Z;
  if (S.ISURF == 3) S.TILT = lit(0.0f);
  if (S.ISURF == 3) S.AI = S.Z;
  sun_geometry();
  S.IRF = 2;
}

}  // namespace irr
