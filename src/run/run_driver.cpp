// The run: open the three units, read the parameters, write the header,
// then for every sun position rewind the spectral table and write one line
// per record; close everything and end.  Every I/O status is examined when
// its step is complete, and a nonzero one ends the run.
#include "run/run_driver.h"

#include <algorithm>

#include "failure/failure_context.h"
#include "failure/failure_report.h"
#include "failure/termination.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "model/model.h"
#include "model/run_state.h"
#include "run/input_steps.h"
#include "run/report.h"
#include "run/table_memory.h"

namespace irr {

namespace {

// i + 1 with 32-bit wrap-around: loop counters never overflow into undefined
// behaviour.
inline std::int32_t wrapping_increment(std::int32_t i) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(i) + 1u);
}

InputFile g_parameters;
InputFile g_table;
OutputFile g_report;
TableMemory g_table_memory;

constexpr char kParameterFile[] = "IRRADSIM_TAPE1.txt";
constexpr char kTableFile[] = "IRRADSIM_TAPE2.txt";
constexpr char kReportFile[] = "IRRADSIM_OUTPUT.txt";

// Finishes a read step, rewind or open on an input unit: keeps its failure
// context (or clears it) and ends the run on a failure.
void finish_statement(IoStatus st, const InputFile& f) {
  statement_ended(st, f.unit, f.name, f.record, f.position);
  if (st != kOk) report_failure(st);
}

// Finishes a write statement (or the open) on the report, the same way.
void finish_statement(IoStatus st, const OutputFile& f) {
  statement_ended(st, f.unit, f.name, f.record, 0);
  if (st != kOk) report_failure(st);
}

}  // namespace

void run() {
  // The units, in the order 1, 2, 5.
  finish_statement(open_input(g_parameters, 1, kParameterFile), g_parameters);
  connect_input(g_parameters);
  finish_statement(open_input(g_table, 2, kTableFile), g_table);
  connect_input(g_table);
  finish_statement(open_output(g_report, 5, kReportFile), g_report);
  connect_output(g_report);

  // The parameter file's first three lines.
  finish_statement(read_surface_units_positions(g_parameters), g_parameters);
  finish_statement(read_atmosphere_and_counts(g_parameters), g_parameters);
  finish_statement(read_reflectance_points(g_parameters), g_parameters);

  // The run constants around the report's header.
  run_constants_group_a();
  if (run_state.ISURF == 1) finish_statement(write_header_line(g_report, 1), g_report);
  if (run_state.ISURF == 2) finish_statement(write_header_line(g_report, 2), g_report);
  if (run_state.ISURF == 3) finish_statement(write_header_line(g_report, 3), g_report);
  finish_statement(write_units_line(g_report), g_report);
  finish_statement(write_day_line(g_report), g_report);
  finish_statement(write_atmosphere_line(g_report), g_report);
  finish_statement(write_reflectance_block(g_report), g_report);
  run_constants_group_b();

  // The sun positions; the loop limits are taken as each loop begins.  The
  // first position reads the spectral table and keeps it, when it fits
  // (run/table_memory.h); later positions take it from memory.
  const std::int32_t positions = run_state.NUMSPT;
  TableMemory& memory = g_table_memory;
  prepare_table_memory(memory, positions, run_state.NSPEC);
  for (run_state.IPOS = 1; run_state.IPOS <= positions; run_state.IPOS = wrapping_increment(run_state.IPOS)) {
    finish_statement(read_sun_position(g_parameters), g_parameters);
    begin_sun_position();
    finish_statement(write_position_line(g_report), g_report);
    finish_statement(write_air_mass_line(g_report), g_report);
    const std::int32_t records = run_state.NSPEC;
    if (memory.complete) {
      LinesAhead ahead;
      for (run_state.IWL = 1; run_state.IWL <= records; run_state.IWL = wrapping_increment(run_state.IWL)) {
        const std::int32_t i = run_state.IWL - 1;
        if (i % kSlantBlock == 0) form_lines_from_memory(memory, i, std::min(kSlantBlock, records - i), ahead);
        spectral_line_from_memory(memory, i, ahead, i % kSlantBlock);
        finish_statement(write_spectral_line(g_report), g_report);
      }
      continue;
    }
    finish_statement(rewind(g_table), g_table);
    for (run_state.IWL = 1; run_state.IWL <= records; run_state.IWL = wrapping_increment(run_state.IWL)) {
      unsigned assigned;
      finish_statement(read_spectral_record(g_table, &assigned), g_table);
      if (memory.records == nullptr) {
        compute_spectral_line();
      } else {
        const std::int32_t irf_found = run_state.IRF;
        keep_record_items(memory, assigned);
        compute_spectral_line();
        keep_record_values(memory, irf_found);
      }
      finish_statement(write_spectral_line(g_report), g_report);
    }
    if (memory.records != nullptr) memory.complete = true;
  }

  // The stop: every unit closed, the closing pause, exit status 0.
  const IoStatus closed = close_all_units();
  if (closed != kOk) report_failure(closed);
  end_run(0);
}

}  // namespace irr
