// Spectral transmittances of one record along the slant path and at air
// mass 1.8, and the sky reflectivity.
#include "model/logarithm.h"
#include "model/model.h"
#include "model/run_state.h"
#include "numeric/elementary.h"

namespace irr {

namespace {

// WL4 * (115.6406 - 1.335 / WL2), unrounded.  Both uses form it from the
// same WL by the same operations, so the slant step forms it and the sky
// step of the same record takes it over.
inline Ext rayleigh_divisor() {
  const Ext wl2 = S.WL * S.WL;
  const Ext wl4 = ((S.WL * S.WL) * S.WL) * S.WL;
  return wl4 * (lit(115.6406f) - lit(1.335f) / wl2);
}

Ext g_rayleigh_divisor{0.0L};

}  // namespace

void transmittances_start() {
  S.ETR = S.ETR * S.ERV;
  const Ext l = ln_or_fail(S.WL / lit(0.4f));
  S.SSAL = exp_(-(l * l * S.SSAK)) * S.SSA0;
}

void transmittances_slant() {
  // TAUL first: it depends on none of the others, and the three aerosol
  // transmittances wait on its power, the longest computation here.
  S.TAUL = pow_(S.WL / lit(0.5f), -S.ALPHA) * S.TAU5;
  g_rayleigh_divisor = rayleigh_divisor();
  S.TRAY = exp_single_(-(S.AMP / g_rayleigh_divisor));
  S.TOZ = exp_single_(-(S.ABO * S.O3 * S.AMO));
  // Each power is formed before the rest of its expression, which then
  // waits in no x87 register (the values are the same in either order).
  const Ext water = pow_(S.ABW * lit(20.07f) * S.W * S.AM + lit(1.0f), lit(0.45f));
  S.TWAT = exp_single_(-((S.ABW * lit(0.2385f) * S.W * S.AM) / water));
  const Ext gas = pow_(S.ABG * lit(118.93f) * S.AMP + lit(1.0f), lit(0.45f));
  S.TGAS = exp_single_(-((S.ABG * lit(1.41f) * S.AMP) / gas));
  S.TSCA = exp_single_(-(S.SSAL * S.TAUL * S.AM));
  S.TABS = exp_single_(-((lit(1.0f) - S.SSAL) * S.TAUL * S.AM));
  S.TAER = exp_single_(-(S.TAUL * S.AM));
}

void transmittances_sky() {
  const Ext m = lit(1.8f);
  S.TRAY18 = exp_single_(-(m / g_rayleigh_divisor));
  const Ext water = pow_(S.ABW * lit(20.07f) * S.W * m + lit(1.0f), lit(0.45f));
  S.TWAT18 = exp_single_(-((S.ABW * lit(0.2385f) * S.W * m) / water));
  const Ext gas = pow_(S.ABG * lit(118.93f) * m + lit(1.0f), lit(0.45f));
  S.TGAS18 = exp_single_(-((S.ABG * lit(1.41f) * m) / gas));
  S.TSCA18 = exp_single_(-(S.SSAL * S.TAUL * m));
  S.TABS18 = exp_single_(-((lit(1.0f) - S.SSAL) * S.TAUL * m));
  S.SKYR = (S.TGAS18 * S.TWAT18 * S.TABS18) *
           ((lit(1.0f) - S.TRAY18) * lit(0.5f) + ((lit(1.0f) - S.FWD18) * S.TRAY18) * (lit(1.0f) - S.TSCA18));
}

}  // namespace irr
