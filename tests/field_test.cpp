// Fields of the report: fixed-point, exponent and integer rendering, and
// the two exact pieces under them (scaling by a power of ten, decimal
// exponent).
//
// Independent reference for exact values: the C library prints the exact
// decimal expansion of a double when asked for enough digits, and strtod
// rounds a decimal string of any length correctly.  A float times 10^n is
// its own exact digits with the exponent moved by n.
#include "io/field.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "io/decimal_exponent.h"
#include "io/exact_scale.h"
#include "io/field_shown_value.h"
#include "io/field_value.h"
#include "io/fixed_lines_lanes.h"
#include "io/fixed_shown_values_lanes.h"
#include "io/photon_lines_lanes.h"
#include "io/write_statement.h"
#include "numeric/exp_single_lanes.h"

namespace {

constexpr float bits(std::uint32_t b) { return std::bit_cast<float>(b); }

std::string fixed(float x, int w, int d) {
  std::string s(static_cast<std::size_t>(w), '\0');
  irr::render_fixed(x, w, d, s.data());
  return s;
}

std::string exponent(float x, int w, int d) {
  std::string s(static_cast<std::size_t>(w), '\0');
  irr::render_exponent(x, w, d, s.data());
  return s;
}

std::string integer(std::int32_t v, int w, int m) {
  std::string s(static_cast<std::size_t>(w), '\0');
  irr::render_integer(v, w, m, s.data());
  return s;
}

// The exact decimal expansion of a non-negative finite float, nonzero:
// value = digits[0].digits[1..] * 10^exp10.
struct ExactDecimal {
  std::string digits;
  int exp10;
};

ExactDecimal exact_decimal(float a) {
  // 200 digits after the first: a float needs at most 112 significant ones.
  char buf[256];
  std::snprintf(buf, sizeof buf, "%.200e", static_cast<double>(a));
  const std::string s(buf);
  const std::size_t e = s.find('e');
  ExactDecimal r;
  r.digits = s.substr(0, 1) + s.substr(2, e - 2);
  r.exp10 = std::atoi(s.c_str() + e + 1);
  // The expansion ended well before the last printed digit: nothing was rounded.
  EXPECT_EQ(r.digits.find_first_not_of('0', 120), std::string::npos) << s;
  return r;
}

// The double nearest to a * 10^n, by way of the exact digits.
double reference_scale(float a, int n) {
  const ExactDecimal x = exact_decimal(a);
  const std::string text = x.digits.substr(0, 1) + "." + x.digits.substr(1) + "e" + std::to_string(x.exp10 + n);
  return std::strtod(text.c_str(), nullptr);
}

// -1, 0 or 1 as the fraction of the exact a * 10^n is below, at or above
// one half (a * 10^n at least 1).
int exact_fraction_against_half(float a, int n) {
  const ExactDecimal x = exact_decimal(a);
  const std::size_t integer_digits = static_cast<std::size_t>(x.exp10 + n + 1);
  const std::string fraction = x.digits.substr(integer_digits);
  if (fraction[0] != '5') return fraction[0] < '5' ? -1 : 1;
  return fraction.find_first_not_of('0', 1) == std::string::npos ? 0 : 1;
}

// The decimal exponent read off the exact expansion: p - 1 is the exponent
// of its first digit.
int reference_decimal_exponent(float x) { return exact_decimal(std::fabs(x)).exp10 + 1; }

struct RealCase {
  float x;
  int w, d;
  const char* field;
};

void PrintTo(const RealCase& c, std::ostream* os) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.9g (0x%08X) w=%d d=%d", static_cast<double>(c.x), std::bit_cast<std::uint32_t>(c.x),
                c.w, c.d);
  *os << buf;
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// Floats whose digits are decided by a product that the rounding to double
// turns into exactly k + 1/2 although the exact product lies below it: the
// field rounds up where the exact value would round down.
//   name                  bits        decimal exponent p, scale 9 - p
constexpr float kTieFastMul = bits(0x383CC043);   // 4.500175055e-05, p -4,  10^13
constexpr float kTieSlowMul = bits(0x279B0EF5);   // 4.303735865e-15, p -14, 10^23
constexpr float kTieFastDiv = bits(0x620647A2);   // 6.192563485e+20, p 21,  10^-12
constexpr float kTieSlowDiv = bits(0x7A28B88E);   // 2.190122715e+35, p 36,  10^-27
constexpr float kTieFastMul2 = bits(0x2AD19E41);  // 3.723566865e-13, p -12, 10^21
constexpr float kTieFastDiv2 = bits(0x6706FD83);  // 6.374735745e+23, p 24,  10^-15
constexpr float kTieSlowMul2 = bits(0x01C007F9);  // 7.054110125e-38, p -37, 10^46
constexpr float kTieSlowDiv2 = bits(0x7F56CC86);  // 2.855167375e+38, p 39,  10^-30
constexpr float kTieSlowMul8 = bits(0x02C007F9);  // 2.82164405e-37,  p -36, 10^44 (8 digits)

