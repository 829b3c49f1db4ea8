#include "run/table_memory.h"

#include <cstdlib>
#include <new>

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
  m.records = static_cast<TableRecord*>(p);
}

void release_table_memory(TableMemory& m) {
  std::free(m.records);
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
  keep_position_free(run_state, m.records[m.count].kept, irf_found);
  ++m.count;
}

void form_lines_from_memory(RunState& run_state, const TableMemory& m, std::int32_t first, std::int32_t n,
                            LinesAhead& ahead) {
  // The transmittances of every record first, then their direct terms,
  // then the lines: each pass is a run of independent chains.
  const SlantInputs* in[kSlantBlock] = {};
  SlantTerms* out[kSlantBlock] = {};
  int taken = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    const TableRecord& r = m.records[first + j];
    if (r.assigned != kEverySpectralItem) continue;
    in[taken] = &r.kept.slant;
    out[taken++] = &ahead.slant[j];
  }
  slant_transmittances_block(run_state, in, out, taken);
  direct_terms_block(run_state, in, out, taken);
  std::int32_t irf = run_state.IRF;
  bool walk_known = true;
  for (std::int32_t j = 0; j < n; ++j) {
    const TableRecord& r = m.records[first + j];
    walk_known = walk_known && r.assigned == kEverySpectralItem && irf == r.kept.irf_found;
    ahead.whole[j] = walk_known;
    if (!walk_known) continue;
    form_line_ahead(run_state, r.kept, r.wl, ahead.slant[j], ahead.line[j]);
    irf = r.kept.irf_left;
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
    if (ahead.whole[j]) {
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
