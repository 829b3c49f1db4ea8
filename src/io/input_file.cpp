#include "io/input_file.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "io/decimal_to_binary.h"
#include "io/powers_of_ten.h"
#include "io/value_grammar.h"
#include "platform/posix_file.h"

namespace irr {

namespace {

constexpr int kContentEnd = -1;
constexpr int kReadError = -2;

// A block of an input file over text in memory, as a read of a file of
// those bytes gives it.
long read_text_at(InputFile& f, std::int64_t offset) {
  if (offset >= f.text_size) return 0;
  const std::int64_t n = std::min<std::int64_t>(kBlockSize, f.text_size - offset);
  std::memcpy(f.buffer, f.text + offset, static_cast<std::size_t>(n));
  return static_cast<long>(n);
}

// Loads the block that follows the one in memory.
int load_next_block(InputFile& f) {
  if (f.content_ends_here) return kContentEnd;
  f.block_offset += f.count;
  const long n = f.text != nullptr ? read_text_at(f, f.block_offset)
                                   : platform_read_at(f.fd, f.buffer, kBlockSize, f.block_offset);
  f.next_index = 0;
  if (n < 0) {
    f.count = 0;
    return kReadError;
  }
  f.count = static_cast<std::int32_t>(n);
  f.content_ends_here = n < kBlockSize;
  // Nothing at or after a control-Z is ever read.
  if (const void* z = std::memchr(f.buffer, kControlZ, static_cast<std::size_t>(n))) {
    f.count = static_cast<std::int32_t>(static_cast<const unsigned char*>(z) - f.buffer);
    f.content_ends_here = true;
  }
  return f.count > 0 ? kOk : kContentEnd;
}

// The next content byte, kContentEnd, or kReadError.
inline int fetch_byte(InputFile& f) {
  if (f.next_index < f.count) return f.buffer[f.next_index++];
  const int r = load_next_block(f);
  if (r != kOk) return r;
  return f.buffer[f.next_index++];
}

// counter + n modulo 2^32, for the record and position counters.
inline void count_up(std::int32_t& counter, std::uint32_t n = 1) {
  counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + n);
}

// Takes the next character of the current record into the lookahead: the
// rare cases (line end, block end, end of the content, blanks past the line
// end).
[[gnu::noinline]] void advance_lookahead_slow(FreeFormRead& r) {
  InputFile& f = *r.file;
  if (f.end_of_record) {  // blanks past the line end, without reading
    r.look = ' ';
    count_up(f.position);
    return;
  }
  if (f.at_start && f.eof != EndOfFile::kNone) {  // a record begun after the last one
    r.status = kEndOfFile;
    f.eof = EndOfFile::kReached;
    return;
  }
  const int c = fetch_byte(f);
  if (c >= 0) {
    f.at_start = false;
    if (c == '\r') {
      // The line end: the byte after the carriage return is discarded and
      // counted; the carriage return itself is not.
      f.end_of_record = true;
      r.look = ' ';
      const int d = fetch_byte(f);
      if (d >= 0) {
        count_up(f.position);
      } else if (d == kReadError) {
        r.status = kReadFailure;
      }
      return;
    }
    count_up(f.position);
    r.look = static_cast<unsigned char>(c);
    return;
  }
  if (c == kReadError) {
    r.status = kReadFailure;
    return;
  }
  if (f.at_start) {  // the content ends before this record
    r.status = kEndOfFile;
    f.eof = EndOfFile::kReached;
    return;
  }
  // The content ends inside a record: it acts as the record's line end.
  f.end_of_record = true;
  f.eof = EndOfFile::kPending;
  r.look = ' ';
}

// Takes the next character of the current record into the lookahead.  The
// common case, an ordinary byte already in the block, is inline: with bytes
// left in the block the content has not ended, so no end-of-file state can
// be pending.
inline void advance_lookahead(FreeFormRead& r) {
  InputFile& f = *r.file;
  if (!f.end_of_record && f.next_index < f.count) {
    const unsigned char c = f.buffer[f.next_index];
    if (c != '\r') {
      ++f.next_index;
      count_up(f.position);
      f.at_start = false;
      r.look = c;
      return;
    }
  }
  advance_lookahead_slow(r);
}

// Moves to the next record and takes its first character.
void next_record(FreeFormRead& r) {
  InputFile& f = *r.file;
  f.end_of_record = false;
  f.at_start = true;
  count_up(f.record);
  f.position = 0;
  advance_lookahead(r);
}

// Skips blanks, tabs and record ends.
void skip_blanks(FreeFormRead& r) {
  InputFile& f = *r.file;
  while (r.status == kOk) {
    if (r.look == ' ') {
      if (f.end_of_record) {
        next_record(r);
        continue;
      }
    } else if (r.look != '\t') {
      return;
    }
    // A run of blanks and tabs inside the block is taken at once.
    std::int32_t i = f.next_index;
    while (i < f.count && (f.buffer[i] == ' ' || f.buffer[i] == '\t')) ++i;
    if (i > f.next_index) {
      count_up(f.position, static_cast<std::uint32_t>(i - f.next_index));
      r.look = f.buffer[i - 1];
      f.next_index = i;
    }
    advance_lookahead(r);
  }
}

void fail(FreeFormRead& r, IoStatus status) {
  if (r.status == kOk) r.status = status;
}

constexpr int kMaxDigitChars = 30;  // of a mantissa with its sign, and of an exponent with its sign

// Accumulates one decimal digit into the mantissa: 10 * M + d, rounded once
// to double.  Exact integers while below 2^53; fma rounds once beyond.
struct Mantissa {
  std::uint64_t small = 0;
  double big = 0.0;
  bool is_big = false;

