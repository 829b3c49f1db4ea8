// The fast exp, pow and ln against the C library's: identical single
// results for every model quantity over random inputs across the domains the
// model meets, and at most one unit in the last extended place apart for the
// functions themselves, with every special argument handled alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "model/model.h"
#include "model/run_state.h"
#include "numeric/elementary.h"
#include "numeric/exp_single_lanes.h"
#include "numeric/power_lanes.h"

using irr::Ext;
using irr::Real;
// The run state the tests drive the model steps on.
irr::RunState run_state{};

namespace {

// IRRADSIM_DIFFERENTIAL_SCALE multiplies the random cases (bench/ runs the
// check at a large scale this way); CI runs the default.
int scale() {
  const char* v = std::getenv("IRRADSIM_DIFFERENTIAL_SCALE");
  const int s = v ? std::atoi(v) : 1;
  return s > 0 ? s : 1;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Number of extended values between a and b (0 when equal or both NaN).
int ulps_apart(long double a, long double b) {
  if (a == b || (std::isnan(a) && std::isnan(b))) return 0;
  long double x = a;
  for (int i = 1; i < 8; ++i) {
    x = nextafterl(x, b);
    if (x == b) return i;
  }
  return 8;
}

long double relative_error(long double got, long double want) { return fabsl(got - want) / fabsl(want); }

// The bounds of the powers' lanes at AVX-512, whose method is their own
// (power_lanes.cpp).
constexpr long double kOwnPowerBound = 0x1.8406003b2ae5cp-53L;  // 2^-52.4
constexpr long double kOwnOneMinusBound = 0x1p-48L;

struct BothPaths {
  long double reference, fast;
};

template <typename F>
BothPaths both(F f) {
  irr::use_reference_math(true);
  const long double r = f().v;
  irr::use_reference_math(false);
  const long double q = f().v;
  return {r, q};
}

void expect_alike(const BothPaths& p, const char* what, float a, float b = 0.0f) {
  EXPECT_LE(ulps_apart(p.reference, p.fast), 1) << what << "(" << a << ", " << b << ")";
  EXPECT_EQ(std::isnan(p.reference), std::isnan(p.fast)) << what << "(" << a << ", " << b << ")";
  if (!std::isnan(p.reference)) {
    EXPECT_EQ(static_cast<float>(p.reference), static_cast<float>(p.fast)) << what << "(" << a << ", " << b << ")";
    EXPECT_EQ(std::signbit(p.reference), std::signbit(p.fast)) << what << "(" << a << ", " << b << ")";
  }
}

TEST(FastMath, SpecialArguments) {
  const float args[] = {0.0f,        -0.0f,      1.0f,    -1.0f,  0.5f,     2.0f,     1e-45f,    -1e-45f,
                        1e-30f,      -1e-30f,    1e30f,   -1e30f, 11356.0f, 11357.5f, -11355.0f, -11400.0f,
                        -11500.0f,   88.7f,      -103.9f, kInf,   -kInf,    kNaN,     3.4e38f,   -3.4e38f,
                        0.99999994f, 1.0000001f, 0.45f,   0.95f,  -1.253f,  1.5f,     1.8f,      93.885f};
  for (float a : args) {
    expect_alike(both([&] { return irr::exp_(irr::lit(a)); }), "exp", a);
    if (a > 0.0f || std::isnan(a)) expect_alike(both([&] { return irr::ln_(irr::lit(a)); }), "ln", a);
    for (float b : args) expect_alike(both([&] { return irr::pow_(irr::lit(a), irr::lit(b)); }), "pow", a, b);
  }
}

// exp and ln rounded to single: the double path with its rounding test and
// the extended path behind it give the C library's single, bit for bit.
// (Checked once over every single argument; here random arguments and ones
// next to a rounding boundary, which the double path leaves to the
// extended one.)
TEST(FastMath, SingleResultsAgree) {
  std::vector<float> args = {0x1.344e9cp-5f,
                             0x1.e021bcp-5f,
                             0x1.036492p+1f,
                             0x1.97f0f6p+4f,
                             0x1.15298ap+6f,
                             -0x1.e2a52p-3f,
                             -0x1.c1cd9ap-2f,
                             -0x1.66b396p+1f,
                             0x1.00601ep-126f,
                             0x1.4a6154p-126f,
                             0x1.0ff85p-124f,
                             0x1.3c424ep-123f,
                             0x1.465a3ap-122f,
                             0x1.1b10fp-121f,
                             1.0f,
                             0.0f,
                             -0.0f,
                             -86.9f,
                             -87.0f,
                             87.99f,
                             88.0f,
                             -103.9f,
                             kInf,
                             -kInf,
                             kNaN,
                             1e-45f,
                             3.4e38f};
  std::mt19937_64 gen(20261222);
  for (int i = 0; i < 200000 * scale(); ++i) {
    std::uint32_t bits = static_cast<std::uint32_t>(gen());
    if (i % 2) bits = (bits & 0x807FFFFFu) | ((0x70u + bits % 0x18u) << 23);  // |x| in 2^-15 .. 2^8
    float x;
    std::memcpy(&x, &bits, sizeof x);
    args.push_back(x);
  }
  for (float a : args) {
    const BothPaths e = both([&] { return irr::exp_single_(irr::lit(a)); });
    EXPECT_EQ(0, std::memcmp(&e.reference, &e.fast, 10)) << "exp " << a;
    if (a > 0.0f || std::isnan(a)) {
      const BothPaths l = both([&] { return irr::ln_(irr::lit(a)); });
      EXPECT_EQ(0, std::memcmp(&l.reference, &l.fast, 10)) << "ln " << a;
    }
  }
}

// The vector lanes of the double exp at every width the processor has,
// at every position of a step and for counts that leave a part step: where
// a lane decides, the single of exp rounded to single (the scalar path's
// where it decides, the extended path's otherwise); at the widths that
// perform the scalar function's own operations, its decisions too, and at
// AVX-512 (a method of its own) few declines.  The arguments: ones the
// scalar path declines (next to a rounding boundary), the range's ends and
// the specials, and random ones.  Every single is compared by
// bench/exhaustive_single.
TEST(FastMath, ExpLanesDecideAsTheScalarPath) {
  std::vector<float> args = {-0x1.38000cp-20f,
                             -0x1.2c0016p-19f,
                             -0x1.6a004p-18f,
                             -0x1.93813ep-16f,
                             -0x1.b09b6cp-13f,
                             -0x1.a4af32p-11f,
                             -0x1.ba156p-10f,
                             -0x1.1b31eap-8f,
                             -0x1.e1dbe2p-8f,
                             -0x1.71e81ep-6f,
                             -0x1.4fad84p-4f,
                             -0x1.beccfap-3f,
                             0x1.4ffff2p-20f,
                             0x1.efffe2p-20f,
                             0x1.a7ffd4p-19f,
                             0x1.fbff82p-18f,
                             -87.0f,
                             -86.99999f,
                             88.0f,
                             87.99999f,
                             0.0f,
                             -0.0f,
                             1e-45f,
                             -1e-45f,
                             kInf,
                             -kInf,
                             kNaN,
                             3.4e38f,
                             -3.4e38f,
                             -103.9f};
  std::mt19937_64 gen(20261224);
  std::uniform_real_distribution<float> model(-30.0f, 1.0f);
  for (int i = 0; i < 100000 * scale(); ++i) {
    float x = model(gen);
    if (i % 3 == 0) {
      const auto bits = static_cast<std::uint32_t>(gen());
      std::memcpy(&x, &bits, sizeof x);
    }
    args.push_back(x);
  }
  float want, got[64];
  for (const irr::ExpLanes lanes :
       {irr::ExpLanes::kScalar, irr::ExpLanes::kSse2, irr::ExpLanes::kAvx2, irr::ExpLanes::kAvx512}) {
    if (!irr::exp_lanes_supported(lanes)) continue;
    SCOPED_TRACE(::testing::Message() << "lanes " << static_cast<int>(lanes));
    const bool own_method = lanes == irr::ExpLanes::kAvx512;
    std::size_t declined = 0;
    // Each hard argument at each position of a step: the list shifted.
    for (std::size_t start = 0; start < args.size(); start += 61) {
      const int n = static_cast<int>(std::min<std::size_t>(start % 64 + 1, args.size() - start));
      const std::uint64_t bits = irr::exp_single_fast_lanes(&args[start], got, n, lanes);
      for (int i = 0; i < n; ++i) {
        const float x = args[start + static_cast<std::size_t>(i)];
        const bool scalar = irr::exp_single_fast(x, &want);
        const bool decided = ((bits >> i) & 1u) != 0;
        if (!own_method) {
          ASSERT_EQ(decided, scalar) << x;
        }
        if (!decided) {
          declined += x > irr::fast_detail::kExpSingleLow && x < irr::fast_detail::kExpSingleHigh;
          continue;
        }
        const float single = static_cast<float>(irr::exp_single_(irr::lit(x)).v);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(single)) << x;
      }
    }
    // The scalar path's own declines (the first dozen and a half) aside,
    // at most one argument in ten thousand of the range.
    if (own_method) {
      EXPECT_LE(declined, 20 + args.size() / 10000);
    }
  }
}

// The power pair's lanes against the scalar function at every width: at
// the narrower widths the same decision and the same two doubles, bit for
// bit; AVX-512's method its own, its decisions within the scalar function's
// (declining more only where a power is next to 2^-60) and its doubles
// within its bounds of the C library's extended values.  The bases: the
// denormals, the last table interval below each power of two (where the
// mantissa is halved), those just below 1 (where 1 - b^e1 is formed
// without cancellation), those whose powers reach the range's end, and
// random ones, with the model's exponents and others.  Every single base
// below 1 is compared by bench/exhaustive_single.
TEST(FastMath, PowerPairLanesAgreeWithTheScalarPath) {
  std::vector<float> bases = {0x1p-149f,      0x1.fffffcp-127f,
                              0x1p-126f,      0x1.ffp-1f,
                              0x1.fffffep-1f, 0x1.ffffe0p-1f,
                              0x1.ff0002p-3f, 0x1p-30f,
                              0x1p-40f,       0x1p-63f,
                              0x1p-64f,       0.5f,
                              0.0f,           1.0f,
                              -0.5f,          kNaN,
                              kInf,           2.0f,
                              0x1.f8p-1f,     0x1.f7fffep-1f,
                              0x1.e8p-1f,     0x1.e7fffep-1f};
  std::mt19937_64 gen(20261225);
  for (int i = 0; i < 50000 * scale(); ++i) {
    const auto bits = static_cast<std::uint32_t>(gen() % 0x3F800000u);
    bases.push_back(std::bit_cast<float>(bits));
  }
  struct Exponents {
    float e1, e2;
  };
  double d[64], r[64];
  bool ok[64];
  for (const Exponents e : {Exponents{0.95f, 1.5f}, Exponents{0.5f, 0.0625f}, Exponents{2.0f, 2.0f}}) {
    for (const irr::ExpLanes lanes :
         {irr::ExpLanes::kScalar, irr::ExpLanes::kSse2, irr::ExpLanes::kAvx2, irr::ExpLanes::kAvx512}) {
      if (!irr::exp_lanes_supported(lanes)) continue;
      SCOPED_TRACE(::testing::Message() << "lanes " << static_cast<int>(lanes) << " e1 " << e.e1 << " e2 " << e.e2);
      for (std::size_t start = 0; start < bases.size(); start += 61) {
        const int n = static_cast<int>(std::min<std::size_t>(start % 64 + 1, bases.size() - start));
        {
          const std::uint64_t bits = irr::one_minus_pow_and_pow_double_lanes(&bases[start], e.e1, e.e2, d, r, n, lanes);
          for (int q = 0; q < n; ++q) ok[q] = (bits >> q) & 1u;
        }
        for (int i = 0; i < n; ++i) {
          const float b = bases[start + static_cast<std::size_t>(i)];
          double want_d = 0.0, want_r = 0.0;
          const bool want = irr::one_minus_pow_and_pow_double(b, e.e1, e.e2, &want_d, &want_r);
          if (lanes == irr::ExpLanes::kAvx512) {
            const long double log2_b = log2l(b);
            ASSERT_TRUE(want || !ok[i]) << b;
            ASSERT_TRUE(ok[i] || !want || std::max(e.e1, e.e2) * log2_b < -59.99L) << b;
            if (ok[i]) {
              ASSERT_LT(relative_error(d[i], -expm1l(e.e1 * logl(b))), kOwnOneMinusBound) << b;
              ASSERT_LT(relative_error(r[i], powl(b, e.e2)), kOwnPowerBound) << b;
            }
          } else {
            ASSERT_EQ(ok[i], want) << b;
            if (want) {
              ASSERT_EQ(std::bit_cast<std::uint64_t>(d[i]), std::bit_cast<std::uint64_t>(want_d)) << b;
              ASSERT_EQ(std::bit_cast<std::uint64_t>(r[i]), std::bit_cast<std::uint64_t>(want_r)) << b;
            }
          }
        }
      }
    }
  }
}

// The power's lanes against pow_double at every width, as the pair's above:
// the denormals, both ends of the table's intervals, the bases whose powers
// reach the range's end, the special bases, and random positive ones.
TEST(FastMath, PowerLanesAgreeWithTheScalarPath) {
  std::vector<float> bases = {0x1p-149f,      0x1.fffffcp-127f,
                              0x1p-126f,      0x1.ffp-1f,
                              0x1.fffffep-1f, 1.0f,
                              0x1.000002p+0f, 0x1.ff0002p+3f,
                              0x1p-92f,       0x1p-93f,
                              0x1p+92f,       0x1p+93f,
                              3.4e38f,        0.0f,
                              -0.0f,          -2.0f,
                              kNaN,           kInf,
                              0x1.08p+0f,     0x1.07fffep+0f,
                              0x1.f8p+0f,     0x1.f7fffep+0f};
  std::mt19937_64 gen(20261226);
  for (int i = 0; i < 50000 * scale(); ++i)
    bases.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(gen() % 0x7F800000u)));
  double p[64];
  bool ok[64];
  for (const float e : {0.45f, -0.45f, 2.0f, 0.0625f, 1.8f}) {
    for (const irr::ExpLanes lanes :
         {irr::ExpLanes::kScalar, irr::ExpLanes::kSse2, irr::ExpLanes::kAvx2, irr::ExpLanes::kAvx512}) {
      if (!irr::exp_lanes_supported(lanes)) continue;
      SCOPED_TRACE(::testing::Message() << "lanes " << static_cast<int>(lanes) << " e " << e);
      for (std::size_t start = 0; start < bases.size(); start += 61) {
        const int n = static_cast<int>(std::min<std::size_t>(start % 64 + 1, bases.size() - start));
        {
          const std::uint64_t bits = irr::pow_double_lanes(&bases[start], e, p, n, lanes);
          for (int q = 0; q < n; ++q) ok[q] = (bits >> q) & 1u;
        }
        for (int i = 0; i < n; ++i) {
          const float b = bases[start + static_cast<std::size_t>(i)];
          double want = 0.0;
          const bool taken = irr::pow_double(b, e, &want);
          if (lanes == irr::ExpLanes::kAvx512) {
            ASSERT_TRUE(taken || !ok[i]) << b;
            ASSERT_TRUE(ok[i] || !taken || fabsl(e * log2l(b)) > 59.99L) << b;
            if (ok[i]) {
              ASSERT_LT(relative_error(p[i], powl(b, e)), kOwnPowerBound) << b;
              if (b == 1.0f) {
                ASSERT_EQ(p[i], 1.0);  // a unit base's quotient is its numerator
              }
            }
          } else {
            ASSERT_EQ(ok[i], taken) << b;
            if (ok[i]) {
              ASSERT_EQ(std::bit_cast<std::uint64_t>(p[i]), std::bit_cast<std::uint64_t>(want)) << b;
            }
          }
        }
      }
    }
  }
}

