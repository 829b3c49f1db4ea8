// The elementary functions of the model.
//
// Each takes its arguments rounded to single precision, as when a single is
// passed to an intrinsic.  cos, sin, exp and pow return an unrounded extended
// result; ln returns a single.  sqrt works on its unrounded extended argument.
//
// Two implementations sit behind these names, chosen at build time:
//   - the reference path, the C library's long double functions;
//   - the fast path, built directly on the x87 instructions.
// Both must give identical single-precision model values.
#pragma once

#include "model/numeric.h"

namespace irr {

Ext cos_(Ext x);
Ext sin_(Ext x);
Ext exp_(Ext x);
// base ** exponent with the domain rules of the model: a negative base with
// a non-integer exponent is NaN; a zero base gives 0, +inf or 1 for a
// positive, negative or zero exponent.  Never fails.
Ext pow_(Ext base, Ext exponent);
// Natural logarithm, result rounded to single.  A negative argument or -0
// ends the run with the logarithm condition; +0 gives -inf.
Ext ln_(Ext x);
Ext sqrt_(Ext x);

// Selects the reference path (true) or the fast path for the calls that
// follow; the build option IRRADSIM_REFERENCE_MATH gives the default.
void use_reference_math(bool on);

}  // namespace irr