  void add(unsigned d) {
    if (!is_big) {
      if (small < (1ull << 53) / 10 - 1) {
        small = small * 10 + d;
        return;
      }
      is_big = true;
      big = static_cast<double>(small);  // exact: below 2^53
    }
    big = std::fma(10.0, big, static_cast<double>(d));
  }
  double value() const { return is_big ? big : static_cast<double>(small); }
};

// The general step's cursor: the lookahead, moved on by
// advance_lookahead; it cannot move on once the step has failed.
struct LookaheadCursor {
  FreeFormRead& r;
  unsigned c;
  bool advance() {
    advance_lookahead(r);
    c = r.look;
    return r.status == kOk;
  }
};

// What locating and reading a value found.
enum class Found { kNull, kNullRepeat, kValue, kFailed };

// Reads a value (its sign, digits, point, fraction and exponent, and the
// separator after it) whose first `lead_digits` integer digits have
// already been taken into `mantissa` (lead_position: the position of the
// first of them).  The lookahead is the first character not yet examined.
Found read_value(FreeFormRead& r, Mantissa mantissa, int lead_digits, std::int32_t lead_position, double* v) {
  InputFile& f = *r.file;
  if (lead_digits > kMaxDigitChars) {
    // The 31st digit was the lookahead when the limit was passed.
    fail(r, kInvalidNumber);
    f.position = lead_position;
    count_up(f.position, kMaxDigitChars);
    return Found::kFailed;
  }
  LookaheadCursor cur{r, r.look};
  MantissaShape shape;
  shape.digits = lead_digits;
  int chars = lead_digits;
  const Scan m = scan_mantissa<kMaxDigitChars>(cur, lead_digits == 0, mantissa, shape, chars);
  if (m == Scan::kStopped) return Found::kFailed;
  if (m == Scan::kTooLong || shape.digits + shape.fraction == 0) return fail(r, kInvalidNumber), Found::kFailed;
  std::int64_t exponent = 0;
  const Scan e = scan_exponent<kMaxDigitChars, true>(cur, exponent);
  if (e == Scan::kStopped) return Found::kFailed;
  if (e == Scan::kTooLong) return fail(r, kInvalidNumber), Found::kFailed;

  // The value must end at a separator.
  if (!is_separator(r.look)) return fail(r, kMissingSeparator), Found::kFailed;

  double value = mantissa.value();
  if (shape.negative) value = -value;
  *v = scale_mantissa_via_extended(value, shape.fraction - exponent);
  return Found::kValue;
}

// The common value, parsed straight from the block: c and the bytes from
// b[i] on form [sign] digits [. digits] [exponent] with at most 15 mantissa
// digits (so the mantissa is an exact integer, as the digit-by-digit
// accumulation would make it) and at most 4 exponent digits, ended before
// b[end] by a blank, tab, comma, slash or carriage return.  Returns the
// index of that terminator and the value; -1 for anything else (a repeat
// count, a long or malformed value, a value running to b[end]), which is
// left to the general path.
// Unbounded, it needs no end: a carriage return follows the value in b,
// and every part of the value stops at it.
template <bool Bounded>
inline std::int32_t parse_plain_value(unsigned c, const unsigned char* b, std::int32_t i, std::int32_t end, double* v) {
  BlockCursor<Bounded> cur{b, i - 1, end, c};
  IntegerDigits digits;
  MantissaShape shape;
  int chars = 0;
  if (scan_mantissa<kUnlimited>(cur, true, digits, shape, chars) != Scan::kDone) return -1;
  if (shape.digits + shape.fraction == 0 || shape.digits + shape.fraction > 15) return -1;
  std::int64_t exponent = 0;
  if (scan_exponent<4, false>(cur, exponent) != Scan::kDone) return -1;
  if (!(is_separator(cur.c) || cur.c == '\r')) return -1;
  double mantissa = static_cast<double>(digits.value);  // exact: below 10^15
  if (shape.negative) mantissa = -mantissa;
  *v = scale_mantissa_via_extended(mantissa, shape.fraction - exponent);
  return cur.at;
}

// A plain value beginning at the lookahead, read straight from the block;
// false with nothing taken otherwise.
bool read_plain_value(FreeFormRead& r, double* v) {
  InputFile& f = *r.file;
  const std::int32_t j = parse_plain_value<true>(r.look, f.buffer, f.next_index, f.count, v);
  if (j < 0) return false;
  // Take the value's bytes: the terminator becomes the lookahead by the
  // ordinary rule (a carriage return ends the record there).
  const std::int32_t taken = j - f.next_index;
  count_up(f.position, static_cast<std::uint32_t>(taken));
  f.next_index = j;
  if (taken > 0) r.look = f.buffer[j - 1];
  advance_lookahead(r);
  return true;
}

// Locates the next value of the step (past blanks, record ends and at most
// one comma; a null value, a repeat count) and reads it.
Found locate_and_read(FreeFormRead& r, double* v) {
  skip_blanks(r);
  if (r.status != kOk) return Found::kFailed;
  if (r.look == ',') {
    advance_lookahead(r);
    skip_blanks(r);
    if (r.status != kOk) return Found::kFailed;
  }
  if (r.look == ',' || r.look == '/') return Found::kNull;
  if (read_plain_value(r, v)) return r.status == kOk ? Found::kValue : Found::kFailed;

  if (!is_digit(r.look)) return read_value(r, Mantissa{}, 0, 0, v);

  // A run of digits: a repeat count when an asterisk follows it directly,
  // otherwise the start of the value.  The digits are taken as both.
  InputFile& f = *r.file;
  const std::int32_t first_position = f.position;
  Mantissa mantissa;
  std::int64_t count = 0;
  int run = 0;
  while (is_digit(r.look)) {
    if (run <= kMaxDigitChars) mantissa.add(r.look - '0');
    // A count beyond the 32-bit range covers every later item of the step.
    count = std::min<std::int64_t>(count * 10 + (r.look - '0'), INT32_MAX);
    ++run;
    advance_lookahead(r);
    if (r.status != kOk) return Found::kFailed;
  }
  if (r.look != '*') return read_value(r, mantissa, run, first_position, v);

  advance_lookahead(r);  // the asterisk
  if (r.status != kOk) return Found::kFailed;
  if (count == 0) return fail(r, kZeroRepeatCount), Found::kFailed;
  r.repeat_remaining = static_cast<std::int32_t>(count - 1);
  if (is_separator(r.look)) {
    r.repeat_is_null = true;
    return Found::kNullRepeat;
  }
  r.repeat_is_null = false;
  const Found found = read_value(r, Mantissa{}, 0, 0, v);
  if (found == Found::kValue) r.repeated_value = *v;
  return found;
}

bool store_integer(FreeFormRead& r, double v, std::int32_t& item) {
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) {
    fail(r, kIntegerOutOfRange);
    return false;
  }
  item = static_cast<std::int32_t>(v);  // truncation toward zero
  return true;
}