// ---------------------------------------------------------------------------
// Fixed-point fields

class FixedField : public ::testing::TestWithParam<RealCase> {};

TEST_P(FixedField, Renders) {
  const RealCase& c = GetParam();
  EXPECT_EQ(fixed(c.x, c.w, c.d), c.field);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FixedField,
    ::testing::Values(
        RealCase{0.305f, 7, 4, " 0.3050"},
        // Halves go away from zero, decided on the stored value.
        RealCase{0.125f, 7, 2, "   0.13"}, RealCase{-0.125f, 7, 2, "  -0.13"}, RealCase{0.375f, 7, 2, "   0.38"},
        RealCase{0.145f, 7, 2, "   0.14"},  // stored 0.144999995...
        RealCase{2.675f, 7, 2, "   2.67"},  // stored 2.674999952...
        RealCase{0.015f, 7, 2, "   0.01"},  // stored 0.014999999...
        RealCase{0.006f, 7, 2, "   0.01"},
        // Rounding to zero: no sign, a 0 before the point.
        RealCase{-0.001f, 7, 2, "   0.00"}, RealCase{-0.005f, 7, 2, "   0.00"}, RealCase{0.0f, 10, 4, "    0.0000"},
        // Negative zero.
        RealCase{bits(0x80000000), 7, 2, "   0.00"}, RealCase{bits(0x80000000), 3, 2, ".00"},
        RealCase{bits(0x80000000), 2, 2, "**"},
        // Carry into a new leading digit.
        RealCase{99.995f, 7, 2, " 100.00"}, RealCase{9.99996f, 7, 4, "10.0000"}, RealCase{0.995f, 7, 2, "   1.00"},
        RealCase{-9.99996f, 8, 4, "-10.0000"}, RealCase{-9.99996f, 7, 4, "*******"},
        // Width: full, too narrow, and the 0 before the point only with room.
        RealCase{1013.0f, 7, 2, "1013.00"}, RealCase{-1013.0f, 7, 2, "*******"}, RealCase{1013.0f, 6, 2, "******"},
        RealCase{12345.678f, 7, 2, "*******"}, RealCase{bits(0x7F7FFFFF), 7, 2, "*******"},
        RealCase{-0.5f, 7, 4, "-0.5000"}, RealCase{-0.5f, 6, 4, "-.5000"}, RealCase{-0.5f, 5, 4, "*****"},
        RealCase{0.5f, 4, 2, "0.50"}, RealCase{0.5f, 3, 2, ".50"}, RealCase{0.5f, 2, 2, "**"},
        // No digits after the point: the point ends the digits.
        RealCase{1013.0f, 7, 0, "  1013."}, RealCase{2.5f, 7, 0, "     3."}, RealCase{-2.5f, 7, 0, "    -3."},
        RealCase{0.5f, 7, 0, "     1."}, RealCase{0.25f, 7, 0, "     0."},
        // Nine significant digits at most; further positions show 0.
        RealCase{1234567.0f, 10, 2, "1234567.00"},             // p + d = 9: all from the value
        RealCase{123456789012.0f, 16, 2, " 123456791000.00"},  // stored 123456790528
        RealCase{0.1f, 15, 12, " 0.100000001000"},             // stored 0.100000001490...
        RealCase{bits(0x7F7FFFFF), 50, 2, "        340282347000000000000000000000000000000.00"},
        // Denormals.
        RealCase{bits(0x000116C2), 7, 2, "   0.00"},  // 1e-40
        RealCase{bits(0x800116C2), 7, 2, "   0.00"},  // -1e-40
        RealCase{bits(0x000116C2), 60, 50, "        0.00000000000000000000000000000000000000009999946100"},
        RealCase{bits(0x00000001), 60, 54, "    0.000000000000000000000000000000000000000000001401298460"},
        // Infinities and not-a-numbers.
        RealCase{kInf, 7, 2, "*******"}, RealCase{-kInf, 7, 2, "*******"}, RealCase{bits(0x7FC00000), 7, 2, "*******"},
        RealCase{bits(0xFFC00000), 10, 4, "**********"}, RealCase{bits(0x7F800001), 7, 2, "*******"},
        // Ties produced by the rounding to double (nine-digit rounding).
        RealCase{kTieFastMul, 20, 15, "   0.000045001750600"},
        RealCase{kTieSlowMul, 30, 25, "   0.0000000000000043037358700"},
        RealCase{kTieFastDiv, 26, 2, "  619256349000000000000.00"},
        RealCase{kTieSlowDiv, 40, 2, " 219012272000000000000000000000000000.00"}));

// ---------------------------------------------------------------------------
// Exponent fields

class ExponentField : public ::testing::TestWithParam<RealCase> {};

