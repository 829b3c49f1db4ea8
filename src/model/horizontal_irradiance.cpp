// Ground reflectance, direct-normal and horizontal diffuse and global
// irradiance of one spectral record.
#include "model/line_steps.h"
#include "model/model.h"
#include "model/run_state.h"
#include "numeric/elementary.h"

namespace irr {

void ground_reflectance(RunState& run_state) {
  const ReflectanceStep step = reflectance_step(run_state, run_state.WL, run_state.IRF, nullptr);
  run_state.IRF = step.IRF;
  run_state.RFSLP = step.RFSLP;
  run_state.RGND = step.RGND;
}

void horizontal_totals(RunState& run_state) {
  multiple_reflection(run_state);
  short_wavelength_factor(run_state);
  corrected_totals(run_state);
}

void short_wavelength_factor(RunState& run_state) {
  run_state.CFAC = lit(1.0f);
  // Not greater than 0.45: a NaN wavelength is corrected too.
  if (!(run_state.WL > lit(0.45f))) run_state.CFAC = pow_(run_state.WL + lit(0.55f), lit(1.8f));
}

void multiple_reflection(RunState& run_state) { multiple_reflection_in(run_state); }

void corrected_totals(RunState& run_state) { corrected_totals_in(run_state); }

}  // namespace irr
