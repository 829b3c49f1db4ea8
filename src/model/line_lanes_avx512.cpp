// The lines' last steps and a block's own steps eight records a step, this
// file compiled for AVX-512 (line_lanes_body.h, block_lanes_body.h).
//
// GCC's AVX-512 intrinsics start from an undefined register that its
// warning takes for an uninitialised variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "model/block_lanes_body.h"
#include "model/line_lanes_body.h"

namespace irr {

namespace {
// Works through the same eight-record steps in a single pass, since one 512-bit vector holds eight
// doubles and so covers a full block from record 0. Vectors8 gives the shared step templates their
// types and AVX-512 conversions, and each function below instantiates one step with it and returns
// that step's result unchanged, with no halves to join.
struct Vectors8 {
  typedef double D __attribute__((vector_size(64)));
  typedef std::int64_t I __attribute__((vector_size(64)));
  typedef std::uint64_t U __attribute__((vector_size(64)));
  typedef float F __attribute__((vector_size(32)));
  static constexpr int W = 8;
  static D widen(F f) { return reinterpret_cast<D>(_mm512_cvtps_pd(reinterpret_cast<__m256>(f))); }
  static F narrow(D d) { return reinterpret_cast<F>(_mm512_cvtpd_ps(reinterpret_cast<__m512d>(d))); }
  static D truncate(D d) {
    // The immediate's upper four bits, the count of binary fraction digits to keep, are zero here,
    // so the result is a whole number; the lower bits choose rounding toward zero and suppress the
    // inexact exception.
    return reinterpret_cast<D>(
        _mm512_roundscale_pd(reinterpret_cast<__m512d>(d), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
  }
  static unsigned bits(I lanes) {
    // Sets bit j where lane j ANDed with itself is nonzero, which for lanes of -1 or 0 is the
    // lane's truth.
    return _mm512_test_epi64_mask(reinterpret_cast<__m512i>(lanes), reinterpret_cast<__m512i>(lanes));
  }
  static I lanes(unsigned bits) {
    // The mask selects the lanes that receive -1 and zeroes the rest; bits = 5 fills lanes 0 and
    // 2. The cast drops bits above the eighth.
    return reinterpret_cast<I>(_mm512_maskz_set1_epi64(static_cast<__mmask8>(bits), -1));
  }
};
}  // namespace

unsigned form_lines_avx512(const LineLaneInputs& in, LineLaneOutputs& out) {
  // Lane j is record j, so the bits need no shift; form_lines_in_lanes clears those of the
  // filled-up lanes.
  return LineLaneSteps<Vectors8>::lines(in, out, 0);
}

unsigned block_exponents_avx512(const BlockRecords& r, const BlockPosition& p, BlockExponents& x) {
  return BlockLaneSteps<Vectors8>::exponents(r, p, x, 0);
}

unsigned block_absorbers_avx512(BlockExponents& x, unsigned known) {
  return BlockLaneSteps<Vectors8>::absorbers(x, known, 0);
}

unsigned block_direct_terms_avx512(const BlockRecords& r, const BlockPosition& p, const BlockExponents& x,
                                   BlockValues& v, unsigned known) {
  // x is const in this step and v is passed for writing, while the absorber step above takes x
  // itself as modifiable.
  return BlockLaneSteps<Vectors8>::direct_terms(r, p, x, v, known, 0);
}

unsigned block_exponents_18_avx512(const BlockRecords& r, float w, BlockAirMass18& m) {
  return BlockLaneSteps<Vectors8>::exponents_18(r, w, m, 0);
}

unsigned block_water_18_avx512(BlockAirMass18& m, unsigned known) {
  return BlockLaneSteps<Vectors8>::water_18(m, known, 0);
}

unsigned block_sky_reflectivity_avx512(BlockAirMass18& m, float fwd18) {
  return BlockLaneSteps<Vectors8>::sky_reflectivity(m, fwd18, 0);
}

}  // namespace irr
