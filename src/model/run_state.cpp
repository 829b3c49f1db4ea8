#include "model/run_state.h"

namespace irr {

RunState run_state{};

}  // namespace irr
