// Fuzz target: the message catalogue and the failure report.
//
// The input is the content of "vorn.eer".  Bytes 10 to 21 of record 0,
// which the program ignores, steer the case:
//   10      where the file is found: 0 the current directory, 1 a search
//           path element ending with '/', 2 one without, 3 nowhere;
//   11      the failure context: bit 0 recorded, bits 1-2 the file name;
//   12-15   the unit, 16-19 the record, 20-23 the position (little-endian);
//   24      the high byte given to every condition code.
// Each input is looked up afresh and the report is composed for every
// status the program can meet and for every condition code.  Every report
// must hold at most 255 characters and equal the one composed here from the
// catalogue's bytes (a message with a "%" code the report cannot expand is
// only held to the length).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "failure/catalogue_format.h"
#include "failure/failure_context.h"
#include "failure/failure_report.h"
#include "failure/message_catalogue.h"
#include "platform/io_status.h"
#include "platform/message_buffer.h"

namespace {

using namespace irr::catalogue;  // the catalogue format: kRecordSize, kVersionTag, ...

constexpr std::size_t kLimit = 255;
constexpr const char* kNames[] = {"IRRADSIM_TAPE1.txt", "IRRADSIM_TAPE2.txt", "IRRADSIM_OUTPUT.txt", ""};

std::string g_dir;

[[noreturn]] void finding(const char* what, int status, const std::string& got, const std::string& expected) {
  std::fprintf(stderr, "catalogue: %s for status 0x%04x\n  got      (%zu) [%s]\n  expected (%zu) [%s]\n", what,
               status & 0xFFFF, got.size(), got.c_str(), expected.size(), expected.c_str());
  std::abort();
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size) || ::close(fd) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

// The report as the catalogue's bytes make it.
struct Reference {
  const std::uint8_t* data;
  std::size_t size;
  irr::CatalogueState state;
  irr::FailureContext context;

  const std::uint8_t* record(int r) const { return data + static_cast<std::size_t>(r) * kRecordSize; }

  std::string phrase(int r) const {
    const std::uint8_t* p = record(r);
    std::size_t n = 0;
    while (n < static_cast<std::size_t>(phrase_size(r)) && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
  }

  // Appends a piece with its "%" codes expanded, then folds; false when a
  // code the report cannot expand is met.
  bool append(std::string& out, std::string& pending, const std::string& piece) const {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] != '%') {
        pending.push_back(piece[i]);
        continue;
      }
      const char code = i + 1 < piece.size() ? piece[i + 1] : '\0';
      if (code == '\x13') {
        pending += phrase(267);
      } else if (code == '\x14') {
        pending += phrase(264);
      } else if (code == '&') {
        pending.push_back('%');
      } else {
        return false;
      }
      ++i;
    }
    while (pending.size() >= 79) {
      std::size_t cut = 79;
      for (std::size_t p = std::min<std::size_t>(pending.size(), 80); p >= 2; --p) {
        if (pending[p - 1] == ' ') {
          cut = p - 1;
          break;
        }
      }
      out += pending.substr(0, cut) + "\r\n";
      pending.erase(0, cut);
    }
    return true;
  }

  // false: the report is the implementation's choice.
  bool compose(int raw, std::string* report) const {
    const int status = raw == -1 ? 0x485D : (raw & 0xFFFF);
    const std::string number = std::to_string((status & 0xFF) + 1);
    std::string out;
    if (state == irr::CatalogueState::kNotFound) {
      out = "Cannot open error file \"VORN.EER\", error # " + number;
    } else if (state == irr::CatalogueState::kIncompatible) {
      out = "Incompatible error file \"VORN.EER\", error # " + number;
    } else {
      const std::uint8_t* m = record(status & 0xFF);
      std::size_t n = 0;
      while (n < kTextSize && m[n] != 0) ++n;
      std::string pending;
      bool ok = append(out, pending, std::string(reinterpret_cast<const char*>(m), n));
      if (m[kReferenceByte] != 0) {
        ok = ok && append(out, pending, phrase(262));
        std::string numbers;
        for (int i = 0; i < kReferenceCount && m[kReferenceByte + i] != 0; ++i) {
          if (i > 0) numbers += '.';
          numbers += std::to_string(m[kReferenceByte + i]);
        }
        ok = ok && append(out, pending, numbers);
        if (m[kKindByte] == 0) ok = ok && append(out, pending, phrase(264));
        if (m[kKindByte] == 1) ok = ok && append(out, pending, phrase(265));
      }
      if ((status & irr::kFileContextBit) && context.recorded) {
        ok = ok && append(out, pending, ",") && append(out, pending, " FILE=") && append(out, pending, context.name) &&
             append(out, pending, ", UNIT=") && append(out, pending, std::to_string(context.unit));
        if (status & irr::kRecordContextBit) {
          ok = ok && append(out, pending, " RECORD=") && append(out, pending, std::to_string(context.record)) &&
               append(out, pending, phrase(260)) && append(out, pending, std::to_string(context.position));
        }
      }
      if (!ok) return false;
      out += pending + ".\r\n";
    }
    if (out.size() > kLimit) out.resize(kLimit);
    *report = out;
    return true;
  }
};

