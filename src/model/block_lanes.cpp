// A block's terms and lines on the vector unit: the steps in turn
// (block_lanes_body.h at each width, the exps and powers of
// numeric/exp_single_lanes.h and numeric/power_lanes.h, the lines of
// line_lanes.h), each record's decisions gathered in one mask.
#include "model/block_lanes.h"

#include <cstring>
#include <initializer_list>

#include "model/model.h"
#include "model/position_free.h"
#include "model/run_state.h"
#include "numeric/elementary.h"
#include "numeric/exp_single_lanes.h"
#include "numeric/power_lanes.h"

namespace irr {

// line_lanes_avx2.cpp, line_lanes_avx512.cpp: the block's own steps.
unsigned block_exponents_avx2(const BlockRecords& r, const BlockPosition& p, BlockExponents& x);
unsigned block_exponents_avx512(const BlockRecords& r, const BlockPosition& p, BlockExponents& x);
// The absorbers' step starts from known and can only clear bits, so a record whose power was not
// formed stays undecided in the returned mask.
unsigned block_absorbers_avx2(BlockExponents& x, unsigned known);
unsigned block_absorbers_avx512(BlockExponents& x, unsigned known);
unsigned block_direct_terms_avx2(const BlockRecords& r, const BlockPosition& p, const BlockExponents& x, BlockValues& v,
                                 unsigned known);
unsigned block_direct_terms_avx512(const BlockRecords& r, const BlockPosition& p, const BlockExponents& x,
                                   BlockValues& v, unsigned known);
unsigned block_exponents_18_avx2(const BlockRecords& r, float w, BlockAirMass18& m);
unsigned block_exponents_18_avx512(const BlockRecords& r, float w, BlockAirMass18& m);
unsigned block_water_18_avx2(BlockAirMass18& m, unsigned known);
unsigned block_water_18_avx512(BlockAirMass18& m, unsigned known);
// Reads the rows of m.t, so the exps of the three exponents must have been formed before it.
unsigned block_sky_reflectivity_avx2(BlockAirMass18& m, float fwd18);
unsigned block_sky_reflectivity_avx512(BlockAirMass18& m, float fwd18);

void lay_block_values(const SlantInputs& slant, Real rgnd, Real skyr, Real cfac, float wl, Real epev,
                      BlockRecords& block, int j) {
  // The divisor alone is laid out as a double; this conversion is one of the roundings counted in
  // the margin of TRAY's exponent.
  block.rayleigh_divisor[j] = static_cast<double>(slant.rayleigh_divisor.v);
  block.ETR[j] = slant.ETR.v;
  block.ABO[j] = slant.ABO.v;
  block.ABW[j] = slant.ABW.v;
  block.ABG[j] = slant.ABG.v;
  block.SSAL[j] = slant.SSAL.v;
  block.TAUL[j] = slant.TAUL.v;
  block.RGND[j] = rgnd.v;
  block.SKYR[j] = skyr.v;
  block.CFAC[j] = cfac.v;
  block.WL[j] = wl;
  block.EPEV[j] = epev.v;
}

void lay_block_record(const PositionFree& kept, float wl, BlockRecords& block, int j) {
  lay_block_values(kept.slant, kept.RGND, kept.SKYR, kept.CFAC, wl, kept.EPEV, block, j);
}

// Meant for a record whose bit form_block_in_lanes set; the values of the others are unspecified.
// The rows of t keep the order of the exponent rows in BlockExponents::a, so the two must change
// together.
void take_slant_terms_from_lanes(const BlockValues& values, int j, SlantTerms& t) {
  t.TRAY.v = values.t[0][j];
  t.TOZ.v = values.t[1][j];
  t.TWAT.v = values.t[2][j];
  t.TGAS.v = values.t[3][j];
  t.TSCA.v = values.t[4][j];
  t.TABS.v = values.t[5][j];
  t.TAER.v = values.t[6][j];
  // The direct terms sit in line_in because the line's step takes them as inputs.
  t.DNORM.v = values.line_in.DNORM[j];
  t.DIFR.v = values.line_in.DIFR[j];
  t.DIFA.v = values.line_in.DIFA[j];
}

namespace {

// The records whose bits are set in every row of kBlockLanes bits of `bits`.
unsigned all_decided(std::uint64_t bits, int rows) {
  // Row k holds bits 8k to 8k + 7, and a record survives only if its bit is set in every row. With
  // two rows, bits 0xFD07 give 0x07 & 0xFD = 0x05: records 0 and 2. Seven rows take 56 of the 64
  // bits.
  std::uint64_t every = (1u << kBlockLanes) - 1u;
  for (int k = 0; k < rows; ++k) every &= bits >> (k * kBlockLanes);
  return static_cast<unsigned>(every & ((1u << kBlockLanes) - 1u));
}

}  // namespace

namespace {

// A short block: its last record repeated into the unused lanes of `full`.
const BlockRecords* filled_up(const BlockRecords& block, int n, BlockRecords& full) {
  // Needs n of at least 1, since record n - 1 is the one repeated; both callers return earlier
  // otherwise. The result points at either block or full, so full must live as long as it is used.
  if (n == kBlockLanes) return &block;
  full = block;
  for (int j = n; j < kBlockLanes; ++j) {
    full.rayleigh_divisor[j] = full.rayleigh_divisor[n - 1];
    for (float* field : {full.ETR, full.ABO, full.ABW, full.ABG, full.SSAL, full.TAUL, full.RGND, full.SKYR, full.CFAC,
                         full.WL, full.EPEV})
      field[j] = field[n - 1];
  }
  return &full;
}

}  // namespace

unsigned form_air_mass_18_in_lanes(const RunState& run_state, const BlockRecords& block, int n, BlockAirMass18& m) {
  if (n <= 0 || !line_lanes_in_use()) return 0;
  BlockRecords full;
  const BlockRecords* r = filled_up(block, n, full);
  // These two inputs lie in m, not in the block, so filled_up does not reach them; the caller's
  // lanes from n on are overwritten.
  for (int j = n; j < kBlockLanes; ++j) {
    m.TRAY18[j] = m.TRAY18[n - 1];
    m.TGAS18[j] = m.TGAS18[n - 1];
  }
  const bool wide = exp_lanes() == ExpLanes::kAvx512;
  unsigned ok = wide ? block_exponents_18_avx512(*r, run_state.W.v, m) : block_exponents_18_avx2(*r, run_state.W.v, m);
  // The mask is not joined to ok here: the water step takes it as known and returns it narrowed.
  const auto powers = static_cast<unsigned>(pow_double_lanes(m.base, 0.45f, m.power, kBlockLanes));
  ok &= wide ? block_water_18_avx512(m, powers) : block_water_18_avx2(m, powers);
  // Rows 1 and 2 of m.a come from the first step and row 0 from the water step, so all three are
  // ready only now.
  ok &= all_decided(exp_single_fast_lanes(m.a[0], m.t[0], 3 * kBlockLanes), 3);
  ok &= wide ? block_sky_reflectivity_avx512(m, run_state.FWD18.v) : block_sky_reflectivity_avx2(m, run_state.FWD18.v);
  // Drops the repeated lanes: n = 3 keeps bits 0 to 2 (mask 0x07), n = 8 keeps all eight.
  return ok & ((1u << n) - 1u);
}

unsigned form_block_in_lanes(const RunState& run_state, const BlockRecords& block, int n, BlockValues& v) {
  if (n <= 0 || !line_lanes_in_use()) return 0;
  BlockRecords full;
  const BlockRecords* r = filled_up(block, n, full);
  const bool wide = exp_lanes() == ExpLanes::kAvx512;
  const BlockPosition p{run_state.AMP.v, run_state.AMO.v,  run_state.AM.v, run_state.O3.v,
                        run_state.W.v,   run_state.CZEN.v, run_state.FWD.v};
  BlockExponents x;
  // From here ok only loses bits. Later steps still compute every lane, whatever an undecided
  // record holds.
  unsigned ok = wide ? block_exponents_avx512(*r, p, x) : block_exponents_avx2(*r, p, x);
  // Both absorbers' bases go in one call of 16 values, and a record needs both its powers before
  // its quotients count.
  const unsigned powers = all_decided(pow_double_lanes(x.base[0], 0.45f, x.power[0], 2 * kBlockLanes), 2);
  ok &= wide ? block_absorbers_avx512(x, powers) : block_absorbers_avx2(x, powers);
  // Takes all seven rows of x.a as one run of 56 values; rows 2 and 3 were filled by the
  // absorbers' step just before.
  ok &= all_decided(exp_single_fast_lanes(x.a[0], v.t[0], 7 * kBlockLanes), 7);
  // Row 0 of v.t is TRAY, so this must follow the exps; it gives 1 - TRAY ** 0.95 for DIFR and
  // TRAY ** 1.5 for DIFA.
  const auto pair = static_cast<unsigned>(
      one_minus_pow_and_pow_double_lanes(v.t[0], 0.95f, 1.5f, x.one_minus_first, x.second, kBlockLanes));
  ok &= wide ? block_direct_terms_avx512(*r, p, x, v, pair) : block_direct_terms_avx2(*r, p, x, v, pair);
  LineLaneInputs& in = v.line_in;
  // Copied from r, not block, so that the repeated lanes of a short block also hold set values
  // when the lines are formed.
  std::memcpy(in.RGND, r->RGND, sizeof in.RGND);
  std::memcpy(in.SKYR, r->SKYR, sizeof in.SKYR);
  std::memcpy(in.CFAC, r->CFAC, sizeof in.CFAC);
  std::memcpy(in.ETR, r->ETR, sizeof in.ETR);
  std::memcpy(in.WL, r->WL, sizeof in.WL);
  std::memcpy(in.EPEV, r->EPEV, sizeof in.EPEV);
  line_lane_position(run_state, in);
  ok &= form_lines_in_lanes(in, v.line_out, kBlockLanes);
  return ok & ((1u << n) - 1u);
}

}  // namespace irr
