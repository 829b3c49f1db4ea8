// The steps of a spectral line that follow the slant-path terms, written
// once for any state that names the run state's variables: the run state
// itself, or a record's line formed ahead of its turn (model/position_free.h).
// Each is the fixed sequence of assignments of its step.
#pragma once

#include "numeric/numeric.h"

namespace irr {

// DIFM and DIFH before the short-wavelength correction.
template <class State>
inline void multiple_reflection_in(State& s) {
  s.DIFM = ((s.DNORM * s.CZEN + (s.DIFR + s.DIFA)) * s.RGND * s.SKYR) / (lit(1.0f) - s.RGND * s.SKYR);
  s.DIFH = (s.DIFR + s.DIFA) + s.DIFM;
}

// DIFH corrected by CFAC, the horizontal GLOB and DIFF.
template <class State>
inline void corrected_totals_in(State& s) {
  s.DIFH = s.DIFH * s.CFAC;
  s.GLOB = s.DNORM * s.CZEN + s.DIFH;
  s.DIFF = s.DIFH;
}

// DGRT ... GLOB on a tilted or sun-facing surface.
template <class State>
inline void tilted_irradiance_in(State& s) {
  s.DGRT = (s.GLOB * s.RGND * (lit(1.0f) - s.CTILT)) / lit(2.0f);  // horizontal GLOB
  s.RDIR = s.DNORM / s.ETR;
  s.DCIRC = (s.DIFH * s.RDIR * s.CINC) / s.CZEN;
  s.DISOT = ((lit(1.0f) - s.RDIR) * s.DIFH * (lit(1.0f) + s.CTILT)) / lit(2.0f);
  s.DIFF = (s.DCIRC + s.DISOT) + s.DGRT;
  s.GLOB = s.DNORM * s.CINC + s.DIFF;
}

// PGEV, PDEV from PGLOB, PDIR and EPEV.
template <class State>
inline void per_electronvolt_fluxes_in(State& s) {
  s.PGEV = (s.PGLOB * s.WL) / s.EPEV;
  s.PDEV = (s.PDIR * s.WL) / s.EPEV;
}

// PGLOB, PGEV, PDIR, PDEV from EPEV and the irradiances (each assignment
// reads only those before it: the per-eV fluxes may follow the others).
template <class State>
inline void photon_fluxes_in(State& s) {
  s.PGLOB = s.GLOB * s.WL * s.PHOTF;
  s.PDIR = s.DNORM * s.WL * s.PHOTF;
  per_electronvolt_fluxes_in(s);
}

}  // namespace irr
