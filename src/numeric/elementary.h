// The elementary functions of the model.
//
// Each takes its arguments rounded to single precision, as when a single is
// passed to an intrinsic.  cos, sin, exp and pow return an unrounded extended
// result; ln returns a single.  sqrt works on its unrounded extended argument.
//
// Two implementations of exp, pow and ln sit behind these names:
//   - the reference path, the C library's long double functions;
//   - the fast path (elementary_fast.h), table-driven, in extended.
// Both must give identical single-precision model values; the build option
// IRRADSIM_REFERENCE_MATH makes the reference the default.
#pragma once

#include <cstdint>

#include "numeric/elementary_fast.h"
#include "numeric/exp_single_lanes.h"
#include "numeric/numeric.h"
#include "numeric/power_lanes.h"

namespace irr {

// Which path the calls take; tests and benchmarks switch it.
extern bool g_reference_math;
void use_reference_math(bool on);

Ext cos_(Ext x);
Ext sin_(Ext x);
Ext sqrt_(Ext x);

long double exp_reference(long double a);
// base ** exponent with the domain rules of the model: a negative base with
// a non-integer exponent is NaN; a zero base gives 0, +inf or 1 for a
// positive, negative or zero exponent.  Never fails.
long double pow_general(long double b, long double e);
// The logarithm's special arguments: +0 gives -inf; NaN and +inf pass
// through; a negative argument or -0 gives NaN (the model never passes one:
// model/logarithm.h ends the run first).
long double ln_general(long double a);

// A constant, not 1.0f / 0.0f: that division would run at each call.
inline constexpr float kInfinity = __builtin_inff();

// The argument as passed: rounded once to single precision.
inline long double passed(Ext x) { return static_cast<long double>(to_single(x)); }

inline Ext exp_(Ext x) {
  const float a = to_single(x);
  return Ext(g_reference_math ? exp_reference(a) : exp_fast(a));
}

// exp_(x) rounded to single, as the assignment of exp_(x) to a run-state
// real rounds it.
inline Ext exp_single_passed(float a) {
  // exp(+-0) is exactly 1 (an absent absorber makes this common).
  if (a == 0.0f) return Ext(1.0L);
  float f;
  if (!g_reference_math && exp_single_fast(a, &f)) return Ext(f);
  return Ext(static_cast<long double>(static_cast<float>(g_reference_math ? exp_reference(a) : exp_fast(a))));
}
inline Ext exp_single_(Ext x) { return exp_single_passed(to_single(x)); }

// exp_single_ of the passed arguments a[0..n), at once where the fast path
// decides them (exp_single_lanes.h: the same singles), at out.
inline void exp_single_many_(const float* a, float* out, int n) {
  constexpr int kMost = 64;
  for (int i0 = 0; i0 < n; i0 += kMost) {
    const int m = n - i0 < kMost ? n - i0 : kMost;
    const std::uint64_t decided = g_reference_math ? 0 : exp_single_fast_lanes(a + i0, out + i0, m);
    for (int i = 0; i < m; ++i) {
      const float x = a[i0 + i];
      if (x == 0.0f || ((decided >> i) & 1u) == 0) out[i0 + i] = to_single(exp_single_passed(x));
    }
  }
}

inline Ext pow_(Ext base, Ext exponent) {
  const float b = to_single(base);
  const float e = to_single(exponent);
  // A unit base or a zero exponent gives 1 whatever the other argument (an
  // absent absorber makes this common).
  if (b == 1.0f || e == 0.0f) return Ext(1.0L);
  long double r;
  // The fast path takes a positive finite base with a finite exponent and a
  // result within its range; the rest go the general way.
  if (!g_reference_math && b > 0.0f && b < kInfinity && e - e == 0.0f && pow_fast(b, e, &r)) return Ext(r);
  return Ext(pow_general(b, e));
}

// base ** e1 and base ** e2, as pow_(base, e1) and pow_(base, e2) give
// them; the fast path splits the logarithm of the base once for both.
struct PowerPair {
  Ext first, second;
};
inline PowerPair pow_pair_(Ext base, Ext e1, Ext e2) {
  const float b = to_single(base);
  if (g_reference_math || !(b > 0.0f && b < kInfinity) || b == 1.0f) return {pow_(base, e1), pow_(base, e2)};
  const fast_detail::Log2Parts l = fast_detail::log2_parts(b);
  auto power = [&](float e) {
    long double r;
    if (e == 0.0f) return Ext(1.0L);
    if (e - e == 0.0f && pow_fast_with(l, e, &r)) return Ext(r);
    return Ext(pow_general(b, e));
  };
  const Ext first = power(to_single(e1));
  return {first, power(to_single(e2))};
}

// The single nearest x, when no rounding boundary of single precision (a
// midpoint between two singles) lies within `margin` units in the last
// place of x rounded to double, and x is zero or of a normal single's size:
// then any value within margin - 1 such units of x rounds to the same
// single.  Otherwise false.  A caller that knows its x to within a relative
// error E of a value that the extended evaluation also meets to within E'
// passes a margin of at least 2^53 (E + E') + 1.
inline bool single_if_decided(Ext x, std::uint32_t margin, float* out) {
  return fast_detail::single_if_clear(static_cast<double>(x.v), margin, out);
}

// to_single(num / pow_(base, e)), formed with the power in double when the
// fast path decides it that way (pow_double: 2^-52.8; the quotient after
// the conversion of num and the division within 2^-51.3 of the exact one,
// which the extended evaluation meets within 2^-62; a margin of 256 units
// is 2^-45).  False otherwise, and on the reference path: the caller then
// evaluates num / pow_(base, e).
inline bool quotient_by_power_single(Ext num, Ext base, Ext exponent, float* out) {
  if (g_reference_math) return false;
  const float b = to_single(base);
  double power;
  // A unit base is pow_'s exact 1, left to the caller.
  if (b == 1.0f || !pow_double(b, to_single(exponent), &power)) return false;
  return fast_detail::single_if_clear(static_cast<double>(num.v) / power, 256, out);
}

// quotient_by_power_single's test for the numerators num[i], given in
// double, and the bases base[i] (singles, as the power takes them), for
// i < n, into decided[i] and out[i]; the powers formed at once on the
// vector unit (power_lanes.h: pow_double's doubles, or at AVX-512 within
// 2^-52.4).  A numerator within 2^-52 (1 + 2^-53) of the exact one (two
// roundings in double, or the extended value's conversion), which the
// extended evaluation meets within 2^-63, leaves the quotient within
// 2^-50.8 of the exact one: the margin of 256 units (2^-45) holds as
// above.  A unit base (an absent absorber) is
// taken too: pow_double's bound holds there (it gives 1 exactly), and pow_
// gives 1 exactly, so the quotient is the numerator.  Where decided[i] is
// false the caller evaluates num / pow_(base, exponent) in extended.
inline void quotients_by_power_single_many(const double* num, const float* base, Ext exponent, float* out,
                                           bool* decided, int n) {
  if (g_reference_math) {
    for (int i = 0; i < n; ++i) decided[i] = false;
    return;
  }
  constexpr int kMost = 32;
  double power[kMost];
  for (int i0 = 0; i0 < n; i0 += kMost) {
    const int m = n - i0 < kMost ? n - i0 : kMost;
    const std::uint64_t known = pow_double_lanes(base + i0, to_single(exponent), power, m);
    for (int i = 0; i < m; ++i) {
      decided[i0 + i] = ((known >> i) & 1u) && fast_detail::single_if_clear(num[i0 + i] / power[i], 256, &out[i0 + i]);
    }
  }
}

// 1 - base ** e1 and base ** e2 in double (one_minus_pow_and_pow_double:
// within 2^-48 and 2^-52.8 of them), for a rounding test of the
// expressions they enter; false on the reference path and outside that
// function's domain.
inline bool one_minus_power_and_power(Ext base, Ext e1, Ext e2, double* one_minus_first, double* second) {
  return !g_reference_math &&
         one_minus_pow_and_pow_double(to_single(base), to_single(e1), to_single(e2), one_minus_first, second);
}

// one_minus_power_and_power for the bases base[0..n) with the same two
// exponents, at once on the vector unit (power_lanes.h: the same
// doubles, or at AVX-512 within the same bounds), n <= 64; bit i of the
// result clear where it declines.
inline std::uint64_t one_minus_power_and_power_many(const float* base, Ext e1, Ext e2, double* one_minus_first,
                                                    double* second, int n) {
  if (g_reference_math) return 0;
  return one_minus_pow_and_pow_double_lanes(base, to_single(e1), to_single(e2), one_minus_first, second, n);
}

// Natural logarithm, result rounded to single.
inline Ext ln_(Ext x) {
  const float a = to_single(x);
  if (!g_reference_math && a > 0.0f && a < kInfinity) {
    float f;
    if (ln_single_fast(a, &f)) return Ext(f);
    return Ext(static_cast<long double>(static_cast<float>(ln_fast(a))));
  }
  return Ext(static_cast<long double>(static_cast<float>(ln_general(a))));
}

}  // namespace irr