// A whole step of absent absorbers (the lanes take it without their
// arithmetic): exp of 0 and -0 and the power of a base of 1 are 1 exactly,
// decided, at every width, beside a step of other values.
TEST(FastMath, LanesOfAbsentAbsorbersGiveOne) {
  for (const irr::ExpLanes lanes :
       {irr::ExpLanes::kScalar, irr::ExpLanes::kSse2, irr::ExpLanes::kAvx2, irr::ExpLanes::kAvx512}) {
    if (!irr::exp_lanes_supported(lanes)) continue;
    SCOPED_TRACE(::testing::Message() << "lanes " << static_cast<int>(lanes));
    float zeros[16], ones[16], e[16];
    double p[16];
    for (int i = 0; i < 16; ++i) {
      zeros[i] = i < 8 ? (i % 2 ? -0.0f : 0.0f) : -0.5f;
      ones[i] = i < 8 ? 1.0f : 3.0f;
    }
    ASSERT_EQ(irr::exp_single_fast_lanes(zeros, e, 16, lanes), 0xFFFFu);
    ASSERT_EQ(irr::pow_double_lanes(ones, 0.45f, p, 16, lanes), 0xFFFFu);
    for (int i = 0; i < 16; ++i) {
      float want_e = 0.0f;
      double want_p = 0.0;
      ASSERT_TRUE(irr::exp_single_fast(zeros[i], &want_e));
      ASSERT_TRUE(irr::pow_double(ones[i], 0.45f, &want_p));
      EXPECT_EQ(e[i], want_e) << i;
      if (i < 8) {
        EXPECT_EQ(p[i], 1.0) << i;
      }
      EXPECT_LT(relative_error(p[i], powl(ones[i], 0.45f)), kOwnPowerBound) << i;
    }
  }
}

