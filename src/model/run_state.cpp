#include "model/run_state.h"

namespace irr {

RunState S{};

}  // namespace irr
