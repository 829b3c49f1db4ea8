// The lanes' steps of line_lanes.h, written once over the compiler's vector
// types: each including file is compiled for its width's instructions
// (line_lanes_avx2.cpp, line_lanes_avx512.cpp) and instantiates them with
// its vectors V: of V::W doubles (V::D), 64-bit integers (V::I, and
// unsigned V::U) and floats
// (V::F), and the width's own conversions between floats and doubles
// (V::widen, V::narrow: one instruction each, where the compiler's generic
// conversion would take the halves in turn), its truncation toward zero
// (V::truncate), and the lanes' bits, lane j's in bit j (V::bits of lanes
// of -1 or 0, V::lanes of bits: the compiler's lane by lane forms take many
// instructions).
// Each operation is one IEEE operation rounded to nearest on each lane, as
// in the scalar proof (no contraction: -ffp-contract=off); a comparison
// gives -1 in the lanes where it holds, 0 elsewhere.  Nothing here has
// external linkage, so no other file meets code built for these widths.
#pragma once

#include <cstdint>

#include "model/line_lanes.h"

namespace irr {
namespace {

template <class V>
struct LineLaneSteps {
  using D = typename V::D;
  using I = typename V::I;
  using F = typename V::F;
  using U = typename V::U;
  static constexpr int W = V::W;

  static constexpr std::int64_t kMidpoint = 0x10000000;  // 2^28
  static constexpr std::int64_t kDropped = 0x1FFFFFFF;
  static constexpr std::int64_t kLowestExponent = 1023 - 126;
  static constexpr std::int64_t kHighestExponent = 1023 + 127;

  // x in every lane; x - 0 keeps the sign of a zero, as x + 0 would not.
  static D all(double x) { return x - D{}; }
  static I all_int(std::int64_t x) { return I{} + x; }
  static D load(const float* x) {
    F f;
    __builtin_memcpy(&f, x, sizeof f);
    return V::widen(f);
  }
  static void store(float* out, D d) {
    const F f = V::narrow(d);
    __builtin_memcpy(out, &f, sizeof f);
  }
  static D absolute(D d) { return reinterpret_cast<D>(reinterpret_cast<I>(d) & all_int(0x7FFFFFFFFFFFFFFF)); }

  // The integer part of d, for 0 <= d < 2^52: its truncation (one
  // instruction, V::truncate) plus 2^52 is exact, and that sum's bits less
  // those of 2^52 are the integer.  (The compiler's generic conversion to
  // 64-bit integers takes each lane in turn without AVX-512DQ.)
  static I integer_part(D d) {
    return reinterpret_cast<I>(V::truncate(d) + all(0x1p52)) - reinterpret_cast<I>(all(0x1p52));
  }

  // single_if_clear's test on each lane's bits, in one subtraction and one
  // unsigned comparison for each range.  The lanes of a double of a normal
  // single's size, or 0: the magnitude's bits a lie in [low, high + 1)
  // shifted to the exponent field (a NaN's and an infinity's above).
  static I sized(I bits) {
    const U a = reinterpret_cast<U>(bits & all_int(0x7FFFFFFFFFFFFFFF));
    const U low = reinterpret_cast<U>(all_int(kLowestExponent << 52));
    const U span = reinterpret_cast<U>(all_int((kHighestExponent - kLowestExponent + 1) << 52));
    return (a - low < span) | (a == U{});
  }
  // The lanes whose 29 bits that single rounding drops lie within `margin`
  // (0 <= margin < 2^28) of the midpoint 2^28: dropped - (2^28 - margin) in
  // [0, 2 margin], as unsigned.
  static I near(I bits, I margin) {
    const I dropped = bits & all_int(kDropped);
    return reinterpret_cast<U>(dropped - (all_int(kMidpoint) - margin)) <= reinterpret_cast<U>(margin + margin);
  }

  // d's single, as a double: `ok` keeps the lanes whose value lies farther
  // than `margin` units from every rounding boundary and within a normal
  // single's range (or is 0).
  static D decided(D d, I margin, I& ok) {
    const I bits = reinterpret_cast<I>(d);
    ok &= sized(bits) & ~near(bits, margin);
    return V::widen(V::narrow(d));
  }
  // A margin of -1: none (the value is exact in both, a tie rounds alike).
  static D decided(D d, std::int64_t margin, I& ok) {
    if (margin < 0) {
      ok &= sized(reinterpret_cast<I>(d));
      return V::widen(V::narrow(d));
    }
    return decided(d, all_int(margin), ok);
  }
  // No margin in the lanes of `exact`: their value is the exact one, which
  // the extended path meets too (the same single, a tie included).
  static D decided_unless_exact(D d, I margin, I exact, I& ok) {
    const I bits = reinterpret_cast<I>(d);
    ok &= sized(bits) & (exact | ~near(bits, margin));
    return V::widen(V::narrow(d));
  }

