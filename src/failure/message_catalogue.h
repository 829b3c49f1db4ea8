// The message catalogue "vorn.eer" (its format: failure/catalogue_format.h).
// Looked up once per run, at its first failure, in the current directory and
// then along PATH; or, at that same point, opened at a path given beforehand
// (a run that does not fail never opens it).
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
  int fd = -1;                       // open while the catalogue is usable or incompatible
  const char* given_path = nullptr;  // opened in place of the lookup, when set
  Phrase phrases[catalogue::kPhraseCount];
};

// Looks the catalogue up (once: in the current directory, then along PATH,
// or at the path given) and returns its state.
CatalogueState catalogue_state(Catalogue& c);

// The catalogue to be opened at path (which must outlive the lookup) in
// place of the lookup: the state is then what the lookup would decide had
// it found that file, or kNotFound.
void catalogue_open_at(Catalogue& c, const char* path);

// Closes the catalogue and forgets the lookup and the path given, so that
// the next failure looks it up again.
void catalogue_forget(Catalogue& c);

// A loaded phrase (records catalogue::kFirstPhrase to kLastPhrase).
const Phrase& catalogue_phrase(const Catalogue& c, int record);

// Reads the message record of code; false when it cannot be read whole.
bool read_message_record(const Catalogue& c, int code, MessageRecord* out);

}  // namespace irr
