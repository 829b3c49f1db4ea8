// Spectral transmittances of one record along the slant path and at air
// mass 1.8, and the sky reflectivity.
#include <cstdint>

#include "model/block_lanes.h"
#include "model/line_lanes.h"
#include "model/logarithm.h"
#include "model/model.h"
#include "model/records_ahead.h"
#include "model/run_state.h"
#include "numeric/elementary.h"

namespace irr {

namespace {

// WL4 * (115.6406 - 1.335 / WL2), unrounded.  Both uses form it from the
// same WL by the same operations, so the slant step forms it and the sky
// step of the same record takes it over.
inline Ext rayleigh_divisor(RunState& run_state) {
  const Ext wl2 = run_state.WL * run_state.WL;
  const Ext wl4 = ((run_state.WL * run_state.WL) * run_state.WL) * run_state.WL;
  return wl4 * (lit(115.6406f) - lit(1.335f) / wl2);
}

}  // namespace

void transmittances_start(RunState& run_state) {
  rescaled_etr(run_state);
  single_scattering_albedo(run_state);
}

void rescaled_etr(RunState& run_state) { run_state.ETR = run_state.ETR * run_state.ERV; }

void single_scattering_albedo(RunState& run_state) {
  const Ext l = ln_or_fail(run_state, run_state.WL / lit(0.4f));
  run_state.SSAL = exp_(-(l * l * run_state.SSAK)) * run_state.SSA0;
}

void transmittances_slant(RunState& run_state) {
  // TAUL first: it depends on none of the others, and the three aerosol
  // transmittances wait on its power, the longest computation here.
  aerosol_optical_depth(run_state);
  record_rayleigh_divisor(run_state);
}

Ext aerosol_power(Real wl, Real alpha) { return pow_(wl / lit(0.5f), -alpha); }

void aerosol_optical_depth(RunState& run_state) {
  run_state.TAUL = aerosol_power(run_state.WL, run_state.ALPHA) * run_state.TAU5;
}

void record_rayleigh_divisor(RunState& run_state) { run_state.rayleigh_divisor = rayleigh_divisor(run_state); }

namespace {

// -(num / base ** 0.45), the water or gas absorber's argument to exp, which
// rounds it to single at once: the quotient decided with the power in double
// where that is clear (elementary.h), formed in extended otherwise.
inline Ext absorber_exponent(Ext num, Ext base) {
  float q;
  if (quotient_by_power_single(num, base, lit(0.45f), &q)) return Ext(-static_cast<long double>(q));
  const Ext power = pow_(base, lit(0.45f));
  return -(num / power);
}

// ETR * CZEN * TOZ * TWAT * TGAS * TABS, unrounded, formed anew at each use.
inline Ext slant_sky_factor(RunState& run_state, const SlantInputs& in, const SlantTerms& t) {
  return in.ETR * run_state.CZEN * t.TOZ * t.TWAT * t.TGAS * t.TABS;
}

// DIFR and DIFA with 1 - TRAY ** 0.95 and TRAY ** 1.5 in double, where the
// rounding test decides their singles; false otherwise.  Against the exact
// values of the expressions (from the same extended sky factor): ours carry
// the errors of the powers (2^-48, and 2^-52.8 or at AVX-512 2^-52.4), two
// extended roundings and the conversion to double (2^-53); the extended
// evaluation's power is within 2^-64 of TRAY ** 0.95 < 1, so its 1 - TRAY
// ** 0.95 is within 2^-62 / (1 - TRAY ** 0.95) relatively, at most 2^-37 as
// TRAY <= 1 - 2^-24, and its DIFA within 2^-62.  In units of the double:
// below 34 + 2^-9 / (1 - TRAY ** 0.95) for DIFR and 4 for DIFA, well inside
// the margins.
// The powers' doubles come from one_minus_power_and_power, or its lanes
// (powers_known false where it declines).
inline bool sky_terms_decided(RunState& run_state, const SlantInputs& in, SlantTerms& t, bool powers_known,
                              double one_minus_first, double second) {
  if (!powers_known) return false;
  const Ext difr = (slant_sky_factor(run_state, in, t) * Ext(one_minus_first)) * lit(0.5f);
  const Ext difa = slant_sky_factor(run_state, in, t) * Ext(second) * (lit(1.0f) - t.TSCA) * run_state.FWD;
  const auto margin = static_cast<std::uint32_t>(256.0 + 0x1p-9 / one_minus_first);
  float r, a;
  if (!single_if_decided(difr, margin, &r) || !single_if_decided(difa, 256, &a)) return false;
  t.DIFR.v = r;
  t.DIFA.v = a;
  return true;
}

}  // namespace

void slant_terms(RunState& run_state, const SlantInputs& in, SlantTerms& t) {
  slant_transmittances(run_state, in, t);
  direct_terms(run_state, in, t);
}

namespace {

// The arguments of the seven exps of slant_transmittances, as passed
// (rounded to single), in the order TRAY, TOZ, TWAT, TGAS, TSCA, TABS, TAER.
constexpr int kSlantExps = 7;

// The water's (at 0) and the gas's (at 1) numerators and bases of their
// exponents, the bases rounded to single as the power takes them.
inline void slant_absorber_arguments(RunState& run_state, const SlantInputs& in, long double* num, float* base) {
  num[0] = (in.ABW * lit(0.2385f) * run_state.W * run_state.AM).v;
  base[0] = to_single(in.ABW * lit(20.07f) * run_state.W * run_state.AM + lit(1.0f));
  num[1] = (in.ABG * lit(1.41f) * run_state.AMP).v;
  base[1] = to_single(in.ABG * lit(118.93f) * run_state.AMP + lit(1.0f));
}

// All but the absorbers' (a[2] and a[3]).
inline void slant_exponents_besides_absorbers(RunState& run_state, const SlantInputs& in, float* a) {
  a[0] = to_single(-(run_state.AMP / in.rayleigh_divisor));
  a[1] = to_single(-(in.ABO * run_state.O3 * run_state.AMO));
  a[4] = to_single(-(in.SSAL * in.TAUL * run_state.AM));
  a[5] = to_single(-((lit(1.0f) - in.SSAL) * in.TAUL * run_state.AM));
  a[6] = to_single(-(in.TAUL * run_state.AM));
}

inline void slant_exponents(RunState& run_state, const SlantInputs& in, float* a) {
  slant_exponents_besides_absorbers(run_state, in, a);
  long double num[2];
  float base[2];
  slant_absorber_arguments(run_state, in, num, base);
  a[2] = to_single(absorber_exponent(Ext(num[0]), Ext(base[0])));
  a[3] = to_single(absorber_exponent(Ext(num[1]), Ext(base[1])));
}

// The water's numerator and base at air mass 1.8 (water_18's).
inline void water_18_arguments(RunState& run_state, Real abw, long double* num, float* base) {
  const Ext m = lit(1.8f);
  *num = (abw * lit(0.2385f) * run_state.W * m).v;
  *base = to_single(abw * lit(20.07f) * run_state.W * m + lit(1.0f));
}

// Absorber k of slant_exponents_block's (the water's and the gas's of each
// record in turn) on the extended path, its numerator formed again as the
// step forms it.
inline float absorber_exponent_extended(RunState& run_state, const SlantInputs& in, int k, float base) {
  long double num[2];
  float unused[2];
  slant_absorber_arguments(run_state, in, num, unused);
  return to_single(-(Ext(num[k]) / pow_(Ext(base), lit(0.45f))));
}

// slant_exponents of n records at a[kSlantExps * j] on: the same singles,
// the absorbers' quotients decided together, each on the extended path
// where its test declines.
inline void slant_exponents_block(RunState& run_state, const SlantInputs* const* in, int n, float* a) {
  double num[2 * kSlantBlockMost];
  float base[2 * kSlantBlockMost];
  for (int j = 0; j < n; ++j) {
    slant_exponents_besides_absorbers(run_state, *in[j], a + kSlantExps * j);
    long double extended[2];
    slant_absorber_arguments(run_state, *in[j], extended, base + 2 * j);
    num[2 * j] = static_cast<double>(extended[0]);
    num[2 * j + 1] = static_cast<double>(extended[1]);
  }
  float q[2 * kSlantBlockMost];
  bool known[2 * kSlantBlockMost];
  quotients_by_power_single_many(num, base, lit(0.45f), q, known, 2 * n);
  for (int k = 0; k < 2 * n; ++k) {
    a[kSlantExps * (k / 2) + 2 + k % 2] =
        known[k] ? -q[k] : absorber_exponent_extended(run_state, *in[k / 2], k % 2, base[k]);
  }
}

inline void assign_slant_transmittances(const float* e, SlantTerms& t) {
  t.TRAY.v = e[0];
  t.TOZ.v = e[1];
  t.TWAT.v = e[2];
  t.TGAS.v = e[3];
  t.TSCA.v = e[4];
  t.TABS.v = e[5];
  t.TAER.v = e[6];
}

}  // namespace

void slant_transmittances(RunState& run_state, const SlantInputs& in, SlantTerms& t) {
  float a[kSlantExps], e[kSlantExps];
  slant_exponents(run_state, in, a);
  for (int k = 0; k < kSlantExps; ++k) e[k] = to_single(exp_single_passed(a[k]));
  assign_slant_transmittances(e, t);
}

void slant_transmittances_block(RunState& run_state, const SlantInputs* const* in, SlantTerms* const* t, int n) {
  float a[kSlantExps * kSlantBlockMost], e[kSlantExps * kSlantBlockMost];
  slant_exponents_block(run_state, in, n, a);
  exp_single_many_(a, e, kSlantExps * n);
  for (int j = 0; j < n; ++j) assign_slant_transmittances(e + kSlantExps * j, *t[j]);
}

namespace {

inline void direct_terms_with(RunState& run_state, const SlantInputs& in, SlantTerms& t, bool powers_known,
                              double one_minus_first, double second) {
  t.DNORM = in.ETR * t.TRAY * t.TOZ * t.TWAT * t.TGAS * t.TAER;
  if (sky_terms_decided(run_state, in, t, powers_known, one_minus_first, second)) return;
  // TRAY ** 0.95 and TRAY ** 1.5, formed before the rest of their
  // expressions (which then wait in no x87 register; the values are the
  // same in either order), the logarithm of TRAY split once.
  const PowerPair tray = pow_pair_(t.TRAY, lit(0.95f), lit(1.5f));
  t.DIFR = (slant_sky_factor(run_state, in, t) * (lit(1.0f) - tray.first)) * lit(0.5f);
  t.DIFA = slant_sky_factor(run_state, in, t) * tray.second * (lit(1.0f) - t.TSCA) * run_state.FWD;
}

}  // namespace

void direct_terms(RunState& run_state, const SlantInputs& in, SlantTerms& t) {
  double one_minus_first = 0.0, second = 0.0;
  const bool known = one_minus_power_and_power(t.TRAY, lit(0.95f), lit(1.5f), &one_minus_first, &second);
  direct_terms_with(run_state, in, t, known, one_minus_first, second);
}

void direct_terms_block(RunState& run_state, const SlantInputs* const* in, SlantTerms* const* t, int n) {
  float tray[kSlantBlockMost];
  double one_minus_first[kSlantBlockMost], second[kSlantBlockMost];
  for (int j = 0; j < n; ++j) tray[j] = t[j]->TRAY.v;
  const std::uint64_t known = one_minus_power_and_power_many(tray, lit(0.95f), lit(1.5f), one_minus_first, second, n);
  for (int j = 0; j < n; ++j)
    direct_terms_with(run_state, *in[j], *t[j], ((known >> j) & 1u) != 0, one_minus_first[j], second[j]);
}

void assign_slant_terms(RunState& run_state, const SlantTerms& t) {
  run_state.TRAY = t.TRAY;
  run_state.TOZ = t.TOZ;
  run_state.TWAT = t.TWAT;
  run_state.TGAS = t.TGAS;
  run_state.TSCA = t.TSCA;
  run_state.TABS = t.TABS;
  run_state.TAER = t.TAER;
  run_state.DNORM = t.DNORM;
  run_state.DIFR = t.DIFR;
  run_state.DIFA = t.DIFA;
}

SlantInputs slant_inputs(RunState& run_state) {
  SlantInputs in;
  in.rayleigh_divisor = run_state.rayleigh_divisor;
  in.ETR = run_state.ETR;
  in.ABW = run_state.ABW;
  in.ABO = run_state.ABO;
  in.ABG = run_state.ABG;
  in.SSAL = run_state.SSAL;
  in.TAUL = run_state.TAUL;
  return in;
}

void slant_path(RunState& run_state) {
  SlantTerms t;
  slant_terms(run_state, slant_inputs(run_state), t);
  assign_slant_terms(run_state, t);
}

void transmittances_sky(RunState& run_state) {
  rayleigh_18(run_state);
  water_18(run_state);
  gas_18(run_state);
  aerosol_18_and_sky(run_state);
}

void rayleigh_18(RunState& run_state) {
  const Ext m = lit(1.8f);
  run_state.TRAY18 = exp_single_(-(m / run_state.rayleigh_divisor));
}

namespace {

// The arguments of the exps of TWAT18, TSCA18 and TABS18 (as passed) and
// SKYR from the air-mass-1.8 transmittances, for a record of the given
// values in the run's atmosphere.
inline float water_18_exponent(RunState& run_state, Real abw) {
  long double num;
  float base;
  water_18_arguments(run_state, abw, &num, &base);
  return to_single(absorber_exponent(Ext(num), Ext(base)));
}
inline float scattering_18_exponent(Real ssal, Real taul) {
  const Ext m = lit(1.8f);
  return to_single(-(ssal * taul * m));
}
inline float absorption_18_exponent(Real ssal, Real taul) {
  const Ext m = lit(1.8f);
  return to_single(-((lit(1.0f) - ssal) * taul * m));
}
inline Ext sky_reflectivity(RunState& run_state, Real tray18, Real twat18, Real tgas18, Real tsca18, Real tabs18) {
  return (tgas18 * twat18 * tabs18) *
         ((lit(1.0f) - tray18) * lit(0.5f) + ((lit(1.0f) - run_state.FWD18) * tray18) * (lit(1.0f) - tsca18));
}

// water_18_exponent of n records at once, the quotients decided together.
inline void water_18_exponents_block(RunState& run_state, const SlantInputs* const* in, int n, float* out) {
  double num[kRecordsAheadMost];
  float base[kRecordsAheadMost], q[kRecordsAheadMost];
  bool known[kRecordsAheadMost];
  for (int j = 0; j < n; ++j) {
    long double extended;
    water_18_arguments(run_state, in[j]->ABW, &extended, &base[j]);
    num[j] = static_cast<double>(extended);
  }
  quotients_by_power_single_many(num, base, lit(0.45f), q, known, n);
  for (int j = 0; j < n; ++j) out[j] = known[j] ? -q[j] : water_18_exponent(run_state, in[j]->ABW);
}

}  // namespace

void water_18(RunState& run_state) {
  run_state.TWAT18 = exp_single_passed(water_18_exponent(run_state, run_state.ABW));
}

void gas_18(RunState& run_state) {
  const Ext m = lit(1.8f);
  run_state.TGAS18 =
      exp_single_(absorber_exponent(run_state.ABG * lit(1.41f) * m, run_state.ABG * lit(118.93f) * m + lit(1.0f)));
}

void aerosol_18_and_sky(RunState& run_state) {
  run_state.TSCA18 = exp_single_passed(scattering_18_exponent(run_state.SSAL, run_state.TAUL));
  run_state.TABS18 = exp_single_passed(absorption_18_exponent(run_state.SSAL, run_state.TAUL));
  run_state.SKYR = sky_reflectivity(run_state, run_state.TRAY18, run_state.TWAT18, run_state.TGAS18, run_state.TSCA18,
                                    run_state.TABS18);
}

namespace {

// The air-mass-1.8 terms and SKYR of the records which[0..m) of the block,
// on the scalar paths.
void air_mass_18_of(RunState& run_state, const WavelengthTerms* const* terms, RecordAhead* ahead, const int* which,
                    int m) {
  const SlantInputs* in[kRecordsAheadMost] = {};
  float a18[3 * kRecordsAheadMost], e18[3 * kRecordsAheadMost], water_18[kRecordsAheadMost];
  for (int k = 0; k < m; ++k) {
    const SlantInputs& slant = ahead[which[k]].slant;
    in[k] = &slant;
    a18[3 * k + 1] = scattering_18_exponent(slant.SSAL, slant.TAUL);
    a18[3 * k + 2] = absorption_18_exponent(slant.SSAL, slant.TAUL);
  }
  water_18_exponents_block(run_state, in, m, water_18);
  for (int k = 0; k < m; ++k) a18[3 * k] = water_18[k];
  exp_single_many_(a18, e18, 3 * m);
  for (int k = 0; k < m; ++k) {
    const int j = which[k];
    RecordAhead& r = ahead[j];
    r.TWAT18.v = e18[3 * k];
    r.TSCA18.v = e18[3 * k + 1];
    r.TABS18.v = e18[3 * k + 2];
    r.SKYR = sky_reflectivity(run_state, terms[j]->TRAY18, r.TWAT18, terms[j]->TGAS18, r.TSCA18, r.TABS18);
  }
}

}  // namespace

void form_records_ahead(RunState& run_state, const RecordItems* items, const WavelengthTerms* const* terms,
                        const long double* aerosol_powers, const WalkStep* walks, RecordAhead* ahead, int n,
                        BlockValues* lanes) {
  // The slant path's inputs.
  const SlantInputs* in[kRecordsAheadMost] = {};
  SlantTerms* t[kRecordsAheadMost] = {};
  for (int j = 0; j < n; ++j) {
    const RecordItems& r = items[j];
    SlantInputs& slant = ahead[j].slant;
    slant.rayleigh_divisor = terms[j]->rayleigh_divisor;
    slant.ETR = Real(r.etr) * run_state.ERV;  // as rescaled_etr
    slant.ABW = Real(r.abw);
    slant.ABO = Real(r.abo);
    slant.ABG = Real(r.abg);
    slant.SSAL = terms[j]->SSAL;
    const Ext power = aerosol_powers != nullptr ? Ext(aerosol_powers[j]) : aerosol_power(Real(r.wl), run_state.ALPHA);
    slant.TAUL = power * run_state.TAU5;  // as aerosol_optical_depth
    in[j] = &slant;
    t[j] = &ahead[j].t;
    ahead[j].line_known = false;
  }
  int every[kRecordsAheadMost];
  for (int j = 0; j < n; ++j) every[j] = j;
  if (!line_lanes_in_use()) {
    air_mass_18_of(run_state, terms, ahead, every, n);
    slant_transmittances_block(run_state, in, t, n);
    direct_terms_block(run_state, in, t, n);
    return;
  }
  // The air-mass-1.8 terms and SKYR on the vector unit, the records the
  // lanes leave as above; then the slant terms and the rest of the lines,
  // the walk taken on from the run state's interval through the block's
  // records in turn.
  BlockRecords laid;
  BlockAirMass18 sky;
  for (int j = 0; j < n; ++j) {
    // (RGND and SKYR laid once the walk and the sky terms are formed, below)
    lay_block_values(ahead[j].slant, Real(0.0f), Real(0.0f), terms[j]->CFAC, items[j].wl, terms[j]->EPEV, laid, j);
    sky.TRAY18[j] = terms[j]->TRAY18.v;
    sky.TGAS18[j] = terms[j]->TGAS18.v;
  }
  const unsigned sky_decided = form_air_mass_18_in_lanes(run_state, laid, n, sky);
  int left_18[kRecordsAheadMost] = {};
  int left = 0;
  for (int j = 0; j < n; ++j) {
    RecordAhead& r = ahead[j];
    if (((sky_decided >> j) & 1u) == 0) {
      left_18[left++] = j;
      continue;
    }
    r.TWAT18.v = sky.t[0][j];
    r.TSCA18.v = sky.t[1][j];
    r.TABS18.v = sky.t[2][j];
    r.SKYR.v = sky.SKYR[j];
  }
  air_mass_18_of(run_state, terms, ahead, left_18, left);
  std::int32_t irf = run_state.IRF;
  for (int j = 0; j < n; ++j) {
    RecordAhead& r = ahead[j];
    r.irf_found = irf;
    r.walk = walks != nullptr && walks[j].irf_found == irf
                 ? walks[j].step
                 : reflectance_step(run_state, Real(items[j].wl), irf, j > 0 ? &ahead[j - 1].walk : nullptr);
    irf = r.walk.IRF;
    laid.RGND[j] = r.walk.RGND.v;
    laid.SKYR[j] = r.SKYR.v;
  }
  BlockValues own;
  BlockValues& values = lanes != nullptr ? *lanes : own;
  const unsigned decided = form_block_in_lanes(run_state, laid, n, values);
  const SlantInputs* left_in[kRecordsAheadMost] = {};
  SlantTerms* left_t[kRecordsAheadMost] = {};
  left = 0;
  for (int j = 0; j < n; ++j) {
    RecordAhead& r = ahead[j];
    if (((decided >> j) & 1u) == 0) {
      left_in[left] = in[j];
      left_t[left++] = t[j];
      continue;
    }
    take_slant_terms_from_lanes(values, j, r.t);
    r.line_known = true;
    take_line_from_lanes(values.line_out, j, r.line);
  }
  slant_transmittances_block(run_state, left_in, left_t, left);
  direct_terms_block(run_state, left_in, left_t, left);
}

}  // namespace irr
