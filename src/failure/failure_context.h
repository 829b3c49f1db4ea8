// The failure context: unit, file name, record and position of the first
// failing statement, kept for the failure report.  A succeeding statement
// clears it.
#pragma once

#include <cstdint>

#include "platform/io_status.h"

namespace irr {

struct FailureContext {
  bool recorded = false;
  int unit = 0;
  const char* name = "";
  std::int32_t record = 0;
  std::int32_t position = 0;
};

// A statement on a unit has ended with status.  position is the reader's or
// writer's position in the current record; it is kept only for a condition
// with the position context bit.
void statement_ended(FailureContext& context, IoStatus status, int unit, const char* name, std::int32_t record,
                     std::int32_t position);

// The status as reported: end of file becomes 0x485D.
inline int reported_status(IoStatus status) {
  return status == kEndOfFile ? kEndOfFileReported : static_cast<std::uint16_t>(status);
}

}  // namespace irr
