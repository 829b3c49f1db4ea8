// The model's natural logarithm: ln_ of the numeric core, except that a
// negative argument or -0 (as passed, rounded to single) is the logarithm
// condition: the run state records it, and the run ends with it once the
// step that met it is over (nothing of that step is written).
#pragma once

#include <cmath>

#include "model/run_state.h"
#include "numeric/elementary.h"

namespace irr {

inline Ext ln_or_fail(RunState& run_state, Ext x) {
  const float a = to_single(x);
  if (std::signbit(a) && !std::isnan(a)) run_state.logarithm_failed = true;
  return ln_(x);
}

}  // namespace irr
