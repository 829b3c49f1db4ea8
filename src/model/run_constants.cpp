// Run constants: fixed once per run, in two groups around the report header.
#include "model/logarithm.h"
#include "model/model.h"
#include "model/run_state.h"
#include "numeric/elementary.h"

namespace irr {

void run_constants_group_a(RunState& run_state) {
  run_state.PLANCK = lit(6.626176e-34f);
  run_state.CLIGHT = lit(2.9979245e8f);
  run_state.QELEC = lit(1.6021891e-19f);
  // From the speed of light in metres per second, before it is rescaled.
  run_state.PHOTF = (lit(1.0f) / (run_state.PLANCK * run_state.CLIGHT)) * lit(1.0e-10f);
  run_state.CLIGHT = run_state.CLIGHT * lit(1.0e6f);  // micrometres per second from here on
  run_state.DEG2R = lit(0.0174533f);
  // NDAY - 1 is a 32-bit difference (wrapping, as the integer arithmetic does).
  const auto day = static_cast<std::int32_t>(static_cast<std::uint32_t>(run_state.NDAY) - 1u);
  run_state.DAYA = (integer(day) * lit(6.283185f)) / lit(365.0f);
  run_state.DAYA2 = run_state.DAYA * lit(2.0f);
  run_state.ERV = ((((lit(0.034221f) * cos_(run_state.DAYA)) + lit(1.00011f)) + lit(0.00128f) * sin_(run_state.DAYA)) +
                   lit(0.000719f) * cos_(run_state.DAYA2)) +
                  lit(0.000077f) * sin_(run_state.DAYA2);
}

void run_constants_group_b(RunState& run_state) {
  run_state.SSA0 = lit(0.945f);
  run_state.SSAK = lit(0.095f);
  run_state.ASYM = lit(0.65f);
  run_state.GLOG = ln_or_fail(run_state, lit(1.0f) - run_state.ASYM);
  run_state.FPA = ((run_state.GLOG * lit(0.4129f) + lit(0.1595f)) * run_state.GLOG + lit(1.459f)) * run_state.GLOG;
  run_state.FPB = ((lit(-0.3824f) - run_state.GLOG * lit(0.5874f)) * run_state.GLOG + lit(0.0783f)) * run_state.GLOG;
  run_state.FWD18 = lit(1.0f) - lit(0.5f) * exp_((run_state.FPA + run_state.FPB / lit(1.8f)) / lit(1.8f));
  run_state.OZHR = lit(0.0034536892f);
}

}  // namespace irr
