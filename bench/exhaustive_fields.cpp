// Every single value in each field of the energy line (F7.4, then three
// F10.4): the line rendered on the vector unit against the scalar fields,
// byte for byte, the line end included; and in each field of the photon
// line (F10.5, E10.4), its common case put in two stores against the same
// digits put a character or a pair at a time; the energy line's eight
// lines rendered at once (AVX-512) against the scalar fields, each single
// in each field of a line; the photon line's eight lines rendered at once
// and the values they show against the scalar fields and shown_value, each
// single in each field; and the values the energy line's fields show,
// four lines at a time on the vector unit, against shown_value, each single
// in each field.  About fifteen minutes on fourteen threads.
//   build-bench/exhaustive_fields [THREADS]
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "io/field.h"
#include "io/field_common_case.h"
#include "io/field_shown_value.h"
#include "io/fixed_fields_lanes.h"
#include "io/fixed_lines_lanes.h"
#include "io/fixed_shown_values_lanes.h"
#include "io/photon_lines_lanes.h"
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
constexpr irr::FieldLine kPhotonLine = [] {
  irr::FieldLine line;
  line.count = 3;
  line.width = 30;
  for (int k = 0; k < 3; ++k) {
    line.code[k] = k == 0 ? irr::kFixedField : irr::kExponentField;
    line.w[k] = 10;
    line.d[k] = k == 0 ? 5 : 4;
  }
  return line;
}();
constexpr irr::FixedLinesControls kLinesControls = irr::fixed_lines_controls(kLine.w);
constexpr irr::FixedShownControls kShownControls = irr::fixed_shown_controls(kLine.w, kLine.d);

double shown_in_field(int k, float x) {
  return k == 0 ? irr::shown_value<irr::kFixedField, 7, 4>(x) : irr::shown_value<irr::kFixedField, 10, 4>(x);
}

// The common cases' text put a character or a pair at a time from the
// field's end, as render_fixed_small and render_exponent_small put it for
// every field (the reference for their two-store forms).
template <int Dec>
void fixed_field_by_characters(float x, int w, char* out) {
  const float a = std::fabs(x);
  if (!(a < 1.0e4f)) return irr::render_fixed(x, w, Dec, out);
  constexpr auto kScale = static_cast<std::uint32_t>(irr::kIntegerPowersOfTen[Dec]);
  const std::uint32_t D = irr::fixed_small_digits<Dec>(a);
  const bool minus = std::signbit(x) && D != 0;
  const int blanks = irr::fixed_small_blanks<Dec>(D, minus, w);
  if (blanks < 0) return irr::compose_field(w, -1, false, false, nullptr, 0, out);
  const std::uint32_t whole = D / kScale;
  irr::fill_blanks(out, w);
  char* p = irr::put_fraction_before<Dec>(D % kScale, out + w);
  *--p = '.';
  if (whole != 0) p = irr::put_digits_before(whole, p);
  if (blanks >= 1 && whole == 0) *--p = '0';
  if (minus) *--p = '-';
}

template <int Dec>
void exponent_field_by_characters(float x, int w, char* out) {
  if (!std::isfinite(x) || x == 0.0f) return irr::render_exponent(x, w, Dec, out);
  const auto [D, p] = irr::exponent_small_digits<Dec>(std::fabs(x));
  const bool minus = std::signbit(x);
  const int blanks = irr::exponent_small_blanks<Dec>(minus, w);
  if (blanks < 0) return irr::compose_field(w, -1, false, false, nullptr, 0, out);
  irr::fill_blanks(out, w);
  char* q = irr::put_digit_pair_before(static_cast<unsigned>(p < 0 ? -p : p), out + w);
  *--q = p < 0 ? '-' : '+';
  *--q = 'E';
  q = irr::put_fraction_before<Dec>(D, q);
  *--q = '.';
  if (blanks >= 1) *--q = '0';
  if (minus) *--q = '-';
}

// What a check over every single counts: the differences it found, and
// the values (or lines) the lanes took.
struct Counts {
  long long differences = 0, taken = 0, shown = 0;
};

