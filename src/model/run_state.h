// The run state: the one flat set of variables through which every step of
// a run exchanges values, one per run.  All start at zero.  Reals are single precision
// (see numeric/numeric.h); integers are 32-bit signed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/numeric.h"

namespace irr {

struct RunState {
  // The parameter file's first line.
  std::int32_t ISURF;   // surface: 1 facing the sun, 2 tilted, 3 horizontal
  std::int32_t NUNITS;  // output units: 1 energy, 2 photon flux per um, other photon flux per eV
  std::int32_t NUMSPT;  // number of sun positions

  // The parameter file's second line: the atmosphere and the counts.
  Real TAU5;           // aerosol optical depth at 0.5 um
  Real ALPHA;          // the aerosol optical depth's wavelength exponent
  Real O3;             // ozone amount (atm-cm)
  Real W;              // precipitable water (cm)
  Real TILT;           // surface tilt from the horizontal (degrees)
  Real SPR;            // surface pressure (mbar)
  std::int32_t NDAY;   // day of the year
  std::int32_t NSPEC;  // number of spectral records to use

  // The parameter file's third line: six ground-reflectance points in
  // ascending wavelength, indexed from 1 through at().
  Real RFWAV[6];  // wavelength of each point (um)
  Real RFVAL[6];  // ground reflectance at each point

  // One sun position (a line of the parameter file).
  Real Z;   // solar zenith angle (degrees)
  Real AI;  // angle of incidence of the direct beam on the surface (degrees)

  // One spectral record (a line of the spectral table).
  Real WL;   // wavelength (um)
  Real ETR;  // extraterrestrial irradiance at the mean distance, then at the day's (W m-2 um-1)
  Real ABW;  // water-vapour absorption coefficient
  Real ABO;  // ozone absorption coefficient
  Real ABG;  // uniformly-mixed-gas absorption coefficient

  // Run constants before the report's header.
  Real PLANCK;  // Planck's constant (J s)
  Real CLIGHT;  // speed of light (m/s, then um/s)
  Real QELEC;   // elementary charge (C), joules per electronvolt
  Real PHOTF;   // photons per joule and micrometre of wavelength, scaled for cm-2
  Real DEG2R;   // radians per degree
  Real DAYA;    // day angle (radians)
  Real DAYA2;   // twice the day angle
  Real ERV;     // earth-sun distance factor of the day (mean distance over the day's, squared)

  // Run constants after the report's header: the aerosol's scattering.
  Real SSA0;   // single-scattering albedo at 0.4 um
  Real SSAK;   // the albedo's wavelength coefficient
  Real ASYM;   // asymmetry factor
  Real GLOG;   // ln(1 - ASYM)
  Real FPA;    // first coefficient of the forward-scattered fraction's fit
  Real FPB;    // second coefficient of the forward-scattered fraction's fit
  Real FWD18;  // forward-scattered fraction at air mass 1.8
  Real OZHR;   // the ozone layer's height over the earth's radius

  // Sun geometry and air masses, once per position.
  Real CTILT;  // cosine of TILT
  Real CINC;   // cosine of AI
  Real CZEN;   // cosine of Z
  Real FWD;    // forward-scattered fraction of the aerosol at Z
  Real AM;     // relative air mass
  Real AMP;    // air mass corrected for the surface pressure
  Real AMO;    // ozone air mass

  // Spectral transmittances along the slant path, then at air mass 1.8 for
  // the sky's reflection.
  Real SSAL;    // single-scattering albedo at WL
  Real TRAY;    // Rayleigh scattering
  Real TOZ;     // ozone absorption
  Real TWAT;    // water-vapour absorption
  Real TGAS;    // uniformly-mixed-gas absorption
  Real TAUL;    // aerosol optical depth at WL
  Real TSCA;    // aerosol scattering
  Real TABS;    // aerosol absorption
  Real TAER;    // aerosol extinction
  Real TRAY18;  // Rayleigh scattering at air mass 1.8
  Real TWAT18;  // water-vapour absorption at air mass 1.8
  Real TGAS18;  // mixed-gas absorption at air mass 1.8
  Real TSCA18;  // aerosol scattering at air mass 1.8
  Real TABS18;  // aerosol absorption at air mass 1.8
  Real SKYR;    // sky reflectivity

  // Ground reflectance, direct and horizontal irradiance (W m-2 um-1).
  std::int32_t IRF;  // upper reflectance point of the interval WL lies in (2 to 6)
  Real RFSLP;        // the interval's slope
  Real RGND;         // ground reflectance at WL
  Real DNORM;        // direct-normal irradiance
  Real DIFR;         // diffuse from Rayleigh scattering
  Real DIFA;         // diffuse from aerosol scattering
  Real DIFM;         // diffuse from multiple reflection between ground and sky
  Real DIFH;         // total horizontal diffuse
  Real CFAC;         // the diffuse correction below 0.45 um
  Real GLOB;         // global on the horizontal, then on the run's surface
  Real DIFF;         // diffuse on the run's surface

  // A tilted or sun-facing surface (W m-2 um-1).
  Real DGRT;   // diffuse reflected from the ground
  Real RDIR;   // the direct beam's transmittance, DNORM / ETR
  Real DCIRC;  // circumsolar diffuse
  Real DISOT;  // isotropic sky diffuse

  // Photon units.
  Real PGLOB;  // global photon flux per um (cm-2 s-1 um-1)
  Real EPJ;    // photon energy (J)
  Real EPEV;   // photon energy (eV)
  Real PGEV;   // global photon flux per eV (cm-2 s-1 eV-1)
  Real PDIR;   // direct-normal photon flux per um
  Real PDEV;   // direct-normal photon flux per eV

  // Loop counters.
  std::int32_t IPOS;  // sun position, from 1
  std::int32_t IWL;   // spectral record, from 1

  // Not shown anywhere: the record's Rayleigh divisor, unrounded, which the
  // slant step forms and the sky step of the same record takes over; and
  // whether a logarithm met a negative argument, which ends the run once the
  // step that met it is over.
  Ext rayleigh_divisor{0.0L};
  bool logarithm_failed = false;
};

// The bytes of the run state's variables, the two members after them not
// included (a comparison of run states by their bytes).
inline constexpr std::size_t kRunStateVariableBytes = offsetof(RunState, rayleigh_divisor);

// Element k (from 1) of a six-point array.
inline Real& at(Real (&a)[6], std::int32_t k) { return a[k - 1]; }

}  // namespace irr
