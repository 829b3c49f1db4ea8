// The message catalogue "vorn.eer": fixed records of 152 bytes.  Record 0
// holds the version tag, records 1 to 255 the message of each condition
// code, records 256 to 268 the phrases.  Looked up once, at the first
// failure, in the current directory and then along PATH.
#pragma once

#include <cstdint>

namespace irr {

inline constexpr int kCatalogueRecordSize = 152;
inline constexpr int kMessageTextSize = 147;

enum class CatalogueState { kNotLookedUp, kUsable, kNotFound, kIncompatible };

struct Phrase {
  char text[64];
  int size;
};

struct MessageRecord {
  char text[kMessageTextSize];
  int text_size;
  std::uint8_t reference_kind;
  std::uint8_t references[4];
  int reference_count;
};

// Looks the catalogue up (once) and returns its state.
CatalogueState catalogue_state();

// Forgets the lookup and closes the catalogue, so that the next failure
// looks it up again (tests and fuzzing; a run looks it up once).
void catalogue_forget();

// A loaded phrase (records 256 to 268).
const Phrase& catalogue_phrase(int record);

// Reads the message record of code; false when it cannot be read whole.
bool read_message_record(int code, MessageRecord* out);

}  // namespace irr
