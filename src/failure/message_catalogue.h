// The message catalogue "vorn.eer" (its format: failure/catalogue_format.h).
// Looked up once per run, at its first failure, in the current directory and
// then along PATH; or opened at a path given beforehand.
#pragma once

#include <cstdint>

#include "failure/catalogue_format.h"

namespace irr {

// The catalogue's file name, looked up in the current directory and along PATH.
inline constexpr char kCatalogueFile[] = "vorn.eer";

enum class CatalogueState { kNotLookedUp, kUsable, kNotFound, kIncompatible };

struct Phrase {
  char text[catalogue::kLongestPhrase];
  int size = 0;
};

struct MessageRecord {
  char text[catalogue::kTextSize];
  int text_size;
  std::uint8_t reference_kind;
  std::uint8_t references[catalogue::kReferenceCount];
  int reference_count;
};

struct Catalogue {
  CatalogueState state = CatalogueState::kNotLookedUp;
  int fd = -1;  // open while the catalogue is usable or incompatible
  Phrase phrases[catalogue::kPhraseCount];
};

// Looks the catalogue up (once: in the current directory, then along PATH)
// and returns its state.
CatalogueState catalogue_state(Catalogue& c);

// Opens the catalogue at path instead of looking it up: the state is what
// the lookup would decide had it found that file, or kNotFound.
CatalogueState catalogue_open_at(Catalogue& c, const char* path);

// Closes the catalogue and forgets the lookup, so that the next failure
// looks it up again.
void catalogue_forget(Catalogue& c);

// A loaded phrase (records catalogue::kFirstPhrase to kLastPhrase).
const Phrase& catalogue_phrase(const Catalogue& c, int record);

// Reads the message record of code; false when it cannot be read whole.
bool read_message_record(const Catalogue& c, int code, MessageRecord* out);

}  // namespace irr
