// The fast path of exp, pow and ln.
//
// Where the model rounds a result to single at once, it is formed in double
// alone and kept when a rounding test shows it decides the single:
//   exp_single_fast(x, &f), ln_single_fast(x, &f)   false near a rounding
//                      boundary of single precision (and for results outside
//                      the normal singles), where the extended functions
//                      below decide.
// Everywhere else, table-driven reductions and short polynomials in x87
// extended arithmetic, the low-order terms in double.  Arguments are the
// single values as passed.  Inline: a long double crosses a call through
// memory, which costs more than the arithmetic.
//   exp_fast(x)        any single argument (NaN gives NaN);
//   pow_fast(b, e, &r) a finite positive base other than 1 and a finite
//                      nonzero exponent, with a result within 2^+-60; false
//                      (and no result) outside, where elementary.h takes the
//                      C library's rules;
//   ln_fast(x)         a finite positive argument.
//
// Method of the extended functions.
//
// 2^(s1 + s2 + c), s1 and s2 known exactly, c a small correction:
//   n = round(256 (s1 + s2 + c)) from a double estimate, r = ((s1 - n/256) +
//   s2) + c with |r| < 2^-9 (the subtraction and the first addition are
//   exact: the terms cancel), 2^r - 1 = c1 r + r^2 Q(r) with Q of degree 4
//   (truncation below 2^-78; r^2 Q(r) is below 2^-19 and needs only double
//   coefficients), and 2^(s1+s2+c) = T' + T' (c1 r + q) with T + t =
//   2^((n mod 256)/256) to about 117 bits, T' = T 2^(n div 256) scaled
//   exactly beforehand and q = r^2 Q(r) + t/T in double.
// exp(x) = 2^(x log2 e): log2 e = H + R with H of 32 bits, so s1 = x H is
//   exact for a single x and c = x R.
// log2(b) for a single b = m 2^k, m in [1, 2): with F = 1/(centre of m's
//   1/256 interval) rounded to 10 bits, u = m F - 1 is exact in double and
//   |u| < 2^-8; log2 b = k + H_j + (R_j + log(1 + u) log2 e), where
//   -log2 F = H_j + R_j (H_j of 32 bits) and log(1 + u) = u + u^2 P(u), P of
//   degree 6 (truncation below 2^-72), the second term in double.  Next to 1
//   (the first interval, and the last with m halved) F is 1 and no table
//   term cancels.
// pow(b, e) = 2^(e log2 b): s1 = e k and s2 = e H_j are exact for a single
//   e, c = e (u log2 e + the double terms).  For |e| <= 32 the reduction
//   index comes from log2 b without its polynomial term, which is ready
//   sooner; |r| may then reach 1.2 2^-9, where the truncation is still
//   below 2^-76.
// ln(x) = ln 2 * log2 x, rounded to single by the caller.
//
// Error: the final sum is rounded once and the terms below T' carry errors
// near 2^-70 of the result, so exp and pow are within a little more than
// half a unit in the last place of the 64-bit significand (in tests, 91% of
// results equal the C library's and the rest differ by one unit).  The
// model rounds every result to single before it reaches the report; the
// tests check the model's single values on both paths.
#pragma once

#include <cstdint>
#include <cstring>

#include "numeric/elementary_tables.h"

