// The message catalogue "vorn.eer" (its format: failure/catalogue_format.h).
// Looked up once, at the first failure, in the current directory and then
// along PATH.
#pragma once

#include <cstdint>

#include "failure/catalogue_format.h"

namespace irr {

enum class CatalogueState { kNotLookedUp, kUsable, kNotFound, kIncompatible };

struct Phrase {
  char text[catalogue::kLongestPhrase];
  int size;
};

struct MessageRecord {
  char text[catalogue::kTextSize];
  int text_size;
  std::uint8_t reference_kind;
  std::uint8_t references[catalogue::kReferenceCount];
  int reference_count;
};

// Looks the catalogue up (once) and returns its state.
CatalogueState catalogue_state();

// Forgets the lookup and closes the catalogue, so that the next failure
// looks it up again (tests and fuzzing; a run looks it up once).
void catalogue_forget();

// A loaded phrase (records catalogue::kFirstPhrase to kLastPhrase).
const Phrase& catalogue_phrase(int record);

// Reads the message record of code; false when it cannot be read whole.
bool read_message_record(int code, MessageRecord* out);

}  // namespace irr
