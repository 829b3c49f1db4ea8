// The lines' last steps four records a step, this file compiled for AVX2
// (line_lanes_body.h).
#include "model/block_lanes_body.h"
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

unsigned block_exponents_avx2(const BlockRecords& r, const BlockPosition& p, BlockExponents& x) {
  using Steps = BlockLaneSteps<D4, I4, F4, 4>;
  return Steps::exponents(r, p, x, 0) | Steps::exponents(r, p, x, 4);
}

unsigned block_absorbers_avx2(BlockExponents& x, unsigned known) {
  using Steps = BlockLaneSteps<D4, I4, F4, 4>;
  return Steps::absorbers(x, known, 0) | Steps::absorbers(x, known, 4);
}

unsigned block_direct_terms_avx2(const BlockRecords& r, const BlockPosition& p, const BlockExponents& x, BlockValues& v,
                                 unsigned known) {
  using Steps = BlockLaneSteps<D4, I4, F4, 4>;
  return Steps::direct_terms(r, p, x, v, known, 0) | Steps::direct_terms(r, p, x, v, known, 4);
}

}  // namespace irr
