#include "run/input_steps.h"

#include "model/run_state.h"

namespace irr {

IoStatus read_surface_units_positions(InputFile& parameters) {
  FreeFormRead r;
  start(r, parameters);
  read_integer(r, S.ISURF);
  read_integer(r, S.NUNITS);
  read_integer(r, S.NUMSPT);
  return finish(r);
}

IoStatus read_atmosphere_and_counts(InputFile& parameters) {
  FreeFormRead r;
  start(r, parameters);
  read_real(r, S.TAU5);
  read_real(r, S.ALPHA);
  read_real(r, S.O3);
  read_real(r, S.W);
  read_real(r, S.TILT);
  read_real(r, S.SPR);
  read_integer(r, S.NDAY);
  read_integer(r, S.NSPEC);
  return finish(r);
}

IoStatus read_reflectance_points(InputFile& parameters) {
  FreeFormRead r;
  start(r, parameters);
  for (int k = 1; k <= 6; ++k) {
    read_real(r, at(S.RFWAV, k));
    read_real(r, at(S.RFVAL, k));
  }
  return finish(r);
}

IoStatus read_sun_position(InputFile& parameters) {
  FreeFormRead r;
  start(r, parameters);
  read_real(r, S.Z);
  read_real(r, S.AI);
  return finish(r);
}

IoStatus read_spectral_record(InputFile& table) {
  Real* const items[] = {&S.WL, &S.ETR, &S.ABW, &S.ABO, &S.ABG};
  if (read_reals_in_record(table, items, 5)) return kOk;
  FreeFormRead r;
  start(r, table);
  read_real(r, S.WL);
  read_real(r, S.ETR);
  read_real(r, S.ABW);
  read_real(r, S.ABO);
  read_real(r, S.ABG);
  return finish(r);
}

}  // namespace irr
