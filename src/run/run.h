// A run: its state, its three units, the spectral table kept in memory and
// what ends it.  One per run, so that runs of the core go at once on
// threads; nothing of a run is global.
#pragma once

#include "failure/termination.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "model/run_state.h"
#include "run/table_memory.h"

namespace irr {

// The files of a run, in the current directory.
inline constexpr char kParameterFile[] = "IRRADSIM_TAPE1.txt";
inline constexpr char kTableFile[] = "IRRADSIM_TAPE2.txt";
inline constexpr char kReportFile[] = "IRRADSIM_OUTPUT.txt";
inline constexpr int kParameterUnit = 1;
inline constexpr int kTableUnit = 2;
inline constexpr int kReportUnit = 5;

struct Run {
  RunState state{};
  InputFile parameters;
  InputFile table;
  OutputFile report;
  TableMemory table_memory;
  Termination termination;
};

// Finishes a statement on a unit: keeps its failure context (or clears it)
// and returns its status.
inline IoStatus finish_statement(Run& run, IoStatus st, const InputFile& f) {
  statement_ended(run.termination.context, st, f.unit, f.name, f.record, f.position);
  return st;
}
inline IoStatus finish_statement(Run& run, IoStatus st, const OutputFile& f) {
  statement_ended(run.termination.context, st, f.unit, f.name, f.record, 0);
  return st;
}

}  // namespace irr