  // a + b, and in `exact` the lanes where it is the exact sum (TwoSum: its
  // error, formed exactly, is 0).
  static D sum_noting_exact(D a, D b, I& exact) {
    const D s = a + b;
    const D a_part = s - b;
    const D b_part = s - a_part;
    exact &= ((a - a_part) + (b - b_part)) == all(0.0);
    return s;
  }

  // Lanes at .. at + W - 1: the bits of the lanes decided.
  static unsigned lines(const LineLaneInputs& in, LineLaneOutputs& out, int at) {
    const D zero = all(0.0), one = all(1.0), half = all(0.5);
    const D dnorm = load(in.DNORM + at), difr = load(in.DIFR + at), difa = load(in.DIFA + at),
            rgnd = load(in.RGND + at), skyr = load(in.SKYR + at), cfac = load(in.CFAC + at);
    const D czen = all(in.CZEN);
    // The terms of DIFM non-negative (a NaN fails), and RGND SKYR below 1.
    const D direct = dnorm * czen;
    const D reflected = rgnd * skyr;
    I ok = (direct >= zero) & (difr >= zero) & (difa >= zero) & (rgnd >= zero) & (skyr >= zero) & (reflected < one);
    // Sums of singles are often exact, and then often a tie between two
    // singles: those lanes need no margin.
    I sky_exact = all_int(-1);
    const D sky = sum_noting_exact(difr, difa, sky_exact);
    const D difm = decided((((direct + sky) * rgnd) * skyr) / (one - reflected), 16, ok);
    I difh_exact = sky_exact;
    const D difh_sum = sum_noting_exact(sky, difm, difh_exact);
    const D difh_sky = decided_unless_exact(difh_sum, all_int(8), difh_exact, ok);
    const D difh = decided(difh_sky * cfac, 4, ok);
    const D glob_horizontal = decided(direct + difh, 4, ok);
    D glob = glob_horizontal;
    D diff = difh;
    if (in.tilted) {
      const D ctilt = all(in.CTILT);
      const D cinc = all(in.CINC);
      const D dgrt = decided(((glob_horizontal * rgnd) * (one - ctilt)) * half, 8, ok);
      const D rdir = decided(dnorm / load(in.ETR + at), 4, ok);
      const D dcirc = decided(((difh * rdir) * cinc) / czen, 8, ok);
      const D disot = decided((((one - rdir) * difh) * (one + ctilt)) * half, 16, ok);
      // DIFF's margin grows with the cancellation of its sum; a partial sum
      // of 0 is DCIRC = -DISOT exactly, and DIFF then DGRT in both.
      I diff_exact = all_int(-1);
      const D partial = sum_noting_exact(dcirc, disot, diff_exact);
      const D sum = sum_noting_exact(partial, dgrt, diff_exact);
      const D ratio = partial == zero ? zero : absolute(partial) / absolute(sum);
      const I ratio_small = ratio < all(0x1p20);
      ok &= ratio_small | diff_exact;
      const D bounded = ratio_small ? ratio : zero;  // no NaN or large ratio converted
      const I margin = integer_part(bounded * all(2.0)) + all_int(4);
      diff = decided_unless_exact(sum, margin, diff_exact, ok);
      glob = decided(dnorm * cinc + diff, 4, ok);
      store(out.DGRT + at, dgrt);
      store(out.RDIR + at, rdir);
      store(out.DCIRC + at, dcirc);
      store(out.DISOT + at, disot);
    }
    if (in.photons) {
      const D wl = load(in.WL + at);
      const D photf = all(in.PHOTF);
      const D pglob = decided((glob * wl) * photf, 4, ok);
      store(out.PGLOB + at, pglob);
      const D pdir = decided((dnorm * wl) * photf, 4, ok);
      store(out.PDIR + at, pdir);
      if (in.per_electronvolt) {
        const D epev = load(in.EPEV + at);
        store(out.PGEV + at, decided((pglob * wl) / epev, 4, ok));
        store(out.PDEV + at, decided((pdir * wl) / epev, 4, ok));
      } else {
        store(out.PGEV + at, zero);
        store(out.PDEV + at, zero);
      }
    }
    store(out.DIFM + at, difm);
    store(out.DIFH + at, difh);
    store(out.GLOB + at, glob);
    store(out.DIFF + at, diff);
    return V::bits(ok);
  }
};

}  // namespace
}  // namespace irr
