// The model's worked values.  Each expected value is a worked value given
// to seven, eight or nine significant digits; the computed single, printed
// with that many significant digits, must give the same digits.  Eight or nine digits
// pin the single exactly; seven may fit several neighbouring singles.
#include "model/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/block_lanes.h"
#include "model/line_lanes.h"
#include "model/position_free.h"
#include "model/records_ahead.h"
#include "model/run_state.h"
#include "model/wavelength_terms.h"
#include "numeric/elementary.h"
#include "numeric/exp_single_lanes.h"

using irr::Real;
// The run state the tests drive the model steps on.
irr::RunState run_state{};

namespace {

// Counts the digits from the first nonzero one up to the exponent, so sign, point and leading
// zeros don't count but trailing zeros do. "5.0340365e14" gives 8, "0.05000001" gives 7 and "1"
// gives 1. prints_as takes its precision from this count, so the number of digits written in an
// expected text sets how strict the check is.
int significant_digits(const std::string& text) {
  int n = 0;
  bool leading = true;
  for (char c : text) {
    // Stopping here keeps the exponent's digits out of the count: "5.0340365e14" would otherwise
    // count 10 and ask for more digits than the text gives.
    if (c == 'e' || c == 'E') break;
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++n;
  }
  // An all-zero text such as "0" has no significant digit; 1 is returned because with_digits uses
  // n - 1 as its precision, and printf takes a negative precision as if none were given.
  return n == 0 ? 1 : n;
}

// The precision of %e counts the digits after the point, hence n - 1 for n digits in all. One form
// for both sides lets "0.9405404" and "9.405404e-01" compare as equal strings.
std::string with_digits(double v, int n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", n - 1, v);
  return buf;
}

// The single prints as the text when rounded to the text's digits.
::testing::AssertionResult prints_as(const char* name, float value, const std::string& text) {
  // NaN is settled before the digits are counted, since this text has none. Any NaN passes,
  // whatever its sign or payload. A NaN against a numeric text fails further down, where the two
  // strings differ.
  if (text == "NaN") {
    if (std::isnan(value)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " = " << value << ", expected NaN";
  }
  // The expected text passes through strtod and the same format as the value, so strings are
  // compared and no tolerance is involved. A text of one digit is loose: "1" accepts 0.96 as well
  // as 1.4. "0" is strict: a tiny nonzero value prints its own digit and exponent, and a negative
  // zero prints a minus sign.
  const int n = significant_digits(text);
  const std::string got = with_digits(value, n);
  const std::string want = with_digits(std::strtod(text.c_str(), nullptr), n);
  if (got == want) return ::testing::AssertionSuccess();
  // Nine significant digits tell any two singles apart, so the failure message shows the exact
  // value even when the comparison used fewer digits.
  char exact[64];
  std::snprintf(exact, sizeof exact, "%.9g", value);
  return ::testing::AssertionFailure() << name << " = " << exact << " (" << got << "), expected " << text;
}

// Takes the bare name of a run-state variable, which serves both as the member that is read and as
// the label in the failure message. It reads the global run_state, so the step under test must
// have run on that object and not on a copy.
#define EXPECT_PRINTS(var, text) EXPECT_TRUE(prints_as(#var, run_state.var.v, text))

class Model : public ::testing::Test {
 protected:
  // The run state is a global shared by the tests, so it is value-initialised before each one.
  // Otherwise a reflectance index or a flux left by an earlier test could make a check pass or
  // fail depending on the order of the tests.
  void SetUp() override { run_state = irr::RunState{}; }
};

// The atmosphere and reflectance points shared by the worked examples.
void worked_example_setup(int surface, float tilt, float incidence) {
  // The day, surface, atmosphere and reflectance points are set before the constants and the sun
  // position are formed from the run state. Tests that need another TAU5 or NUNITS change it after
  // this call and before record, which is when the line reads it.
  run_state.NDAY = 1;
  run_state.ISURF = surface;
  run_state.TAU5 = Real(0.1f);
  run_state.ALPHA = Real(1.0f);
  run_state.O3 = Real(0.3f);
  run_state.W = Real(1.5f);
  run_state.SPR = Real(1013.0f);
  // Six rising wavelengths with their reflectances. The intervals have slopes of different kinds:
  // (0.10 - 0.08) / (0.7 - 0.3) = 0.05, then a steep 2, a flat 0 and two falling ones, so a walk
  // that picks a wrong interval shows in RFSLP.
  const float wav[6] = {0.3f, 0.7f, 0.8f, 1.3f, 2.5f, 4.0f};
  const float val[6] = {0.08f, 0.10f, 0.30f, 0.30f, 0.10f, 0.05f};
  for (int k = 0; k < 6; ++k) {
    run_state.RFWAV[k] = Real(wav[k]);
    run_state.RFVAL[k] = Real(val[k]);
  }
  irr::run_constants_group_a(run_state);
  irr::run_constants_group_b(run_state);
  run_state.Z = Real(60.0f);
  run_state.TILT = Real(tilt);
  run_state.AI = Real(incidence);
  irr::begin_sun_position(run_state);
}

// Sets the five inputs of one record and computes its line in full. The other variables carry over
// from the previous record, the reflectance index IRF among them. ETR is scaled in place by the
// distance factor (1900 * 1.03505 = 1966.595), so it has to be set anew for each record.
void record(float wl, float etr, float abw, float abo, float abg) {
  run_state.WL = Real(wl);
  run_state.ETR = Real(etr);
  run_state.ABW = Real(abw);
  run_state.ABO = Real(abo);
  run_state.ABG = Real(abg);
  irr::compute_spectral_line(run_state);
}

TEST_F(Model, RunConstantsAreFixed) {
  run_state.NDAY = 1;
  irr::run_constants_group_a(run_state);
  irr::run_constants_group_b(run_state);
  EXPECT_PRINTS(PHOTF, "5.0340365e14");
  EXPECT_PRINTS(CLIGHT, "2.9979244e14");
  // Exact comparison with the product formed in single precision. The rounding of that product is
  // why the check above expects 2.9979244e14 although the factor is written 2.9979245e8.
  EXPECT_EQ(run_state.CLIGHT.v, 2.9979245e8f * 1.0e6f);
  EXPECT_PRINTS(GLOG, "-1.0498221");
  EXPECT_PRINTS(FPA, "-1.8336416");
  EXPECT_PRINTS(FPB, "0.17598914");
  EXPECT_PRINTS(FWD18, "0.80938876");
  EXPECT_EQ(run_state.OZHR.v, 0.0034536892f);
  EXPECT_EQ(run_state.DEG2R.v, 0.0174533f);
}

// The expected angles fit a full turn over 365 days counted from day 1: day 172 gives 2 pi * 171 /
// 365 = 2.943629. Day 0 is one step before zero, and day 366 is a whole turn, so its ERV equals
// day 1's. Days 0 and 365 are a turn apart and share 1.0350199. Days outside the year are
// computed, not rejected.
TEST_F(Model, DayAngleAndDistanceFactor) {
  struct Case {
    int day;
    const char* daya;
    const char* erv;
  };
  const Case cases[] = {
      {1, "0", "1.03505"},          {172, "2.943629", "0.9674428"},
      {366, "6.283185", "1.03505"}, {0, "-0.01721421", "1.0350199"},
      {365, nullptr, "1.0350199"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    // A fresh state for each day, so that a value left by the previous case can't satisfy a check.
    run_state = irr::RunState{};
    run_state.NDAY = c.day;
    irr::run_constants_group_a(run_state);
    // A null text means that the case makes no claim about that variable; the same convention
    // serves the other tables of cases.
    if (c.daya) {
      EXPECT_PRINTS(DAYA, c.daya);
    }
    EXPECT_PRINTS(ERV, c.erv);
    EXPECT_PRINTS(PHOTF, "5.0340365e14");
  }
  run_state = irr::RunState{};
  run_state.NDAY = 1;
  irr::run_constants_group_a(run_state);
  EXPECT_EQ(run_state.DAYA.v, 0.0f);
  EXPECT_EQ(run_state.DAYA2.v, 0.0f);
}

// Covers the zenith, the horizon and positions beyond it. CZEN at 90 is slightly negative, not
// zero, because DEG2R is a rounded constant. AM doesn't grow steadily with Z: it is 36.511204 at
// 90 but 8.1649408 at 93. Z of -30 and 30 share a cosine yet differ in AM, so the sign of Z does
// reach the air-mass formula.
TEST_F(Model, SunGeometryAndAirMasses) {
  struct Case {
    float z;
    const char *czen, *fwd, *am, *amo;
  };
  const Case cases[] = {
      {0.0f, "1", "0.90470707", "0.99949396", "1.000006"},
      {60.0f, "0.49999967", "0.79111475", "1.9927657", "1.9797453"},
      {90.0f, "-6.3975784e-07", "0.4999994", "36.511204", "12.073709"},
      {93.0f, "-0.052336656", "0.44937345", "8.1649408", "10.216741"},
      {93.885f, "-0.06775482", "0.43339974", "0", "9.3580294"},
      {94.0f, "-0.069757193", "0.431288", "NaN", "9.2479525"},
      {-30.0f, "0.86602533", nullptr, "1.1542239", nullptr},
      {30.0f, "0.86602533", nullptr, "1.1536081", nullptr},
  };
  run_state.NDAY = 1;
  irr::run_constants_group_a(run_state);
  irr::run_constants_group_b(run_state);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    run_state.Z = Real(c.z);
    run_state.SPR = Real(1013.0f);
    irr::sun_geometry(run_state);
    EXPECT_PRINTS(CZEN, c.czen);
    if (c.fwd) {
      EXPECT_PRINTS(FWD, c.fwd);
    }
    EXPECT_PRINTS(AM, c.am);
    if (c.amo) {
      EXPECT_PRINTS(AMO, c.amo);
    }
  }
  // Exactly at the limit the power is +inf: AM and AMP are zero, not NaN.
  run_state.Z = Real(93.885f);
  irr::sun_geometry(run_state);
  EXPECT_EQ(run_state.AM.v, 0.0f);
  EXPECT_EQ(run_state.AMP.v, 0.0f);
  // Past 93.885 the power's base is negative, which gives NaN, and AMP inherits it from AM. AMO
  // has no such limit: the table expects 9.2479525 at 94.
  run_state.Z = Real(94.0f);
  irr::sun_geometry(run_state);
  EXPECT_TRUE(std::isnan(run_state.AMP.v));

  // A pressure other than 1013 separates AMP from AM: 1.9927657 * 835 / 1013 = 1.6426054. At 1013
  // the two are equal, so the cases above could not tell them apart.
  run_state.Z = Real(60.0f);
  run_state.SPR = Real(835.0f);
  run_state.TILT = Real(37.0f);
  run_state.AI = Real(20.0f);
  irr::sun_geometry(run_state);
  EXPECT_PRINTS(AMP, "1.6426054");
  EXPECT_PRINTS(CTILT, "0.79863536");
  EXPECT_PRINTS(CINC, "0.93969256");
}

// Each record switches on one absorber, ozone at 0.5 and 0.3, water at 0.94 and mixed gas at 1.6,
// so that each transmittance is checked away from 1 by itself. An absent absorber must give
// exactly 1, hence EXPECT_EQ for those.
TEST_F(Model, TransmittanceWorkedExample) {
  worked_example_setup(3, 0.0f, 60.0f);
  EXPECT_PRINTS(ERV, "1.03505");
  EXPECT_PRINTS(AM, "1.9927657");
  EXPECT_PRINTS(AMP, "1.9927657");
  EXPECT_PRINTS(AMO, "1.9797453");

  record(0.5f, 1900.0f, 0.0f, 0.03f, 0.0f);
  EXPECT_PRINTS(ETR, "1966.595");
  EXPECT_PRINTS(SSAL, "0.9405404");
  EXPECT_PRINTS(TRAY, "0.7489621");
  EXPECT_PRINTS(TOZ, "0.9823401");
  EXPECT_EQ(run_state.TWAT.v, 1.0f);
  EXPECT_EQ(run_state.TGAS.v, 1.0f);
  EXPECT_PRINTS(TAUL, "0.1");
  // "0.1" pins one digit only, so this exact comparison does the real work: at wavelength 0.5 the
  // aerosol's wavelength factor must be exactly 1 and leave TAU5 unchanged.
  EXPECT_EQ(run_state.TAUL.v, run_state.TAU5.v);
  EXPECT_PRINTS(TSCA, "0.8290891");
  EXPECT_PRINTS(TABS, "0.988221");
  EXPECT_PRINTS(TAER, "0.8193232");
  EXPECT_PRINTS(TRAY18, "0.7702003");
  EXPECT_PRINTS(TSCA18, "0.8442579");
  EXPECT_PRINTS(TABS18, "0.9893543");
  EXPECT_PRINTS(SKYR, "0.1362976");

  // IRF is carried from record to record, so it is put back to the first interval here. The later
  // 0.3 after 1.6 would otherwise start its walk from an interval further up.
  run_state.IRF = 2;
  record(0.94f, 800.0f, 30.0f, 0.0f, 0.0f);
  EXPECT_PRINTS(TWAT, "0.4803865");
  // The terms at air mass 1.8 lie above those of this position, whose air mass is 1.9927657:
  // 0.4999495 against 0.4803865. Swapping the two air masses would reverse that order.
  EXPECT_PRINTS(TWAT18, "0.4999495");
  EXPECT_EQ(run_state.TOZ.v, 1.0f);

  run_state.IRF = 2;
  record(1.6f, 250.0f, 0.0f, 0.0f, 0.2f);
  EXPECT_PRINTS(TGAS, "0.9065877");
  EXPECT_PRINTS(TGAS18, "0.9115228");

  run_state.IRF = 2;
  record(0.3f, 500.0f, 0.0f, 10.0f, 0.0f);
  EXPECT_PRINTS(SSAL, "0.9375992");
  EXPECT_PRINTS(TRAY, "0.08711705");
  EXPECT_PRINTS(TOZ, "0.002634041");

  run_state.IRF = 2;
  record(0.4f, 500.0f, 0.0f, 0.0f, 0.0f);
  // At 0.4 the wavelength's factor on SSA0 must be exactly 1, so the comparison is bit for bit. At
  // 0.3 and at 0.5 the expected SSAL differs from this.
  EXPECT_EQ(run_state.SSAL.v, run_state.SSA0.v);
}

TEST_F(Model, ClearAtmosphereGivesUnitTransmittances) {
  worked_example_setup(3, 0.0f, 60.0f);
  // Set after the setup, which puts 0.1 here, and before the record, when TAUL is formed from it.
  // TRAY is missing from the list below because the scattering by air remains when aerosol and
  // absorbers are gone.
  run_state.TAU5 = Real(0.0f);
  record(0.7f, 1000.0f, 0.0f, 0.0f, 0.0f);
  for (float t : {run_state.TSCA.v, run_state.TABS.v, run_state.TAER.v, run_state.TSCA18.v, run_state.TABS18.v,
                  run_state.TOZ.v, run_state.TWAT.v, run_state.TGAS.v, run_state.TWAT18.v, run_state.TGAS18.v})
    EXPECT_EQ(t, 1.0f);
  EXPECT_EQ(run_state.TAUL.v, 0.0f);
  EXPECT_EQ(run_state.DIFA.v, 0.0f);
}

// The rows form a sequence and must stay in this order: IRF carries over and moves up by one step
// at most per record. At 0.94 it goes from 2 to 3, though 0.94 lies past the third point, so the
// second interval is extrapolated: 0.10 + 2 * (0.94 - 0.7) = 0.58. The next record, at 1.0, moves
// on to 4 and gives the flat 0.3.
TEST_F(Model, ReflectanceWalk) {
  worked_example_setup(3, 0.0f, 60.0f);
  struct Case {
    float wl;
    int irf;
    const char *slope, *rgnd;
  };
  const Case walk[] = {
      {0.3f, 2, "0.05000001", "0.08"}, {0.4f, 2, "0.05000001", "0.085"}, {0.45f, 2, "0.05000001", "0.0875"},
      {0.5f, 2, "0.05000001", "0.09"}, {0.94f, 3, "2", "0.5799999"},     {1.0f, 4, "0", "0.3"},
      {1.6f, 5, "-0.1666667", "0.25"}, {4.0f, 6, "-0.03333334", "0.05"},
  };
  for (const Case& c : walk) {
    SCOPED_TRACE(c.wl);
    record(c.wl, 1000.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(run_state.IRF, c.irf);
    EXPECT_PRINTS(RFSLP, c.slope);
    EXPECT_PRINTS(RGND, c.rgnd);
  }
  // Past the last point the index stays at 6: the last interval extrapolates.
  record(5.0f, 1000.0f, 0.0f, 0.0f, 0.0f);
  // The last slope carries on beyond 4.0: 0.05 - 0.0333 * (5.0 - 4.0) = 0.01667. The reflectance
  // is not held at the last point's value.
  EXPECT_EQ(run_state.IRF, 6);
  EXPECT_PRINTS(RGND, "0.01666666");
}

// CFAC is 1 from 0.45 upwards and falls below 1 at shorter wavelengths. IRF is reset for each case
// because the wavelengths do not rise.
TEST_F(Model, ShortWavelengthCorrection) {
  worked_example_setup(3, 0.0f, 60.0f);
  struct Case {
    float wl;
    const char* cfac;
  };
  const Case cases[] = {{0.45f, "1"}, {0.4f, "0.9118062"}, {0.3f, "0.7463698"}, {0.5f, "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wl);
    run_state.IRF = 2;
    record(c.wl, 1000.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_PRINTS(CFAC, c.cfac);
  }
  run_state.IRF = 2;
  record(0.45f, 1000.0f, 0.0f, 0.0f, 0.0f);
  // The text "1" in the table has one digit and would let 0.96 pass. The boundary case is repeated
  // here with an exact comparison.
  EXPECT_EQ(run_state.CFAC.v, 1.0f);
}

// The expected values can be checked by hand: DIFH is the sum of DIFR, DIFA and DIFM times CFAC.
// At 0.5 that is 114.6106 + 83.65649 + 9.823572 = 208.0907 with a factor of 1; at 0.4 the sum
// 245.1858 times 0.9118062 gives 223.5619. GLOB adds DNORM times CZEN.
TEST_F(Model, HorizontalIrradiance) {
  struct Case {
    float wl, etr, abo;
    const char *dnorm, *difr, *difa, *difm, *difh, *glob;
  };
  const Case rows[] = {
      {0.5f, 1900.0f, 0.03f, "1185.474", "114.6106", "83.65649", "9.823572", "208.0907", "800.8271"},
      {0.4f, 1500.0f, 0.0f, "585.8642", "190.6763", "42.79416", "11.71532", "223.5619", "516.4938"},
  };
  worked_example_setup(3, 0.0f, 60.0f);
  for (const Case& c : rows) {
    SCOPED_TRACE(c.wl);
    run_state.IRF = 2;
    record(c.wl, c.etr, 0.0f, c.abo, 0.0f);
    EXPECT_PRINTS(DNORM, c.dnorm);
    EXPECT_PRINTS(DIFR, c.difr);
    EXPECT_PRINTS(DIFA, c.difa);
    EXPECT_PRINTS(DIFM, c.difm);
    EXPECT_PRINTS(DIFH, c.difh);
    EXPECT_PRINTS(GLOB, c.glob);
    // For ISURF 3 the diffuse on the surface is the horizontal diffuse itself, so the two must be
    // the same single.
    EXPECT_EQ(run_state.DIFF.v, run_state.DIFH.v);
  }
}

// DIFF is the sum of DGRT, DCIRC and DISOT: 7.256622 + 235.7467 + 74.33088 = 317.3342 in the first
// row. GLOB adds DNORM times the cosine of incidence. RDIR is DNORM / ETR and doesn't depend on
// the tilt, so it repeats in the rows that share a record. The last row is a consistency case:
// tilt 0 with the incidence equal to Z must reproduce the horizontal 208.0907 and 800.8271.
TEST_F(Model, TiltedSurface) {
  struct Case {
    int surface;
    float tilt, incidence, wl, etr, abo;
    const char *dgrt, *rdir, *dcirc, *disot, *diff, *glob;
  };
  const Case rows[] = {
      {2, 37.0f, 20.0f, 0.5f, 1900.0f, 0.03f, "7.256622", "0.6028052", "235.7467", "74.33088", "317.3342", "1431.315"},
      {2, 37.0f, 20.0f, 0.4f, 1500.0f, 0.0f, "4.420152", "0.37735", "158.5471", "125.1858", "288.153", "838.6852"},
      {1, 60.0f, 0.0f, 0.5f, 1900.0f, 0.03f, "18.01862", "0.6028052", "250.8764", "61.98938", "330.8844", "1516.358"},
      {2, 0.0f, 60.0f, 0.5f, 1900.0f, 0.03f, "0", "0.6028052", "125.4381", "82.65253", "208.0907", "800.8271"},
  };
  for (const Case& c : rows) {
    SCOPED_TRACE(testing::Message() << "ISURF " << c.surface << " TILT " << c.tilt << " WL " << c.wl);
    // Surface and tilt change from row to row, so each starts from an empty state. That also keeps
    // the tilted terms and the IRF of one row out of the next.
    run_state = irr::RunState{};
    worked_example_setup(c.surface, c.tilt, c.incidence);
    record(c.wl, c.etr, 0.0f, c.abo, 0.0f);
    EXPECT_PRINTS(DGRT, c.dgrt);
    EXPECT_PRINTS(RDIR, c.rdir);
    EXPECT_PRINTS(DCIRC, c.dcirc);
    EXPECT_PRINTS(DISOT, c.disot);
    EXPECT_PRINTS(DIFF, c.diff);
    EXPECT_PRINTS(GLOB, c.glob);
  }
}

TEST_F(Model, PhotonUnits) {
  struct Case {
    float wl;
    const char *epj, *epev;
  };
  const Case cases[] = {
      {1.0f, "1.9864775e-19", "1.2398521"}, {0.5f, "3.9729549e-19", "2.4797041"}, {0.4f, nullptr, "3.0996299"}};
  // photon_units needs the run's constants and WL but no sun position, so the first part calls it
  // without the worked example's setup. Both photon energies go as 1 / WL: halving WL from 1.0 to
  // 0.5 doubles EPEV from 1.2398521 to 2.4797041.
  run_state.NDAY = 1;
  irr::run_constants_group_a(run_state);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wl);
    run_state.WL = Real(c.wl);
    irr::photon_units(run_state);
    if (c.epj) {
      EXPECT_PRINTS(EPJ, c.epj);
    }
    EXPECT_PRINTS(EPEV, c.epev);
  }

  run_state = irr::RunState{};
  worked_example_setup(3, 0.0f, 60.0f);
  // NUNITS 3 asks for the photon fluxes and the per-electronvolt ones. PGLOB is GLOB * WL * PHOTF
  // = 800.8271 * 0.5 * 5.0340365e14 = 2.0156965e17, and PGEV is PGLOB * WL / EPEV = 4.064389e16.
  // PDIR and PDEV come from DNORM in the same way.
  run_state.NUNITS = 3;
  record(0.5f, 1900.0f, 0.0f, 0.03f, 0.0f);
  EXPECT_PRINTS(GLOB, "800.8271");
  EXPECT_PRINTS(PGLOB, "2.0156965e17");
  EXPECT_PRINTS(PGEV, "4.064389e16");
  EXPECT_PRINTS(PDIR, "2.9838591e17");
  EXPECT_PRINTS(PDEV, "6.0165628e16");
  EXPECT_PRINTS(EPEV, "2.4797041");
}

// A zero wavelength must run through every step as ordinary floating-point arithmetic: infinities
// appear first, and NaN where they meet zeros or each other. A guard that skipped such a record
// would change these results.
TEST_F(Model, ZeroWavelengthGivesNaNNotFailure) {
  worked_example_setup(3, 0.0f, 60.0f);
  run_state.NUNITS = 3;
  record(0.0f, 1000.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(run_state.SSAL.v, 0.0f);
  EXPECT_TRUE(std::isnan(run_state.TRAY.v));
  EXPECT_TRUE(std::isnan(run_state.TRAY18.v));
  EXPECT_TRUE(std::isinf(run_state.TAUL.v));
  EXPECT_TRUE(std::isnan(run_state.GLOB.v));
  EXPECT_TRUE(std::isinf(run_state.EPEV.v));
}

// A record's line at a later position from the values its first position
// kept is the line computed in full, bit for bit in every run-state
// variable: over random atmospheres, positions (the horizon and beyond
// among them) and records with odd values (zero, infinite, NaN, negative
// coefficients, wavelengths past the reflectance points, repeated and
// falling wavelengths), on both math paths, and with the reflectance walk
// started from another IRF than in the first position (as after a record
// that is computed in full); and the line formed ahead of its turn where the
// walk finds the IRF it found.
constexpr irr::ExpLanes kWidths[] = {irr::ExpLanes::kScalar, irr::ExpLanes::kSse2, irr::ExpLanes::kAvx2,
                                     irr::ExpLanes::kAvx512};

TEST_F(Model, KeptValuesGiveTheFullLineAtEveryPosition) {
  // (taken here, not among the constructors, which may come before the
  // width's own choice)
  const irr::ExpLanes width_in_use = irr::exp_lanes();
  // The environment variable multiplies the number of runs. Unset, non-numeric, zero or negative
  // text leaves a scale of 1, since atoi returns 0 for text without a number.
  const char* v = std::getenv("IRRADSIM_DIFFERENTIAL_SCALE");
  const int scale = v && std::atoi(v) > 0 ? std::atoi(v) : 1;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // The fixed seed makes a failure repeatable: the run, position and record in its message lead
  // back to the same draws. Adding or removing a draw shifts all the cases after it.
  std::mt19937_64 gen(15);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); };
  auto pick = [&](std::initializer_list<float> l) { return *(l.begin() + gen() % l.size()); };
  int lines = 0, mismatched = 0;
  for (int run = 0; run < 60 * scale; ++run) {
    // Runs 3, 7, 11 and so on use the reference math. The switch outlives the run, hence the reset
    // at the end of the test.
    irr::use_reference_math(run % 4 == 3);
    irr::RunState start{};
    start.ISURF = static_cast<std::int32_t>(gen() % 4) + 1;
    start.NUNITS = static_cast<std::int32_t>(gen() % 3) + 1;
    start.TAU5 = Real(run % 7 == 0 ? 0.0f : uniform(0.0f, 1.5f));
    start.ALPHA = Real(run % 5 == 0 ? pick({0.0f, 1.0f, -1.0f}) : uniform(-1.0f, 3.0f));
    start.O3 = Real(uniform(0.0f, 0.6f));
    start.W = Real(run % 6 == 0 ? 0.0f : uniform(0.0f, 6.0f));
    start.TILT = Real(uniform(0.0f, 90.0f));
    start.SPR = Real(uniform(500.0f, 1100.0f));
    start.NDAY = static_cast<std::int32_t>(gen() % 400);
    // Every ninth run puts the last point at 0.8, below the fifth and equal to the third, so the
    // walk also meets points that don't rise and a last interval of negative width.
    const float wav[6] = {0.3f, 0.7f, 0.8f, 1.3f, 2.5f, run % 9 == 0 ? 0.8f : 4.0f};
    for (int k = 0; k < 6; ++k) {
      start.RFWAV[k] = Real(wav[k]);
      start.RFVAL[k] = Real(uniform(0.0f, 0.9f));
    }
    struct Record {
      float wl, etr, abw, abo, abg;
    };
    std::vector<Record> table;
    float wl = 0.28f;
    for (int rec = 0; rec < 50; ++rec) {
      // Record 5 and each thirteenth after it take an odd wavelength, others halve the last one,
      // and those with rec % 7 == 3 that neither branch took repeat it. The rest grow by up to a
      // quarter, starting again from 0.3 after an infinity or NaN. A drawn 0 stays 0 until the
      // next odd draw.
      if (rec % 13 == 5) {
        wl = pick({0.0f, 0.4f, 0.45f, 0.5f, 1.0f, 4.5f, 9.0f, kInf, kNaN});
      } else if (rec % 11 == 7) {
        wl = wl * 0.5f;  // falling
      } else if (rec % 7 != 3) {
        wl = (std::isnan(wl) || std::isinf(wl) ? 0.3f : wl) * uniform(1.0f, 1.25f);
      }
      const float etr = rec % 23 == 0 ? pick({0.0f, kInf, -5.0f}) : uniform(0.0f, 2500.0f);
      // Absorbers absent, present, and so faint that the power's base
      // rounds to 1 while the numerator does not vanish.
      const float abw = rec % 3         ? 0.0f
                        : rec % 19 == 0 ? -0.01f
                        : rec % 7 == 6  ? std::exp(uniform(-40.0f, -16.0f))
                                        : std::exp(uniform(-12.0f, 6.0f));
      const float abo = rec % 4 ? 0.0f : std::exp(uniform(-10.0f, 3.0f));
      // With 50 records, rec % 5 and rec % 17 are both zero for record 0 alone, which therefore
      // carries a NaN ABG together with an ABW of -0.01 and an odd ETR.
      const float abg = rec % 5         ? 0.0f
                        : rec % 17 == 0 ? kNaN
                        : rec % 10 == 5 ? std::exp(uniform(-40.0f, -18.0f))
                                        : std::exp(uniform(-10.0f, 4.0f));
      table.push_back({wl, etr, abw, abo, abg});
    }
    // One entry per record of the table, filled at the first position and read at the three later
    // ones, which change only Z and AI. The constants are formed once, ahead of all positions.
    std::vector<irr::PositionFree> kept(table.size());
    run_state = start;
    irr::run_constants_group_a(run_state);
    irr::run_constants_group_b(run_state);
    for (int pos = 0; pos < 4; ++pos) {
      run_state.Z = Real(pos == 3 && run % 3 == 0 ? pick({90.0f, 93.885f, 94.0f}) : uniform(0.0f, 89.0f));
      run_state.AI = Real(uniform(0.0f, 120.0f));
      irr::begin_sun_position(run_state);
      for (std::size_t i = 0; i < table.size(); ++i) {
        const Record& r = table[i];
        // From the second position on, some records start from a random IRF of 2 to 6, so the kept
        // line has to cope with a walk that differs from the one its values were kept from. The
        // first position is left alone because its IRF is what gets kept.
        if (pos > 0 && i % 9 == 4) run_state.IRF = static_cast<std::int32_t>(2 + gen() % 5);
        run_state.WL = Real(r.wl);
        run_state.ETR = Real(r.etr);
        run_state.ABW = Real(r.abw);
        run_state.ABO = Real(r.abo);
        run_state.ABG = Real(r.abg);
        // Both are taken before the full line, which overwrites IRF and ETR. Every other way of
        // forming this line restarts from "before"; starting from the finished state would scale
        // ETR a second time.
        const std::int32_t irf_found = run_state.IRF;
        const irr::RunState before = run_state;
        irr::compute_spectral_line(run_state);
        // The line from the record's values formed ahead, with those of
        // other records beside it, at every vector width.
        irr::WavelengthTerms terms_of[irr::kRecordsAheadMost];
        irr::RecordItems items[irr::kRecordsAheadMost];
        const irr::WavelengthTerms* terms_in[irr::kRecordsAheadMost];
        irr::RunState scratch;
        const int n_ahead = static_cast<int>(i % irr::kRecordsAheadMost) + 1;
        bool formed = true;
        for (int j = 0; j < n_ahead; ++j) {
          // Fills the places with the records up to and including i, which comes last: for i = 2
          // and n_ahead = 3 they are 0, 1 and 2. n_ahead - 1 is at most i, so the index doesn't go
          // below 0.
          const Record& o = table[i - static_cast<std::size_t>(n_ahead - 1 - j) % (i + 1)];
          items[j] = {o.wl, o.etr, o.abw, o.abo, o.abg};
          // Once one record's terms can't be formed, the && skips the rest, and the whole group is
          // left out below, since terms_in would then point at terms that were not filled.
          formed = formed && irr::form_wavelength_terms(o.wl, o.abg, scratch, terms_of[j]);
          terms_in[j] = &terms_of[j];
        }
        if (formed) {
          const irr::RunState full_line = run_state;
          for (const irr::ExpLanes lanes : kWidths) {
            if (!irr::exp_lanes_supported(lanes)) continue;
            irr::use_exp_lanes(lanes);
            run_state = before;
            irr::RecordAhead ahead[irr::kRecordsAheadMost];
            // The aerosol powers and the walk's steps formed here or, every
            // other run, before.
            long double powers[irr::kRecordsAheadMost];
            irr::WalkStep walks[irr::kRecordsAheadMost];
            std::int32_t irf = run_state.IRF;
            // Each walk step starts from the IRF the previous one ended with, as the records would
            // in turn. Record i can thus be formed ahead with another IRF than the run state holds
            // when its line is computed, and the result must still match.
            for (int j = 0; j < n_ahead; ++j) {
              powers[j] = irr::aerosol_power(Real(items[j].wl), run_state.ALPHA).v;
              walks[j] = {irf, irr::reflectance_step(run_state, Real(items[j].wl), irf, nullptr)};
              irf = walks[j].step.IRF;
            }
            irr::form_records_ahead(run_state, items, terms_in, run % 2 ? powers : nullptr, run % 2 ? walks : nullptr,
                                    ahead, n_ahead);
            irr::compute_spectral_line_ahead(run_state, terms_of[n_ahead - 1], ahead[n_ahead - 1]);
            ++lines;
            // Comparing bytes is stricter than == and also works where == can't: equal NaNs match,
            // while 0 and -0 differ. The length covers the run-state variables and leaves out
            // whatever RunState holds besides them.
            if (std::memcmp(&full_line, &run_state, irr::kRunStateVariableBytes) != 0) {
              ++mismatched;
              ADD_FAILURE() << "formed ahead in " << n_ahead << " at lanes " << static_cast<int>(lanes) << ": run "
                            << run << " position " << pos << " record " << i << " WL " << r.wl;
            }
          }
          irr::use_exp_lanes(width_in_use);
          // Puts the full line back after the trials at each width. keep_position_free reads it at
          // the first position, and at later ones it becomes the reference for the kept line.
          run_state = full_line;
        }
        // The first position only supplies the kept values, together with the IRF found before the
        // line. The comparisons below need those values, so they begin at the second position.
        if (pos == 0) {
          irr::keep_position_free(run_state, kept[i], irf_found);
          continue;
        }
        const irr::RunState full = run_state;
        run_state = before;
        irr::SlantTerms terms;
        irr::slant_terms(run_state, kept[i].slant, terms);
        irr::compute_spectral_line_kept(run_state, kept[i], terms);
        ++lines;
        if (std::memcmp(&full, &run_state, irr::kRunStateVariableBytes) != 0) {
          ++mismatched;
          ADD_FAILURE() << "run " << run << " position " << pos << " record " << i << " WL " << r.wl;
        }
        // The slant terms of records together, at every vector
        // width, with the record at each place of the block.
        for (const irr::ExpLanes lanes : kWidths) {
          if (!irr::exp_lanes_supported(lanes)) continue;
          irr::use_exp_lanes(lanes);
          run_state = before;
          const irr::SlantInputs* in[irr::kSlantBlockMost];
          irr::SlantTerms block[irr::kSlantBlockMost];
          irr::SlantTerms* out[irr::kSlantBlockMost];
          const int n = static_cast<int>(i % irr::kSlantBlockMost) + 1;
          for (int j = 0; j < n; ++j) {
            // Record i again takes the last place, with earlier records before it, and the block's
            // length cycles with i. Only the last place is compared with the terms formed singly;
            // the others are there so that a mix-up between lanes would show.
            in[j] = &kept[i - static_cast<std::size_t>(n - 1 - j) % (i + 1)].slant;
            out[j] = &block[j];
          }
          irr::slant_transmittances_block(run_state, in, out, n);
          irr::direct_terms_block(run_state, in, out, n);
          ++lines;
          if (std::memcmp(&block[n - 1], &terms, sizeof terms) != 0) {
            ++mismatched;
            ADD_FAILURE() << "block of " << n << " at lanes " << static_cast<int>(lanes) << ": run " << run
                          << " position " << pos << " record " << i;
          }
        }
        irr::use_exp_lanes(width_in_use);
        // The line formed ahead, when the walk finds the IRF it found.
        run_state = before;
        // form_line_ahead works from the reflectance kept at the first position, so the comparison
        // makes sense only when the walk starts from the same IRF as it did there.
        if (run_state.IRF != kept[i].irf_found) continue;
        irr::LineAhead line;
        irr::form_line_ahead(run_state, kept[i], r.wl, terms, line);
        irr::assign_line_ahead(run_state, kept[i], terms, line);
        ++lines;
        if (std::memcmp(&full, &run_state, irr::kRunStateVariableBytes) != 0) {
          ++mismatched;
          ADD_FAILURE() << "ahead: run " << run << " position " << pos << " record " << i << " WL " << r.wl;
        }
      }
    }
  }
  irr::use_reference_math(false);
  EXPECT_EQ(mismatched, 0) << "of " << lines << " lines";
}

}  // namespace

// A block's terms and lines on the vector unit, and a first position's
// air-mass-1.8 terms, against the extended path (the reference math's),
// value by value, at every width: random records
// and positions with odd values, absent and faint absorbers, and ties built
// on purpose (a product of few bits that falls on a midpoint between two
// singles).
TEST_F(Model, BlockLanesDecideAsTheExtendedPath) {
  const char* v = std::getenv("IRRADSIM_DIFFERENTIAL_SCALE");
  const int scale = v && std::atoi(v) > 0 ? std::atoi(v) : 1;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  std::mt19937_64 gen(26);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); };
  auto pick = [&](std::initializer_list<float> l) { return *(l.begin() + gen() % l.size()); };
  // A value of [lo, hi), sometimes an odd one, sometimes one of few bits
  // (whose products fall on midpoints).
  auto value = [&](float lo, float hi) {
    // One draw in 64 is odd and eleven in 64 are rounded to a multiple of 1/4096, so 0.3 becomes
    // 1229 / 4096 = 0.30004883. Such values have few significant bits, which makes their products
    // short enough to end exactly halfway between two singles, where a rounding error would show.
    const unsigned k = gen() % 64;
    if (k == 0) return pick({0.0f, -0.0f, 1e-40f, kInf, kNaN, -1.0f, 3e38f});
    if (k < 12) return std::round(uniform(lo, hi) * 4096.0f) / 4096.0f;
    return uniform(lo, hi);
  };
  auto absorber = [&](float lo, float hi) {
    const unsigned k = gen() % 4;
    return k == 0 ? 0.0f : k == 1 ? std::exp(uniform(-40.0f, -16.0f)) : std::exp(uniform(lo, hi));
  };
  const irr::ExpLanes width_in_use = irr::exp_lanes();
  long decided = 0, lane_records = 0, sky_decided = 0, sky_records = 0, mismatched = 0;
  for (int block = 0; block < 20000 * scale; ++block) {
    const irr::ExpLanes width = kWidths[block % 4];
    if (!irr::exp_lanes_supported(width)) continue;
    irr::use_exp_lanes(width);
    const bool lanes = width == irr::ExpLanes::kAvx512 || width == irr::ExpLanes::kAvx2;
    // The air masses and cosines are drawn directly, not formed by sun_geometry, so the block also
    // meets combinations that no real position would give. AMP equals AM in about half of the
    // blocks, as at standard pressure.
    run_state = irr::RunState{};
    run_state.ISURF = static_cast<std::int32_t>(gen() % 3) + 1;
    run_state.NUNITS = static_cast<std::int32_t>(gen() % 3) + 1;
    run_state.AM = Real(value(1.0f, 38.0f));
    run_state.AMP = Real(gen() % 2 ? run_state.AM.v : value(0.5f, 38.0f));
    run_state.AMO = Real(value(1.0f, 3.0f));
    run_state.O3 = Real(value(0.0f, 0.6f));
    run_state.W = Real(gen() % 8 ? value(0.0f, 6.0f) : 0.0f);
    run_state.CZEN = Real(value(0.0f, 1.0f));
    run_state.FWD = Real(value(0.5f, 1.0f));
    run_state.CTILT = Real(uniform(-1.0f, 1.0f));
    run_state.CINC = Real(uniform(-1.0f, 1.0f));
    run_state.PHOTF = Real(uniform(1e15f, 1e16f));
    const int n = static_cast<int>(gen() % irr::kBlockLanes) + 1;
    irr::PositionFree kept[irr::kBlockLanes];
    float wl[irr::kBlockLanes];
    irr::BlockRecords laid;
    for (int j = 0; j < n; ++j) {
      wl[j] = value(0.28f, 4.0f);
      run_state.WL = Real(wl[j]);
      // The divisor is formed from the run state's WL and stored in the run state, so it must be
      // copied into the record's slant inputs before the next record sets another WL.
      irr::record_rayleigh_divisor(run_state);
      irr::SlantInputs& in = kept[j].slant;
      in.rayleigh_divisor = run_state.rayleigh_divisor;
      in.ETR = Real(value(0.0f, 2500.0f));
      in.ABO = Real(absorber(-10.0f, 3.0f));
      in.ABW = Real(absorber(-12.0f, 6.0f));
      in.ABG = Real(gen() % 32 ? absorber(-10.0f, 4.0f) : pick({kNaN, -0.01f}));
      in.SSAL = Real(value(0.5f, 1.0f));
      in.TAUL = Real(gen() % 16 ? value(0.0f, 2.0f) : uniform(0.0f, 1e-30f));
      kept[j].RGND = Real(value(0.0f, 0.9f));
      kept[j].SKYR = Real(value(0.0f, 0.6f));
      kept[j].CFAC = Real(gen() % 4 ? 1.0f : value(0.9f, 1.1f));
      kept[j].EPEV = Real(value(0.3f, 4.2f));
      // Comes last in the loop because it lays out the finished kept values in lane j; a field set
      // after this call would be missing from the block while the extended path still saw it.
      irr::lay_block_record(kept[j], wl[j], laid, j);
    }
    // A first position's air-mass-1.8 terms too.
    run_state.FWD18 = Real(value(0.5f, 1.0f));
    irr::BlockAirMass18 sky;
    for (int j = 0; j < n; ++j) {
      // TRAY18 and TGAS18 are inputs to the lanes' air-mass-1.8 step, as they are to water_18 and
      // aerosol_18_and_sky further down, so they are drawn here and given to both sides.
      sky.TRAY18[j] = value(0.0f, 1.0f);
      sky.TGAS18[j] = gen() % 4 ? 1.0f : value(0.0f, 1.0f);
    }
    const unsigned sky_bits = irr::form_air_mass_18_in_lanes(run_state, laid, n, sky);
    irr::BlockValues values;
    const unsigned bits = irr::form_block_in_lanes(run_state, laid, n, values);
    // Bit j of a result is set when the lanes decided record j. The scalar and SSE2 widths must
    // decide nothing and leave every record to the extended path, so there is nothing more to
    // compare for them.
    if (!lanes) {
      EXPECT_EQ(bits | sky_bits, 0u);
      continue;
    }
    // Switched on after the lanes have run, so that the reference math forms only the expected
    // values, and switched off again before the next block.
    irr::use_reference_math(true);
    for (int j = 0; j < n; ++j) {
      ++sky_records;
      if (((sky_bits >> j) & 1u) == 0) continue;
      ++sky_decided;
      // A copy takes the record's inputs, so that the run state shared by the block stays as the
      // lanes saw it for the records and the line comparison that follow.
      irr::RunState one = run_state;
      one.ABW = kept[j].slant.ABW;
      one.SSAL = kept[j].slant.SSAL;
      one.TAUL = kept[j].slant.TAUL;
      one.TRAY18 = Real(sky.TRAY18[j]);
      one.TGAS18 = Real(sky.TGAS18[j]);
      irr::water_18(one);
      irr::aerosol_18_and_sky(one);
      const float want[4] = {one.TWAT18.v, one.TSCA18.v, one.TABS18.v, one.SKYR.v};
      const float got[4] = {sky.t[0][j], sky.t[1][j], sky.t[2][j], sky.SKYR[j]};
      if (std::memcmp(want, got, sizeof want) != 0) {
        ++mismatched;
        ADD_FAILURE() << "block " << block << " record " << j << ": the air-mass-1.8 terms";
      }
    }
    for (int j = 0; j < n; ++j) {
      ++lane_records;
      // An undecided lane makes no claim about its outputs, so they are not looked at. The count
      // of decided records is checked at the end.
      if (((bits >> j) & 1u) == 0) continue;
      ++decided;
      irr::SlantTerms want, got;
      irr::slant_terms(run_state, kept[j].slant, want);
      irr::take_slant_terms_from_lanes(values, j, got);
      irr::LineAhead line_want, line_got;
      irr::form_line_ahead(run_state, kept[j], wl[j], want, line_want);
      irr::take_line_from_lanes(values.line_out, j, line_got);
      const bool same_terms = std::memcmp(&want, &got, sizeof want) == 0;
      const float line_values[2][12] = {
          {line_want.DIFM.v, line_want.DIFH.v, line_want.GLOB.v, line_want.DIFF.v, line_want.DGRT.v, line_want.RDIR.v,
           line_want.DCIRC.v, line_want.DISOT.v, line_want.PGLOB.v, line_want.PGEV.v, line_want.PDIR.v,
           line_want.PDEV.v},
          {line_got.DIFM.v, line_got.DIFH.v, line_got.GLOB.v, line_got.DIFF.v, line_got.DGRT.v, line_got.RDIR.v,
           line_got.DCIRC.v, line_got.DISOT.v, line_got.PGLOB.v, line_got.PGEV.v, line_got.PDIR.v, line_got.PDEV.v}};
      // The values of the surface and units the block was formed for.
      bool same_line = true;
      for (int k = 0; k < 12; ++k) {
        const bool per_ev = k == 9 || k == 11;
        // Values 0 to 3 are formed for every block, 4 to 7 only for a tilted surface, and 8 to 11
        // only when photon units are wanted. The per-electronvolt ones, 9 and 11, also need NUNITS
        // other than 2: with ISURF 3 and NUNITS 2 the values compared are 0 to 3, 8 and 10.
        const bool formed =
            k < 4 || (k < 8 ? run_state.ISURF != 3 : run_state.NUNITS != 1 && (!per_ev || run_state.NUNITS != 2));
        same_line = same_line && (!formed || std::memcmp(&line_values[0][k], &line_values[1][k], sizeof(float)) == 0);
      }
      if (!same_terms || !same_line) {
        ++mismatched;
        ADD_FAILURE() << "block " << block << " record " << j << ": terms " << same_terms << ", line " << same_line;
      }
    }
    irr::use_reference_math(false);
  }
  irr::use_exp_lanes(width_in_use);
  EXPECT_EQ(mismatched, 0) << "of " << decided << " records decided";
  // Most records are decided: the odd values decline.
  EXPECT_GT(decided, lane_records / 2) << "of " << lane_records << " records";
  EXPECT_GT(sky_decided, sky_records / 2) << "of " << sky_records << " records";
}

