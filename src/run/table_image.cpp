/*
 * Reads the table text step by step into records until a step fails or the limit is reached, then
 * forms wavelength terms in a second pass. One run state serves all the steps, and a failed step
 * adds no record.
 */
#include "run/table_image.h"

#include <memory>

#include "io/input_file.h"
#include "model/run_state.h"
#include "numeric/fp_setup.h"
#include "run/input_steps.h"
#include "run/run.h"

namespace irr {

TableImage read_table_image(const unsigned char* text, std::int64_t size, std::int32_t limit) {
  TableImage image;
  auto state = std::make_unique<RunState>();
  auto table = std::make_unique<InputFile>();
  open_input_text(*table, kTableUnit, kTableFile, text, size);
  while (static_cast<std::int32_t>(image.records.size()) < limit) {
    unsigned assigned = 0;
    const IoStatus st = read_spectral_record(*state, *table, &assigned);
    if (st != kOk) {
      image.end_status = st;
      image.end_record = table->record;
      image.end_position = table->position;
      break;
    }
    image.records.push_back({state->WL.v, state->ETR.v, state->ABW.v, state->ABO.v, state->ABG.v, assigned, false, {}});
  }
  const NumericRulesSaved saved = enter_numeric_rules();
  // A step that skips only ABO gives 1 + 2 + 4 + 16 = 23, so its terms are not formed.
  for (TableImageRecord& r : image.records)
    r.terms_known = r.assigned == kEverySpectralItem && form_wavelength_terms(r.wl, r.abg, *state, r.terms);
  leave_numeric_rules(saved);
  return image;
}

}  // namespace irr
