// The report's write statements of a run, each finished on the report's
// unit: the program writes them to its file, the core (when asked for the
// report's text) to memory, so both give the same bytes.
#pragma once

#include "io/write_statement.h"
#include "run/report.h"
#include "run/run.h"

namespace irr {

// Inline, as they sit in the loop of every spectral line.

// The header: the surface line (for a surface code of 1..3), the units,
// day and atmosphere lines and the reflectance block.
inline IoStatus write_report_header(Run& run) {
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

// A position's line and its air-mass line.
inline IoStatus write_report_position(Run& run) {
  IoStatus st = finish_statement(run, write_position_line(run.state, run.report), run.report);
  if (st != kOk) return st;
  return finish_statement(run, write_air_mass_line(run.state, run.report), run.report);
}

// A spectral line.
inline IoStatus write_report_line(Run& run) {
  return finish_statement(run, write_spectral_line(run.state, run.report), run.report);
}

// Lines j < n side by side (report.h), each as write_report_line writes it
// after the line's turn; *written gets the lines written, those before the
// one that failed.
inline IoStatus write_report_lines(Run& run, const SpectralLineArrays& block, int n, int* written) {
  if (n == kBlockLanes && write_spectral_lines_at_once(run.state.NUNITS, block, run.report)) {
    *written = n;
    return finish_statement(run, kOk, run.report);
  }
  // Lines that reach the end of the block buffer: rendered at once all the
  // same, each then put as its statement would put it.
  char text[kBlockLanes * kSpectralLineLengthMost];
  int length = 0;
  if (n == kBlockLanes && render_spectral_lines_at_once(run.state.NUNITS, block, text, &length)) {
    for (int j = 0; j < n; ++j) {
      const IoStatus st =
          finish_statement(run, write_rendered_record(run.report, text + j * length, length), run.report);
      if (st != kOk) {
        *written = j;
        return st;
      }
    }
    *written = n;
    return kOk;
  }
  for (int j = 0; j < n; ++j) {
    const IoStatus st = finish_statement(run, write_spectral_line(run.state.NUNITS, block, j, run.report), run.report);
    if (st != kOk) {
      *written = j;
      return st;
    }
  }
  *written = n;
  return kOk;
}

}  // namespace irr
