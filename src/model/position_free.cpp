/*
 * Carries one spectral record's values between the run state and two stores, so that a later sun
 * position can skip part of the arithmetic. keep_position_free fills the first store from a
 * finished line. From there a line is either completed directly in the run state by
 * compute_spectral_line_kept, or formed on a LineAhead by form_line_ahead and written out at its
 * turn by assign_line_ahead. The tests on ISURF and NUNITS must agree between forming and
 * assigning, since they decide which fields of a LineAhead hold results.
 */
#include "model/position_free.h"

#include "model/line_steps.h"
#include "model/model.h"

namespace irr {

namespace {

// The transmittances along an air mass of 1.8 and SKYR, kept.
void assign_kept_air_mass_18(RunState& run_state, const PositionFree& kept) {
  run_state.TRAY18 = kept.TRAY18;
  run_state.TWAT18 = kept.TWAT18;
  run_state.TGAS18 = kept.TGAS18;
  run_state.TSCA18 = kept.TSCA18;
  run_state.TABS18 = kept.TABS18;
  run_state.SKYR = kept.SKYR;
}

}  // namespace

void keep_position_free(RunState& run_state, PositionFree& kept, std::int32_t irf_found) {
  // Has to run before another record's slant step, which overwrites the run state's Rayleigh
  // divisor. The ETR taken here already includes ERV, so later uses assign it without multiplying
  // again.
  kept.slant = slant_inputs(run_state);
  kept.RFSLP = run_state.RFSLP;
  kept.RGND = run_state.RGND;
  kept.TRAY18 = run_state.TRAY18;
  kept.TWAT18 = run_state.TWAT18;
  kept.TGAS18 = run_state.TGAS18;
  kept.TSCA18 = run_state.TSCA18;
  kept.TABS18 = run_state.TABS18;
  kept.SKYR = run_state.SKYR;
  kept.CFAC = run_state.CFAC;
  kept.EPJ = run_state.EPJ;
  kept.EPEV = run_state.EPEV;
  // Passed in by the caller because the walk has already replaced the run state's IRF with the
  // value saved in irf_left.
  kept.irf_found = irf_found;
  kept.irf_left = run_state.IRF;
}

void compute_spectral_line_kept(RunState& run_state, const PositionFree& kept, const SlantTerms& t) {
  // The steps of spectral_record(run_state) in their order, each position-free
  // assignment replaced by its kept value.
  run_state.ETR = kept.slant.ETR;
  run_state.SSAL = kept.slant.SSAL;
  // With irf_found 2 and irf_left 4, a record that finds 2 jumps to 4, while one that finds 3
  // walks from 3. Either way the IRF left here is what the next record's test sees.
  if (run_state.IRF == kept.irf_found) {
    run_state.IRF = kept.irf_left;
    run_state.RFSLP = kept.RFSLP;
    run_state.RGND = kept.RGND;
  } else {
    ground_reflectance(run_state);
  }
  run_state.TAUL = kept.slant.TAUL;
  assign_slant_terms(run_state, t);
  assign_kept_air_mass_18(run_state, kept);
  finish_line_known(run_state, kept.CFAC, kept.EPJ, kept.EPEV);
}

void form_line_ahead(RunState& run_state, const PositionFree& kept, float wl, const SlantTerms& t, LineAhead& line) {
  // Taken from the argument because the run state may still hold another record's WL; CZEN, CTILT,
  // CINC and PHOTF are shared by the position's records.
  line.WL.v = wl;
  line.ETR = kept.slant.ETR;
  line.DNORM = t.DNORM;
  line.DIFR = t.DIFR;
  line.DIFA = t.DIFA;
  line.RGND = kept.RGND;
  line.SKYR = kept.SKYR;
  line.CFAC = kept.CFAC;
  line.CZEN = run_state.CZEN;
  line.CTILT = run_state.CTILT;
  line.CINC = run_state.CINC;
  line.PHOTF = run_state.PHOTF;
  line.EPEV = kept.EPEV;
  multiple_reflection_in(line);
  corrected_totals_in(line);
  if (run_state.ISURF != 3) tilted_irradiance_in(line);
  if (run_state.NUNITS != 1) photon_fluxes_in(line);
}

void assign_line_ahead(RunState& run_state, const PositionFree& kept, const SlantTerms& t, const LineAhead& line) {
  run_state.ETR = kept.slant.ETR;
  run_state.SSAL = kept.slant.SSAL;
  run_state.IRF = kept.irf_left;
  run_state.RFSLP = kept.RFSLP;
  run_state.RGND = kept.RGND;
  run_state.TAUL = kept.slant.TAUL;
  assign_slant_terms(run_state, t);
  assign_kept_air_mass_18(run_state, kept);
  assign_line_values(run_state, kept.CFAC, kept.EPJ, kept.EPEV, line);
}

void assign_line_values(RunState& run_state, Real cfac, Real epj, Real epev, const LineAhead& line) {
  run_state.CFAC = cfac;
  run_state.DIFM = line.DIFM;
  run_state.DIFH = line.DIFH;
  run_state.GLOB = line.GLOB;
  run_state.DIFF = line.DIFF;
  if (run_state.ISURF != 3) {
    run_state.DGRT = line.DGRT;
    run_state.RDIR = line.RDIR;
    run_state.DCIRC = line.DCIRC;
    run_state.DISOT = line.DISOT;
  }
  // EPEV, PGLOB and PDIR are assigned before the per-eV fluxes are formed from the run state. In
  // energy units the photon fields keep their earlier values.
  if (run_state.NUNITS != 1) {
    run_state.EPJ = epj;
    run_state.EPEV = epev;
    run_state.PGLOB = line.PGLOB;
    run_state.PDIR = line.PDIR;
    if (run_state.NUNITS == 2) {
      // No field shows the per-eV fluxes here, and the lanes leave them
      // out: formed as the line's steps form them.
      per_electronvolt_fluxes_in(run_state);
    } else {
      run_state.PGEV = line.PGEV;
      run_state.PDEV = line.PDEV;
    }
  }
}

void line_lane_position(const RunState& run_state, LineLaneInputs& in) {
  in.CZEN = run_state.CZEN.v;
  in.CTILT = run_state.CTILT.v;
  in.CINC = run_state.CINC.v;
  in.PHOTF = run_state.PHOTF.v;
  in.tilted = run_state.ISURF != 3;
  in.photons = run_state.NUNITS != 1;
  // NUNITS 1 gives photons and per_electronvolt both false, 2 gives true and false, 3 gives both
  // true, matching the branches of assign_line_values.
  in.per_electronvolt = in.photons && run_state.NUNITS != 2;
}

// Copies element j of each output array whatever the surface or units; assign_line_values later
// picks the fields that apply. The first group of the LineAhead stays untouched.
void take_line_from_lanes(const LineLaneOutputs& out, int j, LineAhead& line) {
  line.DIFM.v = out.DIFM[j];
  line.DIFH.v = out.DIFH[j];
  line.GLOB.v = out.GLOB[j];
  line.DIFF.v = out.DIFF[j];
  line.DGRT.v = out.DGRT[j];
  line.RDIR.v = out.RDIR[j];
  line.DCIRC.v = out.DCIRC[j];
  line.DISOT.v = out.DISOT[j];
  line.PGLOB.v = out.PGLOB[j];
  line.PGEV.v = out.PGEV[j];
  line.PDIR.v = out.PDIR[j];
  line.PDEV.v = out.PDEV[j];
}

}  // namespace irr