inline void store_real(double v, Real& item) { item.v = static_cast<float>(v); }

}  // namespace

namespace {

void start_input(InputFile& file, int unit, const char* name) {
  file.unit = unit;
  file.name = name;
  file.count = 0;
  file.next_index = 0;
  file.block_offset = 0;
  file.content_ends_here = false;
  file.end_of_record = false;
  file.at_start = false;
  file.eof = EndOfFile::kNone;
  file.record = 0;
  file.position = 0;
}

}  // namespace

IoStatus open_input(InputFile& file, int unit, const char* name) {
  start_input(file, unit, name);
  file.text = nullptr;
  file.text_size = 0;
  return platform_open(name, OpenMode::kOld, &file.fd);
}

void open_input_text(InputFile& file, int unit, const char* name, const unsigned char* text, std::int64_t size) {
  start_input(file, unit, name);
  file.fd = -1;
  file.text = text;
  file.text_size = size;
}

IoStatus rewind(InputFile& f) {
  if (f.block_offset == 0) {
    f.next_index = 0;  // the first block is still in memory
  } else {
    f.block_offset = 0;
    f.count = 0;
    f.next_index = 0;
    f.content_ends_here = false;
  }
  f.eof = EndOfFile::kNone;
  f.record = 0;
  f.position = 0;
  f.end_of_record = false;
  return kOk;
}

