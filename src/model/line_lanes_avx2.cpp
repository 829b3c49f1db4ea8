// The lines' last steps and a block's own steps four records a step, this
// file compiled for AVX2 (line_lanes_body.h, block_lanes_body.h).
#include <immintrin.h>

#include "model/block_lanes_body.h"
#include "model/line_lanes_body.h"

namespace irr {

namespace {
// Works through a block of eight records as two passes of four lanes, starting at records 0 and 4,
// by giving Vectors4 to the shared step templates and joining the two results with OR. Vectors4
// supplies the vector types and the AVX2 conversions those templates call for; its casts between
// compiler and intrinsic vector types reinterpret bits and change no value.
struct Vectors4 {
  typedef double D __attribute__((vector_size(32)));
  typedef std::int64_t I __attribute__((vector_size(32)));
  typedef std::uint64_t U __attribute__((vector_size(32)));
  typedef float F __attribute__((vector_size(16)));
  static constexpr int W = 4;
  static D widen(F f) { return reinterpret_cast<D>(_mm256_cvtps_pd(reinterpret_cast<__m128>(f))); }
  static F narrow(D d) { return reinterpret_cast<F>(_mm256_cvtpd_ps(reinterpret_cast<__m256d>(d))); }
  static D truncate(D d) {
    return reinterpret_cast<D>(_mm256_round_pd(reinterpret_cast<__m256d>(d), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
  }
  // Gathers the sign bit of each 64-bit lane, which suffices because a lane mask is -1 or 0.
  static unsigned bits(I lanes) { return static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<__m256d>(lanes))); }
  static I lanes(unsigned bits) {
    // Lane j tests bit j alone: bits = 5 leaves 1, 0, 4, 0 after the AND, and comparing with 1, 2,
    // 4, 8 gives -1, 0, -1, 0.
    const __m256i bit = _mm256_setr_epi64x(1, 2, 4, 8);
    const __m256i set = _mm256_and_si256(_mm256_set1_epi64x(bits), bit);
    return reinterpret_cast<I>(_mm256_cmpeq_epi64(set, bit));
  }
};
}  // namespace

unsigned form_lines_avx2(const LineLaneInputs& in, LineLaneOutputs& out) {
  using Steps = LineLaneSteps<Vectors4>;
  // Each pass numbers its lanes from bit 0, so the second is shifted to bits 4 to 7: 0b1111 and
  // 0b0001 join to 0x1F. The passes write separate halves of out, so their order does not matter.
  return Steps::lines(in, out, 0) | Steps::lines(in, out, 4) << 4;
}

unsigned block_exponents_avx2(const BlockRecords& r, const BlockPosition& p, BlockExponents& x) {
  using Steps = BlockLaneSteps<Vectors4>;
  // Joined without a shift, unlike form_lines_avx2: a step returning bits counted from its own
  // first lane would merge record j with record j + 4 here.
  return Steps::exponents(r, p, x, 0) | Steps::exponents(r, p, x, 4);
}

unsigned block_absorbers_avx2(BlockExponents& x, unsigned known) {
  using Steps = BlockLaneSteps<Vectors4>;
  return Steps::absorbers(x, known, 0) | Steps::absorbers(x, known, 4);
}

unsigned block_direct_terms_avx2(const BlockRecords& r, const BlockPosition& p, const BlockExponents& x, BlockValues& v,
                                 unsigned known) {
  using Steps = BlockLaneSteps<Vectors4>;
  return Steps::direct_terms(r, p, x, v, known, 0) | Steps::direct_terms(r, p, x, v, known, 4);
}

unsigned block_exponents_18_avx2(const BlockRecords& r, float w, BlockAirMass18& m) {
  using Steps = BlockLaneSteps<Vectors4>;
  return Steps::exponents_18(r, w, m, 0) | Steps::exponents_18(r, w, m, 4);
}

unsigned block_water_18_avx2(BlockAirMass18& m, unsigned known) {
  using Steps = BlockLaneSteps<Vectors4>;
  // Both passes receive the whole known mask, and the start index tells them apart.
  return Steps::water_18(m, known, 0) | Steps::water_18(m, known, 4);
}

unsigned block_sky_reflectivity_avx2(BlockAirMass18& m, float fwd18) {
  using Steps = BlockLaneSteps<Vectors4>;
  return Steps::sky_reflectivity(m, fwd18, 0) | Steps::sky_reflectivity(m, fwd18, 4);
}

}  // namespace irr
