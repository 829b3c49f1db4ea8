// Fuzz target: the report's fields.
//
// The input is taken four bytes at a time; each group is a single-precision
// bit pattern, rendered into every real field kind of the report (fixed
// 7.4, 7.2, 7.3, 6.2, 10.4, 10.5 and exponent 10.4), and a 32-bit integer,
// rendered into the integer fields 6 and 7.  Every field must be exactly its
// width and hold only what its kind allows, and it must equal the field
// built here from the exact decimal expansion of the value (the C library
// prints a float's exact value when asked for enough digits).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/field.h"

namespace {

[[noreturn]] void finding(const char* what, const char* kind, std::uint32_t bits, const std::string& field,
                          const std::string& expected) {
  std::fprintf(stderr, "%s: %s, bits 0x%08x, field [%s], expected [%s]\n", kind, what, bits, field.c_str(),
               expected.c_str());
  std::abort();
}

bool all_asterisks(const std::string& s) { return s.find_first_not_of('*') == std::string::npos; }

// Blanks, an optional '-', digits and exactly one '.', in that shape.
bool fixed_shape(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == '-') ++i;
  int points = 0;
  for (; i < s.size(); ++i) {
    if (s[i] == '.') {
      ++points;
    } else if (s[i] < '0' || s[i] > '9') {
      return false;
    }
  }
  return points == 1;
}

// Blanks, '-' or '0', '.', d digits, 'E', a sign, two digits.
bool exponent_shape(const std::string& s, int d) {
  const std::size_t tail = static_cast<std::size_t>(d) + 5;  // .dddd E+pp
  if (s.size() < tail) return false;
  const std::size_t head = s.size() - tail;
  for (std::size_t i = 0; i < head; ++i) {
    const bool last = i + 1 == head;
    if (s[i] != ' ' && !(last && (s[i] == '-' || s[i] == '0'))) return false;
  }
  if (s[head] != '.') return false;
  for (int k = 1; k <= d; ++k)
    if (s[head + k] < '0' || s[head + k] > '9') return false;
  const char* e = s.c_str() + head + 1 + d;
  return e[0] == 'E' && (e[1] == '+' || e[1] == '-') && e[2] >= '0' && e[2] <= '9' && e[3] >= '0' && e[3] <= '9';
}

std::string pad(const std::string& body, int w) {
  if (static_cast<int>(body.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - body.size(), ' ') + body;
}

// Adds one unit to the last digit of a decimal digit string.
void increment(std::string& digits) {
  int i = static_cast<int>(digits.size()) - 1;
  while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
  if (i < 0) {
    digits.insert(digits.begin(), '1');
  } else {
    ++digits[static_cast<std::size_t>(i)];
  }
}

// The fixed-point field from the exact value.  |x| * 10^d is exact in
// double for every field of the report (24 + 12 significant bits), so half
// units go up exactly when the exact digits say so.
std::string expected_fixed(float x, int w, int d) {
  if (!std::isfinite(x)) return std::string(static_cast<std::size_t>(w), '*');
  char text[256];
  std::snprintf(text, sizeof text, "%.160f", static_cast<double>(std::fabs(x)));
  const std::string all = text;
  const std::size_t point = all.find('.');
  std::string digits = all.substr(0, point) + all.substr(point + 1, static_cast<std::size_t>(d));
  const char next = all[point + 1 + static_cast<std::size_t>(d)];
  if (next >= '5') increment(digits);
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));  // D, no leading zeros
  std::string body;
  if (static_cast<int>(digits.size()) > d) {
    body = digits.substr(0, digits.size() - static_cast<std::size_t>(d)) + "." +
           digits.substr(digits.size() - static_cast<std::size_t>(d));
  } else {
    body = "." + std::string(static_cast<std::size_t>(d) - digits.size(), '0') + digits;
  }
  const bool minus = std::signbit(x) && !digits.empty();
  if (minus) body = "-" + body;
  if (body.size() + 1 <= static_cast<std::size_t>(w) && (body[0] == '.' || body.compare(0, 2, "-.") == 0))
    body.insert(minus ? 1 : 0, "0");
  return pad(body, w);
}