TEST_P(ExponentField, Renders) {
  const RealCase& c = GetParam();
  EXPECT_EQ(exponent(c.x, c.w, c.d), c.field);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExponentField,
    ::testing::Values(
        RealCase{0.0f, 10, 4, "0.0000E+00"}, RealCase{bits(0x80000000), 10, 4, "0.0000E+00"},
        RealCase{3.7812e13f, 10, 4, "0.3781E+14"}, RealCase{-3.7812e13f, 10, 4, "-.3781E+14"},
        RealCase{-0.0025f, 10, 4, "-.2500E-02"}, RealCase{0.5f, 10, 4, "0.5000E+00"},
        RealCase{1.0f, 10, 4, "0.1000E+01"}, RealCase{0.1f, 10, 4, "0.1000E+00"},  // stored just above 0.1
        RealCase{bits(0x3DCCCCCC), 10, 4, "0.1000E+00"},  // the float below: p -1, carries back
        RealCase{1e10f, 10, 4, "0.1000E+11"},
        // Halves away from zero.
        RealCase{12345.0f, 10, 4, "0.1235E+05"}, RealCase{1234.5f, 10, 4, "0.1235E+04"},
        // Carry into a new leading digit.
        RealCase{0.99996f, 10, 4, "0.1000E+01"}, RealCase{99995.0f, 10, 4, "0.1000E+06"},
        RealCase{9.9995f, 10, 4, "0.1000E+02"}, RealCase{9.9994f, 10, 4, "0.9999E+01"},
        RealCase{-0.99996f, 10, 4, "-.1000E+01"},
        // Width.
        RealCase{3.7812e13f, 9, 4, ".3781E+14"}, RealCase{-3.7812e13f, 9, 4, "*********"},
        RealCase{3.7812e13f, 8, 4, "********"}, RealCase{0.5f, 12, 4, "  0.5000E+00"},
        RealCase{0.5f, 12, 6, "0.500000E+00"},
        // Sixteen digits: the scaled value is an odd integer of double, and
        // adding the half must not round it up.
        RealCase{0.9f, 23, 16, " 0.8999999761581421E+00"}, RealCase{0.6f, 23, 16, " 0.6000000238418579E+00"},
        // Extremes and denormals.
        RealCase{bits(0x7F7FFFFF), 10, 4, "0.3403E+39"}, RealCase{bits(0xFF7FFFFF), 10, 4, "-.3403E+39"},
        RealCase{1.0e-40f, 10, 4, "0.1000E-39"},          // stored 9.99994610e-41
        RealCase{bits(0x00000001), 10, 4, "0.1401E-44"},  // the smallest denormal
        RealCase{bits(0x807FFFFF), 10, 4, "-.1175E-37"},  // the largest negative denormal
        // Infinities and not-a-numbers.
        RealCase{kInf, 10, 4, "**********"}, RealCase{-kInf, 10, 4, "**********"},
        RealCase{bits(0x7FC00000), 10, 4, "**********"}, RealCase{bits(0xFFFFFFFF), 12, 4, "************"},
        // Ties produced by the rounding to double.
        RealCase{kTieSlowMul2, 16, 9, " 0.705411013E-37"}, RealCase{kTieFastMul2, 16, 9, " 0.372356687E-12"},
        RealCase{kTieFastDiv2, 16, 9, " 0.637473575E+24"}, RealCase{kTieSlowDiv2, 16, 9, " 0.285516738E+39"},
        RealCase{kTieSlowMul8, 15, 8, " 0.28216441E-36"}));

// The tie cases above are what they claim: the double product is exactly
// k + 1/2, the exact product lies below it (and the fast or slow path of the
// scaling is the one named).
TEST(FieldTies, RoundedProductsAreExactHalvesAboveTheExactValue) {
  struct Tie {
    float a;
    int digits;  // 9 (nine-digit rounding, or exponent field with 9) or 8
  };
  for (const Tie t :
       {Tie{kTieFastMul, 9}, Tie{kTieSlowMul, 9}, Tie{kTieFastDiv, 9}, Tie{kTieSlowDiv, 9}, Tie{kTieFastMul2, 9},
        Tie{kTieFastDiv2, 9}, Tie{kTieSlowMul2, 9}, Tie{kTieSlowDiv2, 9}, Tie{kTieSlowMul8, 8}}) {
    const int n = t.digits - irr::decimal_exponent(t.a);
    SCOPED_TRACE(::testing::Message() << std::bit_cast<std::uint32_t>(t.a) << " n=" << n);
    const double y = irr::scale_correctly_rounded(t.a, n);
    EXPECT_EQ(y - std::floor(y), 0.5);
    EXPECT_EQ(exact_fraction_against_half(t.a, n), -1);
  }
}

// ---------------------------------------------------------------------------
// Integer fields

struct IntegerCase {
  std::int32_t v;
  int w, m;
  const char* field;
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.v << " w=" << c.w << " m=" << c.m; }