// The pair of powers of one base is the two powers, bit for bit, on both
// paths, whatever the base and exponents.
TEST(FastMath, PowerPairIsTwoPowers) {
  const float bases[] = {0.0f,  -0.0f,  1.0f,  -1.0f, 0.5f,  2.0f, 1e-45f,
                         -2.0f, 1e-30f, 1e30f, kInf,  -kInf, kNaN, 0.7311f};
  const float exponents[] = {0.0f, -0.0f, 0.95f, 1.5f, -1.5f, 2.0f, 1e-3f, 40.0f, 1e4f, kInf, -kInf, kNaN};
  std::mt19937_64 gen(7);
  std::vector<float> base_list(std::begin(bases), std::end(bases));
  for (int i = 0; i < 2000; ++i) base_list.push_back(std::uniform_real_distribution<float>(0.0f, 1.0f)(gen));
  for (bool reference : {false, true}) {
    irr::use_reference_math(reference);
    for (float b : base_list) {
      for (float e1 : exponents) {
        for (float e2 : {0.95f, 1.5f, e1}) {
          const irr::PowerPair p = irr::pow_pair_(irr::lit(b), irr::lit(e1), irr::lit(e2));
          const long double first = irr::pow_(irr::lit(b), irr::lit(e1)).v;
          const long double second = irr::pow_(irr::lit(b), irr::lit(e2)).v;
          EXPECT_EQ(0, std::memcmp(&p.first.v, &first, 10)) << b << " ** " << e1;
          EXPECT_EQ(0, std::memcmp(&p.second.v, &second, 10)) << b << " ** " << e2;
        }
      }
    }
  }
  irr::use_reference_math(false);
}

