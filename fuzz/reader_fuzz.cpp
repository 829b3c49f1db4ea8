// Fuzz target: the free-form reader.
//
// The input is the content of an input file.  Its first byte is a layout
// byte: with bit 7 set, a filler of blanks (bit 6 clear) or of empty
// records (bit 6 set) is put before the rest so that the content straddles
// the first block boundary; bits 0-5 move the boundary by up to 63 bytes.
//
// The file is read through a fixed list of read steps like the run's
// (three parameter steps, position records, spectral records), stopping at
// the first failing step as the run does; then it is rewound and read
// through the same list again.  Checked at every call:
//   - the status is 0 or one of the reader's failures;
//   - a call that fails, or comes after a failure, changes no item, and a
//     call that succeeds changes no item but its own;
//   - end_read_step returns the first failure of the step;
//   - the record counter and the position are never negative;
// and the pass after the rewind sees exactly what the first pass saw.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/input_file.h"

namespace {

using irr::FreeFormRead;
using irr::InputFile;
using irr::IoStatus;

std::string g_path;
int g_writer = -1;

// The steps: 'i' an integer item, 'r' a real item.
constexpr const char* kSteps[] = {"iii", "rrrrrrii", "rrrrrrrrrrrr", "rr", "rr", "ir", "rrrrr", "rrrrr", "ri", "rrrrr"};
constexpr int kStepCount = sizeof kSteps / sizeof kSteps[0];
constexpr int kMaxItems = 12;

struct Item {
  bool is_integer;
  std::int32_t i;
  irr::Real r;
  std::uint32_t bits() const {
    if (is_integer) return static_cast<std::uint32_t>(i);
    std::uint32_t b;
    std::memcpy(&b, &r.v, sizeof b);
    return b;
  }
};

struct StepResult {
  IoStatus status;
  std::int32_t record;
  std::int32_t position;
  std::uint32_t values[kMaxItems];
};

[[noreturn]] void finding(const char* what, int step, int item) {
  std::fprintf(stderr, "reader invariant broken: %s (step %d, item %d)\n", what, step, item);
  std::abort();
}

bool defined_status(IoStatus s) {
  switch (s) {
    case irr::kOk:
    case irr::kEndOfFile:
    case irr::kInvalidNumber:
    case irr::kMissingSeparator:
    case irr::kZeroRepeatCount:
    case irr::kIntegerOutOfRange:
    case irr::kReadFailure:
      return true;
    default:
      return false;
  }
}

void check_counters(const InputFile& f, int step, int item) {
  if (f.record < 0) finding("record counter negative", step, item);
  if (f.position < 0) finding("position negative", step, item);
  if (f.next_index < 0 || f.next_index > f.count || f.count > irr::kBlockSize) finding("block indices", step, item);
}

// Items start from values a null leaves visible.
void initial_items(const char* kinds, Item* items, int step) {
  for (int k = 0; kinds[k]; ++k) {
    items[k].is_integer = kinds[k] == 'i';
    items[k].i = -7000 - step * 16 - k;
    items[k].r = irr::Real(-7000.5f - static_cast<float>(step * 16 + k));
  }
}

bool same_state(const InputFile& a, const InputFile& b) {
  return a.count == b.count && a.next_index == b.next_index && a.block_offset == b.block_offset &&
         a.content_ends_here == b.content_ends_here && a.end_of_record == b.end_of_record && a.at_start == b.at_start &&
         a.eof == b.eof && a.record == b.record && a.position == b.position &&
         std::memcmp(a.buffer, b.buffer, sizeof a.buffer) == 0;
}

// One pass over the steps; returns the number of steps run.  With
// whole_records, a step of reals takes the whole-record read when it can:
// the results must be those of the general step.
int read_pass(InputFile& f, StepResult* results, bool whole_records) {
  for (int s = 0; s < kStepCount; ++s) {
    const char* kinds = kSteps[s];
    const int n = static_cast<int>(std::strlen(kinds));
    Item items[kMaxItems];
    initial_items(kinds, items, s);
    if (whole_records && std::strspn(kinds, "r") == static_cast<std::size_t>(n) && n <= irr::kMaxReadsInRecord) {
      irr::Real* targets[kMaxItems];
      std::uint32_t before[kMaxItems];
      for (int k = 0; k < n; ++k) {
        targets[k] = &items[k].r;
        before[k] = items[k].bits();
      }
      const InputFile state = f;
      if (irr::read_reals_in_record(f, targets, n)) {
        check_counters(f, s, n);
        StepResult& out = results[s];
        out.status = irr::kOk;
        out.record = f.record;
        out.position = f.position;
        std::memset(out.values, 0, sizeof out.values);
        for (int k = 0; k < n; ++k) out.values[k] = items[k].bits();
        continue;
      }
      for (int k = 0; k < n; ++k) {
        if (items[k].bits() != before[k]) finding("a declined whole-record read changed an item", s, k);
      }
      if (!same_state(state, f)) finding("a declined whole-record read changed the file", s, -1);
    }
    FreeFormRead r;
    irr::begin_read_step(r, f);
    check_counters(f, s, -1);
    for (int k = 0; k < n; ++k) {
      std::uint32_t before[kMaxItems];
      for (int j = 0; j < n; ++j) before[j] = items[j].bits();
      const IoStatus status_before = r.status;
      if (items[k].is_integer) {
        irr::read_integer(r, items[k].i);
      } else {
        irr::read_real(r, items[k].r);
      }
      if (!defined_status(r.status)) finding("undefined status", s, k);
      if (status_before != irr::kOk && r.status != status_before) finding("a later failure replaced the first", s, k);
      check_counters(f, s, k);
      const bool failed = r.status != irr::kOk;
      for (int j = 0; j < n; ++j) {
        if (items[j].bits() == before[j]) continue;
        if (failed) finding("item changed by a failing call", s, k);
        if (j != k) finding("another item changed", s, k);
      }
    }
    const IoStatus during = r.status;
    const IoStatus st = irr::end_read_step(r);
    if (!defined_status(st)) finding("undefined status from finish", s, n);
    if (during != irr::kOk && st != during) finding("finish replaced the first failure", s, n);
    check_counters(f, s, n);
    StepResult& out = results[s];
    out.status = st;
    out.record = f.record;
    out.position = f.position;
    std::memset(out.values, 0, sizeof out.values);
    for (int k = 0; k < n; ++k) out.values[k] = items[k].bits();
    if (st != irr::kOk) return s + 1;  // the run ends at the first failing step
  }
  return kStepCount;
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
  std::string dir = scratch_directory() + "/irradsim-reader-fuzz-XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  static std::string made;
  made = dir;
  std::atexit([] {
    ::unlink(g_path.c_str());
    ::rmdir(made.c_str());
  });
  g_path = dir + "/IRRADSIM_TAPE2.txt";
  g_writer = ::open(g_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (g_writer < 0) {
    std::perror("open");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> content;
  if (size > 0) {
    const std::uint8_t layout = data[0];
    ++data;
    --size;
    if (layout & 0x80) {
      const std::size_t filler = irr::kBlockSize - 32 + (layout & 0x3F);
      if (layout & 0x40) {
        for (std::size_t i = 0; i + 1 < filler; i += 2) {
          content.push_back('\r');
          content.push_back('\n');
        }
      } else {
        content.assign(filler, ' ');
      }
    }
  }
  content.insert(content.end(), data, data + size);
  if (::ftruncate(g_writer, 0) != 0 ||
      ::pwrite(g_writer, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size())) {
    std::perror("writing the input");
    std::abort();
  }

  static InputFile f;  // 8 KiB buffer: not on the stack
  if (irr::open_input(f, 2, g_path.c_str()) != irr::kOk) finding("cannot open the input", -1, -1);

  StepResult first[kStepCount], second[kStepCount];
  const int n1 = read_pass(f, first, false);
  if (irr::rewind(f) != irr::kOk) finding("rewind failed", -1, -1);
  if (f.record != 0 || f.position != 0) finding("rewind left the counters", -1, -1);
  // After the rewind the whole-record read where it applies: the same results.
  const int n2 = read_pass(f, second, true);
  ::close(f.fd);
  f.fd = -1;

  if (n1 != n2) finding("the pass after the rewind ran a different number of steps", n2, -1);
  for (int s = 0; s < n1; ++s) {
    if (first[s].status != second[s].status) finding("status differs after the rewind", s, -1);
    if (first[s].record != second[s].record) finding("record differs after the rewind", s, -1);
    if (first[s].position != second[s].position) finding("position differs after the rewind", s, -1);
    if (std::memcmp(first[s].values, second[s].values, sizeof first[s].values) != 0)
      finding("values differ after the rewind", s, -1);
  }
  return 0;
}
