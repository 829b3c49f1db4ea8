// The spectral table read once for many runs of the core.
//
// A run reads its table's records from the start, one read step of five
// items each (WL, ETR, ABW, ABO, ABG), until it has NSPEC records or a step
// fails.  Each step's outcome depends on the table's text alone: which items
// it assigns and their values, or its failure with its record and position.
// The image holds those outcomes, read once through the reader, so a run
// takes its records from here exactly as its own reads would give them: the
// items a step assigned, the others left as the run state holds them.
#pragma once

#include <cstdint>
#include <vector>

#include "model/wavelength_terms.h"
#include "platform/io_status.h"

namespace irr {

struct TableImageRecord {
  float wl, etr, abw, abo, abg;
  unsigned assigned;  // bit k for item k, as read_spectral_record gives it
  // Whether the step assigned all five items and the record has its
  // wavelength terms (model/wavelength_terms.h), the same in every run.
  bool terms_known = false;
  WavelengthTerms terms;
};

struct TableImage {
  std::vector<TableImageRecord> records;
  // The step after the last record: its failure (end of file among them),
  // with the table's record counter and position then; or kOk when the image
  // stopped at its limit and that step was not taken.
  IoStatus end_status = kOk;
  std::int32_t end_record = 0;
  std::int32_t end_position = 0;
};

// Reads the table's text (the bytes of its file) until a step fails or
// limit records are read, and forms the records' wavelength terms (under
// the model's numeric rules, set and restored here).
TableImage read_table_image(const unsigned char* text, std::int64_t size, std::int32_t limit);

}  // namespace irr
