// Texts are proven, not trusted: each candidate is read back through the
// reader itself (read_real_text) and used only when it gives the single's
// bits.  The shortest decimal that rounds to a single lies within half a
// unit of it; the reader's roundings before the last move a value by at most
// 2^-53 relatively, so a short text fails only next to a midpoint, and nine
// significant digits (within 5e-9 relatively) are far inside.
#include "run/parameter_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/input_file.h"

namespace irr {

bool text_for_single(float x, std::string* out) {
  if (!std::isfinite(x)) return false;
  // The search starts at the fewest significant digits that give x back
  // under correct rounding (the shortest form to_chars finds): no text of
  // fewer digits lies within half a unit of x, so the reader gives x for
  // one only next to a midpoint, and a text is proven either way.
  char shortest[32];
  const auto formed = std::to_chars(shortest, shortest + sizeof shortest, x, std::chars_format::scientific);
  int first = 0;
  for (const char* c = shortest; c < formed.ptr && *c != 'e'; ++c) first += *c >= '0' && *c <= '9';
  if (formed.ec != std::errc{} || first < 1 || first > 9) first = 1;
  char text[48];
  for (int digits = first; digits <= 17; digits = digits < 9 ? digits + 1 : 17) {
    const int n = std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(x));
    float back;
    if (n > 0 && read_real_text(text, static_cast<std::size_t>(n), &back) && std::memcmp(&back, &x, sizeof x) == 0) {
      out->assign(text, static_cast<std::size_t>(n));
      return true;
    }
    if (digits == 17) break;
  }
  return false;
}

namespace {

struct TextWriter {
  std::string* text;
  std::string* why;
  bool ok = true;

  void real(float x, const char* name) {
    if (!ok) return;
    std::string t;
    if (!text_for_single(x, &t)) {
      ok = false;
      *why = std::string(name) + " is not a finite number";
      return;
    }
    if (!text->empty() && text->back() != '\n') text->push_back(' ');
    *text += t;
  }
  void integer(std::int32_t v) {
    if (!text->empty() && text->back() != '\n') text->push_back(' ');
    *text += std::to_string(v);
  }
  void end_line() { *text += "\r\n"; }
};

}  // namespace

bool parameter_text(const RunInputs& in, std::string* text, std::string* why) {
  text->clear();
  TextWriter w{text, why};
  w.integer(in.surface);
  w.integer(in.units);
  w.integer(in.positions);
  w.end_line();
  w.real(in.tau5, "TAU5");
  w.real(in.alpha, "ALPHA");
  w.real(in.ozone, "O3");
  w.real(in.water, "W");
  w.real(in.tilt, "TILT");
  w.real(in.pressure, "SPR");
  w.integer(in.day);
  w.integer(in.records);
  w.end_line();
  for (int k = 0; k < 6; ++k) {
    w.real(in.reflectance_wavelength[k], "a reflectance point's wavelength");
    w.real(in.reflectance_value[k], "a reflectance point's value");
  }
  w.end_line();
  for (std::int32_t i = 0; i < in.positions; ++i) {
    w.real(in.zenith[i], "a zenith angle");
    w.real(in.incidence[i], "an angle of incidence");
    w.end_line();
  }
  return w.ok;
}

}  // namespace irr
