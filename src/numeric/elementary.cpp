// Elementary functions of the model: the reference path on the C library's
// long double functions (about one unit in the last place of the 64-bit
// significand) and the domain rules that both paths share.
#include "numeric/elementary.h"

#include <cmath>

namespace irr {

#ifdef IRRADSIM_REFERENCE_MATH
bool g_reference_math = true;
#else
bool g_reference_math = false;
#endif

void use_reference_math(bool on) { g_reference_math = on; }

Ext cos_(Ext x) { return Ext(cosl(passed(x))); }
Ext sin_(Ext x) { return Ext(sinl(passed(x))); }
Ext sqrt_(Ext x) { return Ext(sqrtl(x.v)); }

long double exp_reference(long double a) { return expl(a); }

long double pow_general(long double b, long double e) {
  if (b == 0.0L) {
    // Either sign of zero: 0, +inf or 1; a NaN exponent stays NaN.
    if (e > 0.0L) return 0.0L;
    if (e < 0.0L) return HUGE_VALL;
    if (e == 0.0L) return 1.0L;
    return e;
  }
  // A unit base or a zero exponent gives 1 whatever the other argument.
  if (b == 1.0L || e == 0.0L) return 1.0L;
  return powl(b, e);
}

long double ln_general(long double a) { return logl(a); }

}  // namespace irr
