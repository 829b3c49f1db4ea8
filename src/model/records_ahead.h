// The values of a spectral record that depend on its five items, the run's
// atmosphere and the sun position alone, formed ahead of the record's turn
// for several records together, so that their exps go to the vector unit
// together (numeric/elementary.h, exp_single_many_).
//
// When a record's read step assigns all five items and the record has its
// wavelength terms (model/wavelength_terms.h), nothing of its line before
// the reflectance walk depends on the records before it: the rescaled ETR,
// TAUL, its slant-path terms (model/model.h), TWAT18, TSCA18, TABS18 and
// SKYR are each formed by the same operations from the same operands
// whether formed ahead or in the line's steps.  The line is then computed
// with them in place of their formation, in the steps' order: the same run
// state after it.
#pragma once

#include "model/block_lanes.h"
#include "model/model.h"
#include "model/position_free.h"
#include "model/run_state.h"
#include "model/wavelength_terms.h"

namespace irr {

// A record's five items as its read step assigns them.
struct RecordItems {
  float wl, etr, abw, abo, abg;
};

struct RecordAhead {
  SlantInputs slant;  // ETR rescaled, SSAL, TAUL, the divisor and the items ABW, ABO, ABG
  SlantTerms t;
  Real TWAT18, TSCA18, TABS18, SKYR;
  // The rest of the line, where the lanes decided it (line_lanes.h), for
  // the reflectance walk from interval irf_found (each record of the block
  // taken to walk on from the one before it): at the record's turn, a run
  // state with that IRF gives the same walk and so the same line.
  bool line_known = false;
  std::int32_t irf_found = 0;
  ReflectanceStep walk{};
  LineAhead line;
};

inline constexpr int kRecordsAheadMost = kSlantBlockMost;

// The values of n <= kRecordsAheadMost records (items[j], with their
// wavelength terms terms[j]) at the run state's sun position, at ahead[j];
// aerosol_powers[j], when not null, is the record's aerosol_power
// (model/model.h) at the run's ALPHA, formed before; walks[j], when not
// null, the record's reflectance step formed before, taken where the walk
// reaches the record in the interval it was formed from.  lanes, when not
// null, receives the block's values as the vector unit formed them: record
// j's are its slant terms and line where ahead[j].line_known (the rest
// unspecified).
void form_records_ahead(RunState& run_state, const RecordItems* items, const WavelengthTerms* const* terms,
                        const long double* aerosol_powers, const WalkStep* walks, RecordAhead* ahead, int n,
                        BlockValues* lanes = nullptr);

// compute_spectral_line_known with the values formed ahead in place of
// their formation (the whole line when it is known and the run state's IRF
// is the one it was formed from); the record's items are in the run state
// as its read step assigned them.
void compute_spectral_line_ahead(RunState& run_state, const WavelengthTerms& terms, const RecordAhead& ahead);

}  // namespace irr
