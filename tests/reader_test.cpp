// The free-form reader, driven through files.
//
// Each case writes a file, then performs read steps (begin_read_step, one read_integer
// or read_real per item, end_read_step) and rewinds on it in order.  Every item
// starts at 77 (77.0f), so an item that a null value or a failure leaves alone
// shows it.  Each step checks its status, every item to the bit (reals as
// IEEE single bit patterns), and the record counter and position in the
// record it leaves behind (after a successful step the position is 0; after a
// failure it is where the failure report takes it from).
//
// Expected reals were worked out independently with exact rational
// arithmetic following the conversion rule: mantissa accumulated in double,
// 10^n by square-and-multiply in the 64-bit-significand format, quotient
// rounded to 64 bits, then to double, then to single.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/input_file.h"
#include "io/traced_read_step.h"
#include "test_support.h"

namespace {

using irr::IoStatus;
using irr::kEndOfFile;
using irr::kIntegerOutOfRange;
using irr::kInvalidNumber;
using irr::kMissingSeparator;
using irr::kOk;
using irr::kReadFailure;
using irr::kZeroRepeatCount;
using namespace std::string_literals;

// One item of a read step: its kind and the value expected in it afterwards.
struct Item {
  char kind;           // 'i' a 32-bit integer, 'r' a single-precision real
  std::uint32_t bits;  // the integer's two's complement or the real's bits
};
constexpr Item I(std::int32_t v) { return {'i', static_cast<std::uint32_t>(v)}; }
constexpr Item R(std::uint32_t bits) { return {'r', bits}; }

constexpr std::int32_t kIntStart = 77;
constexpr float kRealStart = 77.0f;
// Items left as they were.
constexpr Item kIntKept = I(kIntStart);
constexpr Item kRealKept = R(0x429A0000);  // 77.0f

constexpr std::int32_t kAnyPosition = -1;  // not shown by the failure report

struct Step {
  bool rewind = false;  // a rewind instead of a read step
  std::vector<Item> items;
  IoStatus status = kOk;
  std::int32_t record = 0;    // record counter after the step
  std::int32_t position = 0;  // position in the record after the step
};

Step Read(std::vector<Item> items, std::int32_t record) { return {false, std::move(items), kOk, record, 0}; }
Step Fail(std::vector<Item> items, IoStatus status, std::int32_t record, std::int32_t position) {
  return {false, std::move(items), status, record, position};
}
Step EndOfFile(std::vector<Item> items, std::int32_t record) {
  return {false, std::move(items), kEndOfFile, record, 0};
}
Step Rewind() { return {true, {}, kOk, 0, 0}; }

struct Case {
  std::string name;
  std::string text;
  std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}
std::string hex_status(IoStatus s) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d (0x%04X)", s, static_cast<unsigned>(static_cast<std::uint16_t>(s)));
  return buf;
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }
std::string zeros(std::size_t n) { return std::string(n, '0'); }
std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
std::vector<Item> items_of(Item item, int n) { return std::vector<Item>(static_cast<std::size_t>(n), item); }
std::vector<Item> operator+(std::vector<Item> a, const std::vector<Item>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Records "1 x" to "2500 x" of growing width, one read step each, so that
// line ends fall at every offset around the block boundaries; then a rewind
// and the first records again.
Case every_record_a_step() {
  Case c{"EveryRecordAStep", "", {}};
  for (int k = 1; k <= 2500; ++k) {
    c.text += std::to_string(k) + " x\r\n";
    c.steps.push_back(Read({I(k)}, k));
  }
  c.steps.push_back(EndOfFile({kIntKept}, 2501));
  c.steps.push_back(Rewind());
  c.steps.push_back(Read({I(1)}, 1));
  c.steps.push_back(Read({I(2)}, 2));
  return c;
}

const std::string k30Digits = "123456789012345678901234567890";
const std::string k31Digits = k30Digits + "1";

std::vector<Case> cases() {
  const Item kR1 = R(0x3F800000), kR2 = R(0x40000000), kR5 = R(0x40A00000);
  return {
      // ---- Separators, null values and the layout of read steps ----
      {"BlankSeparated", "1 2 3\r\n", {Read({I(1), I(2), I(3)}, 1)}},
      {"OneValuePerLine", "1\r\n2\r\n3\r\n", {Read({I(1), I(2), I(3)}, 3), EndOfFile({kIntKept}, 4)}},
      {"CommasWithBlanksAround", "1 , 2 ,3\r\n", {Read({I(1), I(2), I(3)}, 1)}},
      {"TabsSeparate", "\t1\t2\t\t3\t\r\n", {Read({I(1), I(2), I(3)}, 1)}},
      {"TabsAroundCommas", "1\t,\t,\t3\r\n", {Read({I(1), kIntKept, I(3)}, 1)}},
      {"LeadingCommaIsNull", ",5\r\n", {Read({kIntKept, I(5)}, 1)}},
      {"TwoCommasGiveNull", "1,,3\r\n", {Read({I(1), kIntKept, I(3)}, 1)}},
      {"CommasWithBlankBetweenGiveOneNull", "1, ,3\r\n", {Read({I(1), kIntKept, I(3)}, 1)}},
      // A comma ending a line only separates: the next value is on the next line.
      {"CommaAtLineEndContinues", "1,\r\n2\r\n", {Read({I(1), I(2)}, 2)}},
      {"SlashLeavesTheRestNull", "7 / 8\r\n9\r\n", {Read({I(7), kIntKept, kIntKept}, 1), Read({I(9)}, 2)}},
      {"SlashDirectlyAfterValue", "7/8\r\n", {Read({R(0x40E00000), kRealKept, kRealKept}, 1)}},
      {"SlashFirst", "/ 5\r\n6\r\n", {Read({kIntKept, kIntKept}, 1), Read({I(6)}, 2)}},
      {"ExtraValuesIgnored", "1 2 3 4\r\n5\r\n", {Read({I(1), I(2)}, 1), Read({I(5)}, 2)}},
      {"EmptyAndBlankLinesSkipped", "\r\n\r\n1\r\n   \r\n\t\r\n2\r\n3\r\n", {Read({I(1), I(2)}, 6), Read({I(3)}, 7)}},
      {"MixedKinds", "1.5 2.5 3\r\n", {Read({R(0x3FC00000), I(2), R(0x40400000)}, 1)}},
      {"NullPositionRecord", ",45\r\n", {Read({kRealKept, R(0x42340000)}, 1)}},
      {"ParameterFileExample",
       "3 1 2\r\n0.1 1.2 0.3 1.5 30 1000 100 3\r\n0.3 0.1 0.5 0.1 0.7 0.2 1.0 0.2 2.0 0.1 4.0 0.1\r\n30 0\r\n60 0\r\n",
       {Read({I(3), I(1), I(2)}, 1),
        Read({R(0x3DCCCCCD), R(0x3F99999A), R(0x3E99999A), R(0x3FC00000), R(0x41F00000), R(0x447A0000), I(100), I(3)},
             2),
        Read({R(0x3E99999A), R(0x3DCCCCCD), R(0x3F000000), R(0x3DCCCCCD), R(0x3F333333), R(0x3E4CCCCD), kR1,
              R(0x3E4CCCCD), kR2, R(0x3DCCCCCD), R(0x40800000), R(0x3DCCCCCD)},
             3),
        Read({R(0x41F00000), R(0)}, 4), Read({R(0x42700000), R(0)}, 5), EndOfFile({kRealKept, kRealKept}, 6)}},
      {"ReflectanceOverTwoLines",
       "0.3 0.1 0.5 0.1 0.7 0.2\r\n1.0 0.2 2.0 0.1 4.0 0.1\r\n30 0\r\n",
       {Read({R(0x3E99999A), R(0x3DCCCCCD), R(0x3F000000), R(0x3DCCCCCD), R(0x3F333333), R(0x3E4CCCCD), kR1,
              R(0x3E4CCCCD), kR2, R(0x3DCCCCCD), R(0x40800000), R(0x3DCCCCCD)},
             2),
        Read({R(0x41F00000), R(0)}, 3)}},
      {"FirstLineWithExtraValues",
       "3 1 2 9 9\r\n0.1 1.2 0.3 1.5 30 1000 100 3\r\n",
       {Read({I(3), I(1), I(2)}, 1),
        Read({R(0x3DCCCCCD), R(0x3F99999A), R(0x3E99999A), R(0x3FC00000), R(0x41F00000), R(0x447A0000), I(100), I(3)},
             2)}},
      // Line 1 "3 1" alone: the third item truncates 0.1 of line 2 and the
      // rest of line 2 is skipped; every later step is one line late.
      {"FirstLineShort",
       "3 1\r\n0.1 1.2 0.3 1.5 30 1000 100 3\r\n0.3 0.1 0.5 0.1 0.7 0.2 1.0 0.2 2.0 0.1 4.0 0.1\r\n30 0\r\n60 0\r\n",
       {Read({I(3), I(1), I(0)}, 2),
        Read({R(0x3E99999A), R(0x3DCCCCCD), R(0x3F000000), R(0x3DCCCCCD), R(0x3F333333), R(0x3E4CCCCD), I(1), I(0)}, 3),
        EndOfFile(std::vector<Item>{R(0x41F00000), R(0), R(0x42700000), R(0)} + items_of(kRealKept, 8), 6)}},

      // ---- Repeat counts ----
      {"RepeatOfNull", "3*\r\n", {Read({kIntKept, kIntKept, kIntKept}, 1)}},
      {"RepeatOfNullThenValue", "2* 5\r\n", {Read({kIntKept, kIntKept, I(5)}, 1)}},
      {"RepeatOfNullThenComma", "2*,5\r\n", {Read({kIntKept, kIntKept, I(5)}, 1)}},
      {"RepeatOfNullThenSlash", "2*/5\r\n", {Read({kIntKept, kIntKept, kIntKept}, 1)}},
      {"RepeatIntoRealThenInteger", "2*0.5\r\n", {Read({R(0x3F000000), I(0)}, 1)}},
      // Each item of the repetition takes the unrounded value by its own kind.
      {"RepeatIntoMixedKinds", "3*2.9 1\r\n", {Read({I(2), R(0x4039999A), I(2), I(1)}, 1)}},
      // The repeated value is kept unrounded: the integer items do not see
      // the single-precision rounding of the real items.
      {"RepeatedValueUnrounded",
       "2*16777217 2*2.99999999\r\n",
       {Read({R(0x4B800000), I(16777217), R(0x40400000), I(2)}, 1)}},
      {"RepeatNegativeTruncates", "2*-2.9\r\n", {Read({I(-2), R(0xC039999A)}, 1)}},
      {"RepeatWithExponentValue", "2*1e2\r\n", {Read({I(100), R(0x42C80000)}, 1)}},
      {"RepeatThenMoreValues", "2*1 3\r\n", {Read({I(1), I(1), I(3)}, 1)}},
      {"RepeatOfOne", "1*5 6\r\n", {Read({I(5), I(6)}, 1)}},
      {"RepeatCountLeadingZeros", "02*3\r\n", {Read({I(3), I(3)}, 1)}},
      {"RepeatDoesNotOutliveItsStep", "2*5 9\r\n4\r\n", {Read({I(5)}, 1), Read({I(4)}, 2)}},
      {"RepeatLongerThanStep", "4*7\r\n8\r\n", {Read({I(7), R(0x40E00000), I(7)}, 1), Read({I(8)}, 2)}},
      {"RepeatCountBeyondIntegerRange", "3000000000*5 6\r\n", {Read({I(5), I(5), I(5)}, 1)}},
      {"RepeatCountOfTwoToThe32PlusOne", "4294967297*5 6\r\n", {Read({I(5), I(5)}, 1)}},
      {"RepeatedValueBeyondIntegerRange",
       "2*3e9\r\n",
       {Fail({R(0x4F32D05E), kIntKept}, kIntegerOutOfRange, 1, kAnyPosition)}},
      {"RepeatedValueFirstItemOutOfRange",
       "2*3e9\r\n",
       {Fail({kIntKept, kRealKept}, kIntegerOutOfRange, 1, kAnyPosition)}},
      // The asterisk is taken before the count is checked.
      {"ZeroRepeatCount", "0*4\r\n", {Fail({kIntKept, kIntKept}, kZeroRepeatCount, 1, 3)}},
      {"ZeroRepeatCountAfterBlanks", "5  00*4\r\n", {Fail({I(5), kIntKept}, kZeroRepeatCount, 1, 7)}},
      {"ZeroRepeatCountOfNull", "0*\r\n", {Fail({kIntKept}, kZeroRepeatCount, 1, 3)}},
      {"AsteriskWithoutCount", "*5\r\n", {Fail({kIntKept}, kInvalidNumber, 1, 1)}},
      {"RepeatOfRepeat", "2*3*4\r\n", {Fail({kIntKept}, kMissingSeparator, 1, 4)}},
      {"RepeatOfInvalidValue", "2*E5\r\n", {Fail({kIntKept, kIntKept}, kInvalidNumber, 1, 3)}},
      {"BlankBeforeAsterisk", "2 *5\r\n", {Fail({I(2), kIntKept}, kInvalidNumber, 1, 3)}},

      // ---- Value syntax ----
      {"ExponentWithoutDigits", "1.0e 1.0E\r\n", {Read({kR1, kR1}, 1)}},
      {"ExponentSignWithoutDigits", "1e- 2-\r\n", {Read({kR1, kR2}, 1)}},
      {"FractionForms",
       "1.5e-1 .5 5. -.5 +7\r\n",
       {Read({R(0x3E19999A), R(0x3F000000), kR5, R(0xBF000000), R(0x40E00000)}, 1)}},
      {"SignAsExponent", "1.5-3 2+4\r\n", {Read({R(0x3AC49BA6), R(0x469C4000)}, 1)}},
      {"ExponentLetters", "1d2 1D2 1e+2 1E2\r\n", {Read({I(100), I(100), I(100), R(0x42C80000)}, 1)}},
      {"BlankEndsValue", "1e 5\r\n", {Read({kR1, kR5}, 1)}},
      {"LetterAfterValue", "1.5Q3\r\n", {Fail({kRealKept}, kMissingSeparator, 1, 4)}},
      {"LetterAfterInteger", "12A\r\n", {Fail({kIntKept}, kMissingSeparator, 1, 3)}},
      {"SecondPoint", "1.2.3\r\n", {Fail({kRealKept}, kMissingSeparator, 1, 4)}},
      {"Semicolon", "1;2\r\n", {Fail({kIntKept}, kMissingSeparator, 1, 2)}},
      {"AsteriskAfterFraction", "1.5*2\r\n", {Fail({kRealKept}, kMissingSeparator, 1, 4)}},
      {"SecondExponentLetter", "1ee5\r\n", {Fail({kRealKept}, kMissingSeparator, 1, 3)}},
      {"TwoExponentSigns", "1e+-5\r\n", {Fail({kRealKept}, kMissingSeparator, 1, 4)}},
      {"LetterAfterExponent", "1e5x\r\n", {Fail({kRealKept}, kMissingSeparator, 1, 4)}},
      {"ControlCharacterAfterValue", "1\x01 2\r\n", {Fail({kIntKept}, kMissingSeparator, 1, 2)}},
      {"ZeroByteAfterValue", "1\0 2\r\n"s, {Fail({kIntKept}, kMissingSeparator, 1, 2)}},
      {"HighByteAfterValue", "1\xB0\r\n", {Fail({kIntKept}, kMissingSeparator, 1, 2)}},
      // The digit check comes right after the mantissa, before any exponent.
      {"ExponentWithoutMantissa", "E5\r\n", {Fail({kRealKept}, kInvalidNumber, 1, 1)}},
      {"ExponentAfterSignAndPoint", "+.e5\r\n", {Fail({kRealKept}, kInvalidNumber, 1, 3)}},
      {"LonePoint", ".\r\n", {Fail({kRealKept}, kInvalidNumber, 1, 2)}},
      {"Letter", "  abc\r\n", {Fail({kIntKept}, kInvalidNumber, 1, 3)}},
      {"Quote", "'5'\r\n", {Fail({kIntKept}, kInvalidNumber, 1, 1)}},
      {"SignThenTab", "\t\t-\t5\r\n", {Fail({kIntKept}, kInvalidNumber, 1, 4)}},
      {"ZeroByteAsValue", "\0\r\n"s, {Fail({kIntKept}, kInvalidNumber, 1, 1)}},
      {"FailureLeavesLaterItems", "1 X 3\r\n", {Fail({I(1), kIntKept, kIntKept}, kInvalidNumber, 1, 3)}},
      {"FailureOnLaterLineOfStep", "1\r\n  2Q\r\n", {Fail({I(1), kIntKept}, kMissingSeparator, 2, 4)}},
      {"FailureAfterNull", "1,,Q\r\n", {Fail({I(1), kIntKept, kIntKept}, kInvalidNumber, 1, 4)}},
      // Position at a lone sign: the carriage return is not counted, the byte
      // discarded after it is, and the end of the content adds nothing.
      {"LoneSignBeforeCrLf", "-\r\n", {Fail({kRealKept}, kInvalidNumber, 1, 2)}},
      {"LoneSignBeforeCrAndOtherByte", "-\rX", {Fail({kRealKept}, kInvalidNumber, 1, 2)}},
      {"LoneSignBeforeFinalCr", "-\r", {Fail({kRealKept}, kInvalidNumber, 1, 1)}},
      {"LoneSignAtContentEnd", "-", {Fail({kRealKept}, kInvalidNumber, 1, 1)}},

      // ---- Digit limits ----
      {"ThirtyDigits", k30Digits + "\r\n", {Read({R(0x6FC77488)}, 1)}},
      {"ThirtyOneDigits", k31Digits + "\r\n", {Fail({kRealKept}, kInvalidNumber, 1, 31)}},
      {"ThirtyOneDigitsAfterBlanks", "   " + k31Digits + "\r\n", {Fail({kRealKept}, kInvalidNumber, 1, 34)}},
      {"ThirtyOneLeadingZeros", zeros(30) + "1\r\n", {Fail({kIntKept}, kInvalidNumber, 1, 31)}},
      {"SignAndTwentyNineDigits", "-12345678901234567890123456789\r\n", {Read({R(0xEE1F906D)}, 1)}},
      {"SignAndThirtyDigits", "-" + k30Digits + "\r\n", {Fail({kRealKept}, kInvalidNumber, 1, 31)}},
      {"ThirtyDigitsAroundPoint", "0." + zeros(28) + "1\r\n", {Read({R(0x0F4AD2F8)}, 1)}},
      {"ThirtyOneDigitsAroundPoint",
       "12345678901234567890.12345678901\r\n",
       {Fail({kRealKept}, kInvalidNumber, 1, 32)}},
      {"ThirtyCharacterIntegerItem", zeros(20) + "2147483647\r\n", {Read({I(2147483647)}, 1)}},
      {"ThirtyExponentDigits", "1e" + zeros(29) + "1\r\n", {Read({R(0x41200000)}, 1)}},
      {"ThirtyOneExponentDigits", "1e" + zeros(30) + "1\r\n", {Fail({kRealKept}, kInvalidNumber, 1, 33)}},
      {"ExponentSignAndTwentyNineDigits", "1e-" + zeros(28) + "1\r\n", {Read({R(0x3DCCCCCD)}, 1)}},
      {"ExponentSignAndThirtyDigits", "1e-" + zeros(29) + "1\r\n", {Fail({kRealKept}, kInvalidNumber, 1, 33)}},
      {"SignExponentAndThirtyDigits", "1+" + zeros(29) + "1\r\n", {Fail({kRealKept}, kInvalidNumber, 1, 32)}},

      // ---- Conversion of reals, to the bit ----
      {"NegativeZero", "-0 -0.0 +0 -0e-99999\r\n", {Read({R(0x80000000), R(0x80000000), R(0), R(0x80000000)}, 1)}},
      {"ZeroWithHugeExponent", "0e99999 0.0e-5000 -0e99999999999999999999\r\n", {Read({R(0), R(0), R(0x80000000)}, 1)}},
      {"Overflow",
       "1e39 -1e39 1e400 1e5000 1e99999999999999999999\r\n",
       {Read({R(0x7F800000), R(0xFF800000), R(0x7F800000), R(0x7F800000), R(0x7F800000)}, 1)}},
      {"LargestSingle", "3.4028235e38 3.4028236e38\r\n", {Read({R(0x7F7FFFFF), R(0x7F800000)}, 1)}},
      {"Underflow",
       "1e-46 -1e-320 1e-5000 -1e-99999999999999999999\r\n",
       {Read({R(0), R(0x80000000), R(0), R(0x80000000)}, 1)}},
      {"Denormals",
       "1e-40 1.4e-45 7e-46 8e-46 1.17549435e-38\r\n",
       {Read({R(0x000116C2), R(0x00000001), R(0), R(0x00000001), R(0x00800000)}, 1)}},
      {"CommonValues",
       "0.1 1.2 0.15 2.9 -2.9\r\n",
       {Read({R(0x3DCCCCCD), R(0x3F99999A), R(0x3E19999A), R(0x4039999A), R(0xC039999A)}, 1)}},
      // Each of these differs from the correctly rounded single:
      //   the double lands exactly on a single midpoint (correct 0x3F800001);
      {"DoubleThenSingle", "1.0000000596046448\r\n", {Read({R(0x3F800000)}, 1)}},
      //   the mantissa is rounded while accumulating (exact mantissa: 0x7C75690E);
      {"MantissaRoundedInDouble", "5.096974128631090604869525e36\r\n", {Read({R(0x7C75690F)}, 1)}},
      //   the power in double would give 0x3A6792B7;
      {"PowerInExtended", "8.833812607917934656143189e-4\r\n", {Read({R(0x3A6792B6)}, 1)}},
      //   the product goes through 64 bits (in double, and correctly: 0x7E968553);
      {"ProductInExtended", "1000382342155622e23\r\n", {Read({R(0x7E968554)}, 1)}},
      //   10^33 by square-and-multiply is not the correctly rounded 10^33
      //   (that would give 0x39C227ED);
      {"PowerBySquareAndMultiply", "370323090464808073922833853153e-33\r\n", {Read({R(0x39C227EC)}, 1)}},
      //   10^30 by ten repeated multiplications, or a mantissa kept in the
      //   extended format, would give 0x374C6EB5;
      {"PowerAndMantissaRounding", "12185123068775284019759578e-30\r\n", {Read({R(0x374C6EB4)}, 1)}},
      //   the quotient goes through 64 bits before double (directly: 0x30D3BF6F);
      {"QuotientRoundedTwice", "154066787105833224239799e-32\r\n", {Read({R(0x30D3BF6E)}, 1)}},
      //   a denormal result of thirty digits (correct 0x00328994).
      {"DenormalThirtyDigits", "4.64112924046231279764934631630e-39\r\n", {Read({R(0x00328995)}, 1)}},

      // ---- Integer items ----
      {"IntegerLimits",
       "2147483647 -2147483648 2147483647.0\r\n",
       {Read({I(2147483647), I(-2147483647 - 1), I(2147483647)}, 1)}},
      {"IntegerTruncation",
       "2.9 -2.9 1E3 -0 0.999 -0.5 1e-99999\r\n",
       {Read({I(2), I(-2), I(1000), I(0), I(0), I(0), I(0)}, 1)}},
      {"IntegerJustAboveRange", "2147483648\r\n", {Fail({kIntKept}, kIntegerOutOfRange, 1, kAnyPosition)}},
      {"IntegerJustBelowRange", "-2147483649\r\n", {Fail({kIntKept}, kIntegerOutOfRange, 1, kAnyPosition)}},
      {"IntegerExponentOutOfRange", "1e10\r\n", {Fail({kIntKept}, kIntegerOutOfRange, 1, kAnyPosition)}},
      // The range applies to the value before truncation.
      {"IntegerFractionAboveRange", "2147483647.5\r\n", {Fail({kIntKept}, kIntegerOutOfRange, 1, kAnyPosition)}},
      {"IntegerFractionBelowRange", "-2147483648.5\r\n", {Fail({kIntKept}, kIntegerOutOfRange, 1, kAnyPosition)}},
      {"IntegerInfinite", "1e99999\r\n", {Fail({kIntKept}, kIntegerOutOfRange, 1, kAnyPosition)}},
      {"IntegerFailureLeavesLaterItems",
       "5 2147483648 6\r\n",
       {Fail({I(5), kIntKept, kIntKept}, kIntegerOutOfRange, 1, kAnyPosition)}},

      // ---- Line ends and the end of the content ----
      {"LineFeedOnlyLines", "1\n2\n", {Fail({kIntKept, kIntKept}, kMissingSeparator, 1, 2)}},
      {"LineFeedOnlyFirstLineEmpty", "\n5\n", {Fail({kIntKept}, kInvalidNumber, 1, 1)}},
      {"LineFeedOnlyAfterBlank", "3 4\n", {Fail({I(3), kIntKept}, kMissingSeparator, 1, 4)}},
      // The byte after a carriage return is discarded whatever it is.
      {"CarriageReturnThenOtherByte", "1\r2 3\r\n", {Read({I(1)}, 1), Read({I(3)}, 2)}},
      {"CarriageReturnThenCarriageReturn", "1\r\r5\r\n", {Read({I(1)}, 1), Read({I(5)}, 2)}},
      {"CarriageReturnTwiceThenLineFeed", "1\r\r\n5\r\n", {Read({I(1)}, 1), Fail({kIntKept}, kInvalidNumber, 2, 1)}},
      {"LastLineWithoutLineEnd",
       "1 2\r\n3 4",
       {Read({I(1), I(2)}, 1), Read({I(3), I(4)}, 2), EndOfFile({kIntKept}, 3)}},
      {"ContentEndsInsideStep", "1 2", {EndOfFile({I(1), I(2), kIntKept}, 2)}},
      {"FinalCarriageReturn", "1\r", {Read({I(1)}, 1), EndOfFile({kIntKept}, 2)}},
      {"EmptyFile", "", {EndOfFile({kIntKept}, 1)}},
      {"OnlyEmptyLines", "\r\n  \r\n", {EndOfFile({kRealKept}, 3)}},
      {"EndAfterEmptyLine", "1\r\n\r\n", {EndOfFile({I(1), kIntKept}, 3)}},
      {"ControlZInTheMiddle", "1 2\x1a 3\r\n4\r\n", {EndOfFile({I(1), I(2), kIntKept}, 2)}},
      {"ControlZAfterValue",
       "12\x1a"
       "3\r\n",
       {Read({I(12)}, 1), EndOfFile({kIntKept}, 2)}},
      {"ControlZStartsLine",
       "1\r\n\x1a"
       "2\r\n",
       {Read({I(1)}, 1), EndOfFile({kIntKept}, 2)}},
      {"ControlZAfterCarriageReturn",
       "1\r\x1a"
       "2\r\n",
       {Read({I(1)}, 1), EndOfFile({kIntKept}, 2)}},
      {"ControlZFirst",
       "\x1a"
       "1 2\r\n",
       {EndOfFile({kIntKept}, 1)}},

      // ---- Rewind ----
      {"RewindReadsFirstRecordAgain",
       "1 2\r\n3\r\n",
       {Read({I(1)}, 1), Read({I(3)}, 2), Rewind(), Read({I(1)}, 1), Read({I(3)}, 2), EndOfFile({kIntKept}, 3)}},
      {"RewindClearsPendingEnd", "5", {Read({I(5)}, 1), Rewind(), Read({I(5)}, 1), EndOfFile({kIntKept}, 2)}},
      {"RewindEmptyFile", "", {EndOfFile({kIntKept}, 1), Rewind(), EndOfFile({kIntKept}, 1)}},
      {"RewindAfterControlZ",
       "1\x1a"
       "2",
       {Read({I(1)}, 1), Rewind(), Read({I(1)}, 1), EndOfFile({kIntKept}, 2)}},
      {"RewindBeforeFirstRead", "4\r\n", {Rewind(), Read({I(4)}, 1)}},
      {"RewindAfterBufferMovedOn",
       "11\r\n" + blanks(9000) + "33\r\n",
       {Read({I(11)}, 1), Read({I(33)}, 2), Rewind(), Read({I(11)}, 1), Read({I(33)}, 2), EndOfFile({kIntKept}, 3)}},
      {"RewindWithFirstBlockInMemory",
       "11\r\n" + blanks(9000) + "33\r\n",
       {Read({I(11)}, 1), Rewind(), Read({I(11)}, 1), Read({I(33)}, 2)}},
      {"RewindAfterEndOfBigFile",
       "11\r\n" + blanks(9000) + "33",
       {Read({I(11)}, 1), Read({I(33)}, 2), Rewind(), Read({I(11)}, 1), Read({I(33)}, 2), EndOfFile({kIntKept}, 3)}},

      // ---- Block boundaries (8192 bytes) and long records ----
      {"ValueAcrossBlocks", blanks(8189) + "12345\r\n6\r\n", {Read({I(12345)}, 1), Read({I(6)}, 2)}},
      {"PositionAcrossBlocks", blanks(8189) + "1234Q\r\n", {Fail({kIntKept}, kMissingSeparator, 1, 8194)}},
      {"LineFeedInNextBlock", blanks(8190) + "7\r\n8\r\n", {Read({I(7)}, 1), Read({I(8)}, 2)}},
      {"DiscardedByteInNextBlock", blanks(8190) + "7\r9 8\r\n", {Read({I(7)}, 1), Read({I(8)}, 2)}},
      {"LinesEndingAtBlockEnd", blanks(8188) + "42\r\n", {Read({I(42)}, 1), EndOfFile({kIntKept}, 2)}},
      {"ContentEndingAtBlockEnd", blanks(8190) + "42", {Read({I(42)}, 1), EndOfFile({kIntKept}, 2)}},
      {"CarriageReturnEndingBlock", blanks(8189) + "42\r", {Read({I(42)}, 1), EndOfFile({kIntKept}, 2)}},
      {"ControlZInSecondBlock", blanks(9000) + "5 \x1a 6\r\n", {EndOfFile({I(5), kIntKept}, 2)}},
      {"ManyRecordsAcrossBlocks",
       repeated("7\r\n", 3000) + "12Q\r\n",
       {Read(items_of(I(7), 3000), 3000), Fail({kIntKept}, kMissingSeparator, 3001, 3)}},
      every_record_a_step(),
      {"RecordLongerThanBlock", blanks(20000) + "5\r\n6\r\n", {Read({I(5)}, 1), Read({I(6)}, 2)}},
      {"PositionInLongRecord", blanks(20000) + "5Q\r\n", {Fail({kIntKept}, kMissingSeparator, 1, 20002)}},
  };
}

class ReaderTable : public testing::TestWithParam<Case> {};

TEST_P(ReaderTable, Steps) {
  const Case& c = GetParam();
  irr_test::TempDir dir;
  const std::string path = dir.file("input.txt");
  irr_test::write_file(path, c.text);
  auto file = std::make_unique<irr::InputFile>();
  ASSERT_EQ(irr::open_input(*file, 1, path.c_str()), kOk);

  irr::FreeFormRead r;  // reused: begin_read_step must clear what the previous step left
  for (std::size_t s = 0; s < c.steps.size(); ++s) {
    SCOPED_TRACE("step " + std::to_string(s + 1));
    const Step& step = c.steps[s];
    if (step.rewind) {
      EXPECT_EQ(irr::rewind(*file), kOk);
      EXPECT_EQ(file->record, 0);
      EXPECT_EQ(file->position, 0);
      continue;
    }
    const std::size_t n = step.items.size();
    std::vector<std::int32_t> ints(n, kIntStart);
    std::vector<irr::Real> reals(n, irr::Real(kRealStart));
    irr::begin_read_step(r, *file);
    for (std::size_t k = 0; k < n; ++k) {
      if (step.items[k].kind == 'i') {
        irr::read_integer(r, ints[k]);
      } else {
        irr::read_real(r, reals[k]);
      }
    }
    EXPECT_EQ(hex_status(irr::end_read_step(r)), hex_status(step.status));
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t got =
          step.items[k].kind == 'i' ? static_cast<std::uint32_t>(ints[k]) : std::bit_cast<std::uint32_t>(reals[k].v);
      EXPECT_EQ(hex(got), hex(step.items[k].bits)) << "item " << k + 1 << " (" << step.items[k].kind << ")";
    }
    EXPECT_EQ(file->record, step.record);
    if (step.position != kAnyPosition) {
      EXPECT_EQ(file->position, step.position);
    }
  }
  ::close(file->fd);
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderTable, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The same steps traced, on the same text in memory: the trace leaves the
// file where the plain steps leave it, reports the items they assign with
// the same values (the others as null or unread), and gives each value's
// text, which read alone gives the value again.
TEST_P(ReaderTable, TracedStepsAgree) {
  const Case& c = GetParam();
  const auto* text = reinterpret_cast<const unsigned char*>(c.text.data());
  auto file = std::make_unique<irr::InputFile>();
  irr::open_input_text(*file, 1, "input.txt", text, static_cast<std::int64_t>(c.text.size()));
  for (std::size_t s = 0; s < c.steps.size(); ++s) {
    SCOPED_TRACE("step " + std::to_string(s + 1));
    const Step& step = c.steps[s];
    if (step.rewind) {
      EXPECT_EQ(irr::rewind(*file), kOk);
      continue;
    }
    std::vector<irr::ItemKind> kinds;
    for (const Item& item : step.items)
      kinds.push_back(item.kind == 'i' ? irr::ItemKind::kInteger : irr::ItemKind::kReal);
    const irr::TracedStep traced = irr::traced_read_step(*file, kinds.data(), static_cast<int>(kinds.size()));
    EXPECT_EQ(hex_status(traced.status), hex_status(step.status));
    EXPECT_EQ(file->record, step.record);
    EXPECT_EQ(traced.record, step.record);
    if (step.position != kAnyPosition) {
      EXPECT_EQ(traced.position, step.position);
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      SCOPED_TRACE("item " + std::to_string(k + 1));
      const irr::TracedItem& item = traced.items[k];
      const Item& want = step.items[k];
      if (item.outcome != irr::ItemOutcome::kAssigned) {
        EXPECT_EQ(hex(want.bits), hex((want.kind == 'i' ? kIntKept : kRealKept).bits));
        continue;
      }
      const std::uint32_t got =
          want.kind == 'i' ? static_cast<std::uint32_t>(item.integer) : std::bit_cast<std::uint32_t>(item.real);
      EXPECT_EQ(hex(got), hex(want.bits));
      ASSERT_LT(item.text_begin, item.text_end);
      const std::string value = c.text.substr(static_cast<std::size_t>(item.text_begin),
                                              static_cast<std::size_t>(item.text_end - item.text_begin));
      EXPECT_EQ(value.find_first_of(" \t,/\r*"), std::string::npos) << value;
      if (want.kind == 'r' && value.size() <= 64) {
        float alone = 0.0f;
        EXPECT_TRUE(irr::read_real_text(value.data(), value.size(), &alone)) << value;
        EXPECT_EQ(hex(std::bit_cast<std::uint32_t>(alone)), hex(want.bits)) << value;
      } else if (want.kind == 'i') {
        EXPECT_EQ(static_cast<std::int32_t>(item.converted), item.integer) << value;
      }
    }
  }
}

// A file descriptor on which every read fails (a directory).
int unreadable_fd(const irr_test::TempDir& dir) { return ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY); }

