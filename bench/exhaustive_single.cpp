// Every single argument: exp and ln rounded to single on the fast path (the
// double path with its rounding test, and the extended path behind it)
// against the C library's results rounded to single, bit for bit; and the
// double path's vector lanes at every width the processor has against the
// scalar double path, the decision and the single of every argument (for
// exp at AVX-512, its method its own, the single of every argument it
// decides).  About a minute on twelve threads.
//   build-bench/exhaustive_single [THREADS]
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "numeric/elementary.h"
#include "numeric/exp_single_lanes.h"
#include "numeric/power_lanes.h"

namespace {

// The singles of bits 0 ... end - 1, split among the threads in runs of 64:
// the sum of what chunk(x, n) gives for each run x[0..n).
template <class Chunk>
long long over_singles(int threads, std::uint64_t end, Chunk chunk) {
  std::atomic<long long> total{0};
  std::vector<std::thread> pool;
  const auto share = end / static_cast<std::uint64_t>(threads);
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      const std::uint64_t begin = share * static_cast<std::uint64_t>(t);
      const std::uint64_t stop = t + 1 == threads ? end : share * (t + 1ull);
      long long sum = 0;
      float x[64];
      for (std::uint64_t u = begin; u < stop; u += 64) {
        const int n = static_cast<int>(stop - u < 64 ? stop - u : 64);
        for (int i = 0; i < n; ++i) {
          const auto bits = static_cast<std::uint32_t>(u + static_cast<std::uint64_t>(i));
          std::memcpy(&x[i], &bits, sizeof(float));
        }
        sum += chunk(x, n);
      }
      total += sum;
    });
  }
  for (std::thread& th : pool) th.join();
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(std::thread::hardware_concurrency());
  irr::use_reference_math(false);
  std::atomic<long long> exp_differences{0}, ln_differences{0}, exp_declined{0}, ln_declined{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      long long ed = 0, ld = 0, edecl = 0, ldecl = 0;
      for (std::uint64_t u = static_cast<std::uint64_t>(t); u < (1ull << 32);
           u += static_cast<std::uint64_t>(threads)) {
        const auto bits = static_cast<std::uint32_t>(u);
        float x;
        std::memcpy(&x, &bits, sizeof x);
        float unused;
        edecl += !irr::exp_single_fast(x, &unused);
        const long double e = irr::exp_single_(irr::lit(x)).v;
        const long double e_ref = static_cast<float>(expl(static_cast<long double>(x)));
        if (std::memcmp(&e, &e_ref, 10) != 0 && !(std::isnan(e) && std::isnan(e_ref))) {
          if (ed++ < 5) std::printf("exp(%a): %La, the C library %La\n", x, e, e_ref);
        }
        if (x > 0.0f && x < INFINITY) {
          ldecl += !irr::ln_single_fast(x, &unused);
          const long double l = irr::ln_(irr::lit(x)).v;
          const long double l_ref = static_cast<float>(logl(static_cast<long double>(x)));
          if (std::memcmp(&l, &l_ref, 10) != 0) {
            if (ld++ < 5) std::printf("ln(%a): %La, the C library %La\n", x, l, l_ref);
          }
        }
      }
      exp_differences += ed;
      ln_differences += ld;
      exp_declined += edecl;
      ln_declined += ldecl;
    });
  }
  for (std::thread& th : pool) th.join();
  // The lanes: contiguous ranges of the arguments, 64 at a time.
  std::atomic<long long> own_declined{0};
  const long long lane_differences = over_singles(threads, 1ull << 32, [&](const float* x, int n) {
    long long differences = 0;
    float want[64], got[64], single[64];
    bool decided[64];
    for (int i = 0; i < n; ++i) {
      decided[i] = irr::exp_single_fast(x[i], &want[i]);
      single[i] = static_cast<float>(irr::exp_single_(irr::lit(x[i])).v);
    }
    for (const irr::ExpLanes lanes : {irr::ExpLanes::kSse2, irr::ExpLanes::kAvx2, irr::ExpLanes::kAvx512}) {
      if (!irr::exp_lanes_supported(lanes)) continue;
      const std::uint64_t bits = irr::exp_single_fast_lanes(x, got, n, lanes);
      // AVX-512's method is its own: its decisions need only give exp
      // rounded to single (above, against the C library); its declines are
      // counted.
      const bool own_method = lanes == irr::ExpLanes::kAvx512;
      long long declined = 0;
      for (int i = 0; i < n; ++i) {
        const bool lane_decided = ((bits >> i) & 1u) != 0;
        declined += own_method && !lane_decided && x[i] > irr::fast_detail::kExpSingleLow &&
                    x[i] < irr::fast_detail::kExpSingleHigh;
        const bool wrong = own_method ? lane_decided && std::memcmp(&got[i], &single[i], sizeof(float)) != 0
                                      : lane_decided != decided[i] ||
                                            (decided[i] && std::memcmp(&got[i], &want[i], sizeof(float)) != 0);
        if (wrong && differences++ < 5)
          std::printf("exp lanes of %d at %a: %d %a, the scalar path %d %a\n", static_cast<int>(lanes), x[i],
                      lane_decided, got[i], decided[i], want[i]);
      }
      own_declined += declined;
    }
    return differences;
  });
  std::printf("exp lanes: 2^32 arguments at every width the processor has, %lld differences; AVX-512 declined %lld\n",
              lane_differences, own_declined.load());
  // The powers' lanes: the narrower widths against the scalar double path,
  // bit for bit; AVX-512's method its own, its doubles against the extended
  // C library's powers within its bounds, and its decisions within the
  // scalar function's (declining more only where |e log2 b| is next to 60).
  constexpr long double kOwnPowerBound = 0x1.8406003b2ae5cp-53L;  // 2^-52.4
  constexpr long double kOwnOneMinusBound = 0x1p-48L;
  std::atomic<long long> worst_power_bits{0}, worst_one_minus_bits{0};
  const auto note_worst = [](std::atomic<long long>& worst, long double error) {
    const auto bits = static_cast<long long>(error * 0x1p62L);  // the relative error in units of 2^-62
    long long seen = worst.load();
    while (bits > seen && !worst.compare_exchange_weak(seen, bits)) {
    }
  };
  const auto relative = [](long double got, long double want) { return fabsl(got - want) / fabsl(want); };
  // The power pair's lanes on every positive single below 1 (the bases it
  // takes), with the model's exponents.
  const long long pair_differences = over_singles(threads, 0x3F800000, [&](const float* b, int n) {  // the bits of 1
    long long differences = 0;
    double d[64], r[64], ld[64], lr[64];
    bool ok[64];
    for (int i = 0; i < n; ++i) ok[i] = irr::one_minus_pow_and_pow_double(b[i], 0.95f, 1.5f, &d[i], &r[i]);
    for (const irr::ExpLanes lanes : {irr::ExpLanes::kAvx2, irr::ExpLanes::kAvx512}) {
      if (!irr::exp_lanes_supported(lanes)) continue;
      const bool own_method = lanes == irr::ExpLanes::kAvx512;
      const std::uint64_t bits = irr::one_minus_pow_and_pow_double_lanes(b, 0.95f, 1.5f, ld, lr, n, lanes);
      for (int i = 0; i < n; ++i) {
        const bool lok = ((bits >> i) & 1u) != 0;
        bool wrong;
        if (own_method) {
          const long double log_b = logl(static_cast<long double>(b[i]));
          wrong = (lok && !ok[i]) || (!lok && ok[i] && 1.5L * log_b / logl(2.0L) > -59.99L);
          if (lok) {
            const long double e1 = relative(ld[i], -expm1l(static_cast<long double>(0.95f) * log_b));
            const long double e2 = relative(lr[i], powl(static_cast<long double>(b[i]), 1.5L));
            note_worst(worst_one_minus_bits, e1);
            note_worst(worst_power_bits, e2);
            wrong = wrong || e1 >= kOwnOneMinusBound || e2 >= kOwnPowerBound;
          }
        } else {
          wrong = lok != ok[i] || (ok[i] && (std::memcmp(&ld[i], &d[i], sizeof(double)) != 0 ||
                                             std::memcmp(&lr[i], &r[i], sizeof(double)) != 0));
        }
        if (wrong && differences++ < 5)
          std::printf("power pair lanes of %d at %a: %d %a %a, the scalar path %d %a %a\n", static_cast<int>(lanes),
                      b[i], lok, ld[i], lr[i], ok[i], d[i], r[i]);
      }
    }
    return differences;
  });
  std::printf("power pair lanes: every single base below 1, %lld differences\n", pair_differences);
  // The power's lanes on every positive finite single, with the model's
  // exponent of the absorbers.
  const long long power_differences = over_singles(threads, 0x7F800000, [&](const float* b, int n) {  // infinity's
    long long differences = 0;
    double p[64], lp[64];
    bool ok[64];
    for (int i = 0; i < n; ++i) ok[i] = irr::pow_double(b[i], 0.45f, &p[i]);
    for (const irr::ExpLanes lanes : {irr::ExpLanes::kAvx2, irr::ExpLanes::kAvx512}) {
      if (!irr::exp_lanes_supported(lanes)) continue;
      const bool own_method = lanes == irr::ExpLanes::kAvx512;
      const std::uint64_t bits = irr::pow_double_lanes(b, 0.45f, lp, n, lanes);
      for (int i = 0; i < n; ++i) {
        const bool lok = ((bits >> i) & 1u) != 0;
        bool wrong;
        if (own_method) {
          const long double t = static_cast<long double>(0.45f) * log2l(static_cast<long double>(b[i]));
          wrong = (lok && !ok[i]) || (!lok && ok[i] && fabsl(t) < 59.99L);
          if (lok) {
            const long double e =
                relative(lp[i], powl(static_cast<long double>(b[i]), static_cast<long double>(0.45f)));
            note_worst(worst_power_bits, e);
            wrong = wrong || e >= kOwnPowerBound;
          }
        } else {
          wrong = lok != ok[i] || (ok[i] && std::memcmp(&lp[i], &p[i], sizeof(double)) != 0);
        }
        if (wrong && differences++ < 5)
          std::printf("power lanes of %d at %a: %d %a, the scalar path %d %a\n", static_cast<int>(lanes), b[i], lok,
                      lp[i], ok[i], p[i]);
      }
    }
    return differences;
  });
  std::printf("power lanes: every positive finite single, %lld differences\n", power_differences);
  if (irr::exp_lanes_supported(irr::ExpLanes::kAvx512))
    std::printf("power lanes at AVX-512: worst relative errors, power 2^%.2Lf, one minus a power 2^%.2Lf\n",
                log2l(static_cast<long double>(worst_power_bits.load()) * 0x1p-62L),
                log2l(static_cast<long double>(worst_one_minus_bits.load()) * 0x1p-62L));
  std::printf("exp: 2^32 arguments, %lld left to the extended path, %lld differences\n", exp_declined.load(),
              exp_differences.load());
  std::printf("ln: every positive finite single, %lld left to the extended path, %lld differences\n",
              ln_declined.load(), ln_differences.load());
  return exp_differences == 0 && ln_differences == 0 && lane_differences == 0 && pair_differences == 0 &&
                 power_differences == 0
             ? 0
             : 1;
}