// The exponent field from the exact value.  The implementation rounds the
// scaled value to double before adding one half, so a value within a
// double's precision below a half unit may go either way: *ambiguous is set
// and the other rounding is returned in *other.
std::string expected_exponent(float x, int w, int d, bool* ambiguous, std::string* other) {
  *ambiguous = false;
  if (!std::isfinite(x)) return std::string(static_cast<std::size_t>(w), '*');
  const bool minus = std::signbit(x) && x != 0.0f;
  auto build = [&](std::string digits, int p) {
    std::string exponent = "E";
    exponent += p < 0 ? '-' : '+';
    char two[8];
    std::snprintf(two, sizeof two, "%02d", p < 0 ? -p : p);
    std::string body = "." + digits + exponent + two;
    if (minus) body = "-" + body;
    if (body.size() + 1 <= static_cast<std::size_t>(w)) body.insert(minus ? 1 : 0, "0");
    return pad(body, w);
  };
  if (x == 0.0f) return build(std::string(static_cast<std::size_t>(d), '0'), 0);
  char text[256];
  std::snprintf(text, sizeof text, "%.170e", static_cast<double>(std::fabs(x)));
  const std::string all = text;  // d.ddd...e+XX
  const std::size_t e = all.find('e');
  const std::string mantissa = all.substr(0, 1) + all.substr(2, e - 2);
  const int p = std::atoi(all.c_str() + e + 1) + 1;
  const std::string rest = mantissa.substr(static_cast<std::size_t>(d));
  auto rounded = [&](bool up) {
    std::string digits = mantissa.substr(0, static_cast<std::size_t>(d));
    int q = p;
    if (up) {
      increment(digits);
      if (digits.size() > static_cast<std::size_t>(d)) {
        digits.pop_back();
        ++q;
      }
    }
    return build(digits, q);
  };
  const bool up = rest[0] >= '5';
  // Just below a half unit the rounding to double may reach the half;
  // at or above it, both ways go up.
  const std::string near_below = "4" + std::string(10, '9');
  if (rest.compare(0, near_below.size(), near_below) == 0) {
    *ambiguous = true;
    *other = rounded(!up);
  }
  return rounded(up);
}

std::string expected_integer(std::int32_t v, int w) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", v);
  return pad(text, w);
}

struct Kind {
  const char* name;
  char type;  // 'f' fixed, 'e' exponent
  int w, d;
};

constexpr Kind kRealKinds[] = {{"fixed 7.4", 'f', 7, 4},     {"fixed 7.2", 'f', 7, 2},   {"fixed 7.3", 'f', 7, 3},
                               {"fixed 6.2", 'f', 6, 2},     {"fixed 10.4", 'f', 10, 4}, {"fixed 10.5", 'f', 10, 5},
                               {"exponent 10.4", 'e', 10, 4}};

// Renders into a guarded buffer: nothing outside the w characters is touched.
std::string render(const Kind& k, float x, std::uint32_t bits) {
  char buffer[64];
  std::memset(buffer, 0x5A, sizeof buffer);
  char* out = buffer + 16;
  if (k.type == 'f') {
    irr::render_fixed(x, k.w, k.d, out);
  } else {
    irr::render_exponent(x, k.w, k.d, out);
  }
  for (int i = 0; i < 16; ++i)
    if (buffer[i] != 0x5A || out[k.w + i] != 0x5A) finding("wrote outside its width", k.name, bits, "", "");
  return std::string(out, static_cast<std::size_t>(k.w));
}

void check_real(std::uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof x);
  for (const Kind& k : kRealKinds) {
    const std::string field = render(k, x, bits);
    if (k.type == 'f') {
      if (!all_asterisks(field) && !fixed_shape(field)) finding("not a fixed-point field", k.name, bits, field, "");
      const std::string expected = expected_fixed(x, k.w, k.d);
      if (field != expected) finding("wrong field", k.name, bits, field, expected);
    } else {
      if (!all_asterisks(field) && !exponent_shape(field, k.d))
        finding("not an exponent field", k.name, bits, field, "");
      bool ambiguous;
      std::string other;
      const std::string expected = expected_exponent(x, k.w, k.d, &ambiguous, &other);
      if (field != expected && !(ambiguous && field == other)) finding("wrong field", k.name, bits, field, expected);
    }
  }
}

void check_integer(std::uint32_t bits) {
  const auto v = static_cast<std::int32_t>(bits);
  for (int w : {6, 7}) {
    char buffer[48];
    std::memset(buffer, 0x5A, sizeof buffer);
    char* out = buffer + 16;
    irr::render_integer(v, w, 1, out);
    const std::string field(out, static_cast<std::size_t>(w));
    const char* kind = w == 6 ? "integer 6" : "integer 7";
    for (int i = 0; i < 16; ++i)
      if (buffer[i] != 0x5A || out[w + i] != 0x5A) finding("wrote outside its width", kind, bits, field, "");
    const std::string expected = expected_integer(v, w);
    if (field != expected) finding("wrong field", kind, bits, field, expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    std::uint32_t bits;
    std::memcpy(&bits, data + i, sizeof bits);
    check_real(bits);
    check_integer(bits);
  }
  return 0;
}
