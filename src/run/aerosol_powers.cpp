/*
 * Searches the cache under its lock, forms the powers unlocked on a miss, then locks again to add
 * them.
 */
#include "run/aerosol_powers.h"

#include <algorithm>
#include <bit>

#include "model/model.h"
#include "numeric/elementary.h"

namespace irr {

std::shared_ptr<const AerosolPowers> aerosol_powers_for(AerosolPowerCache& cache, const TableImage& table, float alpha,
                                                        std::int32_t records) {
  // Clamped to the table: with 100 records, a request for 150 gives 100 and a negative one 0.
  const auto wanted =
      static_cast<std::size_t>(std::clamp<std::int64_t>(records, 0, static_cast<std::int64_t>(table.records.size())));
  const bool reference = g_reference_math;
  {
    const std::lock_guard<std::mutex> held(cache.lock);
    // ALPHA matches by bits, so 0.0 and -0.0 differ and a NaN can match itself; a longer vector
    // serves a shorter request.
    for (const auto& p : cache.kept) {
      if (std::bit_cast<std::uint32_t>(p->alpha) == std::bit_cast<std::uint32_t>(alpha) &&
          p->reference_math == reference && p->power.size() >= wanted)
        return p;
    }
  }
  // Formed outside the lock: another thread may form the same at once, and
  // both are the same values.
  auto formed = std::make_shared<AerosolPowers>();
  formed->alpha = alpha;
  formed->reference_math = reference;
  formed->power.resize(wanted);
  for (std::size_t i = 0; i < wanted; ++i) formed->power[i] = aerosol_power(Real(table.records[i].wl), Real(alpha)).v;
  const std::lock_guard<std::mutex> held(cache.lock);
  // Drops the oldest formed, as a hit does not reorder; runs still holding it keep it alive
  // through their shared_ptr.
  if (cache.kept.size() >= kAerosolPowersKept) cache.kept.erase(cache.kept.begin());
  cache.kept.push_back(formed);
  return formed;
}

}  // namespace irr
