/*
 * Writes the report of a run in three parts: header, position and spectral line. Each statement
 * passes through finish_statement, which updates the run's failure context, before the next
 * begins, and the first status other than kOk is returned at once. An ISURF outside 1 to 3 merely
 * omits the surface line.
 */
#include "run/report_statements.h"

#include "run/report.h"

namespace irr {

IoStatus write_report_header(Run& run) {
  RunState& s = run.state;
  OutputFile& out = run.report;
  IoStatus st = kOk;
  if (s.ISURF >= 1 && s.ISURF <= 3) {
    if ((st = finish_statement(run, write_header_line(out, s.ISURF), out)) != kOk) return st;
  }
  if ((st = finish_statement(run, write_units_line(s, out), out)) != kOk) return st;
  if ((st = finish_statement(run, write_day_line(s, out), out)) != kOk) return st;
  if ((st = finish_statement(run, write_atmosphere_line(s, out), out)) != kOk) return st;
  return finish_statement(run, write_reflectance_block(s, out), out);
}

IoStatus write_report_position(Run& run) {
  IoStatus st = finish_statement(run, write_position_line(run.state, run.report), run.report);
  if (st != kOk) return st;
  return finish_statement(run, write_air_mass_line(run.state, run.report), run.report);
}

IoStatus write_report_line(Run& run) {
  return finish_statement(run, write_spectral_line(run.state, run.report), run.report);
}

}  // namespace irr
