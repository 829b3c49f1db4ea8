// The model steps.  Each is a fixed sequence of assignments to the run
// state, evaluated by the rules of numeric/numeric.h; none takes arguments.
#pragma once

namespace irr {

void run_constants_group_a();     // photon constants, DEG2R, day angle, ERV
void run_constants_group_b();     // aerosol constants, FWD18, OZHR
void sun_geometry();              // cosines, FWD, air masses, once per position
void transmittances_start();      // ETR rescaled, SSAL
void transmittances_slant();      // TRAY ... TAER along the slant path
void transmittances_sky();        // the air-mass-1.8 set and SKYR
void ground_reflectance();        // IRF, RFSLP, RGND
void direct_and_first_diffuse();  // DNORM, DIFR, DIFA
void horizontal_totals();         // DIFM, DIFH, CFAC, GLOB, DIFF
void tilted_irradiance();         // DGRT ... GLOB on the tilted surface
void photon_units();              // PGLOB ... PDEV

// One spectral record's transmittances and horizontal irradiances, with the
// steps interleaved in their fixed order.
inline void spectral_record() {
  transmittances_start();
  ground_reflectance();
  transmittances_slant();
  direct_and_first_diffuse();
  transmittances_sky();
  horizontal_totals();
}

}  // namespace irr
