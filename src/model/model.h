// The model steps.  Each is a fixed sequence of assignments to the run
// state, evaluated by the rules of numeric/numeric.h; none takes arguments.
#pragma once

#include "model/run_state.h"

namespace irr {

void run_constants_group_a();      // photon constants, DEG2R, day angle, ERV
void run_constants_group_b();      // aerosol constants, FWD18, OZHR
void sun_geometry();               // cosines, FWD, air masses, once per position
void transmittances_start();       // ETR rescaled, SSAL
void transmittances_slant();       // TAUL, the Rayleigh divisor
Ext rayleigh_divisor_of_record();  // the divisor the record's slant step formed
void transmittances_sky();         // the air-mass-1.8 set and SKYR
void ground_reflectance();         // IRF, RFSLP, RGND
void horizontal_totals();          // DIFM, DIFH, CFAC, GLOB, DIFF
void multiple_reflection();        // DIFM, DIFH before the correction
void corrected_totals();           // DIFH corrected by CFAC, GLOB, DIFF
void tilted_irradiance();          // DGRT ... GLOB on the tilted surface
void photon_units();               // EPJ, EPEV, then the fluxes
void photon_fluxes();              // PGLOB, PGEV, PDIR, PDEV from EPEV and the irradiances

// The record's terms along the slant path at the sun position in the run
// state (its AM, AMP, AMO, CZEN and FWD, with O3 and W): the transmittances
// TRAY ... TAER, then DNORM, DIFR and DIFA.  They depend on the record's
// values below and the position alone, not on the records before.
struct SlantInputs {
  Ext rayleigh_divisor{0.0L};
  Real ETR, ABW, ABO, ABG, SSAL, TAUL;  // ETR rescaled
};
struct SlantTerms {
  Real TRAY, TOZ, TWAT, TGAS, TSCA, TABS, TAER, DNORM, DIFR, DIFA;
};
void slant_terms(const SlantInputs& in, SlantTerms& t);           // the two below in turn
void slant_transmittances(const SlantInputs& in, SlantTerms& t);  // TRAY ... TAER
void direct_terms(const SlantInputs& in, SlantTerms& t);          // DNORM, DIFR, DIFA from them
SlantInputs slant_inputs();                                       // of the record in the run state
void assign_slant_terms(const SlantTerms& t);
void slant_path();  // slant_terms of the run state's record, assigned to the run state

// One spectral record's transmittances and horizontal irradiances, with the
// steps interleaved in their fixed order.
inline void spectral_record() {
  transmittances_start();
  ground_reflectance();
  transmittances_slant();
  slant_path();
  transmittances_sky();
  horizontal_totals();
}

// The start of a sun position, once Z and AI are read: the surface kind
// fixes TILT and AI (facing the sun: tilted by Z, incidence 0; horizontal:
// tilt 0, incidence Z), the sun geometry follows, and the reflectance
// interval starts again from the first points.
void begin_sun_position();

// One spectral line from the record just read: the record's steps, the
// tilted surface unless the surface is horizontal, the photon units unless
// the output is in energy units.
inline void compute_spectral_line() {
  spectral_record();
  if (run_state.ISURF != 3) tilted_irradiance();
  if (run_state.NUNITS != 1) photon_units();
}

}  // namespace irr