TEST(ReaderFile, ReadFailureInFirstBlock) {
  irr_test::TempDir dir;
  const std::string path = dir.file("input.txt");
  irr_test::write_file(path, "1 2\r\n");
  auto file = std::make_unique<irr::InputFile>();
  ASSERT_EQ(irr::open_input(*file, 1, path.c_str()), kOk);
  ::close(file->fd);
  file->fd = unreadable_fd(dir);
  ASSERT_GE(file->fd, 0);

  std::int32_t a = kIntStart;
  irr::FreeFormRead r;
  irr::begin_read_step(r, *file);
  irr::read_integer(r, a);
  EXPECT_EQ(hex_status(irr::end_read_step(r)), hex_status(kReadFailure));
  EXPECT_EQ(a, kIntStart);
  EXPECT_EQ(file->record, 1);
  ::close(file->fd);
}

TEST(ReaderFile, ReadFailureInLaterBlock) {
  irr_test::TempDir dir;
  const std::string path = dir.file("input.txt");
  irr_test::write_file(path, "1\r\n" + blanks(9000) + "2\r\n");
  auto file = std::make_unique<irr::InputFile>();
  ASSERT_EQ(irr::open_input(*file, 1, path.c_str()), kOk);

  std::int32_t a = kIntStart, b = kIntStart;
  irr::FreeFormRead r;
  irr::begin_read_step(r, *file);
  irr::read_integer(r, a);
  ASSERT_EQ(irr::end_read_step(r), kOk);
  ::close(file->fd);
  file->fd = unreadable_fd(dir);
  ASSERT_GE(file->fd, 0);

  irr::begin_read_step(r, *file);
  irr::read_integer(r, b);
  EXPECT_EQ(hex_status(irr::end_read_step(r)), hex_status(kReadFailure));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, kIntStart);
  EXPECT_EQ(file->record, 2);
  ::close(file->fd);
}

