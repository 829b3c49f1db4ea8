/*
 * Replays the read steps of a run over input text held in memory and records how each went. The
 * parameter trace runs the header steps, takes the position count from them and then traces that
 * many sun positions; the table trace repeats one record step. A failing step is recorded before
 * tracing stops, so it is the last entry.
 */
#include "run/input_trace.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "model/run_state.h"
#include "run/input_step_items.h"
#include "run/run.h"

namespace irr {

namespace {

TracedStep traced_step(InputFile& file, std::span<const StepItem> items) {
  ItemKind kinds[16];
  const int n = static_cast<int>(items.size());
  for (int k = 0; k < n; ++k) kinds[k] = items[static_cast<std::size_t>(k)].kind;
  return traced_read_step(file, kinds, n);
}

}  // namespace

ParameterTrace trace_parameter_file(const unsigned char* text, std::int64_t size) {
  ParameterTrace trace;
  auto file = std::make_unique<InputFile>();
  open_input_text(*file, kParameterUnit, kParameterFile, text, size);
  // The initial value stands unless the count item is assigned: NUMSPT read as 3 gives three more
  // steps, a null leaves this one.
  std::int32_t positions = std::make_unique<RunState>()->NUMSPT;
  bool failed = false;
  for (std::size_t s = 0; s < std::size(kParameterHeaderSteps) && !failed; ++s) {
    trace.steps.push_back(traced_step(*file, kParameterHeaderSteps[s]));
    const TracedStep& step = trace.steps.back();
    failed = step.status != kOk;
    if (s == kPositionCountStep && !failed) {
      const TracedItem& count = step.items[kPositionCountItem];
      if (count.outcome == ItemOutcome::kAssigned) positions = count.integer;
    }
  }
  for (std::int32_t i = 0; i < positions && !failed; ++i) {
    trace.steps.push_back(traced_step(*file, kSunPositionItems));
    failed = trace.steps.back().status != kOk;
  }
  trace.unread_end = content_end(*file);
  // Capped at the content's end, so the unread range is never negative.
  trace.unread_begin = std::min(file->block_offset + file->next_index, trace.unread_end);
  trace.record = file->record;
  return trace;
}

std::vector<TracedStep> trace_table(const unsigned char* text, std::int64_t size, std::int32_t limit) {
  std::vector<TracedStep> steps;
  auto file = std::make_unique<InputFile>();
  open_input_text(*file, kTableUnit, kTableFile, text, size);
  while (static_cast<std::int32_t>(steps.size()) < limit) {
    steps.push_back(traced_step(*file, kSpectralRecordItems));
    if (steps.back().status != kOk) break;
  }
  return steps;
}

}  // namespace irr
