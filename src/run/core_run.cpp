#include "run/core_run.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "model/model.h"
#include "model/records_ahead.h"
#include "numeric/fp_setup.h"
#include "run/report_statements.h"
#include "run/run_sequence.h"

namespace irr {

namespace {

struct CoreFace {
  const std::string& parameter_text;
  const TableImage& table;
  CoreOutputs& out;
  SharedTableValues* shared = nullptr;
  std::shared_ptr<const AerosolPowers> powers = {};  // the run's, once asked for
  std::shared_ptr<const ReflectanceWalk> walk = {};  // the run's, once asked for
  std::int32_t next_record = 0;
  // Points into table.records, so the image must outlive its use; null when the record's terms are
  // not known.
  const WavelengthTerms* read_terms = nullptr;  // of the record just read

  // Each position's lines written, its first ones: a position's records
  // come in order, and a run ends at its first failure.
  std::vector<std::int32_t> lines_of_position = std::vector<std::int32_t>(static_cast<std::size_t>(out.positions));

  IoStatus open_units(Run& run) {
    open_input_text(run.parameters, kParameterUnit, kParameterFile,
                    reinterpret_cast<const unsigned char*>(parameter_text.data()),
                    static_cast<std::int64_t>(parameter_text.size()));
    statement_ended(run.termination.context, kOk, kParameterUnit, kParameterFile, 0, 0);
    connect_input(run.termination, run.parameters);
    // Without want_report the report unit is never opened, which is why each write method tests
    // the flag before calling the report statements.
    if (out.want_report) {
      open_output_memory(run.report, kReportUnit, kReportFile, &out.report);
      connect_output(run.termination, run.report);
    }
    return kOk;
  }

  IoStatus write_header(Run& run) { return out.want_report ? write_report_header(run) : kOk; }

  IoStatus write_position(Run& run) {
    if (out.want_report) {
      const IoStatus st = write_report_position(run);
      if (st != kOk) return st;
    }
    const std::int32_t p = run.state.IPOS - 1;
    if (p >= 0 && p < out.positions) {
      position_line_values(run.state, out.position_values + static_cast<std::int64_t>(p) * kPositionLineValues);
      out.positions_done = p + 1;
    }
    return kOk;
  }

  // The values of up to kRecordsAheadMost records from ahead_first on at
  // the current position; slot_of[k] is record ahead_first + k's entry in
  // `ahead`, or -1 for a record without its wavelength terms.
  RecordAhead ahead[kRecordsAheadMost] = {};
  std::int8_t slot_of[kRecordsAheadMost] = {};
  std::int32_t ahead_first = 0;
  std::int32_t ahead_end = 0;
  // The block's values on the vector unit, where record ahead_first + k
  // is entry k (every record of the block has its terms).
  BlockValues ahead_lanes = {};
  bool ahead_in_lanes = false;

  IoStatus start_table(Run&) {
    next_record = 0;
    ahead_first = ahead_end = 0;  // a new position: none formed
    return kOk;
  }

  void form_ahead(Run& run, std::int32_t first) {
    const auto count = static_cast<std::int32_t>(table.records.size());
    const std::int32_t end = std::min({first + kRecordsAheadMost, count, run.state.NSPEC});
    if (shared != nullptr && powers == nullptr) {
      powers = aerosol_powers_for(shared->aerosol_powers, table, run.state.ALPHA.v, run.state.NSPEC);
      walk = reflectance_walk_for(shared->walks, table, run.state, run.state.NSPEC);
    }
    RecordItems items[kRecordsAheadMost];
    const WavelengthTerms* terms[kRecordsAheadMost];
    int n = 0;
    for (std::int32_t k = first; k < end; ++k) {
      const TableImageRecord& r = table.records[static_cast<std::size_t>(k)];
      slot_of[k - first] = static_cast<std::int8_t>(r.terms_known ? n : -1);
      if (!r.terms_known) continue;
      items[n] = {r.wl, r.etr, r.abw, r.abo, r.abg};
      terms[n++] = &r.terms;
    }
    ahead_first = first;
    ahead_end = end;
    ahead_in_lanes = false;
    // Where every record of the block has its terms, the shared powers and
    // steps are the block's as they stand; otherwise those of the records
    // with terms, gathered.
    const auto at = static_cast<std::size_t>(first);
    if (powers != nullptr && walk != nullptr && n == end - first &&
        at + static_cast<std::size_t>(n) <= powers->power.size() &&
        at + static_cast<std::size_t>(n) <= walk->step.size()) {
      form_records_ahead(run.state, items, terms, &powers->power[at], &walk->step[at], ahead, n, &ahead_lanes);
      ahead_in_lanes = true;
      return;
    }
    long double power[kRecordsAheadMost];
    WalkStep steps[kRecordsAheadMost];
    for (std::int32_t k = first, j = 0; k < end; ++k) {
      if (slot_of[k - first] < 0) continue;
      const auto i = static_cast<std::size_t>(k);
      power[j] = powers != nullptr && i < powers->power.size() ? powers->power[i]
                                                               : aerosol_power(Real(items[j].wl), run.state.ALPHA).v;
      steps[j++] = walk != nullptr && i < walk->step.size() ? walk->step[i] : WalkStep{};
    }
    form_records_ahead(run.state, items, terms, power, steps, ahead, n);
  }

