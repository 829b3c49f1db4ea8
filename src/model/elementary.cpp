// Elementary functions of the model, with the domain rules both paths
// share.  The reference path is the C library's long double functions
// (about one unit in the last place of the 64-bit significand); the fast
// path is elementary_fast.cpp.  The build option IRRADSIM_REFERENCE_MATH
// makes the reference the default; tests and benchmarks may switch.
#include "model/elementary.h"

#include <cmath>

#include "model/elementary_fast.h"
#include "runtime/failure_report.h"

namespace irr {

#ifdef IRRADSIM_REFERENCE_MATH
bool g_reference_math = true;
#else
bool g_reference_math = false;
#endif

void use_reference_math(bool on) { g_reference_math = on; }

namespace {

// The argument as passed: rounded once to single precision.
inline long double passed(Ext x) { return static_cast<long double>(to_single(x)); }

}  // namespace

Ext cos_(Ext x) { return Ext(cosl(passed(x))); }
Ext sin_(Ext x) { return Ext(sinl(passed(x))); }
Ext sqrt_(Ext x) { return Ext(sqrtl(x.v)); }

Ext exp_(Ext x) {
  const long double a = passed(x);
  return Ext(g_reference_math ? expl(a) : exp_fast(a));
}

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
  if (g_reference_math) return Ext(powl(b, e));
  // A unit base or a zero exponent gives 1 whatever the other argument.
  if (b == 1.0L || e == 0.0L) return Ext(1.0L);
  // The fast path covers a finite positive base with a finite exponent;
  // every other case follows the C library's rules.
  long double r;
  if (b > 0.0L && b != HUGE_VALL && std::isfinite(e) && pow_fast(b, e, &r)) return Ext(r);
  return Ext(powl(b, e));
}

Ext ln_(Ext x) {
  const long double a = passed(x);
  if (std::signbit(a) && !std::isnan(a)) report_failure(kLogarithmOfNegative);
  if (g_reference_math || !(a > 0.0L) || a == HUGE_VALL) return Ext(static_cast<long double>(static_cast<float>(logl(a))));
  return Ext(static_cast<long double>(static_cast<float>(ln_fast(a))));
}

}  // namespace irr