class IntegerField : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerField, Renders) {
  const IntegerCase& c = GetParam();
  EXPECT_EQ(integer(c.v, c.w, c.m), c.field);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IntegerField,
    ::testing::Values(IntegerCase{0, 6, 1, "     0"}, IntegerCase{-5, 6, 1, "    -5"},
                      IntegerCase{172, 7, 1, "    172"}, IntegerCase{-99999, 6, 1, "-99999"},
                      IntegerCase{999999, 6, 1, "999999"}, IntegerCase{-100000, 6, 1, "******"},
                      IntegerCase{1234567, 6, 1, "******"}, IntegerCase{1000000, 6, 1, "******"},
                      IntegerCase{9999999, 7, 1, "9999999"}, IntegerCase{10000000, 7, 1, "*******"},
                      IntegerCase{2147483647, 10, 1, "2147483647"}, IntegerCase{-2147483647 - 1, 11, 1, "-2147483648"},
                      IntegerCase{-2147483647 - 1, 10, 1, "**********"},
                      // At least m digits.
                      IntegerCase{5, 6, 3, "   005"}, IntegerCase{-5, 6, 3, "  -005"}, IntegerCase{0, 3, 3, "000"},
                      IntegerCase{0, 2, 3, "**"}, IntegerCase{12345, 6, 3, " 12345"}));

// ---------------------------------------------------------------------------
// Scaling by a power of ten

// Random floats: uniform bit patterns over the positive finite range, and
// values of the sizes the report shows.
std::vector<float> random_floats(std::uint32_t seed, int count) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<std::uint32_t> any_bits(1, 0x7F7FFFFF);
  std::uniform_real_distribution<float> moderate(0.0f, 1.0e5f);
  std::vector<float> r;
  for (int i = 0; i < count; ++i) {
    const float x = i % 2 ? bits(any_bits(g)) : moderate(g);
    if (x != 0.0f) r.push_back(x);
  }
  return r;
}

TEST(ScaleByPowerOfTen, SlowPathAgreesWithFastPathUpToTwentyTwo) {
  for (const float a : random_floats(1, 20000)) {
    for (int n = -22; n <= 22; ++n) {
      ASSERT_EQ(irr::scale_correctly_rounded_by_integers(a, n), irr::scale_correctly_rounded(a, n))
          << std::bit_cast<std::uint32_t>(a) << " n=" << n;
    }
  }
}

// Products with exactly 54 significant bits are halfway between two doubles:
// m * 5^13 for odd m between 2^53 / 5^13 and 2^54 / 5^13.
TEST(ScaleByPowerOfTen, ExactMidpointsRoundToEven) {
  for (std::uint32_t m = 7378699; m < 14757395; m += 2 * 9973) {
    const float a = static_cast<float>(m);
    ASSERT_EQ(static_cast<std::uint32_t>(a), m);
    for (const float s : {a, std::ldexp(a, -40), std::ldexp(a, 20)}) {
      const double r = irr::scale_correctly_rounded_by_integers(s, 13);
      EXPECT_EQ(r, irr::scale_correctly_rounded(s, 13)) << m;
      EXPECT_EQ(r, reference_scale(s, 13)) << m;
    }
  }
}

TEST(ScaleByPowerOfTen, IsCorrectlyRoundedBeyondTwentyTwo) {
  std::mt19937 g(7);
  for (const float a : random_floats(2, 3000)) {
    // Keep a * 10^n within the normal range of double.
    const int p = reference_decimal_exponent(a);
    for (int k = 0; k < 6; ++k) {
      int n = static_cast<int>(g() % 121) - 60;
      if (n >= -22 && n <= 22) n += n < 0 ? -23 : 23;
      if (p + n > 300 || p + n < -300) continue;
      ASSERT_EQ(irr::scale_correctly_rounded(a, n), reference_scale(a, n))
          << std::bit_cast<std::uint32_t>(a) << " n=" << n;
    }
  }
  // The scalings the fields of a report make: 10^(9-p) and 10^(4-p) for
  // every decimal exponent of a float.
  for (const float a : random_floats(3, 3000)) {
    const int p = reference_decimal_exponent(a);
    for (const int n : {9 - p, 4 - p}) {
      ASSERT_EQ(irr::scale_correctly_rounded(a, n), reference_scale(a, n))
          << std::bit_cast<std::uint32_t>(a) << " n=" << n;
    }
  }
}

TEST(ScaleByPowerOfTen, DecidesTheTieCasesLikeTheExactRounding) {
  for (const float a : {kTieSlowMul, kTieSlowDiv, kTieSlowMul2, kTieSlowDiv2, kTieSlowMul8, kTieFastMul, kTieFastDiv}) {
    for (const int digits : {8, 9}) {
      const int n = digits - reference_decimal_exponent(a);
      EXPECT_EQ(irr::scale_correctly_rounded_by_integers(a, n), reference_scale(a, n))
          << std::bit_cast<std::uint32_t>(a);
    }
  }
}

TEST(ScaleByPowerOfTen, ZeroAndExactPowers) {
  EXPECT_EQ(irr::scale_correctly_rounded(0.0f, 30), 0.0);
  EXPECT_EQ(irr::scale_correctly_rounded_by_integers(0.0f, -30), 0.0);
  EXPECT_EQ(irr::scale_correctly_rounded(1.0f, 30), 1e30);
  EXPECT_EQ(irr::scale_correctly_rounded(1.0f, -30), 1e-30);
  EXPECT_EQ(irr::scale_correctly_rounded(1e10f, -40), 1e-30);
  EXPECT_EQ(irr::scale_correctly_rounded(bits(0x00000001), 45), reference_scale(bits(0x00000001), 45));
}