  IoStatus read_record(Run& run, unsigned* assigned) {
    Termination& t = run.termination;
    const auto count = static_cast<std::int32_t>(table.records.size());
    if (next_record >= count) {
      // An image that stopped at its limit cannot tell what the next step
      // would read: the run asks for more records than it was read for.
      if (table.end_status == kOk) out.beyond_table_image = true;
      // An image that ended with kOk still has no record to give, so the sequence sees an end of
      // file.
      const IoStatus st = table.end_status != kOk ? table.end_status : kEndOfFile;
      statement_ended(t.context, st, kTableUnit, kTableFile, table.end_record, table.end_position);
      return st;
    }
    const TableImageRecord& r = table.records[static_cast<std::size_t>(next_record++)];
    RunState& s = run.state;
    // Bits 0 to 4 stand for the five items in reading order. An item whose bit is clear keeps the
    // value already in the run state: a mask of 5 sets WL and ABW and leaves ETR, ABO and ABG.
    if (r.assigned & 1u) s.WL.v = r.wl;
    if (r.assigned & 2u) s.ETR.v = r.etr;
    if (r.assigned & 4u) s.ABW.v = r.abw;
    if (r.assigned & 8u) s.ABO.v = r.abo;
    if (r.assigned & 16u) s.ABG.v = r.abg;
    *assigned = r.assigned;
    read_terms = r.terms_known ? &r.terms : nullptr;
    statement_ended(t.context, kOk, kTableUnit, kTableFile, 0, 0);
    return kOk;
  }

  // The next n records' read steps, when every one assigns its five items,
  // has its wavelength terms and its line known ahead, the walk going on
  // from each to the next from the run state's IRF: their lines' items.
  float ahead_items[9][kRecordsAheadMost] = {};
  bool read_lines_ahead(Run& run, std::int32_t first, std::int32_t n, SpectralLineArrays* lines) {
    if (first != next_record || first + n > static_cast<std::int32_t>(table.records.size())) return false;
    if (first < ahead_first || first >= ahead_end) form_ahead(run, first);
    if (ahead_first != first || ahead_end - first < n) return false;
    std::int32_t irf = run.state.IRF;
    for (std::int32_t k = 0; k < n; ++k) {
      const TableImageRecord& r = table.records[static_cast<std::size_t>(first + k)];
      if (r.assigned != kEverySpectralItem || !r.terms_known || slot_of[k] < 0) return false;
      const RecordAhead& a = ahead[slot_of[k]];
      if (!a.line_known || a.irf_found != irf) return false;
      irf = a.walk.IRF;
    }
    if (ahead_in_lanes) {
      *lines = spectral_line_arrays(ahead_lanes);  // the lines as the lanes left them
    } else {
      for (std::int32_t k = 0; k < n; ++k) {
        const TableImageRecord& r = table.records[static_cast<std::size_t>(first + k)];
        const RecordAhead& a = ahead[slot_of[k]];
        const float values[9] = {r.wl,           a.line.GLOB.v, a.t.DNORM.v,   a.line.DIFF.v, r.terms.EPEV.v,
                                 a.line.PGLOB.v, a.line.PDIR.v, a.line.PGEV.v, a.line.PDEV.v};
        for (int m = 0; m < 9; ++m) ahead_items[m][k] = values[m];
      }
      *lines = {ahead_items[0], ahead_items[1], ahead_items[2], ahead_items[3], ahead_items[4],
                ahead_items[5], ahead_items[6], ahead_items[7], ahead_items[8]};
    }
    next_record = first + n;
    statement_ended(run.termination.context, kOk, kTableUnit, kTableFile, 0, 0);
    return true;
  }

