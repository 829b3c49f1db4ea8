#include "failure/failure_context.h"

namespace irr {

FailureContext g_failure_context{};

void statement_ended(IoStatus status, int unit, const char* name, std::int32_t record, std::int32_t position) {
  if (status == kOk) {
    g_failure_context = FailureContext{};
    return;
  }
  if (g_failure_context.recorded) return;
  const bool with_position = (reported_status(status) & kPositionContextBit) != 0;
  g_failure_context = FailureContext{true, unit, name, record, with_position ? position : 0};
}

}  // namespace irr
