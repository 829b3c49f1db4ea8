// The values of a spectral record that do not depend on the sun position.
//
// A record read again at every position gives its five items the same bits
// each time when its read step assigns all five itself (a step that leaves
// an item as it was takes that item from whatever the run state held).
// Then every value below is formed by the same operations from the same
// operands at every position: the record's five items and run constants
// that are fixed once the header is written (ERV, SSA0, SSAK, FWD18, TAU5,
// ALPHA, W, the reflectance points, PLANCK, CLIGHT, QELEC), never from the
// sun geometry.  The first position keeps them and later positions take
// them instead of forming them again:
//
//   ETR        ETR * ERV, from the ETR the step read (not from a rescaled
//              one: the step assigned ETR);
//   SSAL       from WL, SSAK, SSA0 (a negative WL ends the run in the first
//              position, before anything is kept);
//   TAUL       from WL, ALPHA, TAU5;
//   divisor    the Rayleigh divisor, unrounded, from WL;
//   TRAY18     from the divisor;  TWAT18 from ABW, W;  TGAS18 from ABG;
//   TSCA18, TABS18  from SSAL, TAUL;  SKYR from those five and FWD18;
//   CFAC       from WL;
//   EPJ, EPEV  from PLANCK, CLIGHT, QELEC and WL (kept when the output is
//              in photon units).
//
// The reflectance walk is the one piece with state across records: IRF,
// RFSLP and RGND follow from WL, the fixed points and the IRF the previous
// record left (2 at a position's first record).  They are kept with the
// IRF the record found; a later position takes them only when the record
// finds that same IRF, and walks on from the live IRF otherwise.
#pragma once

#include <cstdint>

#include "model/line_lanes.h"
#include "model/model.h"
#include "model/run_state.h"

namespace irr {

struct PositionFree {
  SlantInputs slant;  // the divisor, ETR, SSAL, TAUL with the record's ABW, ABO, ABG
  Real RFSLP, RGND, TRAY18, TWAT18, TGAS18, TSCA18, TABS18, SKYR, CFAC, EPJ, EPEV;
  std::int32_t irf_found = 0;  // the IRF the record's walk started from
  std::int32_t irf_left = 0;   // the IRF it left
};

// After the record's spectral line was computed in full (compute_spectral_
// line) from the IRF irf_found: keeps its position-free values.
void keep_position_free(RunState& run_state, PositionFree& kept, std::int32_t irf_found);

// The record's spectral line at a later position, its five items already in
// the run state as its read step assigns them, its slant terms at this
// position formed (slant_terms(run_state, kept.slant, t), which depends on no other
// record): the kept values, and the rest of the line by the same operations
// as compute_spectral_line.
void compute_spectral_line_kept(RunState& run_state, const PositionFree& kept, const SlantTerms& t);

// A record's line formed ahead of its turn: the values the line's steps
// after the slant path read (the first group) and assign (the second).
struct LineAhead {
  Real WL, ETR, DNORM, DIFR, DIFA, RGND, SKYR, CFAC, CZEN, CTILT, CINC, PHOTF, EPEV;
  Real DIFM, DIFH, GLOB, DIFF, DGRT, RDIR, DCIRC, DISOT, PGLOB, PGEV, PDIR, PDEV;
};

// The line of a record that keeps its values and finds the IRF it found in
// the first position (so its walk gives the kept RGND), at the current sun
// position, from its slant terms t: every step of compute_spectral_line_kept
// after the slant path, on `line` instead of the run state.
void form_line_ahead(RunState& run_state, const PositionFree& kept, float wl, const SlantTerms& t, LineAhead& line);

// Assigns the run state as compute_spectral_line_kept would, from the line
// formed ahead, when the record's turn has come (the run state's IRF being
// kept.irf_found).
void assign_line_ahead(RunState& run_state, const PositionFree& kept, const SlantTerms& t, const LineAhead& line);

// The line's steps' assignments after the sky terms, from the line formed
// ahead, with the record's CFAC and photon energies.
void assign_line_values(RunState& run_state, Real cfac, Real epj, Real epev, const LineAhead& line);

// The position's inputs of the lanes' lines (model/line_lanes.h), and a
// line the lanes decided, as a LineAhead (its second group).
void line_lane_position(const RunState& run_state, LineLaneInputs& in);
void take_line_from_lanes(const LineLaneOutputs& out, int j, LineAhead& line);

}  // namespace irr