// ---------------------------------------------------------------------------
// Decimal exponent

TEST(DecimalExponent, NamedValues) {
  EXPECT_EQ(irr::decimal_exponent(0.305f), 0);
  EXPECT_EQ(irr::decimal_exponent(6.9f), 1);
  EXPECT_EQ(irr::decimal_exponent(1013.0f), 4);
  EXPECT_EQ(irr::decimal_exponent(-1013.0f), 4);
  EXPECT_EQ(irr::decimal_exponent(1.0f), 1);
  EXPECT_EQ(irr::decimal_exponent(std::nextafter(1.0f, 0.0f)), 0);
  EXPECT_EQ(irr::decimal_exponent(10.0f), 2);
  EXPECT_EQ(irr::decimal_exponent(0.1f), 0);  // 0.1f is 0.100000001490...
  EXPECT_EQ(irr::decimal_exponent(bits(0x3DCCCCCC)), -1);
  EXPECT_EQ(irr::decimal_exponent(1e-10f), -9);  // 1e-10f is 1.00000001335e-10
  EXPECT_EQ(irr::decimal_exponent(1e-5f), -5);   // 1e-5f is 9.99999974738e-06
  EXPECT_EQ(irr::decimal_exponent(bits(0x00000001)), -44);
  EXPECT_EQ(irr::decimal_exponent(bits(0x7F7FFFFF)), 39);
}

// Around every power of ten a float can reach: the float nearest to it and
// two neighbours on each side.
TEST(DecimalExponent, AroundEveryPowerOfTen) {
  for (int k = -45; k <= 38; ++k) {
    const std::string text = "1e" + std::to_string(k);
    float f = std::strtof(text.c_str(), nullptr);
    ASSERT_NE(f, 0.0f) << k;
    f = std::nextafter(std::nextafter(f, 0.0f), 0.0f);
    for (int i = 0; i < 5; ++i, f = std::nextafter(f, kInf)) {
      if (f == 0.0f || std::isinf(f)) continue;
      const int p = reference_decimal_exponent(f);
      EXPECT_TRUE(p == k || p == k + 1) << k;
      EXPECT_EQ(irr::decimal_exponent(f), p) << text << " neighbour " << i - 2;
      EXPECT_EQ(irr::decimal_exponent(-f), p) << text << " neighbour " << i - 2;
      EXPECT_EQ(irr::magnitude_at_least_power_of_ten(f, k), p == k + 1) << text << " neighbour " << i - 2;
    }
  }
}

// Each threshold is the smallest float at or above its power of ten, found
// again by exact comparison.
TEST(DecimalExponent, ThresholdsAreTheSmallestFloatsAtOrAbovePowersOfTen) {
  for (int k = irr::kLowestThresholdPower; k <= irr::kHighestThresholdPower; ++k) {
    const float t = irr::power_of_ten_threshold(k);
    if (std::isinf(t)) {
      EXPECT_FALSE(irr::at_least_power_of_ten_by_integers(std::numeric_limits<float>::max(), k)) << k;
      continue;
    }
    EXPECT_TRUE(irr::at_least_power_of_ten_by_integers(t, k)) << k;
    const float below = std::nextafter(t, 0.0f);
    if (below != 0.0f) {
      EXPECT_FALSE(irr::at_least_power_of_ten_by_integers(below, k)) << k;
    }
  }
}

// The estimate from the binary exponent holds for a whole binade when it
// holds at both ends; every binade of the floats, subnormal ones included.
TEST(DecimalExponent, BothEndsOfEveryBinade) {
  for (int e = -148; e <= 128; ++e) {
    const float lowest = std::ldexp(1.0f, e - 1);
    const float highest = e == 128 ? std::numeric_limits<float>::max() : std::nextafter(std::ldexp(1.0f, e), 0.0f);
    for (const float f : {lowest, highest}) {
      EXPECT_EQ(irr::decimal_exponent(f), reference_decimal_exponent(f)) << "binade 2^" << e - 1;
    }
  }
}

TEST(DecimalExponent, RandomFloats) {
  for (const float a : random_floats(4, 20000)) {
    ASSERT_EQ(irr::decimal_exponent(a), reference_decimal_exponent(a)) << std::bit_cast<std::uint32_t>(a);
  }
}

// ---------------------------------------------------------------------------
// The values fields show, without their text