namespace irr {

namespace fast_detail {

using namespace x87tables;

constexpr double kLog2eFull_d = static_cast<double>(kLog2eFull);
constexpr double kLn2Full_d = static_cast<double>(kLn2Full);
constexpr double kExp2C1_d = static_cast<double>(kExp2C1);
// log2 e as a 21-bit head and the double nearest the rest.
constexpr double kLog2eHead21 = 0x1.71547p+0;
constexpr double kLog2eRest21 = 0x1.94ae0bf85ddf4p-22;

// The reduction index: n = round(t256) for an estimate t256 of 256 times the
// power of two (|t256| < 2^31), in double.  Any integer within one of the
// exact value keeps |r| below 2^-9 + 2^-61.
struct Reduction {
  int n;
  double nd;
};
// 1.5 2^52: a double below 2^51 in magnitude added to it keeps no bit
// below the units, and the sum's low bits are the rounded integer.
inline constexpr double kShifter = 0x1.8p52;
inline Reduction reduce(double t256) {
  const double shifted = t256 + kShifter;
  std::uint64_t bits;
  std::memcpy(&bits, &shifted, sizeof bits);
  return {static_cast<int>(static_cast<std::uint32_t>(bits)), shifted - kShifter};
}

// 2^k as a double, for -1022 <= k <= 1023.
inline double two_to(int k) {
  const std::uint64_t bits = static_cast<std::uint64_t>(k + 1023) << 52;
  double p;
  std::memcpy(&p, &bits, sizeof p);
  return p;
}

// The tail r^2 Q(r), Q of degree 4 (below 2^-19), by Estrin's scheme.
template <typename F>
inline F exp2_tail(F r) {
  const double* a = kExp2Poly;
  const F r2 = r * r;
  return r2 * (a[0] + a[1] * r) + (r2 * r2) * ((a[2] + a[3] * r) + r2 * a[4]);
}

// t/T for each entry of the table, T + t = 2^(i/256): below 2^-64.
struct RelativeTails {
  double v[256];
};
constexpr RelativeTails relative_tails() {
  RelativeTails r{};
  for (int i = 0; i < 256; ++i) r.v[i] = static_cast<double>(kExp2Tail[i] / kExp2Head[i]);
  return r;
}
inline constexpr RelativeTails kExp2RelativeTail = relative_tails();

// 2^(n/256 + r) = T' (1 + t/T) (1 + c1 r + r^2 Q(r)) for |r| < 2^-9 (a
// little more is harmless: the truncation grows as r^7), where T + t =
// 2^(i/256), i = n mod 256, and T' = T 2^k with k = n div 256, scaled
// exactly (2^k is a double: -1022 <= k <= 1023).  With q = r^2 Q(r) + t/T
// (in double: its rounding is 2^-72 of the result) it is formed as T' + T'
// (c1 r + q), dropping (t/T)(c1 r + ...), below 2^-73.  No branch: the x87
// register stack then needs no spills.
// The heads as two doubles: a double load and an addition cost less than
// an extended load.
// rest: the low part and the tail together, 2^(i/256) - high to about
// 2^-106 of it, for the double exp.
struct SplitHeads {
  double high[256], low[256], rest[256];
};
constexpr SplitHeads split_heads() {
  SplitHeads h{};
  for (int i = 0; i < 256; ++i) {
    h.high[i] = static_cast<double>(kExp2Head[i]);
    h.low[i] = static_cast<double>(kExp2Head[i] - h.high[i]);  // exact: at most 11 bits
    h.rest[i] = static_cast<double>((kExp2Head[i] - h.high[i]) + kExp2Tail[i]);
  }
  return h;
}
inline constexpr SplitHeads kExp2SplitHead = split_heads();

inline long double exp2_sum(int n, long double r, long double q) {
  const long double table = static_cast<long double>(kExp2SplitHead.high[n & 255]) + kExp2SplitHead.low[n & 255];
  const long double head = table * two_to(n >> 8);  // floor division
  return head + head * (r * kExp2C1 + q);
}

// 2^(s1 + s2 + c) with n the reduction index: s1 and s2 known exactly, their
// exact sum minus n/256 representable (so the subtraction and the first
// addition are exact), c a small correction; |r| < 2^-9, |n/256| <= 1022.
inline long double exp2_reduced(long double s1, long double s2, long double c, Reduction red) {
  const long double r = ((s1 - static_cast<long double>(red.nd) * 0.00390625) + s2) + c;
  // The tail in extended: r is known only there, and moving it to double
  // and back would cost more.
  return exp2_sum(red.n, r, exp2_tail(r) + kExp2RelativeTail.v[red.n & 255]);
}

// log2 of a positive finite single x = m 2^k: k, the table head H (32 bits),
// and the rest in two parts: u (exact, to be multiplied by log2 e in
// extended) and a double-sized remainder.
struct Log2Parts {
  double k;
  double head;
  double u;
  double rest;  // table rest + u^2 P(u) log2 e
};

inline Log2Parts log2_parts(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  int k = 0;
  if ((bits >> 23) == 0) {  // a denormal: scale it up exactly
    x = x * 16777216.0f;
    std::memcpy(&bits, &x, sizeof bits);
    k = -24;
  }
  k += static_cast<int>(bits >> 23) - 127;  // x = m 2^k, 1 <= m < 2
  const int j = static_cast<int>((bits >> 15) & 0xFF);
  std::uint32_t mbits = (bits & 0x007FFFFFu) | (127u << 23);
  float mf;
  std::memcpy(&mf, &mbits, sizeof mf);
  double m = mf;
  if (j == 255) {  // just below 2: halve, so that m is just below 1
    m = m * 0.5;
    ++k;
  }
  // m F - 1 is exact in double (34 significant bits at most), |u| < 2^-8.
  const double u = m * kLogFactor[j] - 1.0;
  // log(1 + u) = u + u^2 P(u), P(u) = -1/2 + u/3 - ... - u^6/8; the second
  // term is below 2^-17, so double is enough for it.
  const double u2 = u * u;
  const double poly =
      ((-0.5 + u * (1.0 / 3)) + u2 * (-0.25 + u * 0.2)) + (u2 * u2) * ((-1.0 / 6 + u * (1.0 / 7)) + u2 * -0.125);
  return {static_cast<double>(k), kLogHead[j], u, kLogRest[j] + (u2 * poly) * kLog2eFull_d};
}

// The reduced argument of b^e in double: e log2 b - n/256 for the
// reduction index n, 1/16 <= |e| <= 32 and |e log2 b| < 60.  With H21 the
// head cut to 21 bits, e k - n/256 + e H21 is exact in double (e k, e H21
// and e k - n/256 are, and the sum is below 2^-2 in magnitude with its
// lowest bit at 2^-55 or above: at most 53 significant bits); the rest,
// e ((u log2 e + the double terms) + (H - H21)), takes four roundings of at
// most 2^-61 each within the parentheses and one of 2^-60.3 |e| outside,
// and the final sum one of 2^-62 (|r| < 1.2 2^-9).  So the result is within
// 2^-58.7 |e| + 2^-62 of e log2 b - n/256.  In the last interval below 1 (F
// 1, k, H and the table rest 0) the exact part is 0 and the error is
// relative instead: within 2^-51.3 of the value.
inline double reduced_power_in_double(const Log2Parts& l, double e, const Reduction& red) {
  std::uint64_t bits;
  std::memcpy(&bits, &l.head, sizeof bits);
  bits &= 0xFFFFFFFF00000000ull;
  double head21;
  std::memcpy(&head21, &bits, sizeof head21);
  return ((e * l.k - red.nd * 0.00390625) + e * head21) + e * ((l.u * kLog2eFull_d + l.rest) + (l.head - head21));
}

// 2^r - 1 in double for the reduced argument r (|r| < 1.2 2^-9): c1 r +
// r^2 Q(r), the truncation below 2^-76 and the roundings within 2^-61.6;
// an error e in r moves it by at most 0.7 e.
inline double exp2_minus_one_in_double(double r) { return r * kExp2C1_d + exp2_tail(r); }

// The single nearest a when no midpoint between singles lies within
// `margin` units of the double a (the 29 bits a single drops are then not
// within margin of 2^28) and a is zero or of a normal single's size;
// otherwise false.
inline bool single_if_clear(double a, std::uint32_t margin, float* out) {
  std::uint64_t bits;
  std::memcpy(&bits, &a, sizeof bits);
  const auto exponent = static_cast<std::uint32_t>(bits >> 52) & 0x7FFu;
  if (exponent - (1023u - 126u) > 253u && a != 0.0) return false;
  const std::uint32_t dropped = static_cast<std::uint32_t>(bits) & 0x1FFFFFFFu;
  if (dropped - (0x10000000u - margin) <= 2 * margin) return false;
  *out = static_cast<float>(a);
  return true;
}

}  // namespace fast_detail

// exp for a finite single with |x| > 708 (the result beyond 2^+-1021) or
// NaN: the same method with the scale applied to the sum
// (elementary_fast.cpp).
long double exp_fast_wide(float x);

inline long double exp_fast(float x) {
  using namespace fast_detail;
  if (!(x >= -708.0f && x <= 708.0f)) return exp_fast_wide(x);
  if (x == 0.0f) return 1.0L;  // absent absorbers make this common
  const long double xe = x;
  const double xd = x;
  const Reduction red = reduce(xd * (256.0 * kLog2eFull_d));
  // r = x log2 e - n/256: exactly enough in extended (x H is exact), and in
  // double for the polynomial's tail from a 21-bit head of log2 e (x times it
  // is exact in double), so the tail need not wait for the extended r.
  const long double r = (xe * kLog2eHead - static_cast<long double>(red.nd) * 0.00390625) + xe * kLog2eRest;
  const double rd = (xd * kLog2eHead21 - red.nd * 0.00390625) + xd * kLog2eRest21;
  return exp2_sum(red.n, r, exp2_tail(rd) + kExp2RelativeTail.v[red.n & 255]);
}

// exp(x) rounded to single, and exp(x) f for a single f (exact products
// stay so), for a single x, in double alone: an
// approximation A with |A - exp(x)| < 2^-52.4 exp(x) decides the single
// unless a rounding boundary of single precision (a midpoint between two
// singles) lies within 2^-47 of A.  exp(x) is never such a midpoint (it is
// irrational for x != 0), and any result within 2^-47 of it, the C
// library's included, rounds to the same single.  Near a boundary, and for
// results outside the normal singles, false: the extended exp decides.
//
//   n = round(256 x / ln 2), r = (x - n L) - n L' with L + L' = ln 2 / 256,
//   L of 38 bits (n L exact, |n| < 2^15; the first difference exact),
//   |r| < 2^-9.47 within 2^-63; e^r - 1 = r + r^2 (1/2 + r/6) + r^4/24
//   (truncation below 2^-54.3); A = 2^(n div 256) (T + (T p + T')) with
//   T + T' = 2^((n mod 256)/256), the final addition rounding within 2^-53.
namespace fast_detail {
// The constants of exp_single_fast, shared with its vector lanes
// (exp_single_lanes.h).
inline constexpr float kExpSingleLow = -87.0f;  // the arguments taken: low < x < high
inline constexpr float kExpSingleHigh = 88.0f;
inline constexpr double kExpSingle256Log2e = 0x1.71547652b82fep+8;
inline constexpr double kExpSingleLnHigh = 0x1.62e42fefa0000p-9;  // L
inline constexpr double kExpSingleLnLow = 0x1.cf79abc9e3b3ap-48;  // L'
inline constexpr double kExpSingleC3 = 0x1.5555555555555p-3;
inline constexpr double kExpSingleC4 = 0x1.5555555555555p-5;
// 64 units of the double (at least 2^-47 of it) each way are too near.
inline constexpr std::uint32_t kExpSingleMargin = 64;
}  // namespace fast_detail

inline bool exp_single_fast(float x, float* result) {
  using namespace fast_detail;
  if (!(x > kExpSingleLow && x < kExpSingleHigh)) return false;
  const double xd = x;
  const Reduction red = reduce(xd * kExpSingle256Log2e);
  const double r = (xd - red.nd * kExpSingleLnHigh) - red.nd * kExpSingleLnLow;
  const double r2 = r * r;
  const double p = r + (r2 * (0.5 + r * kExpSingleC3) + (r2 * r2) * kExpSingleC4);
  const int i = red.n & 255;
  const double t = kExp2SplitHead.high[i];
  const double a = (t + (t * p + kExp2SplitHead.rest[i])) * two_to(red.n >> 8);
  return single_if_clear(a, kExpSingleMargin, result);
}

// pow_fast with log2 of the base already split (fast_detail::log2_parts).
inline bool pow_fast_with(const fast_detail::Log2Parts& l, float exponent, long double* result) {
  using namespace fast_detail;
  const double e = exponent;
  // Beyond 2^+-60 the error of e log2 b grows with it: not this path's.
  const double lead = (l.k + l.head) + l.u * kLog2eFull_d;
  const double t = e * (lead + l.rest);
  if (!(t < 60.0 && t > -60.0)) return false;
  // The reduction index from log2 b without its polynomial term (off by
  // less than u^2/2 log2 e < 2^-16.4) is ready sooner; for |e| <= 32 it is
  // within 0.1/256 of the exact value, so |r| stays below 1.2 2^-9, where
  // the polynomial's truncation is still below 2^-76.
  const double t_index = (e <= 32.0 && e >= -32.0) ? e * lead : t;
  const Reduction red = reduce(t_index * 256.0);
  const long double ee = exponent;
  // e k and e H are exact; the rest is the small correction.
  const long double c = ee * (static_cast<long double>(l.u) * kLog2eFull + static_cast<long double>(l.rest));
  const long double s1 = ee * static_cast<long double>(l.k);
  const long double s2 = ee * static_cast<long double>(l.head);
  if (e >= 0.0625 ? e <= 32.0 : e <= -0.0625 && e >= -32.0) {
    // The polynomial's tail from r in double, formed beside the extended r
    // (as for exp).
    const double rd = reduced_power_in_double(l, e, red);
    *result = exp2_sum(red.n, ((s1 - static_cast<long double>(red.nd) * 0.00390625) + s2) + c,
                       exp2_tail(rd) + kExp2RelativeTail.v[red.n & 255]);
  } else {
    *result = exp2_reduced(s1, s2, c, red);
  }
  return true;
}

inline bool pow_fast(float base, float exponent, long double* result) {
  return pow_fast_with(fast_detail::log2_parts(base), exponent, result);
}

// Powers in double, for the model's expressions that round at once to
// single: their errors feed a rounding test there (elementary.h).
//
// Both take exponents up to 2 (the model's are 0.45, 0.95 and 1.5), which
// keeps the error of the reduced argument below 2^-57.6.
//
// pow_double(b, e, &r): b^e for a positive finite single b and a single e
// with 1/16 <= |e| <= 2, false when |e log2 b| >= 60.  2^(n/256) (1 + p)
// with p = 2^r - 1 (within 2^-58.1 of it, from the error of r) and the
// table's head and rest, summed as T + (T p + T') with roundings of 2^-62.2
// and finally 2^-53: within 2^-52.8 of b^e (in tests, 2^-52.95 at worst).
//
// one_minus_pow_and_pow_double(b, e1, e2, &d, &r): 1 - b^e1 and b^e2 for a
// single 0 < b < 1, 1/2 <= e1 <= 2 and 1/16 <= e2 <= 2, the logarithm of
// b split once; false when either |e log2 b| >= 60.  Formed without the
// cancellation of 1 - b^e1: when n = 0 (then |e1 log2 b| < 2^-9, so b lies
// in the last interval below 1, where r carries a relative error of
// 2^-51.3) it is -p, within 2^-50.6 of the value; otherwise (1 - T') - (T'
// p + t') with T' + t' = 2^(n/256) scaled exactly, 1 - T' exact for n >=
// -256 and the rest within 2^-57.9 + 2^-52 (1 - b^e1), where 1 - b^e1 >=
// 2^-9.54: within 2^-48 of the value.
inline bool pow_double(float base, float exponent, double* result) {
  using namespace fast_detail;
  const double e = exponent;
  if (!(base > 0.0f && base < __builtin_inff())) return false;
  if (!(e >= 0.0625 ? e <= 2.0 : e <= -0.0625 && e >= -2.0)) return false;
  const Log2Parts l = log2_parts(base);
  const double lead = (l.k + l.head) + l.u * kLog2eFull_d;
  const double t = e * (lead + l.rest);
  if (!(t < 60.0 && t > -60.0)) return false;
  const Reduction red = reduce(e * lead * 256.0);  // as pow_fast_with
  const double p = exp2_minus_one_in_double(reduced_power_in_double(l, e, red));
  const int i = red.n & 255;
  const double head = kExp2SplitHead.high[i];
  *result = (head + (head * p + kExp2SplitHead.rest[i])) * two_to(red.n >> 8);
  return true;
}

inline bool one_minus_pow_and_pow_double(float base, float e1, float e2, double* one_minus_first, double* second) {
  using namespace fast_detail;
  const double a = e1;
  const double b = e2;
  if (!(base > 0.0f && base < 1.0f && a >= 0.5 && a <= 2.0 && b >= 0.0625 && b <= 2.0)) return false;
  const Log2Parts l = log2_parts(base);
  const double lead = (l.k + l.head) + l.u * kLog2eFull_d;
  const double log2b = lead + l.rest;
  if (!(a * log2b > -60.0 && b * log2b > -60.0)) return false;
  const Reduction ra = reduce(a * lead * 256.0);
  const Reduction rb = reduce(b * lead * 256.0);
  const double pa = exp2_minus_one_in_double(reduced_power_in_double(l, a, ra));
  const double pb = exp2_minus_one_in_double(reduced_power_in_double(l, b, rb));
  if (ra.n == 0) {
    *one_minus_first = -pa;
  } else {
    const double scale = two_to(ra.n >> 8);
    const double head = kExp2SplitHead.high[ra.n & 255] * scale;
    *one_minus_first = (1.0 - head) - (head * pa + kExp2SplitHead.rest[ra.n & 255] * scale);
  }
  const int i = rb.n & 255;
  const double head = kExp2SplitHead.high[i];
  *second = (head + (head * pb + kExp2SplitHead.rest[i])) * two_to(rb.n >> 8);
  return true;
}

inline long double ln_fast(float x) {
  using namespace fast_detail;
  const Log2Parts l = log2_parts(x);
  const long double log2x = static_cast<long double>(l.k + l.head) +
                            (static_cast<long double>(l.u) * kLog2eFull + static_cast<long double>(l.rest));
  return log2x * kLn2Full;
}

// ln(x) rounded to single, for a positive finite single x, in double alone:
// the parts of log2 x summed in double, L = (k + H) + (u log2 e + rest),
// are within 2^-51 of log2 x (k + H is exact; where H is 0 the rest carries
// no cancellation), and L ln 2 within 2^-50.3 of ln x.  As for exp, that
// decides the single unless a midpoint between singles lies within 2^-45
// of it (256 units of the double each way); ln x is never one for x != 1,
// and ln 1 is 0 exactly.  Otherwise false: the extended ln decides.
inline bool ln_single_fast(float x, float* result) {
  using namespace fast_detail;
  const Log2Parts l = log2_parts(x);
  const double a = ((l.k + l.head) + (l.u * kLog2eFull_d + l.rest)) * kLn2Full_d;
  return single_if_clear(a, 256, result);
}

}  // namespace irr