// The powers in double keep the error bounds their rounding tests assume:
// b^e within 2^-52.8, 1 - b^e within 2^-48, against the C library's
// extended functions (within a unit or two of the last extended place, far
// below those bounds).  Bases across the model's range and next to 1.
TEST(FastMath, PowersInDoubleKeepTheirBounds) {
  std::mt19937_64 gen(1224);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
  // The scalar functions' worst, and the AVX-512 lanes' (their method their own).
  long double worst_power = 0.0L, worst_one_minus = 0.0L, own_power = 0.0L, own_one_minus = 0.0L;
  const bool own = irr::exp_lanes_supported(irr::ExpLanes::kAvx512);
  for (int i = 0; i < 300000 * scale(); ++i) {
    // A base below 1: far from it, or a few units of the last single place
    // away; the exponents the model takes, or any in the domain.
    const float b = i % 3 == 0 ? 1.0f - static_cast<float>(1 + gen() % 4096) * 0x1p-24f
                               : static_cast<float>(std::exp(-uniform(0.0, 40.0)));
    const float e1 = i % 2 ? 0.95f : static_cast<float>(uniform(0.5, 2.0));
    const float e2 = i % 2 ? 1.5f : static_cast<float>(uniform(0.0625, 2.0));
    const long double want_one_minus = -expm1l(static_cast<long double>(e1) * logl(b)), want_second = powl(b, e2);
    double one_minus_first, second;
    if (irr::one_minus_pow_and_pow_double(b, e1, e2, &one_minus_first, &second)) {
      worst_one_minus = std::max(worst_one_minus, relative_error(one_minus_first, want_one_minus));
      worst_power = std::max(worst_power, relative_error(second, want_second));
    }
    if (own &&
        irr::one_minus_pow_and_pow_double_lanes(&b, e1, e2, &one_minus_first, &second, 1, irr::ExpLanes::kAvx512)) {
      own_one_minus = std::max(own_one_minus, relative_error(one_minus_first, want_one_minus));
      own_power = std::max(own_power, relative_error(second, want_second));
    }
    // A base above 1 as the absorbers give it, raised to 0.45 or any power.
    const float base = static_cast<float>(1.0 + std::exp(uniform(-20.0, 16.0)));
    const float e = i % 2 ? 0.45f : static_cast<float>(i % 4 ? uniform(0.0625, 2.0) : -uniform(0.0625, 2.0));
    const long double want_power = powl(base, e);
    double power;
    if (irr::pow_double(base, e, &power)) worst_power = std::max(worst_power, relative_error(power, want_power));
    if (own && irr::pow_double_lanes(&base, e, &power, 1, irr::ExpLanes::kAvx512))
      own_power = std::max(own_power, relative_error(power, want_power));
  }
  EXPECT_LT(worst_power, exp2l(-52.8L)) << "worst 2^" << log2l(worst_power);
  EXPECT_LT(worst_one_minus, exp2l(-48.0L)) << "worst 2^" << log2l(worst_one_minus);
  EXPECT_GT(worst_power, 0.0L);  // the cases ran
  std::printf("worst relative errors: power 2^%.2Lf, one minus a power 2^%.2Lf\n", log2l(worst_power),
              log2l(worst_one_minus));
  if (own) {
    EXPECT_LT(own_power, kOwnPowerBound) << "worst 2^" << log2l(own_power);
    EXPECT_LT(own_one_minus, kOwnOneMinusBound) << "worst 2^" << log2l(own_one_minus);
    EXPECT_GT(own_power, 0.0L);
    std::printf("AVX-512 lanes: power 2^%.2Lf, one minus a power 2^%.2Lf\n", log2l(own_power), log2l(own_one_minus));
  }
}

