// The steps of a line after its sky terms (multiple_reflection_in,
// corrected_totals_in, tilted_irradiance_in and photon_fluxes_in of
// model/line_steps.h) for a block of records at once, in double on the
// vector unit, each value's single decided by a rounding test.
//
// Every step reads singles (the run state's, or those the steps before it
// assigned) and assigns one single: the extended expression rounded.  Here
// the same expression is formed in double from the same singles, and its
// single taken only where no rounding boundary lies within the expression's
// margin (single_if_clear's test, elementary_fast.h): then the double and
// the extended value, each within its bound of the exact value, round to
// the same single.  A product of two singles is exact in both (48 bits);
// dividing by 2 is exact; u = 2^-53 (double), 2^-64 (extended).  For each
// step, the roundings after the exact parts, and the margin (in units of
// the double, at least 2^53 (E + E') + 1 for relative bounds E, E'):
//
//   DIFM  = ((DNORM CZEN + (DIFR + DIFA)) RGND SKYR) / (1 - RGND SKYR)
//         six roundings of non-negative terms (the lanes of a negative
//         one, or of RGND SKYR >= 1, decline): E <= 6.001u, margin 16
//   DIFH  = (DIFR + DIFA) + DIFM        two, of non-negative terms: 8
//   DIFH  = DIFH CFAC                   exact: 4
//   GLOB  = DNORM CZEN + DIFH           one, of exact operands: 4
// with a tilted surface:
//   DGRT  = (GLOB RGND (1 - CTILT)) / 2 two (1 - CTILT is exact for
//         CTILT >= 1/2, else at least 1/2: one rounding): 8
//   RDIR  = DNORM / ETR                 one: 4
//   DCIRC = (DIFH RDIR CINC) / CZEN     two (products and quotients of any
//         sign keep relative bounds): 8
//   DISOT = ((1 - RDIR) DIFH (1 + CTILT)) / 2   four (1 - RDIR and 1 +
//         CTILT are exact where they cancel, by Sterbenz's lemma, and at
//         least 1/2 where rounded): 16
//   DIFF  = (DCIRC + DISOT) + DGRT      two, of any sign: the first's
//         error u |s| (s = DCIRC + DISOT) relative to the sum f, so E <= u
//         (1.0001 + 1.0001 |s| / |f|): margin 4 + 2 |s| / |f| (the lanes
//         where |s| / |f| is not below 2^20, or f = 0, decline)
//   GLOB  = DNORM CINC + DIFF           one, of exact operands: 4
// with photon units:
//   PGLOB = GLOB WL PHOTF, PDIR = DNORM WL PHOTF   one each: 4
//   PGEV = (PGLOB WL) / EPEV, PDEV = (PDIR WL) / EPEV   one each: 4
//         (per eV only)
// A NaN, an infinity, a value beyond a normal single's range (other than
// 0) or near a boundary declines its record's lane, whose line is then
// formed on the extended path.  On the reference math path, and at the SSE2
// and scalar widths, the lanes are not in use (line_lanes_in_use) and every
// lane declines.
#pragma once

#include <cstdint>

namespace irr {

inline constexpr int kLineLanesMost = 8;

// The singles the steps read, of n <= kLineLanesMost records (the first
// group), and the position's.
struct LineLaneInputs {
  float DNORM[kLineLanesMost], DIFR[kLineLanesMost], DIFA[kLineLanesMost], RGND[kLineLanesMost], SKYR[kLineLanesMost],
      CFAC[kLineLanesMost], ETR[kLineLanesMost], WL[kLineLanesMost], EPEV[kLineLanesMost];
  float CZEN, CTILT, CINC, PHOTF;
  bool tilted;            // ISURF != 3
  bool photons;           // NUNITS != 1
  bool per_electronvolt;  // and NUNITS != 2
};

// The singles the steps assign (the second group; DGRT ... DISOT with a
// tilted surface, PGLOB and PDIR with photon units, PGEV and PDEV with
// photon units per eV: in photon units per um no field shows them, nothing
// here reads them, and the run state forms them itself, assign_line_values,
// so they are 0 here).
struct LineLaneOutputs {
  float DIFM[kLineLanesMost], DIFH[kLineLanesMost], GLOB[kLineLanesMost], DIFF[kLineLanesMost], DGRT[kLineLanesMost],
      RDIR[kLineLanesMost], DCIRC[kLineLanesMost], DISOT[kLineLanesMost], PGLOB[kLineLanesMost], PGEV[kLineLanesMost],
      PDIR[kLineLanesMost], PDEV[kLineLanesMost];
};

// The lines of records 0 ... n - 1 in lanes: bit j of the result is set
// where record j's every value was decided (its outputs are then the
// extended path's); the other records' outputs are unspecified.
unsigned form_lines_in_lanes(const LineLaneInputs& in, LineLaneOutputs& out, int n);

// Whether form_lines_in_lanes can decide any lane here (a width and math
// path that have the lanes), so that callers gather nothing for it else.
bool line_lanes_in_use();

}  // namespace irr
