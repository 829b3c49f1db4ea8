// The lines' last steps four records a step, this file compiled for AVX2
// (line_lanes_body.h).
#include "model/line_lanes_body.h"

namespace irr {

namespace {
typedef double D4 __attribute__((vector_size(32)));
typedef std::int64_t I4 __attribute__((vector_size(32)));
typedef float F4 __attribute__((vector_size(16)));
}  // namespace

unsigned form_lines_avx2(const LineLaneInputs& in, LineLaneOutputs& out) {
  using Steps = LineLaneSteps<D4, I4, F4, 4>;
  return Steps::lines(in, out, 0) | Steps::lines(in, out, 4) << 4;
}

}  // namespace irr