// The floats that decide a field of w and d: both sides of the halves
// between its decimals and of its widths' limits, and of the exact powers'
// end at 10^22 for an exponent field; the specials; random bit patterns.
std::vector<float> hard_floats_for(int d) {
  std::vector<float> r = {0.0f,
                          -0.0f,
                          std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::min(),
                          std::numeric_limits<float>::max()};
  const auto around = [&r](double v) {
    const auto f = static_cast<float>(v);
    for (const float g : {f, std::nextafter(f, 0.0f), std::nextafter(f, std::numeric_limits<float>::infinity())})
      r.push_back(g);
  };
  for (int k = -40; k <= 38; ++k) around(std::pow(10.0, k));
  for (int k = 0; k < 2000; ++k) around((k + 0.5) / std::pow(10.0, d));
  for (const double limit : {9.99995, 99.99995, 999.99995, 9999.99995, 99999.9995})
    for (int k = 0; k < 4; ++k) around(limit + (k - 2) * 1e-4);
  for (const float a : random_floats(7, 20000)) r.push_back(a);
  const std::size_t n = r.size();
  for (std::size_t i = 0; i < n; ++i) r.push_back(-r[i]);
  return r;
}

template <std::uint8_t Code, int W, int D>
void expect_shown_values_read_back() {
  SCOPED_TRACE(::testing::Message() << (Code == irr::kFixedField ? "F" : "E") << W << "." << D);
  for (const float x : hard_floats_for(D)) {
    char text[W];
    irr::render_real_field<Code, W, D>(x, text);
    const double read = irr::field_value(text, W);
    const double shown = irr::shown_value<Code, W, D>(x);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(shown), std::bit_cast<std::uint64_t>(read))
        << std::bit_cast<std::uint32_t>(x) << " '" << std::string(text, W) << "'";
  }
}

// Every shape the report writes, and a few around them, bit for bit (NaN
// included) against the field's text read back.
TEST(ShownValue, IsTheRenderedFieldReadBack) {
  expect_shown_values_read_back<irr::kFixedField, 7, 4>();
  expect_shown_values_read_back<irr::kFixedField, 10, 4>();
  expect_shown_values_read_back<irr::kFixedField, 10, 5>();
  expect_shown_values_read_back<irr::kFixedField, 7, 2>();
  expect_shown_values_read_back<irr::kFixedField, 6, 0>();
  expect_shown_values_read_back<irr::kFixedField, 10, 7>();
  expect_shown_values_read_back<irr::kExponentField, 10, 4>();
  expect_shown_values_read_back<irr::kExponentField, 16, 9>();
  expect_shown_values_read_back<irr::kExponentField, 8, 3>();
}

// Lines of four fixed fields shown four lines at a time on the vector unit:
// each field's value against its text read back, bit for bit, every hard
// value of its decimals in each field, in blocks of 1 to 8 lines; a line is
// left to the scalar code exactly when one of its values is 10^4 or more or
// a NaN.
template <int W0, int D0, int W1, int D1, int W2, int D2, int W3, int D3>
void expect_lines_in_lanes_read_back() {
  SCOPED_TRACE(::testing::Message() << "F" << W0 << "." << D0 << " F" << W1 << "." << D1 << " F" << W2 << "." << D2
                                    << " F" << W3 << "." << D3);
  constexpr std::uint8_t w[4] = {W0, W1, W2, W3}, d[4] = {D0, D1, D2, D3};
  constexpr irr::FixedShownControls controls = irr::fixed_shown_controls(w, d);
  const std::vector<float> hard[4] = {hard_floats_for(D0), hard_floats_for(D1), hard_floats_for(D2),
                                      hard_floats_for(D3)};
  const auto read_back = [](int k, float x) {
    char text[16];
    switch (k) {
      case 0:
        irr::render_real_field<irr::kFixedField, W0, D0>(x, text);
        return irr::field_value(text, W0);
      case 1:
        irr::render_real_field<irr::kFixedField, W1, D1>(x, text);
        return irr::field_value(text, W1);
      case 2:
        irr::render_real_field<irr::kFixedField, W2, D2>(x, text);
        return irr::field_value(text, W2);
      default:
        irr::render_real_field<irr::kFixedField, W3, D3>(x, text);
        return irr::field_value(text, W3);
    }
  };
  std::size_t at = 0;
  for (int block = 0; at < hard[0].size(); ++block) {
    const int n = 1 + block % irr::kFixedShownLinesMost;
    float column[4][irr::kFixedShownLinesMost];
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < irr::kFixedShownLinesMost; ++j)
        column[k][j] =
            hard[k][(at + static_cast<std::size_t>(j) + 7919u * static_cast<std::size_t>(k)) % hard[k].size()];
    at += static_cast<std::size_t>(n);
    const float* const columns[4] = {column[0], column[1], column[2], column[3]};
    double out[irr::kFixedShownLinesMost * 5];
    const unsigned left = irr::fixed_shown_values_of_lines(columns, n, controls, out, 5);
    for (int j = 0; j < n; ++j) {
      bool common = true;
      for (int k = 0; k < 4; ++k) common = common && std::fabs(column[k][j]) < 1.0e4f;
      ASSERT_EQ(((left >> j) & 1u) == 0, common) << "line " << j << " of " << n;
      for (int k = 0; common && k < 4; ++k)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(out[j * 5 + k]),
                  std::bit_cast<std::uint64_t>(read_back(k, column[k][j])))
            << "field " << k << ": " << std::bit_cast<std::uint32_t>(column[k][j]);
    }
    ASSERT_EQ(left >> n, 0u);
  }
}

