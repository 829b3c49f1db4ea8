// The value grammar of the free-form reader, one scanner for every read
// path: the general read step (character by character through the
// lookahead) and the two fast paths over the block buffer, which decline a
// value the general step must read.
//
//   value     = [sign] digits [ "." digits ] [exponent]   (some digit)
//   exponent  = ( "E" | "e" | "D" | "d" ) [sign] digits
//             | sign digits                        (the digits may be missing)
//
// A cursor has the character at hand, c, and advance(), which moves c on to
// the next character and returns false when it cannot (the general step has
// failed, or a fast path's bytes ran out).  Each part stops at the first
// character that is not its own, with the cursor at it.
#pragma once

#include <climits>
#include <cstdint>

namespace irr {

inline bool is_digit(unsigned c) { return c >= '0' && c <= '9'; }
inline bool is_separator(unsigned c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

// How a part ended: scanned, with the cursor after it; the cursor could
// not move on; or one character beyond the part's limit (at that
// character, not taken).
enum class Scan { kDone, kStopped, kTooLong };

inline constexpr int kUnlimited = INT_MAX;  // a part without a character limit

// A run of digits into `value` (value.add(d) per digit), counted in `count`
// and, against MaxChars, in `chars`.
template <int MaxChars, class Cursor, class Digits>
inline Scan scan_digit_run(Cursor& cur, Digits& value, int& count, int& chars) {
  while (is_digit(cur.c)) {
    if (MaxChars != kUnlimited && ++chars > MaxChars) return Scan::kTooLong;
    value.add(cur.c - '0');
    ++count;
    if (!cur.advance()) return Scan::kStopped;
  }
  return Scan::kDone;
}

struct MantissaShape {
  bool negative = false;
  int digits = 0;    // before the point
  int fraction = 0;  // after it
};

// [sign] digits [. digits], the sign only when sign_allowed (the general
// step may have taken the first digits already).  Sign and digits count in
// `chars`, at most MaxChars.
template <int MaxChars, class Cursor, class Digits>
inline Scan scan_mantissa(Cursor& cur, bool sign_allowed, Digits& value, MantissaShape& shape, int& chars) {
  if (sign_allowed && (cur.c == '+' || cur.c == '-')) {
    shape.negative = cur.c == '-';
    if (MaxChars != kUnlimited) ++chars;
    if (!cur.advance()) return Scan::kStopped;
  }
  const Scan whole = scan_digit_run<MaxChars>(cur, value, shape.digits, chars);
  if (whole != Scan::kDone || cur.c != '.') return whole;
  if (!cur.advance()) return Scan::kStopped;
  return scan_digit_run<MaxChars>(cur, value, shape.fraction, chars);
}

inline constexpr std::int64_t kExponentCap = 1000000;  // far beyond every finite result

// The exponent, if one starts at the cursor, into `exponent` (0 without
// one).  At most MaxChars digits, and the sign when SignCounts; digits that
// would take it beyond kExponentCap are taken but change it no more.
template <int MaxChars, bool SignCounts, class Cursor>
inline Scan scan_exponent(Cursor& cur, std::int64_t& exponent) {
  const unsigned c = cur.c;
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    if (!cur.advance()) return Scan::kStopped;
  } else if (c != '+' && c != '-') {
    return Scan::kDone;
  }
  int chars = 0;
  bool negative = false;
  if (cur.c == '+' || cur.c == '-') {
    negative = cur.c == '-';
    if (SignCounts) ++chars;
    if (!cur.advance()) return Scan::kStopped;
  }
  while (is_digit(cur.c)) {
    if (++chars > MaxChars) return Scan::kTooLong;
    if (exponent < kExponentCap) exponent = exponent * 10 + (cur.c - '0');
    if (!cur.advance()) return Scan::kStopped;
  }
  if (negative) exponent = -exponent;
  return Scan::kDone;
}

// A fast path's cursor over a block: c is b[at] (at the start, possibly the
// lookahead taken before b[at + 1]).  Bounded, it does not move to b[end];
// unbounded, a carriage return must follow in b, and every part stops at
// it.
template <bool Bounded>
struct BlockCursor {
  const unsigned char* b;
  std::int32_t at;
  std::int32_t end;
  unsigned c;
  bool advance() {
    if (Bounded && at + 1 >= end) return false;
    c = b[++at];
    return true;
  }
};

// The digits of a fast path's mantissa as a 64-bit integer (exact for the
// at most 15 digits it accepts).
struct IntegerDigits {
  std::uint64_t value = 0;
  void add(unsigned d) { value = value * 10 + d; }
};

}  // namespace irr