// Rewinding while the first block is still in memory reads nothing: the
// file could no longer be read at all.
TEST(ReaderFile, RewindKeepsFirstBlock) {
  irr_test::TempDir dir;
  const std::string path = dir.file("input.txt");
  irr_test::write_file(path, "11\r\n" + blanks(9000) + "33\r\n");
  auto file = std::make_unique<irr::InputFile>();
  ASSERT_EQ(irr::open_input(*file, 1, path.c_str()), kOk);
  std::int32_t a = kIntStart, b = kIntStart;
  irr::FreeFormRead r;
  irr::begin_read_step(r, *file);
  irr::read_integer(r, a);
  ASSERT_EQ(irr::end_read_step(r), kOk);
  ::close(file->fd);
  file->fd = unreadable_fd(dir);
  ASSERT_GE(file->fd, 0);

  ASSERT_EQ(irr::rewind(*file), kOk);
  irr::begin_read_step(r, *file);
  irr::read_integer(r, b);
  EXPECT_EQ(hex_status(irr::end_read_step(r)), hex_status(kOk));
  EXPECT_EQ(b, 11);
  EXPECT_EQ(file->record, 1);
  ::close(file->fd);
}

// ---------------------------------------------------------------------------
// The whole-record read step against the general one
//
// Random texts are read on two files in lockstep, n reals a step: file A
// tries read_reals_in_record and runs the general step only when it declines
// (having changed nothing), file B always runs the general step.  Items,
// status and the file's bookkeeping must agree after every step.

