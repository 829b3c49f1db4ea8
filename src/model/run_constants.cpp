// Run constants: fixed once per run, in two groups around the report header.
#include "model/logarithm.h"
#include "model/model.h"
#include "model/run_state.h"
#include "numeric/elementary.h"

namespace irr {

void run_constants_group_a() {
  S.PLANCK = lit(6.626176e-34f);
  S.CLIGHT = lit(2.9979245e8f);
  S.QELEC = lit(1.6021891e-19f);
  // From the speed of light in metres per second, before it is rescaled.
  S.PHOTF = (lit(1.0f) / (S.PLANCK * S.CLIGHT)) * lit(1.0e-10f);
  S.CLIGHT = S.CLIGHT * lit(1.0e6f);  // micrometres per second from here on
  S.DEG2R = lit(0.0174533f);
  // NDAY - 1 is a 32-bit difference (wrapping, as the integer arithmetic does).
  const auto day = static_cast<std::int32_t>(static_cast<std::uint32_t>(S.NDAY) - 1u);
  S.DAYA = (integer(day) * lit(6.283185f)) / lit(365.0f);
  S.DAYA2 = S.DAYA * lit(2.0f);
  S.ERV = ((((lit(0.034221f) * cos_(S.DAYA)) + lit(1.00011f)) + lit(0.00128f) * sin_(S.DAYA)) +
           lit(0.000719f) * cos_(S.DAYA2)) +
          lit(0.000077f) * sin_(S.DAYA2);
}

void run_constants_group_b() {
  S.SSA0 = lit(0.945f);
  S.SSAK = lit(0.095f);
  S.ASYM = lit(0.65f);
  S.GLOG = ln_or_fail(lit(1.0f) - S.ASYM);
  S.FPA = ((S.GLOG * lit(0.4129f) + lit(0.1595f)) * S.GLOG + lit(1.459f)) * S.GLOG;
  S.FPB = ((lit(-0.3824f) - S.GLOG * lit(0.5874f)) * S.GLOG + lit(0.0783f)) * S.GLOG;
  S.FWD18 = lit(1.0f) - lit(0.5f) * exp_((S.FPA + S.FPB / lit(1.8f)) / lit(1.8f));
  S.OZHR = lit(0.0034536892f);
}

}  // namespace irr
