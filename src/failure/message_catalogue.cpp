/*
 * Finds the catalogue file, checks its version tag and serves its phrases and messages. The first
 * call of catalogue_state opens the file and loads the phrases into the Catalogue; later calls
 * return the stored state. Message records are instead read from the open descriptor on demand, so
 * they need a usable state first.
 */
#include "failure/message_catalogue.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix_file.h"

namespace irr {

namespace {

constexpr std::size_t kMaxPathValue = 1023;
constexpr std::size_t kMaxPathElement = 1014;

// A short read counts as failure, so a truncated file is noticed at the first record it lacks.
// Record 256, for example, starts at byte 256 * 152 = 38912.
bool read_record(int fd, int r, unsigned char* out) {
  return platform_read_at(fd, out, catalogue::kRecordSize, static_cast<std::int64_t>(r) * catalogue::kRecordSize) ==
         catalogue::kRecordSize;
}

int open_along_path() {
  const char* path = std::getenv("PATH");
  if (path == nullptr || std::strlen(path) > kMaxPathValue) return -1;
  char candidate[kMaxPathElement + 1 + sizeof kCatalogueFile];
  const char* p = path;
  for (;;) {
    const char* end = std::strchr(p, ':');
    const std::size_t len = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    // Empty or overlong elements are skipped and the search goes on. The longest one, 1014 bytes,
    // fills candidate exactly: 1014 + 1 for the slash + 9 for the name with its terminator = 1024.
    if (len > 0 && len <= kMaxPathElement) {
      std::memcpy(candidate, p, len);
      std::size_t n = len;
      if (candidate[n - 1] != '/') candidate[n++] = '/';
      std::memcpy(candidate + n, kCatalogueFile, sizeof kCatalogueFile);
      const int fd = platform_open_shared_read(candidate);
      if (fd >= 0) return fd;
    }
    if (!end) return -1;
    p = end + 1;
  }
}

// The state of the catalogue open on c.fd (or none), its phrases loaded.
CatalogueState load(Catalogue& c) {
  if (c.fd < 0) return CatalogueState::kNotFound;
  unsigned char record[catalogue::kRecordSize];
  if (!read_record(c.fd, 0, record) || std::memcmp(record, catalogue::kVersionTag, catalogue::kVersionTagSize) != 0)
    return CatalogueState::kIncompatible;
  for (const int r : catalogue::kLoadOrder) {
    if (!read_record(c.fd, r, record)) return CatalogueState::kIncompatible;
    Phrase& ph = c.phrases[r - catalogue::kFirstPhrase];
    const int size = catalogue::phrase_size(r);
    const void* zero = std::memchr(record, 0, static_cast<std::size_t>(size));
    // A phrase that fills its size has no terminating 0, so readers must go by size.
    ph.size = zero ? static_cast<int>(static_cast<const unsigned char*>(zero) - record) : size;
    std::memcpy(ph.text, record, static_cast<std::size_t>(ph.size));
  }
  return CatalogueState::kUsable;
}

}  // namespace

CatalogueState catalogue_state(Catalogue& c) {
  if (c.state == CatalogueState::kNotLookedUp) {
    if (c.given_path != nullptr) {
      c.fd = platform_open_shared_read(c.given_path);
    } else {
      c.fd = platform_open_shared_read(kCatalogueFile);
      if (c.fd < 0) c.fd = open_along_path();
    }
    // Failures are stored too: a missing catalogue is not searched for again until
    // catalogue_forget.
    c.state = load(c);
  }
  return c.state;
}

void catalogue_open_at(Catalogue& c, const char* path) {
  // Must come before the assignment, since it clears given_path.
  catalogue_forget(c);
  c.given_path = path;
}

void catalogue_forget(Catalogue& c) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  c.state = CatalogueState::kNotLookedUp;
  c.given_path = nullptr;
}

const Phrase& catalogue_phrase(const Catalogue& c, int record) { return c.phrases[record - catalogue::kFirstPhrase]; }

bool read_message_record(const Catalogue& c, int code, MessageRecord* out) {
  unsigned char record[catalogue::kRecordSize];
  if (!read_record(c.fd, code, record)) return false;
  const void* zero = std::memchr(record, 0, catalogue::kTextSize);
  out->text_size = zero ? static_cast<int>(static_cast<const unsigned char*>(zero) - record) : catalogue::kTextSize;
  std::memcpy(out->text, record, static_cast<std::size_t>(out->text_size));
  out->reference_kind = record[catalogue::kKindByte];
  out->reference_count = 0;
  // Reference bytes 12, 7, 0, 5 give a count of 2: what follows the first 0 is ignored.
  for (int i = 0; i < catalogue::kReferenceCount && record[catalogue::kReferenceByte + i] != 0; ++i)
    out->references[out->reference_count++] = record[catalogue::kReferenceByte + i];
  return true;
}

}  // namespace irr