// The line's steps after its sky terms in lanes against the extended path
// (form_line_ahead), value by value, on random blocks: ordinary values
// with the odd ones among them (zeros, negatives, a sun behind the plane,
// RGND SKYR near 1, the tilt's cosine at +-1, denormal, infinite and NaN
// values) and sums that are ties between two singles (singles of near
// exponents add exactly).  A lane that is decided must give the extended
// path's every single; the rest go to that path.
TEST_F(Model, LineLanesDecideAsTheExtendedPath) {
  const char* v = std::getenv("IRRADSIM_DIFFERENTIAL_SCALE");
  const int scale = v && std::atoi(v) > 0 ? std::atoi(v) : 1;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  std::mt19937_64 gen(24);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); };
  auto pick = [&](std::initializer_list<float> l) { return *(l.begin() + gen() % l.size()); };
  // A value of [lo, hi), sometimes an odd one, sometimes one of few bits.
  auto value = [&](float lo, float hi) {
    const unsigned k = gen() % 64;
    if (k == 0) return pick({0.0f, -0.0f, 1e-40f, kInf, kNaN, -1.0f, 3e38f});
    if (k < 8) return std::round(uniform(lo, hi) * 64.0f) / 64.0f;
    return uniform(lo, hi);
  };
  const irr::ExpLanes width_in_use = irr::exp_lanes();
  long decided_lines = 0, all_lines = 0, lane_lines = 0, mismatched = 0;
  for (int block = 0; block < 40000 * scale; ++block) {
    // every width in turn: AVX-512 and AVX2 decide, the others leave all
    // to the extended path
    const irr::ExpLanes width = kWidths[block % 4];
    if (!irr::exp_lanes_supported(width)) continue;
    irr::use_exp_lanes(width);
    const bool lanes = width == irr::ExpLanes::kAvx512 || width == irr::ExpLanes::kAvx2;
    irr::LineLaneInputs in;
    run_state = irr::RunState{};
    run_state.ISURF = static_cast<std::int32_t>(gen() % 3) + 1;
    run_state.NUNITS = static_cast<std::int32_t>(gen() % 3) + 1;
    run_state.CZEN = Real(gen() % 50 ? uniform(0.0f, 1.0f) : pick({0.0f, -0.1f, 1.0f}));
    run_state.CTILT = Real(gen() % 20 ? uniform(-1.0f, 1.0f) : pick({1.0f, -1.0f, 0.0f}));
    run_state.CINC = Real(gen() % 4 ? uniform(0.0f, 1.0f) : uniform(-1.0f, 0.0f));
    run_state.PHOTF = Real(uniform(1e15f, 1e16f));
    // Copies the block's position, surface and units from the run state into the lane inputs, so
    // the fields above must be set first. The flags tilted, photons and per_electronvolt in "in"
    // later tell which outputs to compare.
    irr::line_lane_position(run_state, in);
    const int n = static_cast<int>(gen() % irr::kLineLanesMost) + 1;
    irr::PositionFree kept[irr::kLineLanesMost];
    irr::SlantTerms slant[irr::kLineLanesMost];
    for (int j = 0; j < n; ++j) {
      // One DNORM in eight is scaled by a factor between e^-20 and e^8, so that the sums below
      // join terms of very different size as well as similar ones.
      const float scale_of = std::exp(uniform(-20.0f, 8.0f));
      slant[j].DNORM = Real(value(0.0f, 2000.0f) * (gen() % 8 ? 1.0f : scale_of));
      slant[j].DIFR = Real(value(0.0f, 300.0f));
      // A third of the DIFA values are a simple multiple of DIFR, which makes the exact sum of the
      // two short and likely to fall on a tie between singles.
      slant[j].DIFA = Real(gen() % 3 ? value(0.0f, 300.0f) : slant[j].DIFR.v * pick({1.0f, 0.5f, 2.0f, 1.5f}));
      kept[j].RGND = Real(value(0.0f, 1.0f));
      // One SKYR in sixteen is the single just below 1 / RGND, so 1 - RGND * SKYR nearly vanishes:
      // for RGND 0.5 it is 1.9999999, leaving about 6e-8. Rounding errors in the product are
      // magnified most there.
      kept[j].SKYR = Real(gen() % 16 ? value(0.0f, 0.6f) : std::nextafter(1.0f / kept[j].RGND.v, 0.0f));
      kept[j].CFAC = Real(gen() % 4 ? 1.0f : value(0.9f, 1.1f));
      // The odd choices are a zero divisor for RDIR and an ETR equal to DNORM, for which the ratio
      // is exactly 1.
      kept[j].slant.ETR = Real(gen() % 32 ? value(1.0f, 2500.0f) : pick({0.0f, slant[j].DNORM.v}));
      kept[j].EPEV = Real(value(0.3f, 4.2f));
      in.DNORM[j] = slant[j].DNORM.v;
      in.DIFR[j] = slant[j].DIFR.v;
      in.DIFA[j] = slant[j].DIFA.v;
      in.RGND[j] = kept[j].RGND.v;
      in.SKYR[j] = kept[j].SKYR.v;
      in.CFAC[j] = kept[j].CFAC.v;
      in.ETR[j] = kept[j].slant.ETR.v;
      in.WL[j] = value(0.28f, 4.0f);
      in.EPEV[j] = kept[j].EPEV.v;
    }
    irr::LineLaneOutputs out;
    const unsigned decided = irr::form_lines_in_lanes(in, out, n);
    if (!lanes) {
      EXPECT_EQ(decided, 0u);
    }
    for (int j = 0; j < n; ++j) {
      ++all_lines;
      // Counts only the lines of widths whose lanes can decide. The share demanded at the end is
      // taken from this count, because the scalar and SSE2 blocks would otherwise pull it down.
      lane_lines += lanes;
      if (((decided >> j) & 1u) == 0) continue;
      ++decided_lines;
      irr::LineAhead line;
      irr::form_line_ahead(run_state, kept[j], in.WL[j], slant[j], line);
      std::vector<std::pair<float, float>> pairs = {{line.DIFM.v, out.DIFM[j]},
                                                    {line.DIFH.v, out.DIFH[j]},
                                                    {line.GLOB.v, out.GLOB[j]},
                                                    {line.DIFF.v, out.DIFF[j]}};
      if (in.tilted)
        pairs.insert(pairs.end(), {{line.DGRT.v, out.DGRT[j]},
                                   {line.RDIR.v, out.RDIR[j]},
                                   {line.DCIRC.v, out.DCIRC[j]},
                                   {line.DISOT.v, out.DISOT[j]}});
      if (in.photons) pairs.insert(pairs.end(), {{line.PGLOB.v, out.PGLOB[j]}, {line.PDIR.v, out.PDIR[j]}});
      if (in.per_electronvolt) pairs.insert(pairs.end(), {{line.PGEV.v, out.PGEV[j]}, {line.PDEV.v, out.PDEV[j]}});
      if (in.photons) {
        // The run state as the lanes' line leaves it has the per-eV fluxes
        // of the extended path, whether the lanes formed them or not.
        irr::LineAhead from_lanes;
        irr::take_line_from_lanes(out, j, from_lanes);
        // assign_line_values works on the run state, so it needs this record's WL there first;
        // in.WL[j] is the same wavelength that form_line_ahead was given.
        run_state.WL = Real(in.WL[j]);
        irr::assign_line_values(run_state, kept[j].CFAC, kept[j].EPJ, kept[j].EPEV, from_lanes);
        pairs.insert(pairs.end(), {{line.PGEV.v, run_state.PGEV.v}, {line.PDEV.v, run_state.PDEV.v}});
      }
      for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (std::memcmp(&pairs[k].first, &pairs[k].second, sizeof(float)) != 0) {
          ++mismatched;
          ADD_FAILURE() << "block " << block << " record " << j << " value " << k << ": " << pairs[k].first
                        << " against " << pairs[k].second;
        }
      }
    }
  }
  irr::use_exp_lanes(width_in_use);
  EXPECT_EQ(mismatched, 0) << "of " << decided_lines << " lines decided";
  // Most lines are decided where the lanes run: the odd values decline.
  EXPECT_GT(decided_lines, lane_lines * 3 / 4) << "of " << all_lines << " lines";
}
