// A block of records' slant-path terms and lines at one position, every
// step on the vector unit: the slant path's exponents, the absorbers'
// quotients, the seven exps, the direct terms and the line's last steps
// (model/line_lanes.h), each value's single decided by a rounding test as
// there.  The steps hand their values on through arrays of the block,
// written and read a whole vector at a time, so that a step's loads take
// the values straight from the step before (values gathered one by one
// would wait for every store to reach the cache).
//
// Each value is the extended expression formed in double from the same
// singles in the same order, its single taken only where no rounding
// boundary lies within its margin (single_if_clear's test).  u = 2^-53, U =
// 2^-64; a product of two singles is exact in both; the margin, in units of
// the double, is at least 2^53 (E + E') + 1 for the relative bounds E, E'
// of the double and the extended value against the exact one:
//
//   TRAY's  -(AMP / D)          D, the Rayleigh divisor, kept in extended
//         and converted to double (u), then one division (u), the extended
//         one division (U): margin 4
//   TOZ's   -(ABO O3 AMO)        one rounding each: 4
//   TSCA's  -(SSAL TAUL AM)      one each: 4
//   TABS's  -((1 - SSAL) TAUL AM)   1 - SSAL exact in double (the lanes
//         where TwoSum shows it inexact decline), so in extended too; then
//         two roundings each: 4
//   TAER's  -(TAUL AM)           exact in both: no margin (a tie rounds
//         alike)
//   the water's base  ABW 20.07 W AM + 1, rounded to single as the power
//         takes it: three roundings of non-negative terms (the lanes of a
//         negative product decline): 8
//   the gas's base    ABG 118.93 AMP + 1: two: 8
//   TWAT's, TGAS's    -(num / base ** 0.45): the numerators ABW 0.2385 W AM
//         and ABG 1.41 AMP in double (within 2u (1 + u) of the exact ones,
//         the extended within 2U), the power's (power_lanes.h: 2^-52.4
//         at most), one division: within 2^-50.8, margin 256 (as
//         quotients_by_power_single_many, a unit base's power 1 in both)
//   the seven exps     exp_single_fast_lanes (its own test)
//   DNORM = ETR TRAY TOZ TWAT TGAS TAER   four roundings each: 8
//   DIFR  = (S (1 - TRAY ** 0.95)) / 2 with S = ETR CZEN TOZ TWAT TGAS TABS
//         (four roundings each): the power pair's 2^-48 and one product: 38
//         + 2^-9 / (1 - TRAY ** 0.95), inside the scalar test's margin of
//         256 + 2^-9 / (1 - TRAY ** 0.95) (transmittances.cpp), used here
//   DIFA  = S TRAY ** 1.5 (1 - TSCA) FWD   1 - TSCA exact (TwoSum, as for
//         TABS), the power's 2^-52.4, three products: 10, inside 256
// No product of up to six singles leaves double's normal range, so the
// relative bounds hold throughout.  A NaN, an infinity, a value beyond a
// normal single's range (other than 0) or near a boundary declines its
// record, whose terms and line are then formed as before.  The lanes are
// in use where the line's are (line_lanes_in_use).
#pragma once

#include <cstdint>

#include "model/line_lanes.h"
#include "numeric/numeric.h"

namespace irr {

struct RunState;
struct PositionFree;

inline constexpr int kBlockLanes = 8;

// A block's records laid out for the lanes: what each keeps (PositionFree)
// and its WL, for the records that keep all their values.
struct alignas(64) BlockRecords {
  double rayleigh_divisor[kBlockLanes];
  float ETR[kBlockLanes], ABO[kBlockLanes], ABW[kBlockLanes], ABG[kBlockLanes], SSAL[kBlockLanes], TAUL[kBlockLanes],
      RGND[kBlockLanes], SKYR[kBlockLanes], CFAC[kBlockLanes], WL[kBlockLanes], EPEV[kBlockLanes];
};

// Record j of the block from the values it keeps, or from those values
// formed ahead at a first position.
void lay_block_record(const PositionFree& kept, float wl, BlockRecords& block, int j);
struct SlantInputs;
void lay_block_values(const SlantInputs& slant, Real rgnd, Real skyr, Real cfac, float wl, Real epev,
                      BlockRecords& block, int j);

// The position's values that the steps read.
struct BlockPosition {
  float AMP, AMO, AM, O3, W, CZEN, FWD;
};

// The exponents and the absorbers' operands between the steps.
struct alignas(64) BlockExponents {
  float a[7][kBlockLanes];  // TRAY, TOZ, TWAT, TGAS, TSCA, TABS, TAER's
  float base[2][kBlockLanes];
  double num[2][kBlockLanes];
  double power[2][kBlockLanes];
  double one_minus_first[kBlockLanes], second[kBlockLanes];
};

// The block's values: the seven transmittances, the direct terms (in the
// lines' inputs) and the lines.
struct alignas(64) BlockValues {
  float t[7][kBlockLanes];  // TRAY ... TAER
  LineLaneInputs line_in;   // DNORM, DIFR, DIFA and the rest
  LineLaneOutputs line_out;
};

// Records 0 ... n - 1 of `block` at the run state's position: bit j of the
// result is set where record j's transmittances, direct terms and line were
// all decided (its values are then the extended path's); the other
// records' values are unspecified.  Only where line_lanes_in_use().
unsigned form_block_in_lanes(const RunState& run_state, const BlockRecords& block, int n, BlockValues& values);

// At a first position, the block's air-mass-1.8 terms: TWAT18, TSCA18 and
// TABS18 (their exponents as the slant path's of TWAT, TSCA and TABS with
// the air mass 1.8: the same margins) and SKYR, from the block's SSAL, TAUL
// and ABW and the records' TRAY18 and TGAS18 (set by the caller).
//
//   SKYR = (TGAS18 TWAT18 TABS18) ((1 - TRAY18) / 2 + ((1 - FWD18) TRAY18)
//         (1 - TSCA18))   each difference exact in double (TwoSum; the
//         lanes where one is not decline, as do those of a negative term),
//         so in extended too: a sum of non-negative terms within 3u, a
//         product of two roundings before it: within 5u (5U extended),
//         margin 8
struct alignas(64) BlockAirMass18 {
  float TRAY18[kBlockLanes], TGAS18[kBlockLanes];
  float a[3][kBlockLanes];  // TWAT18, TSCA18, TABS18's exponents
  float base[kBlockLanes];
  double num[kBlockLanes], power[kBlockLanes];
  float t[3][kBlockLanes];  // TWAT18, TSCA18, TABS18
  float SKYR[kBlockLanes];
};

// Bit j set where record j's four values were decided (they are then the
// extended path's).  Only where line_lanes_in_use().
unsigned form_air_mass_18_in_lanes(const RunState& run_state, const BlockRecords& block, int n, BlockAirMass18& m);

// Record j's transmittances and direct terms from the block's values.
struct SlantTerms;
void take_slant_terms_from_lanes(const BlockValues& values, int j, SlantTerms& t);

}  // namespace irr
