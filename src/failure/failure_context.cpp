/*
 * Keeps one failure context across statements: a success clears it, the first failure fills it,
 * and later failures leave it alone until a success.
 */
#include "failure/failure_context.h"

namespace irr {

void statement_ended(FailureContext& context, IoStatus status, int unit, const char* name, std::int32_t record,
                     std::int32_t position) {
  if (status == kOk) {
    context = FailureContext{};
    return;
  }
  if (context.recorded) return;
  const bool with_position = (reported_status(status) & kPositionContextBit) != 0;
  context = FailureContext{true, unit, name, record, with_position ? position : 0};
}

}  // namespace irr