// Where the quotient by a power is decided in double, it is the single the
// extended evaluation gives, on either path.
TEST(FastMath, QuotientByPowerIsTheExtendedOne) {
  std::mt19937_64 gen(45);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); };
  int decided = 0;
  for (int i = 0; i < 300000 * scale(); ++i) {
    const Ext x = irr::lit(std::exp(uniform(-25.0f, 12.0f)));  // the absorber's amount
    const Ext num = x * irr::lit(0.2385f) * irr::lit(uniform(0.0f, 6.0f));
    const Ext base = x * irr::lit(20.07f) * irr::lit(uniform(0.0f, 6.0f)) + irr::lit(1.0f);
    float q;
    if (!irr::quotient_by_power_single(num, base, irr::lit(0.45f), &q)) continue;
    ++decided;
    const BothPaths e = both([&] { return num / irr::pow_(base, irr::lit(0.45f)); });
    ASSERT_EQ(q, static_cast<float>(e.reference)) << static_cast<double>(num.v) << " / " << static_cast<double>(base.v);
    ASSERT_EQ(q, static_cast<float>(e.fast)) << static_cast<double>(num.v) << " / " << static_cast<double>(base.v);
  }
  EXPECT_GT(decided, 250000 * scale());  // the rest have a base of 1 or a tiny quotient
}

