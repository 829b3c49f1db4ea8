// The reflectance walk through a table's records, kept across the runs of
// one table that share their reflectance points.
//
// At a run's first position every record takes one step of the walk
// (model/model.h, reflectance_step) from the interval the record before
// it left, starting from interval 2.  A step depends on the record's WL,
// the interval it starts from and the six points alone, not on the
// atmosphere or the sun: the walk formed once for a set of points is each
// step's same operations on the same operands, so runs with those points
// take its steps from here (each only where it starts from the interval
// the kept step started from, which the run checks).  A few sets are
// kept, the most recently formed ones; runs on threads share them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "model/model.h"
#include "model/run_state.h"
#include "run/table_image.h"

namespace irr {

struct ReflectanceWalk {
  std::uint32_t points[12] = {};  // the bits of RFWAV 1 to 6, then of RFVAL 1 to 6
  std::vector<WalkStep> step;     // of the image's first records, in order
};

struct ReflectanceWalkCache {
  std::mutex lock;
  std::vector<std::shared_ptr<const ReflectanceWalk>> kept;  // the newest last
};

inline constexpr std::size_t kReflectanceWalksKept = 8;

// The walk of the run state's reflectance points through at least the
// image's first `records` records, from the cache or formed now and kept;
// under the model's numeric rules.
std::shared_ptr<const ReflectanceWalk> reflectance_walk_for(ReflectanceWalkCache& cache, const TableImage& table,
                                                            const RunState& run_state, std::int32_t records);

}  // namespace irr
