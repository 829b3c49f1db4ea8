// The run: open the three units, read the parameters, write the header,
// then for every sun position rewind the spectral table and write one line
// per record; close everything and end.  Every I/O status is examined when
// its step is complete, and a nonzero one ends the run.
#include "run/run_driver.h"

#include "failure/failure_context.h"
#include "failure/failure_report.h"
#include "failure/termination.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "model/model.h"
#include "model/run_state.h"
#include "run/input_steps.h"
#include "run/report.h"

namespace irr {

namespace {

// Loop counters grow with 32-bit wrap-around, never undefined behaviour.
inline std::int32_t next(std::int32_t i) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(i) + 1u); }

InputFile g_parameters;
InputFile g_table;
OutputFile g_report;

constexpr char kParameterFile[] = "IRRADSIM_TAPE1.txt";
constexpr char kTableFile[] = "IRRADSIM_TAPE2.txt";
constexpr char kReportFile[] = "IRRADSIM_OUTPUT.txt";

// A read step, rewind or open on an input unit has ended.
void check(IoStatus st, const InputFile& f) {
  statement_ended(st, f.unit, f.name, f.record, f.position);
  if (st != kOk) report_failure(st);
}

// A write statement (or the open) on the report has ended.
void check(IoStatus st, const OutputFile& f) {
  statement_ended(st, f.unit, f.name, f.record, 0);
  if (st != kOk) report_failure(st);
}

}  // namespace

void run() {
  // 1-3: the units, in the order 1, 2, 5.
  check(open_input(g_parameters, 1, kParameterFile), g_parameters);
  connect_input(g_parameters);
  check(open_input(g_table, 2, kTableFile), g_table);
  connect_input(g_table);
  check(open_output(g_report, 5, kReportFile), g_report);
  connect_output(g_report);

  // 4-6: the parameters.
  check(read_surface_units_positions(g_parameters), g_parameters);
  check(read_atmosphere_and_counts(g_parameters), g_parameters);
  check(read_reflectance_points(g_parameters), g_parameters);

  // 7-13: run constants around the report header.
  run_constants_group_a();
  if (S.ISURF == 1) check(write_header_line(g_report, 1), g_report);
  if (S.ISURF == 2) check(write_header_line(g_report, 2), g_report);
  if (S.ISURF == 3) check(write_header_line(g_report, 3), g_report);
  check(write_units_line(g_report), g_report);
  check(write_day_line(g_report), g_report);
  check(write_atmosphere_line(g_report), g_report);
  check(write_reflectance_block(g_report), g_report);
  run_constants_group_b();

  // 14: the sun positions; the loop limits are taken as each loop begins.
  const std::int32_t positions = S.NUMSPT;
  for (S.IPOS = 1; S.IPOS <= positions; S.IPOS = next(S.IPOS)) {
    check(read_sun_position(g_parameters), g_parameters);
    begin_sun_position();
    check(write_position_line(g_report), g_report);
    check(write_air_mass_line(g_report), g_report);
    check(rewind(g_table), g_table);
    const std::int32_t records = S.NSPEC;
    for (S.IWL = 1; S.IWL <= records; S.IWL = next(S.IWL)) {
      check(read_spectral_record(g_table), g_table);
      compute_spectral_line();
      check(write_spectral_line(g_report), g_report);
    }
  }

  // 15: the stop.
  const IoStatus closed = close_all_units();
  if (closed != kOk) report_failure(closed);
  end_run(0);
}

}  // namespace irr