// check(x, counts) for every single x, split over `threads` threads (none
// when the lanes are not in use), the counts added up.
template <class Check>
Counts every_single(int threads, bool in_use, Check check) {
  std::atomic<long long> differences{0}, taken{0}, shown{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads && in_use; ++t) {
    pool.emplace_back([&, t] {
      Counts c;
      for (std::uint64_t u = static_cast<std::uint64_t>(t); u < (1ull << 32);
           u += static_cast<std::uint64_t>(threads)) {
        const auto bits = static_cast<std::uint32_t>(u);
        float x;
        std::memcpy(&x, &bits, sizeof x);
        check(x, c);
      }
      differences += c.differences;
      taken += c.taken;
      shown += c.shown;
    });
  }
  for (std::thread& th : pool) th.join();
  return {differences.load(), taken.load(), shown.load()};
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(std::thread::hardware_concurrency());
  if (!irr::fixed_fields_lanes_in_use()) {
    std::printf("the fields' lanes are not in use on this processor\n");
    return 0;
  }
  const Counts fields = every_single(threads, true, [&](float x, Counts& c) {
    // The value in each field in turn, beside values of the common case.
    for (int k = 0; k < 4; ++k) {
      float values[4] = {1.5f, -0.25f, 12.0f, 999.875f};
      values[k] = x;
      char lanes[48], scalar[48];
      std::memset(lanes, '#', sizeof lanes);
      std::memset(scalar, '#', sizeof scalar);
      if (!irr::render_fixed_fields_in_lanes(values, kControls, lanes)) {
        if (std::memcmp(lanes, scalar, sizeof lanes) != 0 && c.differences++ < 5)
          std::printf("%a in field %d: declined having written\n", x, k);
        continue;
      }
      ++c.taken;
      irr::write_detail::render_fields<kLine>(values, scalar, std::make_index_sequence<4>{});
      scalar[37] = '\r';
      scalar[38] = '\n';
      if (std::memcmp(lanes, scalar, sizeof lanes) != 0 && c.differences++ < 5)
        std::printf("%a in field %d: \"%.39s\", the scalar fields \"%.39s\"\n", x, k, lanes, scalar);
    }
  });
  std::printf("energy line: every single in each field, %lld rendered in lanes, %lld differences\n", fields.taken,
              fields.differences);
  const Counts photon_fields = every_single(threads, true, [&](float x, Counts& c) {
    char fast[10], by_characters[10];
    irr::render_real_field<irr::kFixedField, 10, 5>(x, fast);
    fixed_field_by_characters<5>(x, 10, by_characters);
    if (std::memcmp(fast, by_characters, 10) != 0 && c.differences++ < 5)
      std::printf("%a in F10.5: \"%.10s\", put a character at a time \"%.10s\"\n", x, fast, by_characters);
    irr::render_real_field<irr::kExponentField, 10, 4>(x, fast);
    exponent_field_by_characters<4>(x, 10, by_characters);
    if (std::memcmp(fast, by_characters, 10) != 0 && c.differences++ < 5)
      std::printf("%a in E10.4: \"%.10s\", put a character at a time \"%.10s\"\n", x, fast, by_characters);
  });
  std::printf("photon line: every single in F10.5 and in E10.4, %lld differences\n", photon_fields.differences);
  const Counts lines = every_single(threads, irr::fixed_lines_lanes_in_use(), [&](float x, Counts& c) {
    // Line j has the value in field j % 4, beside values of the common
    // case (negative ones too).
    float column[4][8];
    const float others[4][2] = {{1.5f, -0.25f}, {-0.25f, 1234.5f}, {12.0f, -999.875f}, {999.875f, 0.0f}};
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < 8; ++j) column[k][j] = j % 4 == k ? x : others[k][j / 4];
    const float* const columns[4] = {column[0], column[1], column[2], column[3]};
    char lanes[8 * 39], scalar[8 * 39];
    std::memset(lanes, '#', sizeof lanes);
    for (int j = 0; j < 8; ++j) {
      const float values[4] = {column[0][j], column[1][j], column[2][j], column[3][j]};
      irr::write_detail::render_fields<kLine>(values, scalar + 39 * j, std::make_index_sequence<4>{});
      scalar[39 * j + 37] = '\r';
      scalar[39 * j + 38] = '\n';
    }
    if (!irr::render_fixed_lines_in_lanes(columns, kLinesControls, lanes)) {
      // declined: nothing written, and a line of the scalar fields is
      // not the common case
      char declined[8 * 39];
      std::memset(declined, '#', sizeof declined);
      const bool common = std::fabs(x) < 1.0e4f && std::memchr(scalar, '*', sizeof scalar) == nullptr;
      if ((common || std::memcmp(lanes, declined, sizeof lanes) != 0) && c.differences++ < 5)
        std::printf("%a: eight lines declined%s\n", x, common ? " in the common case" : " having written");
      return;
    }
    ++c.taken;
    if (std::memcmp(lanes, scalar, sizeof lanes) != 0 && c.differences++ < 5)
      std::printf("%a: eight lines \"%.312s\", the scalar fields \"%.312s\"\n", x, lanes, scalar);
  });
  std::printf("energy line, eight at once: every single in each field, %lld rendered in lanes, %lld differences\n",
              lines.taken, lines.differences);
  const Counts photon_lines = every_single(threads, irr::photon_lines_lanes_in_use(), [&](float x, Counts& c) {
    // Line j has the value in field j % 3, beside values of the common
    // case (negative ones too); lines 6 and 7 only those.
    float column[3][8];
    const float others[3][3] = {
        {0.3125f, -123.5f, 9.99999f}, {1.5e14f, -2.5e-3f, 9.99995e20f}, {-7.0e15f, 1.0f, 3.0e-17f}};
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 8; ++j) column[k][j] = j < 6 && j % 3 == k ? x : others[k][(j + k) % 3];
    const float* const columns[3] = {column[0], column[1], column[2]};
    char lanes[8 * 32], scalar[8 * 32];
    std::memset(lanes, '#', sizeof lanes);
    for (int j = 0; j < 8; ++j) {
      const float values[3] = {column[0][j], column[1][j], column[2][j]};
      irr::write_detail::render_fields<kPhotonLine>(values, scalar + 32 * j, std::make_index_sequence<3>{});
      scalar[32 * j + 30] = '\r';
      scalar[32 * j + 31] = '\n';
    }
    if (irr::render_photon_lines_in_lanes(columns, lanes)) {
      ++c.taken;
      if (std::memcmp(lanes, scalar, sizeof lanes) != 0 && c.differences++ < 5)
        std::printf("%a: photon lines \"%.256s\", the scalar fields \"%.256s\"\n", x, lanes, scalar);
    } else {
      char declined[8 * 32];
      std::memset(declined, '#', sizeof declined);
      if (std::memcmp(lanes, declined, sizeof lanes) != 0 && c.differences++ < 5)
        std::printf("%a: photon lines declined having written\n", x);
    }
    double out[8 * 4];
    for (double& v : out) v = -1.0;
    const unsigned left = irr::photon_shown_values_of_lines(columns, 8, out, 4);
    for (int j = 0; j < 8; ++j) {
      if ((left >> j) & 1u) continue;
      ++c.shown;
      const double want[3] = {irr::shown_value<irr::kFixedField, 10, 5>(column[0][j]),
                              irr::shown_value<irr::kExponentField, 10, 4>(column[1][j]),
                              irr::shown_value<irr::kExponentField, 10, 4>(column[2][j])};
      if ((std::memcmp(&out[4 * j], want, sizeof want) != 0 || !std::isnan(out[4 * j + 3])) && c.differences++ < 5)
        std::printf("%a: photon line %d shown %a %a %a, %a %a %a\n", x, j, out[4 * j], out[4 * j + 1], out[4 * j + 2],
                    want[0], want[1], want[2]);
    }
    if ((left & 0xC0u) != 0 && c.differences++ < 5) std::printf("%a: photon lines of the common case left\n", x);
  });
  std::printf(
      "photon line, eight at once: every single in each field, %lld rendered in lanes, %lld lines shown in lanes, "
      "%lld differences\n",
      photon_lines.taken, photon_lines.shown, photon_lines.differences);
  const Counts shown = every_single(threads, irr::fixed_shown_lanes_in_use(), [&](float x, Counts& c) {
    // Lines j and j + 4 have the value in field j, beside values of the
    // common case.
    float column[4][irr::kFixedShownLinesMost];
    const float others[4] = {1.5f, -0.25f, 12.0f, 999.875f};
    for (int k = 0; k < 4; ++k)
      for (int j = 0; j < irr::kFixedShownLinesMost; ++j) column[k][j] = j % 4 == k ? x : others[k];
    const float* const columns[4] = {column[0], column[1], column[2], column[3]};
    double out[4 * irr::kFixedShownLinesMost];
    const unsigned left = irr::fixed_shown_values_of_lines(columns, 8, kShownControls, out, 4);
    const bool common = std::fabs(x) < 1.0e4f;
    if (left != (common ? 0u : 0xFFu)) {
      if (c.differences++ < 5) std::printf("%a: lines left %x\n", x, left);
      return;
    }
    if (!common) return;
    ++c.taken;
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 4; ++k) {
        const double want = shown_in_field(k, column[k][j]);
        if (std::memcmp(&out[j * 4 + k], &want, sizeof want) != 0 && c.differences++ < 5)
          std::printf("%a in field %d: shown %a in lanes, %a\n", x, k, out[j * 4 + k], want);
      }
  });
  std::printf("energy line's shown values: every single in each field, %lld in lanes, %lld differences\n", shown.taken,
              shown.differences);
  return fields.differences == 0 && photon_fields.differences == 0 && lines.differences == 0 &&
                 photon_lines.differences == 0 && shown.differences == 0
             ? 0
             : 1;
}