TEST(FastMath, RandomArguments) {
  std::mt19937_64 gen(20261222);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); };
  auto log_uniform = [&](float lo, float hi) { return std::exp(uniform(std::log(lo), std::log(hi))); };
  int single_differences = 0;
  for (int i = 0; i < 300000 * scale(); ++i) {
    const float x = i % 3 == 0 ? uniform(-60.0f, 5.0f) : -log_uniform(1e-12f, 11000.0f);
    const BothPaths e = both([&] { return irr::exp_(irr::lit(x)); });
    EXPECT_LE(ulps_apart(e.reference, e.fast), 1) << x;
    single_differences += static_cast<float>(e.reference) != static_cast<float>(e.fast);

    const float b = i % 2 ? log_uniform(1e-6f, 1e6f) : uniform(0.0f, 2.0f);
    const float p = i % 4 == 0 ? uniform(-4.0f, 4.0f) : (i % 4 == 1 ? 0.45f : (i % 4 == 2 ? 0.95f : 1.8f));
    const BothPaths w = both([&] { return irr::pow_(irr::lit(b), irr::lit(p)); });
    EXPECT_LE(ulps_apart(w.reference, w.fast), 1) << b << " ** " << p;
    single_differences += static_cast<float>(w.reference) != static_cast<float>(w.fast);

    const float l = log_uniform(1e-30f, 1e30f);
    const BothPaths n = both([&] { return irr::ln_(irr::lit(l)); });
    single_differences += n.reference != n.fast;
  }
  EXPECT_EQ(single_differences, 0);
}

