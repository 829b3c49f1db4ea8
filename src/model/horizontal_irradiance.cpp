// Ground reflectance, direct-normal and horizontal diffuse and global
// irradiance of one spectral record.
#include "model/model.h"
#include "model/run_state.h"
#include "numeric/elementary.h"

namespace irr {

void ground_reflectance() {
  // One step at most per record.  Past the sixth point the index stays at 6
  // and the last interval is extrapolated.
  if (S.WL > at(S.RFWAV, S.IRF) && S.IRF < 6) S.IRF = S.IRF + 1;
  S.RFSLP = (at(S.RFVAL, S.IRF) - at(S.RFVAL, S.IRF - 1)) / (at(S.RFWAV, S.IRF) - at(S.RFWAV, S.IRF - 1));
  S.RGND = (S.WL - at(S.RFWAV, S.IRF - 1)) * S.RFSLP + at(S.RFVAL, S.IRF - 1);
}

namespace {

// ETR * CZEN * TOZ * TWAT * TGAS * TABS, unrounded, formed anew at each use.
inline Ext slant_sky_factor() { return S.ETR * S.CZEN * S.TOZ * S.TWAT * S.TGAS * S.TABS; }

}  // namespace

void direct_and_first_diffuse() {
  S.DNORM = S.ETR * S.TRAY * S.TOZ * S.TWAT * S.TGAS * S.TAER;
  // TRAY ** 0.95 and TRAY ** 1.5, formed before the rest of their
  // expressions (which then wait in no x87 register; the values are the
  // same in either order), the logarithm of TRAY split once.
  const PowerPair tray = pow_pair_(S.TRAY, lit(0.95f), lit(1.5f));
  S.DIFR = (slant_sky_factor() * (lit(1.0f) - tray.first)) * lit(0.5f);
  S.DIFA = slant_sky_factor() * tray.second * (lit(1.0f) - S.TSCA) * S.FWD;
}

void horizontal_totals() {
  S.DIFM = ((S.DNORM * S.CZEN + (S.DIFR + S.DIFA)) * S.RGND * S.SKYR) / (lit(1.0f) - S.RGND * S.SKYR);
  S.DIFH = (S.DIFR + S.DIFA) + S.DIFM;
  S.CFAC = lit(1.0f);
  // Not greater than 0.45: a NaN wavelength is corrected too.
  if (!(S.WL > lit(0.45f))) S.CFAC = pow_(S.WL + lit(0.55f), lit(1.8f));
  S.DIFH = S.DIFH * S.CFAC;
  S.GLOB = S.DNORM * S.CZEN + S.DIFH;
  S.DIFF = S.DIFH;
}

}  // namespace irr
