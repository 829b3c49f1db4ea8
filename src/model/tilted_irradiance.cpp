// Diffuse and global irradiance on a tilted or sun-facing surface.
#include "model/line_steps.h"
#include "model/model.h"
#include "model/run_state.h"

namespace irr {

void tilted_irradiance(RunState& run_state) { tilted_irradiance_in(run_state); }

}  // namespace irr
