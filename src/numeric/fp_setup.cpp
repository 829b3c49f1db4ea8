#include "numeric/fp_setup.h"

#include <cstdint>

namespace irr {

void establish_numeric_rules() {
  // x87 control word: all six exceptions masked (bits 0-5), precision
  // control 11 (64-bit significand), rounding control 00 (nearest).
  const std::uint16_t control = 0x037F;
  __asm__ volatile("fldcw %0" : : "m"(control));
  // MXCSR: all exceptions masked, round to nearest, no flush to zero.
  const std::uint32_t mxcsr = 0x1F80;
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}

NumericRulesSaved enter_numeric_rules() {
  NumericRulesSaved saved;
  __asm__ volatile("fnstcw %0" : "=m"(saved.x87_control));
  __asm__ volatile("stmxcsr %0" : "=m"(saved.mxcsr));
  establish_numeric_rules();
  return saved;
}

void leave_numeric_rules(NumericRulesSaved saved) {
  // The run's exception flags are cleared first: an exception the caller
  // unmasks must not fire at its next x87 instruction for what the run did.
  __asm__ volatile("fnclex");
  __asm__ volatile("fldcw %0" : : "m"(saved.x87_control));
  __asm__ volatile("ldmxcsr %0" : : "m"(saved.mxcsr));
}

bool division_flaw() {
  // Volatile operands keep the compiler from folding the check away.
  volatile long double a = 4195835.0L;
  volatile long double b = 3145727.0L;
  const long double r = a / b * b - a;
  return r < 0.0L;
}

}  // namespace irr
