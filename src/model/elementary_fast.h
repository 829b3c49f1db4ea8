// The fast path of exp, pow and ln: table-driven reductions and short
// polynomials evaluated in x87 extended arithmetic.  Arguments are the single
// values as passed, in extended.
#pragma once

namespace irr {

// Any single argument (NaN gives NaN).
long double exp_fast(long double x);
// Only for a finite positive base other than 1 and a finite nonzero
// exponent, whose result lies within 2^+-60; false (and no result) outside.
// elementary.cpp routes every other case to the C library's rules.
bool pow_fast(long double base, long double exponent, long double* result);
// Only for a finite positive argument.
long double ln_fast(long double x);

}  // namespace irr
