// The run driver: the fixed sequence of the run.  Never returns.
#pragma once

namespace irr {

[[noreturn]] void run();

}  // namespace irr