  // The run state as record k's read step and line leave it (the walk
  // having reached it in the interval its line was formed from).
  void take_line_ahead(Run& run, std::int32_t k) {
    const TableImageRecord& r = table.records[static_cast<std::size_t>(k)];
    const RecordAhead& a = ahead[slot_of[k - ahead_first]];
    RunState& s = run.state;
    s.WL.v = r.wl;
    s.ETR.v = r.etr;
    s.ABW.v = r.abw;
    s.ABO.v = r.abo;
    s.ABG.v = r.abg;
    s.IRF = a.irf_found;
    compute_spectral_line_ahead(s, r.terms, a);
  }

  // The wavelength terms of the record just read, the same in every run.
  const WavelengthTerms* record_terms() const { return read_terms; }

  // The values of the record just read formed ahead, with those of the
  // records after it when it is the first of them asked for.
  const RecordAhead* record_ahead(Run& run) {
    if (read_terms == nullptr) return nullptr;
    const std::int32_t i = next_record - 1;
    if (i < ahead_first || i >= ahead_end) form_ahead(run, i);
    const int slot = slot_of[i - ahead_first];
    return slot < 0 ? nullptr : &ahead[slot];
  }

  IoStatus write_line(Run& run) {
    if (out.want_report) {
      const IoStatus st = write_report_line(run);
      if (st != kOk) return st;
    }
    const std::int32_t p = run.state.IPOS - 1;
    const std::int32_t i = run.state.IWL - 1;
    if (p >= 0 && p < out.positions && i >= 0 && i < out.records) {
      spectral_line_values(run.state,
                           out.lines + (static_cast<std::int64_t>(p) * out.records + i) * kSpectralLineFields);
      ++out.lines_done;
      lines_of_position[static_cast<std::size_t>(p)] = i + 1;
    }
    return kOk;
  }

  // Lines first ... first + n - 1, side by side in `block` (run_sequence.h).
  IoStatus write_lines(Run& run, const SpectralLineArrays& block, std::int32_t first, int n, int* written) {
    if (out.want_report) {
      const IoStatus st = write_report_lines(run, block, n, written);
      if (st != kOk) return st;
    }
    *written = n;
    const std::int32_t p = run.state.IPOS - 1;
    if (p >= 0 && p < out.positions && first >= 0 && first < out.records) {
      const int kept = std::min(n, out.records - first);
      spectral_lines_values(run.state.NUNITS, block, kept,
                            out.lines + (static_cast<std::int64_t>(p) * out.records + first) * kSpectralLineFields);
      out.lines_done += kept;
      lines_of_position[static_cast<std::size_t>(p)] = first + kept;
    }
    return kOk;
  }
};

}  // namespace

void core_run(const std::string& parameter_text, const TableImage& table, const char* catalogue_path, CoreOutputs& out,
              SharedTableValues* shared) {
  const NumericRulesSaved saved = enter_numeric_rules();
  auto run = std::make_unique<Run>();
  if (catalogue_path != nullptr && *catalogue_path != '\0')
    catalogue_open_at(run->termination.catalogue, catalogue_path);
  CoreFace face{parameter_text, table, out, shared};
  out.status = run_sequence(*run, face);
  // NaN in the lines not reached (a line written has NaN in the entries
  // its fields leave: spectral_line_values).
  for (std::int32_t p = 0; p < out.positions; ++p) {
    double* row = out.lines + static_cast<std::int64_t>(p) * out.records * kSpectralLineFields;
    std::fill(
        row + static_cast<std::int64_t>(face.lines_of_position[static_cast<std::size_t>(p)]) * kSpectralLineFields,
        row + static_cast<std::int64_t>(out.records) * kSpectralLineFields, std::numeric_limits<double>::quiet_NaN());
  }
  out.failure.assign(run->termination.message.text, run->termination.message.size);
  release_table_memory(run->table_memory);
  catalogue_forget(run->termination.catalogue);
  leave_numeric_rules(saved);
}

}  // namespace irr
