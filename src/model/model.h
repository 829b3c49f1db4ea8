// The model steps.  Each is a fixed sequence of assignments to the run
// state, evaluated by the rules of numeric/numeric.h; none takes arguments.
#pragma once

#include "model/run_state.h"

namespace irr {

void run_constants_group_a(RunState& run_state);  // photon constants, DEG2R, day angle, ERV
void run_constants_group_b(RunState& run_state);  // aerosol constants, FWD18, OZHR
void sun_geometry(RunState& run_state);           // cosines, FWD, air masses, once per position
void transmittances_start(RunState& run_state);   // ETR rescaled, SSAL
void transmittances_slant(RunState& run_state);   // TAUL, the Rayleigh divisor
void transmittances_sky(RunState& run_state);     // the air-mass-1.8 set and SKYR
void ground_reflectance(RunState& run_state);     // IRF, RFSLP, RGND
// ground_reflectance's step for a record of wavelength wl from the interval
// irf, by the same operations, without the run state's WL and IRF; the
// slope taken from `before` (a step of the same run, or null) when that
// ended in the same interval.
struct ReflectanceStep {
  std::int32_t IRF;
  Real RFSLP, RGND;
};
inline ReflectanceStep reflectance_step(const RunState& run_state, Real wl, std::int32_t irf,
                                        const ReflectanceStep* before) {
  auto point = [](const Real(&a)[6], std::int32_t k) { return a[k - 1]; };
  ReflectanceStep step;
  // One step at most per record.  Past the sixth point the index stays at 6
  // and the last interval is extrapolated.
  step.IRF = wl > point(run_state.RFWAV, irf) && irf < 6 ? irf + 1 : irf;
  if (before != nullptr && before->IRF == step.IRF) {
    step.RFSLP = before->RFSLP;  // the same interval's slope: the same operands
  } else {
    step.RFSLP = (point(run_state.RFVAL, step.IRF) - point(run_state.RFVAL, step.IRF - 1)) /
                 (point(run_state.RFWAV, step.IRF) - point(run_state.RFWAV, step.IRF - 1));
  }
  step.RGND = (wl - point(run_state.RFWAV, step.IRF - 1)) * step.RFSLP + point(run_state.RFVAL, step.IRF - 1);
  return step;
}

// A record's step formed before its turn, from interval irf_found (0: none
// formed): the record's step when the walk reaches it in that interval.
struct WalkStep {
  std::int32_t irf_found = 0;
  ReflectanceStep step{};
};

void horizontal_totals(RunState& run_state);    // DIFM, DIFH, CFAC, GLOB, DIFF
void multiple_reflection(RunState& run_state);  // DIFM, DIFH before the correction
void corrected_totals(RunState& run_state);     // DIFH corrected by CFAC, GLOB, DIFF
void tilted_irradiance(RunState& run_state);    // DGRT ... GLOB on the tilted surface
void photon_units(RunState& run_state);         // EPJ, EPEV, then the fluxes
void photon_fluxes(RunState& run_state);        // PGLOB, PGEV, PDIR, PDEV from EPEV and the irradiances

// The steps above in their parts, each a part's assignments in its order:
// transmittances_start is rescaled_etr, single_scattering_albedo (SSAL);
// transmittances_slant is aerosol_optical_depth (TAUL),
// record_rayleigh_divisor; transmittances_sky is rayleigh_18 (TRAY18),
// water_18 (TWAT18), gas_18 (TGAS18), aerosol_18_and_sky (TSCA18, TABS18,
// SKYR); horizontal_totals is multiple_reflection, short_wavelength_factor
// (CFAC), corrected_totals; photon_units is photon_energy (EPJ, EPEV),
// photon_fluxes.
void rescaled_etr(RunState& run_state);
void single_scattering_albedo(RunState& run_state);
void aerosol_optical_depth(RunState& run_state);
// The power (WL / 0.5) ** -ALPHA that TAUL is formed from (TAUL = power *
// TAU5), unrounded, for a record of wavelength wl in a run of ALPHA alpha.
Ext aerosol_power(Real wl, Real alpha);
void record_rayleigh_divisor(RunState& run_state);
void rayleigh_18(RunState& run_state);
void water_18(RunState& run_state);
void gas_18(RunState& run_state);
void aerosol_18_and_sky(RunState& run_state);
void short_wavelength_factor(RunState& run_state);
void photon_energy(RunState& run_state);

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
void slant_terms(RunState& run_state, const SlantInputs& in, SlantTerms& t);           // the two below in turn
void slant_transmittances(RunState& run_state, const SlantInputs& in, SlantTerms& t);  // TRAY ... TAER
void direct_terms(RunState& run_state, const SlantInputs& in, SlantTerms& t);          // DNORM, DIFR, DIFA from them
// slant_transmittances of n <= kSlantBlockMost records, in[j] to t[j], their
// exps together (numeric/elementary.h, exp_single_many_): the same values.
inline constexpr int kSlantBlockMost = 8;
void slant_transmittances_block(RunState& run_state, const SlantInputs* const* in, SlantTerms* const* t, int n);
// direct_terms of the same n records, their powers of TRAY together
// (numeric/elementary.h, one_minus_power_and_power_many): the same values.
void direct_terms_block(RunState& run_state, const SlantInputs* const* in, SlantTerms* const* t, int n);
SlantInputs slant_inputs(RunState& run_state);  // of the record in the run state
void assign_slant_terms(RunState& run_state, const SlantTerms& t);
void slant_path(RunState& run_state);  // slant_terms of the run state's record, assigned to the run state

// One spectral record's transmittances and horizontal irradiances, with the
// steps interleaved in their fixed order.
inline void spectral_record(RunState& run_state) {
  transmittances_start(run_state);
  ground_reflectance(run_state);
  transmittances_slant(run_state);
  slant_path(run_state);
  transmittances_sky(run_state);
  horizontal_totals(run_state);
}

// The steps of a spectral line after its sky terms, with CFAC and the
// photon energies known (kept or formed once): horizontal_totals with cfac
// in place of short_wavelength_factor, then the rest of
// compute_spectral_line, epj and epev in place of photon_energy.
inline void finish_line_known(RunState& run_state, Real cfac, Real epj, Real epev) {
  multiple_reflection(run_state);
  run_state.CFAC = cfac;
  corrected_totals(run_state);
  if (run_state.ISURF != 3) tilted_irradiance(run_state);
  if (run_state.NUNITS != 1) {
    run_state.EPJ = epj;
    run_state.EPEV = epev;
    photon_fluxes(run_state);
  }
}

// The start of a sun position, once Z and AI are read: the surface kind
// fixes TILT and AI (facing the sun: tilted by Z, incidence 0; horizontal:
// tilt 0, incidence Z), the sun geometry follows, and the reflectance
// interval starts again from the first points.
void begin_sun_position(RunState& run_state);

// One spectral line from the record just read: the record's steps, the
// tilted surface unless the surface is horizontal, the photon units unless
// the output is in energy units.
inline void compute_spectral_line(RunState& run_state) {
  spectral_record(run_state);
  if (run_state.ISURF != 3) tilted_irradiance(run_state);
  if (run_state.NUNITS != 1) photon_units(run_state);
}

}  // namespace irr
