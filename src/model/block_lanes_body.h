// The steps of block_lanes.h over the vector types and helpers of
// line_lanes_body.h (included by the same files, for the same widths).
// Each step reads and writes the block's arrays whole vectors at a time.
#pragma once

#include "model/block_lanes.h"
#include "model/line_lanes_body.h"

namespace irr {
namespace {

template <class V>
struct BlockLaneSteps {
  using S = LineLaneSteps<V>;
  using D = typename V::D;
  using I = typename V::I;
  static constexpr int W = V::W;

  static D load_double(const double* x) {
    D d;
    __builtin_memcpy(&d, x, sizeof d);
    return d;
  }
  static void store_double(double* out, D d) { __builtin_memcpy(out, &d, sizeof d); }
  // The lanes at .. at + W - 1 of a mask of the block's records.
  static I lanes_of(unsigned bits, int at) { return V::lanes(bits >> at); }
  static unsigned bits_of(I ok, int at) { return V::bits(ok) << at; }

  // The exponents but the absorbers', and the absorbers' bases and
  // numerators.
  static unsigned exponents(const BlockRecords& r, const BlockPosition& p, BlockExponents& x, int at) {
    const D zero = S::all(0.0), one = S::all(1.0);
    const D amp = S::all(p.AMP), amo = S::all(p.AMO), am = S::all(p.AM), o3 = S::all(p.O3), w = S::all(p.W);
    const D abo = S::load(r.ABO + at), abw = S::load(r.ABW + at), abg = S::load(r.ABG + at),
            ssal = S::load(r.SSAL + at), taul = S::load(r.TAUL + at);
    I ok = S::all_int(-1);
    S::store(x.a[0] + at, S::decided(-(amp / load_double(r.rayleigh_divisor + at)), 4, ok));
    S::store(x.a[1] + at, S::decided(-((abo * o3) * amo), 4, ok));
    S::store(x.a[4] + at, S::decided(-((ssal * taul) * am), 4, ok));
    I unscattered_exact = S::all_int(-1);
    const D unscattered = S::sum_noting_exact(one, -ssal, unscattered_exact);
    ok &= unscattered_exact;
    S::store(x.a[5] + at, S::decided(-((unscattered * taul) * am), 4, ok));
    S::store(x.a[6] + at, S::decided(-(taul * am), -1, ok));
    const D water = ((abw * S::all(20.07f)) * w) * am;
    const D gas = (abg * S::all(118.93f)) * amp;
    ok &= (water >= zero) & (gas >= zero);
    S::store(x.base[0] + at, S::decided(water + one, 8, ok));
    S::store(x.base[1] + at, S::decided(gas + one, 8, ok));
    store_double(x.num[0] + at, ((abw * S::all(0.2385f)) * w) * am);
    store_double(x.num[1] + at, (abg * S::all(1.41f)) * amp);
    return bits_of(ok, at);
  }

  // The absorbers' exponents from their powers (known: the records whose
  // two powers pow_double formed).
  static unsigned absorbers(BlockExponents& x, unsigned known, int at) {
    I ok = lanes_of(known, at);
    for (int k = 0; k < 2; ++k) {
      const D num = load_double(x.num[k] + at);
      S::store(x.a[2 + k] + at, -S::decided(num / load_double(x.power[k] + at), 256, ok));
    }
    return bits_of(ok, at);
  }

  // The air-mass-1.8 exponents but the water's, and the water's base and
  // numerator.
  static unsigned exponents_18(const BlockRecords& r, float w_single, BlockAirMass18& m, int at) {
    const D zero = S::all(0.0), one = S::all(1.0), m18 = S::all(1.8f), w = S::all(w_single);
    const D abw = S::load(r.ABW + at), ssal = S::load(r.SSAL + at), taul = S::load(r.TAUL + at);
    I ok = S::all_int(-1);
    S::store(m.a[1] + at, S::decided(-((ssal * taul) * m18), 4, ok));
    I unscattered_exact = S::all_int(-1);
    const D unscattered = S::sum_noting_exact(one, -ssal, unscattered_exact);
    ok &= unscattered_exact;
    S::store(m.a[2] + at, S::decided(-((unscattered * taul) * m18), 4, ok));
    const D water = ((abw * S::all(20.07f)) * w) * m18;
    ok &= water >= zero;
    S::store(m.base + at, S::decided(water + one, 8, ok));
    store_double(m.num + at, ((abw * S::all(0.2385f)) * w) * m18);
    return bits_of(ok, at);
  }

  // TWAT18's exponent from the water's power (known: the records whose
  // power pow_double formed).
  static unsigned water_18(BlockAirMass18& m, unsigned known, int at) {
    I ok = lanes_of(known, at);
    const D num = load_double(m.num + at);
    S::store(m.a[0] + at, -S::decided(num / load_double(m.power + at), 256, ok));
    return bits_of(ok, at);
  }

  static unsigned sky_reflectivity(BlockAirMass18& m, float fwd18, int at) {
    const D zero = S::all(0.0), one = S::all(1.0);
    const D tray = S::load(m.TRAY18 + at), tgas = S::load(m.TGAS18 + at), twat = S::load(m.t[0] + at),
            tsca = S::load(m.t[1] + at), tabs = S::load(m.t[2] + at);
    I exact = S::all_int(-1);
    const D direct = S::sum_noting_exact(one, -tray, exact) * S::all(0.5);
    const D forward = S::sum_noting_exact(one, -S::all(fwd18), exact);
    const D unscattered = S::sum_noting_exact(one, -tsca, exact);
    const D scattered = (forward * tray) * unscattered;
    I ok = exact & (direct >= zero) & (scattered >= zero);
    S::store(m.SKYR + at, S::decided(((tgas * twat) * tabs) * (direct + scattered), 8, ok));
    return bits_of(ok, at);
  }

  // DNORM, DIFR and DIFA from the transmittances (known: the records whose
  // powers of TRAY were formed).
  static unsigned direct_terms(const BlockRecords& r, const BlockPosition& p, const BlockExponents& x, BlockValues& v,
                               unsigned known, int at) {
    const D etr = S::load(r.ETR + at);
    const D tray = S::load(v.t[0] + at), toz = S::load(v.t[1] + at), twat = S::load(v.t[2] + at),
            tgas = S::load(v.t[3] + at), tsca = S::load(v.t[4] + at), tabs = S::load(v.t[5] + at),
            taer = S::load(v.t[6] + at);
    I ok = lanes_of(known, at);
    S::store(v.line_in.DNORM + at, S::decided((((((etr * tray) * toz) * twat) * tgas) * taer), 8, ok));
    const D sky = ((((etr * S::all(p.CZEN)) * toz) * twat) * tgas) * tabs;
    const D one_minus_first = load_double(x.one_minus_first + at);
    // The margin as the scalar test's, bounded so that it converts.
    ok &= one_minus_first > S::all(0x1p-30);
    const D bounded = one_minus_first > S::all(0x1p-30) ? one_minus_first : S::all(1.0);
    const I margin = S::integer_part(S::all(256.0) + S::all(0x1p-9) / bounded);
    S::store(v.line_in.DIFR + at, S::decided((sky * one_minus_first) * S::all(0.5), margin, ok));
    I unscattered_exact = S::all_int(-1);
    const D unscattered = S::sum_noting_exact(S::all(1.0), -tsca, unscattered_exact);
    ok &= unscattered_exact;
    S::store(v.line_in.DIFA + at,
             S::decided(((sky * load_double(x.second + at)) * unscattered) * S::all(p.FWD), 256, ok));
    return bits_of(ok, at);
  }
};

}  // namespace
}  // namespace irr