struct ReaderState {
  std::int32_t next, count;
  std::int64_t block_offset;
  std::int32_t record, position;
  bool end_of_record, at_start, content_ends_here;
  irr::EndOfFile eof;
  bool operator==(const ReaderState&) const = default;
};

ReaderState state_of(const irr::InputFile& f) {
  return {f.next_index,    f.count,    f.block_offset,      f.record, f.position,
          f.end_of_record, f.at_start, f.content_ends_here, f.eof};
}

std::string describe(const ReaderState& s) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "next=%d count=%d block_offset=%lld record=%d position=%d end_of_record=%d at_start=%d "
                "content_ends_here=%d eof=%d",
                s.next, s.count, static_cast<long long>(s.block_offset), s.record, s.position, s.end_of_record,
                s.at_start, s.content_ends_here, static_cast<int>(s.eof));
  return buf;
}

// The text with its control characters spelled out and long runs of blanks
// counted.
std::string printable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t run = 0;
    while (i + run < text.size() && text[i + run] == ' ') ++run;
    if (run > 8) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "<%zu blanks>", run);
      out += buf;
      i += run - 1;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Never the result of a conversion: a NaN with a payload.
const irr::Real kSentinel(std::bit_cast<float>(0x7FC12345u));

IoStatus general_step(irr::InputFile& f, irr::Real* items, int n) {
  irr::FreeFormRead r;
  irr::begin_read_step(r, f);
  for (int k = 0; k < n; ++k) irr::read_real(r, items[k]);
  return irr::end_read_step(r);
}

