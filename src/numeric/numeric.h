// The numeric core of the model.
//
// Run-state reals are IEEE single precision; every expression is evaluated in
// the x87 extended format (64-bit significand) from the single values of its
// operands, in the order written, and rounded once to single when assigned.
//
//   Ext   an extended intermediate.  Its operators accept only Ext, so a
//         float can never slip into an SSE single-precision operation.
//   Real  a run-state real: stores a float, reads as an exact Ext, and
//         rounds an Ext to single (nearest, ties to even) on assignment.
//   lit   a single-precision literal: lit(1.8f) is the float nearest 1.8.
//
// The elementary functions of elementary.h round their arguments to single
// when passed, as the arithmetic rules require.
#pragma once

#include <cstdint>

namespace irr {

struct Ext {
  long double v;
  constexpr explicit Ext(long double x) : v(x) {}
};

// No contraction and no reassociation: each operator is one x87 operation,
// rounded to the 64-bit significand.
constexpr Ext operator+(Ext a, Ext b) { return Ext(a.v + b.v); }
constexpr Ext operator-(Ext a, Ext b) { return Ext(a.v - b.v); }
constexpr Ext operator*(Ext a, Ext b) { return Ext(a.v * b.v); }
constexpr Ext operator/(Ext a, Ext b) { return Ext(a.v / b.v); }
constexpr Ext operator-(Ext a) { return Ext(-a.v); }
constexpr bool operator>(Ext a, Ext b) { return a.v > b.v; }

// A single-precision literal, entering the expression exactly.
constexpr Ext lit(float f) { return Ext(static_cast<long double>(f)); }

// An integer operand, converted exactly.
constexpr Ext integer(std::int32_t i) { return Ext(static_cast<long double>(i)); }

// Round an extended value once to single precision.
inline float to_single(Ext e) { return static_cast<float>(e.v); }

struct Real {
  float v = 0.0f;

  Real() = default;
  constexpr explicit Real(float f) : v(f) {}
  Real& operator=(Ext e) {
    v = to_single(e);
    return *this;
  }
  Real(const Real&) = default;
  Real& operator=(const Real&) = default;
  constexpr operator Ext() const { return Ext(static_cast<long double>(v)); }  // NOLINT
};

// Binary operators between run-state reals and extended values.  A Real
// converts exactly to Ext; these overloads make mixed expressions resolve
// without ever forming a float operation.
constexpr Ext operator+(Real a, Real b) { return Ext(a) + Ext(b); }
constexpr Ext operator-(Real a, Real b) { return Ext(a) - Ext(b); }
constexpr Ext operator*(Real a, Real b) { return Ext(a) * Ext(b); }
constexpr Ext operator/(Real a, Real b) { return Ext(a) / Ext(b); }
constexpr Ext operator-(Real a) { return -Ext(a); }
constexpr bool operator>(Real a, Ext b) { return Ext(a) > b; }
constexpr bool operator>(Real a, Real b) { return Ext(a) > Ext(b); }

}  // namespace irr
