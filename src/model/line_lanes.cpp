// The line's steps after its sky terms on the vector unit: the width chosen,
// and a short block filled up (line_lanes.h gives each step's bound and
// margin; line_lanes_body.h the steps).
#include "model/line_lanes.h"

#include <initializer_list>

#include "numeric/elementary.h"
#include "numeric/exp_single_lanes.h"

namespace irr {

// line_lanes_avx2.cpp, line_lanes_avx512.cpp: eight records each.
unsigned form_lines_avx2(const LineLaneInputs& in, LineLaneOutputs& out);
unsigned form_lines_avx512(const LineLaneInputs& in, LineLaneOutputs& out);

bool line_lanes_in_use() {
  const ExpLanes width = exp_lanes();
  return !g_reference_math && (width == ExpLanes::kAvx512 || width == ExpLanes::kAvx2);
}

unsigned form_lines_in_lanes(const LineLaneInputs& in, LineLaneOutputs& out, int n) {
  if (n <= 0 || !line_lanes_in_use()) return 0;
  auto lines = exp_lanes() == ExpLanes::kAvx512 ? form_lines_avx512 : form_lines_avx2;
  if (n == kLineLanesMost) return lines(in, out);
  // A short block: its last record repeated into the unused lanes.
  LineLaneInputs full = in;
  for (int j = n; j < kLineLanesMost; ++j) {
    for (float* field :
         {full.DNORM, full.DIFR, full.DIFA, full.RGND, full.SKYR, full.CFAC, full.ETR, full.WL, full.EPEV})
      field[j] = field[n - 1];
  }
  return lines(full, out) & ((1u << n) - 1u);
}

}  // namespace irr
