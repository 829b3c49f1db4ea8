// Method: a = m * 2^e with m an integer below 2^24.  10^n = 5^n * 2^n, so
// a * 10^n = (m * 5^n) * 2^(e+n) and a / 10^n = (m / 5^n) * 2^(e-n).  The
// integer product is exact; the quotient is formed as q = floor(m*2^s / 5^n)
// with s chosen to give q at least 55 bits, plus a sticky bit for a nonzero
// remainder.  Rounding the exact integer (or q with its sticky bit) to 53
// bits by round-to-nearest-even and applying the power of two gives the
// correctly rounded double: every discarded bit is known exactly, so the
// result has no error beyond the one rounding.
#include "io/exact_scale.h"

#include <cmath>
#include <cstdint>

#include "io/powers_of_ten.h"

namespace irr {

namespace {

// A small unsigned integer of up to 40 32-bit limbs: enough for m * 5^n
// with n up to 500 and for the shifted dividends of the quotient.
struct Big {
  static constexpr int kLimbs = 40;
  std::uint32_t w[kLimbs] = {};
  int n = 0;  // limbs in use

  explicit Big(std::uint64_t v = 0) {
    while (v) {
      w[n++] = static_cast<std::uint32_t>(v);
      v >>= 32;
    }
  }
  void mul_small(std::uint32_t f) {
    std::uint64_t carry = 0;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t t = static_cast<std::uint64_t>(w[i]) * f + carry;
      w[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) w[n++] = static_cast<std::uint32_t>(carry);
  }
  int bit_length() const {
    if (n == 0) return 0;
    return 32 * (n - 1) + (32 - __builtin_clz(w[n - 1]));
  }
  bool bit(int i) const { return i / 32 < n && ((w[i / 32] >> (i % 32)) & 1u); }
  void shift_left(int s) {
    if (n == 0 || s == 0) return;
    const int limbs = s / 32, bits = s % 32;
    int m = n + limbs + 1;
    for (int i = m - 1; i >= 0; --i) {
      const int src = i - limbs;
      std::uint32_t hi = (src >= 0 && src < n) ? w[src] : 0;
      std::uint32_t lo = (src - 1 >= 0 && src - 1 < n) ? w[src - 1] : 0;
      w[i] = bits ? (hi << bits) | (lo >> (32 - bits)) : hi;
    }
    n = m;
    trim();
  }
  void trim() {
    while (n > 0 && w[n - 1] == 0) --n;
  }
  // Bits [lo, lo+count) as an integer, count <= 64.
  std::uint64_t bits(int lo, int count) const {
    std::uint64_t r = 0;
    for (int i = count - 1; i >= 0; --i) r = (r << 1) | (bit(lo + i) ? 1u : 0u);
    return r;
  }
  bool any_below(int lo) const {
    for (int i = 0; i < lo; ++i)
      if (bit(i)) return true;
    return false;
  }
};

int compare(const Big& a, const Big& b) {
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  for (int i = a.n - 1; i >= 0; --i)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  return 0;
}

void subtract(Big& a, const Big& b) {  // a -= b, a >= b
  std::int64_t borrow = 0;
  for (int i = 0; i < a.n; ++i) {
    std::int64_t t = static_cast<std::int64_t>(a.w[i]) - (i < b.n ? b.w[i] : 0) - borrow;
    borrow = t < 0;
    a.w[i] = static_cast<std::uint32_t>(t + (borrow << 32));
  }
  a.trim();
}

Big power_of_five(int n) {
  Big p(1);
  for (; n >= 13; n -= 13) p.mul_small(1220703125u);  // 5^13
  std::uint32_t f = 1;
  while (n-- > 0) f *= 5;
  p.mul_small(f);
  return p;
}

// Round q (with its discarded bits below `drop`, and a sticky bit for any
// remainder beyond them) to 53 bits and scale by 2^exp2.
double round_to_double(const Big& q, bool sticky, int exp2) {
  const int len = q.bit_length();
  if (len == 0) return 0.0;
  if (len <= 53 && !sticky) return std::ldexp(static_cast<double>(q.bits(0, len)), exp2);
  const int drop = len > 53 ? len - 53 : 0;
  std::uint64_t top = q.bits(drop, len - drop);
  bool round_up = false;
  if (drop > 0) {
    const bool half = q.bit(drop - 1);
    const bool below = sticky || q.any_below(drop - 1);
    round_up = half && (below || (top & 1u));
  }
  if (round_up) ++top;
  return std::ldexp(static_cast<double>(top), exp2 + drop);
}

void split(float a, std::uint64_t* m, int* e) {
  int ex;
  const float f = std::frexp(a, &ex);  // a = f * 2^ex, 0.5 <= f < 1
  *m = static_cast<std::uint64_t>(std::ldexp(f, 24));
  *e = ex - 24;
}

}  // namespace

double scale_correctly_rounded_by_integers(float a, int n) {
  if (a == 0.0f) return 0.0;
  std::uint64_t m;
  int e;
  split(a, &m, &e);
  if (n >= 0) {
    Big p = power_of_five(n);
    p.mul_small(static_cast<std::uint32_t>(m));
    return round_to_double(p, false, e + n);
  }
  const int k = -n;
  const Big d = power_of_five(k);
  Big num(m);
  const int s = 56 + d.bit_length() - num.bit_length();
  num.shift_left(s > 0 ? s : 0);
  // Restoring division, one quotient bit at a time.
  Big q, r;
  for (int i = num.bit_length() - 1; i >= 0; --i) {
    r.shift_left(1);
    if (r.n == 0 && num.bit(i)) {
      r = Big(1);
    } else if (num.bit(i)) {
      r.w[0] |= 1u;
    }
    q.shift_left(1);
    if (compare(r, d) >= 0) {
      subtract(r, d);
      if (q.n == 0) {
        q = Big(1);
      } else {
        q.w[0] |= 1u;
      }
    }
  }
  return round_to_double(q, r.n != 0, e - k - (s > 0 ? s : 0));
}

double scale_correctly_rounded(float a, int n) {
  if (n >= 0 && n <= kMaxExactPowerOfTen) return static_cast<double>(a) * kExactPowersOfTen[n];
  if (n < 0 && n >= -kMaxExactPowerOfTen) return static_cast<double>(a) / kExactPowersOfTen[-n];
  return scale_correctly_rounded_by_integers(a, n);
}

bool at_least_power_of_ten_by_integers(float a, int k) {
  if (a == 0.0f) return false;
  std::uint64_t m;
  int e;
  split(a, &m, &e);
  // Compare m * 2^e with 5^k * 2^k (k >= 0) or m * 5^|k| * 2^(e+|k|) with 1.
  Big lhs(m), rhs(1);
  int lhs_shift, rhs_shift;
  if (k >= 0) {
    rhs = power_of_five(k);
    lhs_shift = e;
    rhs_shift = k;
  } else {
    lhs = power_of_five(-k);
    lhs.mul_small(static_cast<std::uint32_t>(m));
    lhs_shift = e - k;
    rhs_shift = 0;
  }
  const int common = lhs_shift < rhs_shift ? lhs_shift : rhs_shift;
  lhs.shift_left(lhs_shift - common);
  rhs.shift_left(rhs_shift - common);
  return compare(lhs, rhs) >= 0;
}

}  // namespace irr
