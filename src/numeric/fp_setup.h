// Start-up of the arithmetic: the x87 unit at 64-bit precision, round to
// nearest, every exception masked; the SSE unit likewise masked.
#pragma once

namespace irr {

void establish_numeric_rules();

// The calling thread's x87 control word and MXCSR, to be restored after a
// run in a process whose own rules may differ (the core in a process).
struct NumericRulesSaved {
  unsigned short x87_control;
  unsigned int mxcsr;
};
NumericRulesSaved enter_numeric_rules();  // saves, then establishes the rules
void leave_numeric_rules(NumericRulesSaved saved);

// The processor division-flaw check; true when the processor shows it.
bool division_flaw();

}  // namespace irr
