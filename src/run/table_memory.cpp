#include "run/table_memory.h"

#include <cstdlib>
#include <new>

#include "model/line_lanes.h"
#include "model/model.h"
#include "run/input_steps.h"

namespace irr {

static_assert(sizeof(TableRecord) <= 128, "the README's memory figure");

void prepare_table_memory(TableMemory& m, std::int32_t positions, std::int32_t records) {
  m = TableMemory{};
#ifdef IRRADSIM_REREAD_TABLE
  // The build that reads the table at every position and computes every
  // value there, for comparison (-DIRRADSIM_TABLE_MEMORY=OFF).
  return;
#endif
  if (positions < 2 || records < 1 || records > kTableRecordsLimit) return;
  // Pages are touched only as records are kept: a table that ends early
  // costs what it holds.
  void* p = std::aligned_alloc(alignof(TableRecord), sizeof(TableRecord) * static_cast<std::size_t>(records));
  const auto blocks = static_cast<std::size_t>((records + kSlantBlock - 1) / kSlantBlock);
  void* b = std::aligned_alloc(alignof(BlockRecords), sizeof(BlockRecords) * blocks);
  if (p == nullptr || b == nullptr) {
    std::free(p);
    std::free(b);
    return;
  }
  m.records = static_cast<TableRecord*>(p);
  m.blocks = static_cast<BlockRecords*>(b);
}

void release_table_memory(TableMemory& m) {
  std::free(m.records);
  std::free(m.blocks);
  m = TableMemory{};
}

void keep_record_items(RunState& run_state, TableMemory& m, unsigned assigned) {
  TableRecord* r = new (&m.records[m.count]) TableRecord{};
  r->wl = run_state.WL.v;
  r->etr = run_state.ETR.v;
  r->kept.slant.ABW = run_state.ABW;
  r->kept.slant.ABO = run_state.ABO;
  r->kept.slant.ABG = run_state.ABG;
  r->assigned = assigned;
}

void keep_record_values(RunState& run_state, TableMemory& m, std::int32_t irf_found) {
  TableRecord& r = m.records[m.count];
  keep_position_free(run_state, r.kept, irf_found);
  lay_block_record(r.kept, r.wl, m.blocks[m.count / kSlantBlock], m.count % kSlantBlock);
  ++m.count;
}

void form_lines_from_memory(RunState& run_state, const TableMemory& m, std::int32_t first, std::int32_t n,
                            LinesAhead& ahead) {
  // A block of records that all keep their values: on the vector unit from
  // the laid-out block, where every value is decided.
  bool every_kept = true;
  for (std::int32_t j = 0; j < n; ++j) every_kept = every_kept && m.records[first + j].assigned == kEverySpectralItem;
  BlockValues& lanes = ahead.lanes;
  const unsigned in_lanes = every_kept ? form_block_in_lanes(run_state, m.blocks[first / kSlantBlock], n, lanes) : 0u;
  // The records whose walk is known are the block's first `whole`.
  std::int32_t irf = run_state.IRF;
  std::int32_t whole = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    const TableRecord& r = m.records[first + j];
    ahead.whole[j] = whole == j && r.assigned == kEverySpectralItem && irf == r.kept.irf_found;
    if (!ahead.whole[j]) continue;
    irf = r.kept.irf_left;
    ++whole;
  }
  ahead.from_lanes = whole == n && in_lanes == (1u << n) - 1u;
  if (ahead.from_lanes) return;
  // The other records' transmittances, then their direct terms: each pass
  // a run of independent chains.
  const SlantInputs* in[kSlantBlock] = {};
  SlantTerms* out[kSlantBlock] = {};
  int taken = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    const TableRecord& r = m.records[first + j];
    if (r.assigned != kEverySpectralItem) continue;
    if ((in_lanes >> j) & 1u) {
      take_slant_terms_from_lanes(lanes, j, ahead.slant[j]);
      continue;
    }
    in[taken] = &r.kept.slant;
    out[taken++] = &ahead.slant[j];
  }
  slant_transmittances_block(run_state, in, out, taken);
  direct_terms_block(run_state, in, out, taken);
  // The lines of the records whose walk is known: from the block's lanes,
  // or on the vector unit from the terms just formed where the rounding
  // tests decide them, on the extended path otherwise.
  LineLaneInputs line_in;
  const bool lanes_in_use = line_lanes_in_use() && (in_lanes & ((1u << whole) - 1u)) != (1u << whole) - 1u;
  for (std::int32_t j = 0; lanes_in_use && j < whole; ++j) {
    const TableRecord& r = m.records[first + j];
    const SlantTerms& t = ahead.slant[j];
    line_in.DNORM[j] = t.DNORM.v;
    line_in.DIFR[j] = t.DIFR.v;
    line_in.DIFA[j] = t.DIFA.v;
    line_in.RGND[j] = r.kept.RGND.v;
    line_in.SKYR[j] = r.kept.SKYR.v;
    line_in.CFAC[j] = r.kept.CFAC.v;
    line_in.ETR[j] = r.kept.slant.ETR.v;
    line_in.WL[j] = r.wl;
    line_in.EPEV[j] = r.kept.EPEV.v;
  }
  if (lanes_in_use) line_lane_position(run_state, line_in);
  LineLaneOutputs line_out;
  const unsigned decided = lanes_in_use ? form_lines_in_lanes(line_in, line_out, whole) : 0u;
  for (std::int32_t j = 0; j < whole; ++j) {
    const TableRecord& r = m.records[first + j];
    LineAhead& line = ahead.line[j];
    if ((in_lanes >> j) & 1u) {
      take_line_from_lanes(lanes.line_out, j, line);
    } else if ((decided >> j) & 1u) {
      take_line_from_lanes(line_out, j, line);
    } else {
      form_line_ahead(run_state, r.kept, r.wl, ahead.slant[j], line);
    }
  }
}

void spectral_line_from_memory(RunState& run_state, const TableMemory& m, std::int32_t i, const LinesAhead& ahead,
                               std::int32_t j) {
  const TableRecord& r = m.records[i];
  if (r.assigned == kEverySpectralItem) {
    run_state.WL.v = r.wl;
    run_state.ETR.v = r.etr;
    run_state.ABW = r.kept.slant.ABW;
    run_state.ABO = r.kept.slant.ABO;
    run_state.ABG = r.kept.slant.ABG;
    if (ahead.from_lanes) {
      SlantTerms t;
      LineAhead line;
      take_slant_terms_from_lanes(ahead.lanes, j, t);
      take_line_from_lanes(ahead.lanes.line_out, j, line);
      assign_line_ahead(run_state, r.kept, t, line);
    } else if (ahead.whole[j]) {
      assign_line_ahead(run_state, r.kept, ahead.slant[j], ahead.line[j]);
    } else {
      compute_spectral_line_kept(run_state, r.kept, ahead.slant[j]);
    }
    return;
  }
  // A step that left items as they were: they come from the run state, so
  // nothing of the record is kept and the line is computed as it was read.
  if (r.assigned & 1u) run_state.WL.v = r.wl;
  if (r.assigned & 2u) run_state.ETR.v = r.etr;
  if (r.assigned & 4u) run_state.ABW = r.kept.slant.ABW;
  if (r.assigned & 8u) run_state.ABO = r.kept.slant.ABO;
  if (r.assigned & 16u) run_state.ABG = r.kept.slant.ABG;
  compute_spectral_line(run_state);
}

}  // namespace irr
