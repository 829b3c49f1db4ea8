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

void keep_record_items(TableMemory& m, unsigned assigned) {
  TableRecord* r = new (&m.records[m.count]) TableRecord{};
  r->wl = run_state.WL.v;
  r->etr = run_state.ETR.v;
  r->kept.slant.ABW = run_state.ABW;
  r->kept.slant.ABO = run_state.ABO;
  r->kept.slant.ABG = run_state.ABG;
  r->assigned = assigned;
}

void keep_record_values(TableMemory& m, std::int32_t irf_found) {
  keep_position_free(m.records[m.count].kept, irf_found);
  ++m.count;
}

void slant_terms_from_memory(const TableMemory& m, std::int32_t first, std::int32_t n, SlantTerms* terms) {
  for (std::int32_t j = 0; j < n; ++j) {
    const TableRecord& r = m.records[first + j];
    if (r.assigned == kEverySpectralItem) slant_terms(r.kept.slant, terms[j]);
  }
}

void spectral_line_from_memory(const TableMemory& m, std::int32_t i, const SlantTerms& terms) {
  const TableRecord& r = m.records[i];
  if (r.assigned == kEverySpectralItem) {
    run_state.WL.v = r.wl;
    run_state.ETR.v = r.etr;
    run_state.ABW = r.kept.slant.ABW;
    run_state.ABO = r.kept.slant.ABO;
    run_state.ABG = r.kept.slant.ABG;
    compute_spectral_line_kept(r.kept, terms);
    return;
  }
  // A step that left items as they were: they come from the run state, so
  // nothing of the record is kept and the line is computed as it was read.
  if (r.assigned & 1u) run_state.WL.v = r.wl;
  if (r.assigned & 2u) run_state.ETR.v = r.etr;
  if (r.assigned & 4u) run_state.ABW = r.kept.slant.ABW;
  if (r.assigned & 8u) run_state.ABO = r.kept.slant.ABO;
  if (r.assigned & 16u) run_state.ABG = r.kept.slant.ABG;
  compute_spectral_line();
}

}  // namespace irr
