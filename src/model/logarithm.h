// The model's natural logarithm: ln_ of the numeric core, except that a
// negative argument or -0 (as passed, rounded to single) ends the run with
// the logarithm condition.
#pragma once

#include <cmath>

#include "failure/failure_report.h"
#include "numeric/elementary.h"

namespace irr {

inline Ext ln_or_fail(Ext x) {
  const float a = to_single(x);
  if (std::signbit(a) && !std::isnan(a)) report_failure(kLogarithmOfNegative);
  return ln_(x);
}

}  // namespace irr
