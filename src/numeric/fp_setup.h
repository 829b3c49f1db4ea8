// Start-up of the arithmetic: the x87 unit at 64-bit precision, round to
// nearest, every exception masked; the SSE unit likewise masked.
#pragma once

namespace irr {

void establish_numeric_rules();

// The processor division-flaw check; true when the processor shows it.
bool division_flaw();

}  // namespace irr