// Eight lines of four fixed fields of four decimals rendered at once on
// the vector unit: the same bytes as each line's fields rendered one by
// one and its line end, for every hard value of four decimals in each
// field; eight lines with one value that is not the common case, or a
// field that overflows, are declined with nothing written.
template <int W0, int W1, int W2, int W3>
void expect_eight_lines_as_one_by_one() {
  SCOPED_TRACE(::testing::Message() << "F" << W0 << ".4 F" << W1 << ".4 F" << W2 << ".4 F" << W3 << ".4");
  static constexpr irr::FieldLine kLine = [] {
    irr::FieldLine line;
    line.count = 4;
    line.width = W0 + W1 + W2 + W3;
    const std::uint8_t w[4] = {W0, W1, W2, W3};
    for (int k = 0; k < 4; ++k) {
      line.code[k] = irr::kFixedField;
      line.w[k] = w[k];
      line.d[k] = 4;
    }
    return line;
  }();
  constexpr irr::FixedLinesControls controls = irr::fixed_lines_controls(kLine.w);
  constexpr int kLength = kLine.width + 2;
  // For each field, the hard values it shows; one value of any kind put
  // into every third block.
  const std::vector<float> hard = hard_floats_for(4);
  std::vector<float> shown[4];
  for (int k = 0; k < 4; ++k)
    for (const float x : hard) {
      char text[16];
      irr::render_fixed(x, kLine.w[k], 4, text);
      if (std::fabs(x) < 1.0e4f && std::memchr(text, '*', kLine.w[k]) == nullptr) shown[k].push_back(x);
    }
  int rendered = 0, declined = 0;
  for (std::size_t at = 0; at < 3 * hard.size(); at += 8) {
    float column[4][8];
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 8; ++j)
        column[k][j] = shown[k][(at + static_cast<std::size_t>(j) + 2593u * k) % shown[k].size()];
    if (at % 24 == 0) column[at / 24 % 4][at / 96 % 8] = hard[at / 24 % hard.size()];
    const float* const columns[4] = {column[0], column[1], column[2], column[3]};
    char lanes[8 * kLength + 8], one_by_one[8 * kLength + 8];
    std::memset(lanes, '#', sizeof lanes);
    std::memset(one_by_one, '#', sizeof one_by_one);
    bool common = true;
    for (int j = 0; j < 8; ++j) {
      char* line = one_by_one + j * kLength;
      const float values[4] = {column[0][j], column[1][j], column[2][j], column[3][j]};
      irr::write_detail::render_fields<kLine>(values, line, std::make_index_sequence<4>{});
      line[kLine.width] = '\r';
      line[kLine.width + 1] = '\n';
      for (int k = 0; k < 4; ++k) common = common && std::fabs(values[k]) < 1.0e4f;
      common = common && std::memchr(line, '*', static_cast<std::size_t>(kLine.width)) == nullptr;
    }
    if (!irr::render_fixed_lines_in_lanes(columns, controls, lanes)) {
      ++declined;
      ASSERT_FALSE(common) << "declined at " << at;
      ASSERT_EQ(std::string(lanes, sizeof lanes), std::string(sizeof lanes, '#')) << "declined having written";
      continue;
    }
    ++rendered;
    ASSERT_TRUE(common) << "rendered at " << at;
    ASSERT_EQ(std::string(lanes, sizeof lanes), std::string(one_by_one, sizeof one_by_one)) << "at " << at;
  }
  EXPECT_GT(rendered, 100);
  EXPECT_GT(declined, 100);
}

TEST(FixedLines, EightAtOnceAreTheLinesOneByOne) {
  if (!irr::fixed_lines_lanes_in_use()) GTEST_SKIP() << "no AVX-512 byte instructions";
  expect_eight_lines_as_one_by_one<7, 10, 10, 10>();  // the energy line
  expect_eight_lines_as_one_by_one<7, 8, 12, 14>();   // narrow and wide fields
}

