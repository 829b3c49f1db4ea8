/*
 * Reads the input items into RunState, one function per read step. Each step begins a
 * FreeFormRead, reads its items in the order the input gives them, and takes its status from
 * end_read_step alone, so reordering the calls changes which value lands where.
 */
#include "run/input_steps.h"

#include "model/run_state.h"

namespace irr {

IoStatus read_surface_units_positions(RunState& run_state, InputFile& parameters) {
  FreeFormRead r;
  begin_read_step(r, parameters);
  read_integer(r, run_state.ISURF);
  read_integer(r, run_state.NUNITS);
  read_integer(r, run_state.NUMSPT);
  return end_read_step(r);
}

IoStatus read_atmosphere_and_counts(RunState& run_state, InputFile& parameters) {
  FreeFormRead r;
  begin_read_step(r, parameters);
  read_real(r, run_state.TAU5);
  read_real(r, run_state.ALPHA);
  read_real(r, run_state.O3);
  read_real(r, run_state.W);
  read_real(r, run_state.TILT);
  read_real(r, run_state.SPR);
  read_integer(r, run_state.NDAY);
  read_integer(r, run_state.NSPEC);
  return end_read_step(r);
}

IoStatus read_reflectance_points(RunState& run_state, InputFile& parameters) {
  FreeFormRead r;
  begin_read_step(r, parameters);
  // Values alternate in the input, RFWAV 1, RFVAL 1, RFWAV 2 and so on, twelve in all.
  for (int k = 1; k <= 6; ++k) {
    read_real(r, at(run_state.RFWAV, k));
    read_real(r, at(run_state.RFVAL, k));
  }
  return end_read_step(r);
}

IoStatus read_sun_position(RunState& run_state, InputFile& parameters) {
  FreeFormRead r;
  begin_read_step(r, parameters);
  read_real(r, run_state.Z);
  read_real(r, run_state.AI);
  return end_read_step(r);
}

IoStatus read_spectral_record(RunState& run_state, InputFile& table) {
  unsigned assigned;
  return read_spectral_record(run_state, table, &assigned);
}

IoStatus read_spectral_record(RunState& run_state, InputFile& table, unsigned* assigned) {
  Real* const items[] = {&run_state.WL, &run_state.ETR, &run_state.ABW, &run_state.ABO, &run_state.ABG};
  *assigned = kEverySpectralItem;
  // A record taken whole here needs no free-form step, and the full mask set above stands.
  if (read_reals_in_record(table, items, 5)) return kOk;
  FreeFormRead r;
  begin_read_step(r, table);
  *assigned = 0;
  for (unsigned k = 0; k < 5; ++k) {
    // The count moves only when the item received a value. If just the first and third do, the
    // mask is 1 + 4 = 5.
    const std::int32_t before = r.assigned;
    read_real(r, *items[k]);
    if (r.assigned != before) *assigned |= 1u << k;
  }
  return end_read_step(r);
}

}  // namespace irr