// Random texts: "plain" ones hold only values of the whole-record step's
// form in CR LF records; the others every form the reader meets.
class TextMaker {
 public:
  explicit TextMaker(std::uint64_t seed) : rng_(seed) {}

  std::string text(bool plain) {
    std::string t;
    const int records = uniform(1, 60);
    const int boundary_before = chance(35) ? uniform(0, records - 1) : -1;
    for (int i = 0; i < records; ++i) {
      std::string content = record(plain);
      std::string end = line_end(plain);
      if (i == records - 1 && chance(20)) end = "";
      if (i == boundary_before) content = blanks(boundary_padding(t.size(), content.size())) + content;
      t += content + end;
    }
    if (!plain && chance(5)) t.insert(static_cast<std::size_t>(uniform(0, static_cast<int>(t.size()))), "\x1a");
    return t;
  }

 private:
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return uniform(1, 100) <= percent; }
  template <std::size_t N>
  const char* pick(const char* const (&options)[N]) {
    return options[uniform(0, static_cast<int>(N) - 1)];
  }

  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + uniform(0, 9));
    return s;
  }

  // [sign] digits [. digits] [exponent], at most 15 digits and 4 exponent
  // digits (possibly none after the letter or sign).
  std::string plain_value() {
    static const char* const kSpecial[] = {"0",     "-0",      "+0.0",  "1e38",           "3.4028236e38", "-1e39",
                                           "1e-45", "1.4e-45", "7e-46", "1.17549435e-38", "1e9999",       "-0e-9999",
                                           "5.",    ".5",      "-.5",   "1.5-3",          "2+4",          "1.0e"};
    if (chance(5)) return pick(kSpecial);
    std::string s = chance(25) ? (chance(70) ? "-" : "+") : "";
    const int total = chance(10) ? uniform(12, 15) : uniform(1, 8);
    const int whole = uniform(0, total);
    s += digits(whole);
    if (whole < total || chance(30)) s += "." + digits(total - whole);
    if (chance(35)) {
      const char* const kLetters[] = {"E", "e", "D", "d", ""};
      const std::string letter = pick(kLetters);
      const std::string sign = letter.empty() || chance(50) ? (chance(50) ? "-" : "+") : "";
      s += letter + sign + digits(uniform(0, chance(10) ? 4 : 2));
    }
    return s;
  }

  std::string wild_value() {
    static const char* const kOdd[] = {"Q",  "1.5Q3", ";",   "\x01",  "\xB0", "*5",    ".",     "+",   "-",
                                       "E5", "1.2.3", "'5'", "1.5*2", "1ee5", "1e+-5", "2*3*4", "0*4", "1e00001"};
    switch (uniform(0, 9)) {
      case 0:  // a mantissa beyond 15 digits
        return (chance(30) ? "-" : "") + digits(uniform(16, 32)) + (chance(50) ? "." + digits(uniform(0, 5)) : "");
      case 1:  // a repeat count, of a value or of a null
        return std::to_string(uniform(1, 4)) + "*" + (chance(60) ? plain_value() : "");
      case 2:
        return chance(20) ? std::string(1, '\0') : pick(kOdd);
      case 3:  // a long run of leading zeros
        return std::string(static_cast<std::size_t>(uniform(10, 31)), '0') + digits(uniform(1, 3));
      default:
        return plain_value();
    }
  }

  std::string separator(bool plain) {
    static const char* const kPlain[] = {" ", "  ", "\t", ",", " ,", ", ", " , ", "\t,\t", "   \t "};
    static const char* const kWild[] = {",,", " , ,", "/", " / ", ",\t,", "/,"};
    return !plain && chance(15) ? pick(kWild) : pick(kPlain);
  }

  std::string record(bool plain) {
    if (chance(8)) return chance(50) ? "" : " \t ";
    std::string r = chance(30) ? std::string(static_cast<std::size_t>(uniform(1, 3)), chance(70) ? ' ' : '\t') : "";
    if (!plain && chance(5)) r += chance(50) ? "," : "/";
    const int values = uniform(1, 10);
    for (int k = 0; k < values; ++k) {
      if (k > 0) r += separator(plain);
      r += plain || chance(80) ? plain_value() : wild_value();
    }
    if (chance(20)) r += chance(80) ? "  " : "\t";
    if (!plain && chance(8)) r += chance(50) ? "," : " /";
    return r;
  }

  std::string line_end(bool plain) {
    if (plain) return "\r\n";
    static const char* const kOdd[] = {"\n", "\rX", "\r\r", "\r\r\n", "\r"};
    return chance(85) ? "\r\n" : pick(kOdd);
  }

  // Leading blanks that put a record of `size` characters, begun at offset
  // `at`, against a block boundary: its carriage return last in the block or
  // just before or after that, or the record across the boundary.
  std::size_t boundary_padding(std::size_t at, std::size_t size) {
    const long boundary = chance(85) ? irr::kBlockSize : 2 * irr::kBlockSize;
    long cr;  // where the carriage return falls
    switch (uniform(0, 3)) {
      case 0:
        cr = boundary - 1;
        break;
      case 1:  // the byte it discards last in the block
        cr = boundary - 2;
        break;
      case 2:
        cr = boundary + uniform(-4, 2);
        break;
      default:  // the boundary somewhere inside the content
        cr = boundary + uniform(0, static_cast<int>(size));
        break;
    }
    const long padding = cr - static_cast<long>(at + size);
    return padding > 0 ? static_cast<std::size_t>(padding) : 0;
  }

  std::mt19937_64 rng_;
};

