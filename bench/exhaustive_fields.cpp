// Every single value in each field of the energy line (F7.4, then three
// F10.4): the line rendered on the vector unit against the scalar fields,
// byte for byte, the line end included.  A few seconds on twelve threads.
//   build-bench/exhaustive_fields [THREADS]
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "io/fixed_fields_lanes.h"
#include "io/write_statement.h"

namespace {

constexpr irr::FieldLine kLine = [] {
  irr::FieldLine line;
  line.count = 4;
  line.width = 37;
  const std::uint8_t w[4] = {7, 10, 10, 10};
  for (int k = 0; k < 4; ++k) {
    line.code[k] = irr::kFixedField;
    line.w[k] = w[k];
    line.d[k] = 4;
  }
  return line;
}();
constexpr irr::FixedFieldsControls kControls = irr::fixed_fields_controls(kLine.w, kLine.count);

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(std::thread::hardware_concurrency());
  if (!irr::fixed_fields_lanes_in_use()) {
    std::printf("the fields' lanes are not in use on this processor\n");
    return 0;
  }
  std::atomic<long long> differences{0}, in_lanes{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      long long diff = 0, taken = 0;
      for (std::uint64_t u = static_cast<std::uint64_t>(t); u < (1ull << 32);
           u += static_cast<std::uint64_t>(threads)) {
        const auto bits = static_cast<std::uint32_t>(u);
        float x;
        std::memcpy(&x, &bits, sizeof x);
        // The value in each field in turn, beside values of the common case.
        for (int k = 0; k < 4; ++k) {
          float values[4] = {1.5f, -0.25f, 12.0f, 999.875f};
          values[k] = x;
          char lanes[48], scalar[48];
          std::memset(lanes, '#', sizeof lanes);
          std::memset(scalar, '#', sizeof scalar);
          if (!irr::render_fixed_fields_in_lanes(values, kControls, lanes)) {
            if (std::memcmp(lanes, scalar, sizeof lanes) != 0 && diff++ < 5)
              std::printf("%a in field %d: declined having written\n", x, k);
            continue;
          }
          ++taken;
          irr::write_detail::render_fields<kLine>(values, scalar, std::make_index_sequence<4>{});
          scalar[37] = '\r';
          scalar[38] = '\n';
          if (std::memcmp(lanes, scalar, sizeof lanes) != 0 && diff++ < 5)
            std::printf("%a in field %d: \"%.39s\", the scalar fields \"%.39s\"\n", x, k, lanes, scalar);
        }
      }
      differences += diff;
      in_lanes += taken;
    });
  }
  for (std::thread& th : pool) th.join();
  std::printf("energy line: every single in each field, %lld rendered in lanes, %lld differences\n", in_lanes.load(),
              differences.load());
  return differences == 0 ? 0 : 1;
}
