// Every single argument: exp and ln rounded to single on the fast path (the
// double path with its rounding test, and the extended path behind it)
// against the C library's results rounded to single, bit for bit.  About a
// minute on twelve threads.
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
  std::printf("exp: 2^32 arguments, %lld left to the extended path, %lld differences\n", exp_declined.load(),
              exp_differences.load());
  std::printf("ln: every positive finite single, %lld left to the extended path, %lld differences\n",
              ln_declined.load(), ln_differences.load());
  return exp_differences == 0 && ln_differences == 0 ? 0 : 1;
}