struct StepCounts {
  long steps = 0;
  long fast = 0;
};

// Reads `text` on both files until the first status other than OK; returns
// what differed, or an empty string.
std::string read_in_lockstep(const irr_test::TempDir& dir, const std::string& text, std::mt19937_64& rng,
                             StepCounts& counts) {
  const std::string path_a = dir.file("a.txt"), path_b = dir.file("b.txt");
  irr_test::write_file(path_a, text);
  irr_test::write_file(path_b, text);
  auto a = std::make_unique<irr::InputFile>();
  auto b = std::make_unique<irr::InputFile>();
  if (irr::open_input(*a, 1, path_a.c_str()) != kOk || irr::open_input(*b, 2, path_b.c_str()) != kOk) {
    return "cannot open the files";
  }
  std::string failure;
  auto differ = [&](int step, const std::string& what) {
    if (failure.empty()) failure = "step " + std::to_string(step) + ": " + what;
  };
  for (int step = 1, rewinds = 0; step <= 200 && failure.empty(); ++step) {
    if (rewinds < 2 && std::uniform_int_distribution<int>(1, 100)(rng) <= 3) {
      ++rewinds;
      const IoStatus sa = irr::rewind(*a), sb = irr::rewind(*b);
      if (sa != sb || !(state_of(*a) == state_of(*b))) differ(step, "rewind: " + describe(state_of(*a)));
      continue;
    }
    const int n = std::uniform_int_distribution<int>(1, irr::kMaxReadsInRecord)(rng);
    irr::Real items_a[irr::kMaxReadsInRecord], items_b[irr::kMaxReadsInRecord];
    std::fill(std::begin(items_a), std::end(items_a), kSentinel);
    std::fill(std::begin(items_b), std::end(items_b), kSentinel);
    irr::Real* pointers[irr::kMaxReadsInRecord];
    for (int k = 0; k < irr::kMaxReadsInRecord; ++k) pointers[k] = &items_a[k];

    const ReaderState before = state_of(*a);
    IoStatus status_a = kOk;
    ++counts.steps;
    if (irr::read_reals_in_record(*a, pointers, n)) {
      ++counts.fast;
    } else {
      for (const irr::Real& item : items_a) {
        if (std::bit_cast<std::uint32_t>(item.v) != std::bit_cast<std::uint32_t>(kSentinel.v)) {
          differ(step, "declined with an item changed");
        }
      }
      if (!(state_of(*a) == before)) {
        differ(step, "declined with the file changed: " + describe(before) + " became " + describe(state_of(*a)));
      }
      status_a = general_step(*a, items_a, n);
    }
    const IoStatus status_b = general_step(*b, items_b, n);

    bool same = status_a == status_b && state_of(*a) == state_of(*b) &&
                std::memcmp(a->buffer, b->buffer, static_cast<std::size_t>(std::max(a->count, 0))) == 0;
    for (int k = 0; k < irr::kMaxReadsInRecord; ++k) {
      same = same && std::bit_cast<std::uint32_t>(items_a[k].v) == std::bit_cast<std::uint32_t>(items_b[k].v);
    }
    if (!same) {
      std::string what = "n=" + std::to_string(n) + ", fast path (or general after it) / general only:";
      what += "\n  status " + hex_status(status_a) + " / " + hex_status(status_b);
      for (int k = 0; k < irr::kMaxReadsInRecord; ++k) {
        what += "\n  item " + std::to_string(k + 1) + " " + hex(std::bit_cast<std::uint32_t>(items_a[k].v)) + " / " +
                hex(std::bit_cast<std::uint32_t>(items_b[k].v));
      }
      what += "\n  " + describe(state_of(*a)) + "\n  " + describe(state_of(*b));
      differ(step, what);
    }
    if (status_b != kOk) break;
  }
  ::close(a->fd);
  ::close(b->fd);
  // Removed rather than overwritten: truncating a file makes some file
  // systems write it out at once.
  ::unlink(path_a.c_str());
  ::unlink(path_b.c_str());
  return failure;
}

TEST(ReaderWholeRecordStep, AgreesWithTheGeneralStep) {
  irr_test::TempDir dir;
  TextMaker maker(20240611);
  std::mt19937_64 rng(7);
  StepCounts plain, mixed;
  for (int t = 0; t < 2500; ++t) {
    const bool is_plain = t % 2 == 0;
    const std::string text = maker.text(is_plain);
    StepCounts counts;
    const std::string failure = read_in_lockstep(dir, text, rng, counts);
    if (!failure.empty()) {
      ADD_FAILURE() << "text " << t << ", " << failure << "\ntext:\n" << printable(text);
      return;
    }
    StepCounts& sum = is_plain ? plain : mixed;
    sum.steps += counts.steps;
    sum.fast += counts.fast;
  }
  // The whole-record step must carry a good share of the steps: the test
  // may not pass by its always declining.
  EXPECT_GT(plain.fast * 3, plain.steps) << plain.fast << " of " << plain.steps << " steps on plain texts";
  EXPECT_GT(mixed.fast * 10, mixed.steps) << mixed.fast << " of " << mixed.steps << " steps on mixed texts";
}

}  // namespace