// Every real of the run state, as bits.
std::vector<std::uint32_t> snapshot() {
  std::vector<std::uint32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(&run_state);
  for (std::size_t off = 0; off + 4 <= irr::kRunStateVariableBytes; off += 4) {
    std::uint32_t v;
    std::memcpy(&v, p + off, 4);
    out.push_back(v);
  }
  return out;
}

TEST(FastMath, ModelQuantitiesAgree) {
  std::mt19937_64 gen(172);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); };
  auto pick = [&](std::initializer_list<float> v) { return *(v.begin() + gen() % v.size()); };
  int records = 0, mismatched = 0;
  for (int run = 0; run < 400 * scale(); ++run) {
    irr::RunState start{};
    start.ISURF = static_cast<std::int32_t>(gen() % 4) + 1;
    start.NUNITS = static_cast<std::int32_t>(gen() % 3) + 1;
    start.TAU5 = Real(run % 7 == 0 ? 0.0f : uniform(0.0f, 1.5f));
    start.ALPHA = Real(run % 5 == 0 ? pick({0.0f, 1.0f, 2.0f, -1.0f, 0.5f}) : uniform(-1.0f, 3.0f));
    start.O3 = Real(uniform(0.0f, 0.6f));
    start.W = Real(run % 6 == 0 ? 0.0f : uniform(0.0f, 6.0f));
    start.TILT = Real(uniform(0.0f, 90.0f));
    start.SPR = Real(uniform(500.0f, 1100.0f));
    start.NDAY = static_cast<std::int32_t>(gen() % 400);
    const float wav[6] = {0.3f, 0.7f, 0.8f, 1.3f, 2.5f, 4.0f};
    for (int k = 0; k < 6; ++k) {
      start.RFWAV[k] = Real(wav[k]);
      start.RFVAL[k] = Real(uniform(0.0f, 0.9f));
    }
    for (int pos = 0; pos < 3; ++pos) {
      const float z = pos == 2 && run % 3 == 0 ? pick({90.0f, 93.0f, 93.885f, 94.0f}) : uniform(0.0f, 89.0f);
      const float ai = uniform(0.0f, 120.0f);
      float wl = 0.28f;
      for (int rec = 0; rec < 60; ++rec) {
        wl = rec % 17 == 0 ? pick({0.4f, 0.45f, 0.5f, 1.0f}) : wl * uniform(1.0f, 1.08f);
        const float etr = rec % 23 == 0 ? 0.0f : uniform(0.0f, 2500.0f);
        const float abw = rec % 3 ? 0.0f : std::exp(uniform(-12.0f, 6.0f));
        const float abo = rec % 4 ? 0.0f : std::exp(uniform(-10.0f, 3.0f));
        const float abg = rec % 5 ? 0.0f : std::exp(uniform(-10.0f, 4.0f));
        std::vector<std::uint32_t> result[2];
        for (int path = 0; path < 2; ++path) {
          irr::use_reference_math(path == 0);
          run_state = start;
          irr::run_constants_group_a(run_state);
          irr::run_constants_group_b(run_state);
          run_state.Z = Real(z);
          run_state.AI = Real(ai);
          irr::begin_sun_position(run_state);
          run_state.WL = Real(wl);
          run_state.ETR = Real(etr);
          run_state.ABW = Real(abw);
          run_state.ABO = Real(abo);
          run_state.ABG = Real(abg);
          irr::compute_spectral_line(run_state);
          result[path] = snapshot();
        }
        ++records;
        if (result[0] != result[1]) {
          ++mismatched;
          ADD_FAILURE() << "run " << run << " position " << pos << " WL " << wl << " ABW " << abw << " ABO " << abo
                        << " ABG " << abg;
        }
      }
    }
  }
  irr::use_reference_math(false);
  EXPECT_EQ(mismatched, 0) << "of " << records << " records";
}

}  // namespace
