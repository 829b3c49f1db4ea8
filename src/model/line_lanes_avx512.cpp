// The lines' last steps eight records a step, this file compiled for
// AVX-512 (line_lanes_body.h).
#include "model/block_lanes_body.h"
#include "model/line_lanes_body.h"

namespace irr {

namespace {
typedef double D8 __attribute__((vector_size(64)));
typedef std::int64_t I8 __attribute__((vector_size(64)));
typedef float F8 __attribute__((vector_size(32)));
}  // namespace

unsigned form_lines_avx512(const LineLaneInputs& in, LineLaneOutputs& out) {
  return LineLaneSteps<D8, I8, F8, 8>::lines(in, out, 0);
}

unsigned block_exponents_avx512(const BlockRecords& r, const BlockPosition& p, BlockExponents& x) {
  return BlockLaneSteps<D8, I8, F8, 8>::exponents(r, p, x, 0);
}

unsigned block_absorbers_avx512(BlockExponents& x, unsigned known) {
  return BlockLaneSteps<D8, I8, F8, 8>::absorbers(x, known, 0);
}

unsigned block_direct_terms_avx512(const BlockRecords& r, const BlockPosition& p, const BlockExponents& x,
                                   BlockValues& v, unsigned known) {
  return BlockLaneSteps<D8, I8, F8, 8>::direct_terms(r, p, x, v, known, 0);
}

}  // namespace irr
