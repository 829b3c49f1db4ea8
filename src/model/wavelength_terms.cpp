// The wavelength terms of a record, formed once; a line computed with them.
#include "model/wavelength_terms.h"

#include "model/model.h"
#include "model/records_ahead.h"

namespace irr {

bool form_wavelength_terms(float wl, float abg, RunState& scratch, WavelengthTerms& terms) {
  // Starting from a fresh state keeps anything an earlier call left in scratch out of this record;
  // the constants go in after the reset, which would otherwise wipe them.
  scratch = RunState{};
  run_constants_group_a(scratch);
  run_constants_group_b(scratch);
  scratch.WL.v = wl;
  scratch.ABG.v = abg;
  single_scattering_albedo(scratch);
  // Leaves before any assignment to terms, so on false the caller's terms still hold their
  // previous contents.
  if (scratch.logarithm_failed) return false;
  record_rayleigh_divisor(scratch);
  rayleigh_18(scratch);
  gas_18(scratch);
  short_wavelength_factor(scratch);
  photon_energy(scratch);
  terms.rayleigh_divisor = scratch.rayleigh_divisor;
  terms.SSAL = scratch.SSAL;
  terms.TRAY18 = scratch.TRAY18;
  terms.TGAS18 = scratch.TGAS18;
  terms.CFAC = scratch.CFAC;
  terms.EPJ = scratch.EPJ;
  terms.EPEV = scratch.EPEV;
  return true;
}

// The terms must have been formed from this record's own wavelength and gas absorption; nothing
// here checks that.
void compute_spectral_line_known(RunState& run_state, const WavelengthTerms& terms) {
  // spectral_record, part by part
  rescaled_etr(run_state);
  run_state.SSAL = terms.SSAL;
  ground_reflectance(run_state);
  aerosol_optical_depth(run_state);
  run_state.rayleigh_divisor = terms.rayleigh_divisor;
  slant_path(run_state);
  run_state.TRAY18 = terms.TRAY18;
  water_18(run_state);
  run_state.TGAS18 = terms.TGAS18;
  aerosol_18_and_sky(run_state);
  finish_line_known(run_state, terms.CFAC, terms.EPJ, terms.EPEV);
}

// Only IRF is compared with the state the values were formed from; the caller must match ahead and
// terms to the record and run.
void compute_spectral_line_ahead(RunState& run_state, const WavelengthTerms& terms, const RecordAhead& ahead) {
  // compute_spectral_line_known, part by part
  run_state.ETR = ahead.slant.ETR;
  run_state.SSAL = terms.SSAL;
  // The walk and the line as formed ahead when the run's IRF is the one
  // they were formed from.
  const bool line_known = ahead.line_known && run_state.IRF == ahead.irf_found;
  // Decided once, before IRF is overwritten. With irf_found 3 and walk.IRF 5, a run at 3 matches
  // and moves to 5; testing again further down would compare 5 with 3 and wrongly miss.
  if (line_known) {
    run_state.IRF = ahead.walk.IRF;
    run_state.RFSLP = ahead.walk.RFSLP;
    run_state.RGND = ahead.walk.RGND;
  } else {
    ground_reflectance(run_state);
  }
  // From here to SKYR the values are taken on both branches, so they must hold whatever IRF the
  // run had.
  run_state.TAUL = ahead.slant.TAUL;
  run_state.rayleigh_divisor = terms.rayleigh_divisor;
  assign_slant_terms(run_state, ahead.t);
  run_state.TRAY18 = terms.TRAY18;
  run_state.TWAT18 = ahead.TWAT18;
  run_state.TGAS18 = terms.TGAS18;
  run_state.TSCA18 = ahead.TSCA18;
  run_state.TABS18 = ahead.TABS18;
  run_state.SKYR = ahead.SKYR;
  if (line_known) {
    assign_line_values(run_state, terms.CFAC, terms.EPJ, terms.EPEV, ahead.line);
    return;
  }
  finish_line_known(run_state, terms.CFAC, terms.EPJ, terms.EPEV);
}

}  // namespace irr
