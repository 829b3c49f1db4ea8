// The fixed sequence of a run, for either face of it: the program, with its
// three files in the current directory (run/run_driver.cpp), or the core in
// a process, with the parameters as text in memory, the spectral table read
// once beforehand and the report's values as numbers (run/core_run.cpp).
//
// Face supplies what differs between them, each returning its statement's
// I/O status with the failure context kept:
//   open_units(run)               units 1, 2 and 5, in this order, connected
//   write_header(run)             the header line, units, day, atmosphere, reflectance
//   write_position(run)           the position and air-mass lines
//   start_table(run)              before the first position's records (the rewind)
//   read_record(run, &assigned)   the next spectral record's read step
//   record_terms()                its wavelength terms when known, the same
//                                 in every run (model/wavelength_terms.h),
//                                 or nullptr
//   record_ahead(run)             with them, its values formed ahead at this
//                                 position (model/records_ahead.h), or nullptr
//   write_line(run)               one spectral line
//   read_lines_ahead(run, first, n, &lines)
//                                 at a position that keeps no table in
//                                 memory, the next n records' read steps
//                                 (first .. first + n - 1, from 0) when
//                                 their lines are all known ahead from the
//                                 run state's IRF on (model/records_ahead.h):
//                                 then true, their lines' items in lines;
//                                 false, having read nothing, otherwise
//   take_line_ahead(run, k)       the run state as record k's read step and
//                                 line leave it, after read_lines_ahead
//   write_lines(run, lines, first, n, &written)
//                                 the lines of records first .. first + n - 1
//                                 (from 0), side by side in lines
//                                 (run/report.h): a later position's block
//                                 that the vector unit decided
//                                 (run/table_memory.h), or those
//                                 read_lines_ahead read; as write_line would
//                                 write each after its turn; written: those
//                                 written
// The parameter file is read through the reader by both faces alike.
#pragma once

#include <algorithm>
#include <cstdint>

#include "failure/failure_report.h"
#include "model/model.h"
#include "model/records_ahead.h"
#include "model/wavelength_terms.h"
#include "run/input_steps.h"
#include "run/run.h"
#include "run/table_memory.h"

namespace irr {

// i + 1 with 32-bit wrap-around: loop counters never overflow into undefined
// behaviour.
inline std::int32_t wrapping_increment(std::int32_t i) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(i) + 1u);
}

// The spectral line of the record just read, its wavelength terms taken as
// known when the face has them, and the values formed ahead when it has
// those.
inline void compute_record_line(RunState& run_state, const WavelengthTerms* known, const RecordAhead* ahead) {
  if (known != nullptr && ahead != nullptr)
    compute_spectral_line_ahead(run_state, *known, *ahead);
  else if (known != nullptr)
    compute_spectral_line_known(run_state, *known);
  else
    compute_spectral_line(run_state);
}

