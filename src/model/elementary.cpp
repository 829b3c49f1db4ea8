// Elementary functions of the model: the reference path on the C library's
// long double functions (accurate to about one unit in the last place of the
// 64-bit significand), and the domain rules that both paths share.
#include "model/elementary.h"

#include <cmath>

#include "runtime/failure_report.h"

namespace irr {

namespace {

// The argument as passed: rounded once to single precision.
inline long double passed(Ext x) { return static_cast<long double>(to_single(x)); }

}  // namespace

Ext cos_(Ext x) { return Ext(cosl(passed(x))); }
Ext sin_(Ext x) { return Ext(sinl(passed(x))); }
Ext sqrt_(Ext x) { return Ext(sqrtl(x.v)); }

#ifndef IRRADSIM_FAST_MATH_PATH
Ext exp_(Ext x) { return Ext(expl(passed(x))); }

Ext pow_(Ext base, Ext exponent) {
  const long double b = passed(base);
  const long double e = passed(exponent);
  if (b == 0.0L) {
    // Either sign of zero: 0, +inf or 1; a NaN exponent stays NaN.
    if (e > 0.0L) return Ext(0.0L);
    if (e < 0.0L) return Ext(HUGE_VALL);
    if (e == 0.0L) return Ext(1.0L);
    return Ext(e);
  }
  return Ext(powl(b, e));
}

Ext ln_(Ext x) {
  const long double a = passed(x);
  if (std::signbit(a) && !std::isnan(a)) report_failure(kLogarithmOfNegative);
  return Ext(static_cast<long double>(static_cast<float>(logl(a))));
}
#endif

}  // namespace irr