// The photon line's eight lines at once (F10.5, two E10.4): the same bytes
// as each line's fields one by one and its line end, and the same values
// as the fields' text read back, for every hard value of their decimals in
// each field (an exponent field's include both ends of the exact powers);
// declined blocks write nothing, and a line is left to the scalar code
// only where a value is not the common case.
TEST(PhotonLines, EightAtOnceAreTheLinesOneByOne) {
  if (!irr::photon_lines_lanes_in_use()) GTEST_SKIP() << "no AVX-512 byte instructions";
  static constexpr irr::FieldLine kLine = [] {
    irr::FieldLine line;
    line.count = 3;
    line.width = 30;
    for (int k = 0; k < 3; ++k) {
      line.code[k] = k == 0 ? irr::kFixedField : irr::kExponentField;
      line.w[k] = 10;
      line.d[k] = k == 0 ? 5 : 4;
    }
    return line;
  }();
  const auto read_back = [](int k, float x) {
    char text[10];
    if (k == 0)
      irr::render_real_field<irr::kFixedField, 10, 5>(x, text);
    else
      irr::render_real_field<irr::kExponentField, 10, 4>(x, text);
    return irr::field_value(text, 10);
  };
  // The values each field shows in the common case, and one value of any
  // kind put into every third block.
  const std::vector<float> hard[3] = {hard_floats_for(5), hard_floats_for(4), hard_floats_for(4)};
  std::vector<float> shown[3];
  for (int k = 0; k < 3; ++k)
    for (const float x : hard[k]) {
      char text[10];
      if (k == 0) {
        irr::render_real_field<irr::kFixedField, 10, 5>(x, text);
        if (std::fabs(x) < 1.0e4f && std::memchr(text, '*', 10) == nullptr) shown[k].push_back(x);
      } else {
        const float a = std::fabs(x);
        if (std::isnormal(x) && a >= 1e-17f && a < 1e25f) shown[k].push_back(x);
      }
    }
  int rendered = 0, declined = 0, left_lines = 0;
  for (std::size_t at = 0; at < 3 * hard[1].size(); at += 8) {
    float column[3][8];
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 8; ++j)
        column[k][j] = shown[k][(at + static_cast<std::size_t>(j) + 2593u * k) % shown[k].size()];
    if (at % 24 == 0) column[at / 24 % 3][at / 72 % 8] = hard[at / 24 % 3][at / 24 % hard[at / 24 % 3].size()];
    const float* const columns[3] = {column[0], column[1], column[2]};
    char lanes[8 * 32 + 8], one_by_one[8 * 32 + 8];
    std::memset(lanes, '#', sizeof lanes);
    std::memset(one_by_one, '#', sizeof one_by_one);
    for (int j = 0; j < 8; ++j) {
      const float values[3] = {column[0][j], column[1][j], column[2][j]};
      irr::write_detail::render_fields<kLine>(values, one_by_one + 32 * j, std::make_index_sequence<3>{});
      one_by_one[32 * j + 30] = '\r';
      one_by_one[32 * j + 31] = '\n';
    }
    if (irr::render_photon_lines_in_lanes(columns, lanes)) {
      ++rendered;
      ASSERT_EQ(std::string(lanes, sizeof lanes), std::string(one_by_one, sizeof one_by_one)) << "at " << at;
    } else {
      ++declined;
      ASSERT_EQ(at % 24, 0u) << "declined at " << at;
      ASSERT_EQ(std::string(lanes, sizeof lanes), std::string(sizeof lanes, '#')) << "declined having written";
    }
    // Eight lines four values apart, as the core lays them, or in every
    // other block fewer, five apart.
    const int n = at % 16 == 8 ? 1 + static_cast<int>(at / 16 % 8) : 8;
    const int stride = n == 8 ? 4 : 5;
    double out[8 * 5];
    std::fill(std::begin(out), std::end(out), -1.0);
    const unsigned left = irr::photon_shown_values_of_lines(columns, n, out, stride);
    ASSERT_EQ(left >> n, 0u);
    for (int i = n * stride; i < 8 * 5; ++i) ASSERT_EQ(out[i], -1.0) << "written past the lines";
    for (int j = 0; j < n; ++j) {
      ASSERT_TRUE(stride < 4 || std::isnan(out[stride * j + 3])) << "the fourth place";
      for (int k = 4; k < stride; ++k) ASSERT_EQ(out[stride * j + k], -1.0) << "written past the fields";
      if ((left >> j) & 1u) {
        ++left_lines;
        ASSERT_TRUE(at % 24 == 0 && j == static_cast<int>(at / 72 % 8))
            << "line " << j << " left at " << at << " values " << column[0][j] << " " << column[1][j] << " "
            << column[2][j];
        continue;
      }
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(out[stride * j + k]),
                  std::bit_cast<std::uint64_t>(read_back(k, column[k][j])))
            << "field " << k << ": " << std::bit_cast<std::uint32_t>(column[k][j]);
    }
  }
  EXPECT_GT(rendered, 100);
  EXPECT_GT(declined, 100);
  EXPECT_GT(left_lines, 100);
}

TEST(ShownValue, LinesInLanesAreTheRenderedFieldsReadBack) {
  if (!irr::fixed_shown_lanes_in_use()) GTEST_SKIP() << "no AVX";
  const irr::ExpLanes width_in_use = irr::exp_lanes();
  // Four lines a step on AVX2, eight on AVX-512.
  for (const irr::ExpLanes lanes : {irr::ExpLanes::kAvx2, irr::ExpLanes::kAvx512}) {
    if (!irr::exp_lanes_supported(lanes)) continue;
    SCOPED_TRACE(::testing::Message() << "lanes " << static_cast<int>(lanes));
    irr::use_exp_lanes(lanes);
    expect_lines_in_lanes_read_back<7, 4, 10, 4, 10, 4, 10, 4>();  // the energy line
    expect_lines_in_lanes_read_back<6, 0, 10, 5, 7, 2, 8, 5>();    // mixed, and fields that overflow
  }
  irr::use_exp_lanes(width_in_use);
}

}  // namespace
