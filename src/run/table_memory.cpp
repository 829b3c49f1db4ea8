#include "run/table_memory.h"

#include <cstdlib>
#include <new>

#include "model/model.h"
#include "run/input_steps.h"

namespace irr {

static_assert(sizeof(TableRecord) <= 112, "the README's memory figure");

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
  r->items[0] = run_state.WL.v;
  r->items[1] = run_state.ETR.v;
  r->items[2] = run_state.ABW.v;
  r->items[3] = run_state.ABO.v;
  r->items[4] = run_state.ABG.v;
  r->assigned = assigned;
}

void keep_record_values(TableMemory& m, std::int32_t irf_found) {
  keep_position_free(m.records[m.count].kept, irf_found);
  ++m.count;
}

void spectral_line_from_memory(const TableMemory& m, std::int32_t i) {
  const TableRecord& r = m.records[i];
  if (r.assigned == kEverySpectralItem) {
    run_state.WL.v = r.items[0];
    run_state.ETR.v = r.items[1];
    run_state.ABW.v = r.items[2];
    run_state.ABO.v = r.items[3];
    run_state.ABG.v = r.items[4];
    compute_spectral_line_kept(r.kept);
    return;
  }
  // A step that left items as they were: they come from the run state, so
  // nothing of the record is kept and the line is computed as it was read.
  Real* const items[] = {&run_state.WL, &run_state.ETR, &run_state.ABW, &run_state.ABO, &run_state.ABG};
  for (unsigned k = 0; k < 5; ++k) {
    if (r.assigned & (1u << k)) items[k]->v = r.items[k];
  }
  compute_spectral_line();
}

}  // namespace irr