void begin_read_step(FreeFormRead& r, InputFile& f) {
  r.file = &f;
  r.status = kOk;
  r.look = ',';  // a virtual comma before the first value
  r.repeat_remaining = 0;
  r.repeat_is_null = false;
  r.repeated_value = 0.0;
  r.assigned = 0;
  f.end_of_record = false;
  f.at_start = true;
  count_up(f.record);
}

void read_integer(FreeFormRead& r, std::int32_t& item) {
  if (r.status != kOk) return;
  if (r.repeat_remaining > 0) {
    --r.repeat_remaining;
    if (!r.repeat_is_null && store_integer(r, r.repeated_value, item)) ++r.assigned;
    return;
  }
  double v;
  if (locate_and_read(r, &v) == Found::kValue && store_integer(r, v, item)) ++r.assigned;
}

void read_real(FreeFormRead& r, Real& item) {
  if (r.status != kOk) return;
  if (r.repeat_remaining > 0) {
    --r.repeat_remaining;
    if (!r.repeat_is_null) {
      store_real(r.repeated_value, item);
      ++r.assigned;
    }
    return;
  }
  double v;
  if (locate_and_read(r, &v) == Found::kValue) {
    store_real(v, item);
    ++r.assigned;
  }
}

namespace {

// The first byte at or after b[i] that is neither a blank nor a tab; one
// such byte must follow in the block.  Sixteen bytes at a time while they
// lie in the buffer (bytes past the content are looked at, never used).
inline std::int32_t past_blanks(const unsigned char* b, std::int32_t i) {
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  while (i + 16 <= kBlockSize) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const int blanks = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab)));
    if (blanks != 0xFFFF) return i + __builtin_ctz(~static_cast<unsigned>(blanks));
    i += 16;
  }
  while (b[i] == ' ' || b[i] == '\t') ++i;
  return i;
}

// The first carriage return in b[i..count), or -1.  Sixteen bytes at a
// time (a record is a few dozen): a library call costs more than the scan.
inline std::int32_t find_carriage_return(const unsigned char* b, std::int32_t i, std::int32_t count) {
  const __m128i cr = _mm_set1_epi8('\r');
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(v, cr));
    if (found != 0) return i + __builtin_ctz(static_cast<unsigned>(found));
  }
  for (; i < count; ++i) {
    if (b[i] == '\r') return i;
  }
  return -1;
}

// The value of n <= 8 decimal digits at p (eight bytes readable there), by
// SWAR: the digit values, shifted so that the n digits end the word with
// zeros before them, are combined in pairs, fours and eights by three
// multiplications (each partial sum stays below its field: no carries).
inline std::uint64_t digits_value(const unsigned char* p, int n) {
  if (n == 0) return 0;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  // The first character is the lowest byte.  Bytes past the digits may
  // borrow upwards; they are shifted out.
  w -= 0x3030303030303030ull;
  w <<= 8 * (8 - n);
  w = w * 10 + (w >> 8);  // pairs in bytes 0, 2, 4, 6
  w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
      32;
  return w;
}

