// The failure report: every failure ends its run here.  All units are
// closed and one report is composed into the run's message buffer; the run
// then ends with exit status 4 (the program writes the report to standard
// output before its closing pause).
#pragma once

#include "failure/termination.h"

namespace irr {

inline constexpr int kFailedRunStatus = 4;

// status: a nonzero I/O status, or the logarithm condition's code 24.
// Returns kFailedRunStatus.
int report_failure(Termination& t, IoStatus status);

// The report alone: composed into message for status, from the catalogue
// (looked up on first use) and the recorded failure context.
void compose_failure_report(IoStatus status, const FailureContext& context, Catalogue& catalogue,
                            MessageBuffer& message);

}  // namespace irr
