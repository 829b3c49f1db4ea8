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
  const Ext wl2 = run_state.WL * run_state.WL;
  const Ext wl4 = ((run_state.WL * run_state.WL) * run_state.WL) * run_state.WL;
  return wl4 * (lit(115.6406f) - lit(1.335f) / wl2);
}

Ext g_rayleigh_divisor{0.0L};

}  // namespace

void transmittances_start() {
  run_state.ETR = run_state.ETR * run_state.ERV;
  const Ext l = ln_or_fail(run_state.WL / lit(0.4f));
  run_state.SSAL = exp_(-(l * l * run_state.SSAK)) * run_state.SSA0;
}

void transmittances_slant() {
  // TAUL first: it depends on none of the others, and the three aerosol
  // transmittances wait on its power, the longest computation here.
  run_state.TAUL = pow_(run_state.WL / lit(0.5f), -run_state.ALPHA) * run_state.TAU5;
  g_rayleigh_divisor = rayleigh_divisor();
  transmittances_along_path(g_rayleigh_divisor);
}

void transmittances_along_path(Ext divisor) {
  g_rayleigh_divisor = divisor;
  run_state.TRAY = exp_single_(-(run_state.AMP / divisor));
  run_state.TOZ = exp_single_(-(run_state.ABO * run_state.O3 * run_state.AMO));
  // Each power is formed before the rest of its expression, which then
  // waits in no x87 register (the values are the same in either order).
  const Ext water = pow_(run_state.ABW * lit(20.07f) * run_state.W * run_state.AM + lit(1.0f), lit(0.45f));
  run_state.TWAT = exp_single_(-((run_state.ABW * lit(0.2385f) * run_state.W * run_state.AM) / water));
  const Ext gas = pow_(run_state.ABG * lit(118.93f) * run_state.AMP + lit(1.0f), lit(0.45f));
  run_state.TGAS = exp_single_(-((run_state.ABG * lit(1.41f) * run_state.AMP) / gas));
  run_state.TSCA = exp_single_(-(run_state.SSAL * run_state.TAUL * run_state.AM));
  run_state.TABS = exp_single_(-((lit(1.0f) - run_state.SSAL) * run_state.TAUL * run_state.AM));
  run_state.TAER = exp_single_(-(run_state.TAUL * run_state.AM));
}

Ext rayleigh_divisor_of_record() { return g_rayleigh_divisor; }

void transmittances_sky() {
  const Ext m = lit(1.8f);
  run_state.TRAY18 = exp_single_(-(m / g_rayleigh_divisor));
  const Ext water = pow_(run_state.ABW * lit(20.07f) * run_state.W * m + lit(1.0f), lit(0.45f));
  run_state.TWAT18 = exp_single_(-((run_state.ABW * lit(0.2385f) * run_state.W * m) / water));
  const Ext gas = pow_(run_state.ABG * lit(118.93f) * m + lit(1.0f), lit(0.45f));
  run_state.TGAS18 = exp_single_(-((run_state.ABG * lit(1.41f) * m) / gas));
  run_state.TSCA18 = exp_single_(-(run_state.SSAL * run_state.TAUL * m));
  run_state.TABS18 = exp_single_(-((lit(1.0f) - run_state.SSAL) * run_state.TAUL * m));
  run_state.SKYR = (run_state.TGAS18 * run_state.TWAT18 * run_state.TABS18) *
                   ((lit(1.0f) - run_state.TRAY18) * lit(0.5f) +
                    ((lit(1.0f) - run_state.FWD18) * run_state.TRAY18) * (lit(1.0f) - run_state.TSCA18));
}

}  // namespace irr
