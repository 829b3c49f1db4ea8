// The parameter file of a run given as values: the text from which the
// reader reads exactly those values, so that a run of the program on it
// computes what the core computed.
#pragma once

#include <cstdint>
#include <string>

namespace irr {

// A run's inputs as the parameter file's read steps assign them: the
// reals are the singles the reader produces.
struct RunInputs {
  std::int32_t surface = 0;  // ISURF
  std::int32_t units = 0;    // NUNITS
  float tau5 = 0, alpha = 0, ozone = 0, water = 0, tilt = 0, pressure = 0;
  std::int32_t day = 0;      // NDAY
  std::int32_t records = 0;  // NSPEC
  float reflectance_wavelength[6] = {};
  float reflectance_value[6] = {};
  std::int32_t positions = 0;  // NUMSPT, and the count of the two arrays
  const float* zenith = nullptr;
  const float* incidence = nullptr;
};

// The shortest text (at most 9 significant digits, or 17 where none
// shorter serves) from which a read step assigns exactly x, bit for bit;
// false for a value no text gives (a NaN, an infinity).
bool text_for_single(float x, std::string* out);

// The parameter file's text (lines ending in CR LF) of the inputs; false,
// with why naming the value, when a value has no text.
bool parameter_text(const RunInputs& in, std::string* text, std::string* why);

}  // namespace irr