void compare_with_reference(const Reference& ref, irr::Catalogue& catalogue, int status) {
  irr::MessageBuffer message;
  irr::compose_failure_report(static_cast<irr::IoStatus>(status), ref.context, catalogue, message);
  const std::string got(message.text, message.size);
  if (got.size() > kLimit) finding("report beyond 255 characters", status, got, "");
  std::string expected;
  if (ref.compose(status, &expected) && got != expected) finding("wrong report", status, got, expected);
}

// TMPDIR, else /dev/shm (the files are rewritten at every input: memory is
// much faster than a disk), else /tmp.
std::string scratch_directory() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp) return tmp;
  struct stat st;
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return "/tmp";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = scratch_directory() + "/irradsim-catalogue-fuzz-XXXXXX";
  if (!mkdtemp(dir.data()) || ::mkdir((dir + "/path").c_str(), 0755) != 0 || ::chdir(dir.c_str()) != 0) {
    std::perror("preparing the directory");
    std::abort();
  }
  g_dir = dir;
  std::atexit([] {
    ::unlink((g_dir + "/vorn.eer").c_str());
    ::unlink((g_dir + "/path/vorn.eer").c_str());
    ::rmdir((g_dir + "/path").c_str());
    ::rmdir(g_dir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t steer[25] = {};
  if (size > 10) std::memcpy(steer + 10, data + 10, std::min<std::size_t>(size - 10, 15));
  const int place = steer[10] & 3;

  ::unlink("vorn.eer");
  ::unlink((g_dir + "/path/vorn.eer").c_str());
  if (place == 0) write_file("vorn.eer", data, size);
  if (place == 1 || place == 2) write_file(g_dir + "/path/vorn.eer", data, size);
  const std::string path = g_dir + "/none:" + g_dir + (place == 1 ? "/path/" : "/path");
  ::setenv("PATH", path.c_str(), 1);

  Reference ref{data, size, irr::CatalogueState::kUsable, {}};
  if (place == 3) {
    ref.state = irr::CatalogueState::kNotFound;
  } else if (size < kRecordSize || std::memcmp(data, kVersionTag, kVersionTagSize) != 0 ||
             size < std::size_t{kRecordCount} * kRecordSize) {
    ref.state = irr::CatalogueState::kIncompatible;
  }
  ref.context =
      irr::FailureContext{(steer[11] & 1) != 0, static_cast<int>(le32(steer + 12)), kNames[(steer[11] >> 1) & 3],
                          static_cast<std::int32_t>(le32(steer + 16)), static_cast<std::int32_t>(le32(steer + 20))};
  irr::Catalogue catalogue;
  if (irr::catalogue_state(catalogue) != ref.state) {
    std::fprintf(stderr, "catalogue state %d, expected %d\n", static_cast<int>(irr::catalogue_state(catalogue)),
                 static_cast<int>(ref.state));
    std::abort();
  }
  static constexpr int kStatuses[] = {irr::kFileNotFound,       irr::kFileExists,        irr::kFileInUse,
                                      irr::kNoFileIdentifiers,  irr::kCannotOpen,        irr::kEndOfFile,
                                      irr::kReadFailure,        irr::kInvalidNumber,     irr::kMissingSeparator,
                                      irr::kZeroRepeatCount,    irr::kIntegerOutOfRange, irr::kWriteFailure,
                                      irr::kPositioningFailure, irr::kCloseFailure,      irr::kLogarithmOfNegative};
  for (int status : kStatuses) compare_with_reference(ref, catalogue, status);
  for (int code = 0; code < 256; ++code)
    compare_with_reference(ref, catalogue, static_cast<std::int16_t>(steer[24] << 8 | code));
  irr::catalogue_forget(catalogue);
  return 0;
}
