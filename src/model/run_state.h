// The run state: the one flat set of variables through which every step of
// the run exchanges values.  All start at zero.  Reals are single precision
// (see numeric/numeric.h); integers are 32-bit signed.
#pragma once

#include <cstdint>

#include "numeric/numeric.h"

namespace irr {

struct RunState {
  // Read step 1.
  std::int32_t ISURF, NUNITS, NUMSPT;
  // Read step 2.
  Real TAU5, ALPHA, O3, W, TILT, SPR;
  std::int32_t NDAY, NSPEC;
  // Read step 3: six reflectance points, indexed from 1 through at().
  Real RFWAV[6], RFVAL[6];
  // Position read step.
  Real Z, AI;
  // Spectral read step.
  Real WL, ETR, ABW, ABO, ABG;
  // Run constants, group A.
  Real PLANCK, CLIGHT, QELEC, PHOTF, DEG2R, DAYA, DAYA2, ERV;
  // Run constants, group B.
  Real SSA0, SSAK, ASYM, GLOG, FPA, FPB, FWD18, OZHR;
  // Sun geometry and air masses.
  Real CTILT, CINC, CZEN, FWD, AM, AMP, AMO;
  // Spectral transmittances.
  Real SSAL, TRAY, TOZ, TWAT, TGAS, TAUL, TSCA, TABS, TAER, TRAY18, TWAT18, TGAS18, TSCA18, TABS18, SKYR;
  // Horizontal and direct irradiance.
  std::int32_t IRF;
  Real RFSLP, RGND, DNORM, DIFR, DIFA, DIFM, DIFH, CFAC;
  Real GLOB, DIFF;
  // Tilted surface.
  Real DGRT, RDIR, DCIRC, DISOT;
  // Photon units.
  Real PGLOB, EPJ, EPEV, PGEV, PDIR, PDEV;
  // Loop counters.
  std::int32_t IPOS, IWL;
};

extern RunState S;

// Element k (from 1) of a six-point array.
inline Real& at(Real (&a)[6], std::int32_t k) { return a[k - 1]; }

}  // namespace irr
