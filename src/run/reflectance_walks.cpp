/*
 * Looks the run's six reflectance points up among the kept walks and hands back a shared walk that
 * is long enough, or forms one record by record and keeps it. The lock guards the list alone.
 */
#include "run/reflectance_walks.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace irr {

namespace {

void points_of(const RunState& run_state, std::uint32_t* points) {
  for (int k = 0; k < 6; ++k) {
    points[k] = std::bit_cast<std::uint32_t>(run_state.RFWAV[k].v);
    points[6 + k] = std::bit_cast<std::uint32_t>(run_state.RFVAL[k].v);
  }
}

}  // namespace

std::shared_ptr<const ReflectanceWalk> reflectance_walk_for(ReflectanceWalkCache& cache, const TableImage& table,
                                                            const RunState& run_state, std::int32_t records) {
  // A negative count becomes 0 and one beyond the table its size, so no index below leaves the
  // table.
  const auto wanted =
      static_cast<std::size_t>(std::clamp<std::int64_t>(records, 0, static_cast<std::int64_t>(table.records.size())));
  std::uint32_t points[12];
  points_of(run_state, points);
  {
    const std::lock_guard<std::mutex> held(cache.lock);
    for (const auto& w : cache.kept) {
      // Bits are compared, so 0.0 and -0.0 differ. A shorter walk of the same points is passed
      // over.
      if (std::memcmp(w->points, points, sizeof points) == 0 && w->step.size() >= wanted) return w;
    }
  }
  // Formed outside the lock: another thread may form the same at once, and
  // both are the same values.
  auto formed = std::make_shared<ReflectanceWalk>();
  std::memcpy(formed->points, points, sizeof points);
  formed->step.resize(wanted);
  std::int32_t irf = 2;  // as each position begins (begin_sun_position)
  for (std::size_t i = 0; i < wanted; ++i) {
    WalkStep& s = formed->step[i];
    s.irf_found = irf;
    s.step = reflectance_step(run_state, Real(table.records[i].wl), irf, i > 0 ? &formed->step[i - 1].step : nullptr);
    irf = s.step.IRF;
  }
  const std::lock_guard<std::mutex> held(cache.lock);
  // Runs still holding the dropped walk keep it alive through their own pointer.
  if (cache.kept.size() >= kReflectanceWalksKept) cache.kept.erase(cache.kept.begin());
  cache.kept.push_back(formed);
  return formed;
}

}  // namespace irr
