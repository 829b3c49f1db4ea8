// The aerosol powers of a table's records, kept across the runs of one
// table that share an ALPHA.
//
// TAUL = (WL / 0.5) ** -ALPHA * TAU5: the power depends on the record's
// wavelength and the run's ALPHA alone, and is the longest computation of a
// line at a run's first position.  Runs of one table (the core in a
// process, a run per hour of a year) often share their ALPHA while TAU5
// changes; the power formed once for that ALPHA is the same extended value
// each of them would form (the same operation on the same operands under
// the same numeric rules), so each takes it from here.  A few ALPHAs are
// kept, the most recently formed ones; runs on threads share them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "run/table_image.h"

namespace irr {

struct AerosolPowers {
  float alpha = 0.0f;
  bool reference_math = false;     // the elementary functions' path they were formed on
  std::vector<long double> power;  // of the image's first records, in order
};

struct AerosolPowerCache {
  std::mutex lock;
  std::vector<std::shared_ptr<const AerosolPowers>> kept;  // the newest last
};

inline constexpr std::size_t kAerosolPowersKept = 8;

// The powers of ALPHA alpha for at least the image's first `records`
// records (each record's power, whether or not it has its wavelength
// terms), from the cache or formed now and kept; under the model's numeric
// rules.
std::shared_ptr<const AerosolPowers> aerosol_powers_for(AerosolPowerCache& cache, const TableImage& table, float alpha,
                                                        std::int32_t records);

}  // namespace irr