// parse_plain_value for a value at b[i] followed in the block by its
// record's carriage return, the digit runs found sixteen bytes at a time
// and converted eight at a time.  Long digit runs and values near the end
// of the buffer take parse_plain_value itself.
inline std::int32_t parse_decimal_value(const unsigned char* b, std::int32_t i, double* v) {
  const std::int32_t start = i;
  const unsigned c0 = b[i];
  const bool negative = c0 == '-';
  if (c0 == '+' || c0 == '-') ++i;
  if (i + 32 > kBlockSize) return parse_plain_value<false>(c0, b, start + 1, 0, v);
  const __m128i t = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), _mm_set1_epi8('0'));
  // Bit k: b[i + k] is a digit.
  const auto digit = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t)));
  const int whole = __builtin_ctz(~digit);
  std::int32_t j = i + whole;
  // Without a branch: whether a point follows varies from value to value.
  const int point = b[j] == '.';
  const int fraction = __builtin_ctz(~(digit >> (whole + 1))) & -point;
  j += point + fraction;
  if (j - i >= 16 || whole > 8 || fraction > 8) return parse_plain_value<false>(c0, b, start + 1, 0, v);
  if (whole + fraction == 0 || whole + fraction > 15) return -1;
  // The exponent as parse_plain_value takes it; the carriage return ends
  // every run.
  BlockCursor<false> cur{b, j, 0, b[j]};
  std::int64_t exponent = 0;
  if (scan_exponent<4, false>(cur, exponent) != Scan::kDone) return -1;
  if (!(is_separator(cur.c) || cur.c == '\r')) return -1;
  const std::uint64_t m =
      digits_value(b + i, whole) * kIntegerPowersOfTen[fraction] + digits_value(b + i + whole + 1, fraction);
  double mantissa = static_cast<double>(m);  // exact: below 10^15
  if (negative) mantissa = -mantissa;
  *v = scale_mantissa_via_extended(mantissa, fraction - exponent);
  return cur.at;
}

}  // namespace

bool read_reals_in_record(InputFile& f, Real* const* items, int n) {
  if (f.eof != EndOfFile::kNone || f.next_index >= f.count || n > kMaxReadsInRecord) return false;
  const unsigned char* b = f.buffer;
  const std::int32_t line_end = find_carriage_return(b, f.next_index, f.count);
  if (line_end < 0 || line_end + 1 >= f.count) return false;  // the byte it discards lies beyond the block
  double values[kMaxReadsInRecord];
  std::int32_t i = f.next_index;
  for (int k = 0; k < n; ++k) {
    // Blanks, and after a value at most one comma among them (the step
    // begins after a virtual comma).  The carriage return ends every run.
    i = past_blanks(b, i);
    if (k > 0 && b[i] == ',') i = past_blanks(b, i + 1);
    const unsigned c = b[i];
    // The line end (the values go on in the next record), a null value or
    // a slash: the general step's.
    if (c == '\r' || c == ',' || c == '/') return false;
    i = parse_decimal_value(b, i, &values[k]);
    if (i < 0) return false;
  }
  // The rest of the record is skipped, the byte after its carriage return
  // discarded.
  for (int k = 0; k < n; ++k) items[k]->v = static_cast<float>(values[k]);
  f.next_index = line_end + 2;
  count_up(f.record);
  f.position = 0;
  f.end_of_record = false;
  f.at_start = true;
  return true;
}

IoStatus end_read_step(FreeFormRead& r) {
  if (r.status != kOk) return r.status;
  InputFile& f = *r.file;
  // Skip the rest of the current record.
  while (!f.end_of_record) {
    advance_lookahead(r);
    if (r.status != kOk) return r.status;
  }
  f.end_of_record = false;
  f.at_start = true;
  f.position = 0;
  return kOk;
}

bool read_real_text(const char* text, std::size_t size, float* out) {
  constexpr std::size_t kLongest = 64;
  if (size > kLongest) return false;
  unsigned char record[kLongest + 2];
  std::memcpy(record, text, size);
  record[size] = '\r';
  record[size + 1] = '\n';
  InputFile f;
  open_input_text(f, 0, "", record, static_cast<std::int64_t>(size + 2));
  FreeFormRead r;
  Real item;
  begin_read_step(r, f);
  read_real(r, item);
  if (end_read_step(r) != kOk || r.assigned != 1) return false;
  *out = item.v;
  return true;
}

}  // namespace irr
