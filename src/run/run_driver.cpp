// The program's face of the run: the units are files in the current
// directory, the table is read through the reader at the first position,
// the report is written line by line.
#include "run/run_driver.h"

#include "run/report_statements.h"
#include "run/run_sequence.h"

namespace irr {

namespace {

struct ProgramFace {
  IoStatus open_units(Run& run) {
    IoStatus st = finish_statement(run, open_input(run.parameters, kParameterUnit, kParameterFile), run.parameters);
    if (st != kOk) return st;
    connect_input(run.termination, run.parameters);
    st = finish_statement(run, open_input(run.table, kTableUnit, kTableFile), run.table);
    if (st != kOk) return st;
    connect_input(run.termination, run.table);
    st = finish_statement(run, open_output(run.report, kReportUnit, kReportFile), run.report);
    if (st != kOk) return st;
    connect_output(run.termination, run.report);
    return kOk;
  }

  IoStatus write_header(Run& run) { return write_report_header(run); }

  IoStatus write_position(Run& run) { return write_report_position(run); }

  IoStatus start_table(Run& run) { return finish_statement(run, rewind(run.table), run.table); }

  IoStatus read_record(Run& run, unsigned* assigned) {
    return finish_statement(run, read_spectral_record(run.state, run.table, assigned), run.table);
  }

  IoStatus write_line(Run& run) { return write_report_line(run); }

  IoStatus write_lines(Run& run, const SpectralLineArrays& block, std::int32_t, int n, int* written) {
    return write_report_lines(run, block, n, written);
  }

  // Every record is computed in full: a file may change between runs.
  const WavelengthTerms* record_terms() const { return nullptr; }
  const RecordAhead* record_ahead(Run&) const { return nullptr; }
  bool read_lines_ahead(Run&, std::int32_t, std::int32_t, SpectralLineArrays*) const { return false; }
  void take_line_ahead(Run&, std::int32_t) const {}
};

}  // namespace

int run_program(Run& run) {
  ProgramFace face;
  const int status = run_sequence(run, face);
  release_table_memory(run.table_memory);
  return status;
}

}  // namespace irr