// Runs the sequence; returns the exit status: 0, or 4 after a failure, whose
// report is then in run.termination.message.  Every I/O status is examined
// when its step is complete, and a nonzero one ends the run; so does the
// logarithm condition, once the step that met it is over.
template <class Face>
int run_sequence(Run& run, Face& face) {
  RunState& run_state = run.state;
  Termination& t = run.termination;
  IoStatus st;

  if ((st = face.open_units(run)) != kOk) return report_failure(t, st);

  // The parameter file's first three lines.
  if ((st = finish_statement(run, read_surface_units_positions(run_state, run.parameters), run.parameters)) != kOk)
    return report_failure(t, st);
  if ((st = finish_statement(run, read_atmosphere_and_counts(run_state, run.parameters), run.parameters)) != kOk)
    return report_failure(t, st);
  if ((st = finish_statement(run, read_reflectance_points(run_state, run.parameters), run.parameters)) != kOk)
    return report_failure(t, st);

  // The run constants around the report's header.
  run_constants_group_a(run_state);
  if ((st = face.write_header(run)) != kOk) return report_failure(t, st);
  run_constants_group_b(run_state);
  if (run_state.logarithm_failed) return report_failure(t, kLogarithmOfNegative);

  // The sun positions; the loop limits are taken as each loop begins.  The
  // first position reads the spectral table and keeps it, when it fits
  // (run/table_memory.h); later positions take it from memory.
  const std::int32_t positions = run_state.NUMSPT;
  TableMemory& memory = run.table_memory;
  prepare_table_memory(memory, positions, run_state.NSPEC);
  for (run_state.IPOS = 1; run_state.IPOS <= positions; run_state.IPOS = wrapping_increment(run_state.IPOS)) {
    if ((st = finish_statement(run, read_sun_position(run_state, run.parameters), run.parameters)) != kOk)
      return report_failure(t, st);
    begin_sun_position(run_state);
    if ((st = face.write_position(run)) != kOk) return report_failure(t, st);
    const std::int32_t records = run_state.NSPEC;
    if (memory.complete) {
      // Blocks formed in turn in the two entries.  After a block's lines
      // written at once, the run state is owed the last line's values: owed
      // until a line not of such a block, or the position's end, as nothing
      // reads them in between.  Only the walk's IRF goes on at once, which
      // the next block is formed from (its forming reads no other value a
      // line assigns).
      LinesAhead ahead[2];
      int now = 0;
      std::int32_t owed = -1;  // the line whose values are owed, of ahead[owed_in]
      int owed_in = 0;
      const auto pay = [&] {
        if (owed < 0) return;
        spectral_line_from_memory(run_state, memory, owed, ahead[owed_in], owed % kSlantBlock);
        owed = -1;
      };
      for (run_state.IWL = 1; run_state.IWL <= records; run_state.IWL = wrapping_increment(run_state.IWL)) {
        const std::int32_t i = run_state.IWL - 1;
        if (i % kSlantBlock == 0) {
          const std::int32_t n = std::min(kSlantBlock, records - i);
          now ^= 1;
          form_lines_from_memory(run_state, memory, i, n, ahead[now]);
          if (ahead[now].from_lanes) {
            // The block's lines at once; then the run state as the lines'
            // turns would leave it: at the last line, or at the line whose
            // write failed (every value the owed line's would assign).
            int written = 0;
            st = face.write_lines(run, spectral_line_arrays(ahead[now].lanes), i, n, &written);
            const std::int32_t last = st == kOk ? n - 1 : written;
            run_state.IWL = i + last + 1;
            if (st != kOk) {
              spectral_line_from_memory(run_state, memory, i + last, ahead[now], last);
              return report_failure(t, st);
            }
            owed = i + last;
            owed_in = now;
            run_state.IRF = memory.records[owed].kept.irf_left;
            continue;
          }
          pay();
        }
        spectral_line_from_memory(run_state, memory, i, ahead[now], i % kSlantBlock);
        if (run_state.logarithm_failed) return report_failure(t, kLogarithmOfNegative);
        if ((st = face.write_line(run)) != kOk) return report_failure(t, st);
      }
      pay();
      continue;
    }
    if ((st = face.start_table(run)) != kOk) return report_failure(t, st);
    for (run_state.IWL = 1; run_state.IWL <= records; run_state.IWL = wrapping_increment(run_state.IWL)) {
      const std::int32_t i = run_state.IWL - 1;
      if (memory.records == nullptr && i % kRecordsAheadMost == 0) {
        // Records whose lines are all known ahead: read and written at
        // once, then the run state as their turns would leave it, at the
        // last line or at the line whose write failed.
        const std::int32_t n = std::min(kRecordsAheadMost, records - i);
        SpectralLineArrays lines;
        if (face.read_lines_ahead(run, i, n, &lines)) {
          int written = 0;
          st = face.write_lines(run, lines, i, n, &written);
          const std::int32_t last = st == kOk ? n - 1 : written;
          face.take_line_ahead(run, i + last);
          run_state.IWL = i + last + 1;
          if (st != kOk) return report_failure(t, st);
          if (run_state.logarithm_failed) return report_failure(t, kLogarithmOfNegative);
          continue;
        }
      }
      unsigned assigned;
      if ((st = face.read_record(run, &assigned)) != kOk) return report_failure(t, st);
      const WavelengthTerms* known = face.record_terms();
      const RecordAhead* ahead = face.record_ahead(run);
      if (memory.records == nullptr) {
        compute_record_line(run_state, known, ahead);
        if (run_state.logarithm_failed) return report_failure(t, kLogarithmOfNegative);
      } else {
        const std::int32_t irf_found = run_state.IRF;
        keep_record_items(run_state, memory, assigned);
        compute_record_line(run_state, known, ahead);
        if (run_state.logarithm_failed) return report_failure(t, kLogarithmOfNegative);
        keep_record_values(run_state, memory, irf_found);
      }
      if ((st = face.write_line(run)) != kOk) return report_failure(t, st);
    }
    if (memory.records != nullptr) memory.complete = true;
  }

  // The stop: every unit closed, exit status 0.
  const IoStatus closed = close_all_units(t);
  if (closed != kOk) return report_failure(t, closed);
  return 0;
}

}  // namespace irr
