// Micro-benchmarks of the hot pieces: one read step of a spectral record,
// the model for one record, one spectral line written, and the elementary
// functions on both paths.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/input_file.h"
#include "io/output_file.h"
#include "model/model.h"
#include "model/run_state.h"
#include "numeric/elementary.h"
#include "run/input_steps.h"
#include "run/report.h"

namespace {

using irr::Real;

// The trailing six X's are overwritten in place by mkdtemp, so the template has to be a writable
// array and not a pointer to a literal. The directory is new for each call and the caller must
// remove it; a failure ends the process.
std::string scratch_dir() {
  char tmpl[] = "/tmp/irradsim-micro-XXXXXX";
  if (!::mkdtemp(tmpl)) std::abort();
  return tmpl;
}

// Overwrites the whole state first, so the result does not depend on what the caller held;
// anything a benchmark wants different, such as NUNITS, has to be set after this call.
void set_up_run(irr::RunState& run_state) {
  run_state = irr::RunState{};
  run_state.ISURF = 2;
  run_state.NUNITS = 1;
  run_state.NDAY = 172;
  run_state.TAU5 = Real(0.15f);
  run_state.ALPHA = Real(1.14f);
  run_state.O3 = Real(0.34f);
  run_state.W = Real(1.42f);
  run_state.TILT = Real(37.0f);
  run_state.SPR = Real(1013.0f);
  // The two arrays are parallel: entry k of one goes with entry k of the other, so they must keep
  // the same length as the loop bound.
  const float wav[6] = {0.3f, 0.7f, 0.8f, 1.3f, 2.5f, 4.0f};
  const float val[6] = {0.08f, 0.10f, 0.30f, 0.30f, 0.10f, 0.05f};
  for (int k = 0; k < 6; ++k) {
    run_state.RFWAV[k] = Real(wav[k]);
    run_state.RFVAL[k] = Real(val[k]);
  }
  irr::run_constants_group_a(run_state);
  irr::run_constants_group_b(run_state);
  run_state.Z = Real(40.0f);
  run_state.AI = Real(46.72f);
  irr::begin_sun_position(run_state);
}

void BM_ReadSpectralRecord(benchmark::State& state) {
  const std::string dir = scratch_dir();
  const std::string path = dir + "/table.txt";
  FILE* f = std::fopen(path.c_str(), "wb");
  for (int i = 0; i < 2000; ++i)
    std::fprintf(f, "%.4f    %8.2f  %10.4E  %10.4E  %10.4E\r\n", 0.3 + i * 0.00185, 1500.0 - i * 0.5, 0.0123 * i, 0.0,
                 1.5e-3);
  // Closing flushes the buffered records, so the whole table is in the file before it is opened
  // for reading.
  std::fclose(f);
  irr::InputFile in;
  if (irr::open_input(in, 2, path.c_str()) != irr::kOk) std::abort();
  irr::RunState run_state{};
  int n = 0;
  for (auto _ : state) {
    // Counts the records read since the last rewind, and must match the 2000 written above. On the
    // 2001st iteration n is 2000: the file is rewound and n becomes 1, because the read below then
    // takes the first record. The rewind is timed too, once in 2000 reads.
    if (n++ == 2000) {
      irr::rewind(in);
      n = 1;
    }
    benchmark::DoNotOptimize(irr::read_spectral_record(run_state, in));
  }
  ::close(in.fd);
  // The file goes first, since rmdir removes only an empty directory.
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}
BENCHMARK(BM_ReadSpectralRecord);

void model_for_one_record(benchmark::State& state, bool reference) {
  irr::use_reference_math(reference);
  irr::RunState run_state;
  set_up_run(run_state);
  float wl = 0.3f;
  for (auto _ : state) {
    // The inputs are stored afresh in every iteration, so nothing the call may leave in these
    // fields reaches the next one.
    run_state.IRF = 2;
    run_state.WL = Real(wl);
    run_state.ETR = Real(1500.0f);
    run_state.ABW = Real(0.05f);
    run_state.ABO = Real(0.01f);
    run_state.ABG = Real(0.002f);
    irr::compute_spectral_line(run_state);
    benchmark::DoNotOptimize(run_state.GLOB.v);
    // Sweeps from 0.3 to about 4.0 in some 3700 steps and starts again, so the time is an average
    // over that range, not the cost of one value.
    wl = wl < 4.0f ? wl + 0.001f : 0.3f;
  }
  // The switch outlives this function, and the read and write benchmarks do not set it themselves,
  // so the fast path is put back here.
  irr::use_reference_math(false);
}
void BM_ModelRecordFast(benchmark::State& state) { model_for_one_record(state, false); }
void BM_ModelRecordReference(benchmark::State& state) { model_for_one_record(state, true); }
BENCHMARK(BM_ModelRecordFast);
BENCHMARK(BM_ModelRecordReference);

// One spectral line written, of energy (NUNITS 1) or photon (2) units,
// its values varied over 256 lines as a report's are.
void write_spectral_lines(benchmark::State& state, std::int32_t units) {
  const std::string dir = scratch_dir();
  const std::string path = dir + "/report.txt";
  irr::OutputFile out;
  if (irr::open_output(out, 5, path.c_str()) != irr::kOk) std::abort();
  irr::RunState run_state;
  set_up_run(run_state);
  // Must follow set_up_run, which sets NUNITS to 1.
  run_state.NUNITS = units;
  float scale[256];
  // Runs from 1.0 at k = 0 to about 9.71 at k = 254 (1 + 0.37 * 16 + 0.011 * 254), so GLOB below
  // varies from about 1234.57 down to 127.1 and the digits differ from line to line. The table is
  // filled beforehand to keep this arithmetic out of the timed loop.
  for (int k = 0; k < 256; ++k) scale[k] = 1.0f + 0.37f * static_cast<float>(k % 17) + 0.011f * static_cast<float>(k);
  unsigned k = 0;
  for (auto _ : state) {
    const float s = scale[k++ % 256];
    run_state.WL = Real(0.5123f * s);
    run_state.GLOB = Real(1234.5678f / s);
    run_state.DNORM = Real(987.6543f / s);
    run_state.DIFF = Real(123.4567f / s);
    run_state.PGLOB = Real(4.5678e15f / s);
    run_state.PDIR = Real(2.345e15f / s);
    benchmark::DoNotOptimize(irr::write_spectral_line(run_state, out));
  }
  ::close(out.fd);
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}
void BM_WriteSpectralLine(benchmark::State& state) { write_spectral_lines(state, 1); }
void BM_WriteSpectralLinePhotons(benchmark::State& state) { write_spectral_lines(state, 2); }
BENCHMARK(BM_WriteSpectralLinePhotons);
BENCHMARK(BM_WriteSpectralLine);

// The selector is 0 for exp_, 1 for pow_, 2 for ln_ and anything else for exp_single_. Both
// exponentials get the negated argument, so their results stay between about 0.05 and 0.90.
// Choosing the function happens inside the timed loop.
void elementary(benchmark::State& state, bool reference, int which) {
  irr::use_reference_math(reference);
  float x = 0.1f;
  for (auto _ : state) {
    const irr::Ext a = irr::lit(x);
    long double r = which == 0   ? irr::exp_(-a).v
                    : which == 1 ? irr::pow_(a, irr::lit(0.45f)).v
                    : which == 2 ? irr::ln_(a).v
                                 : irr::exp_single_(-a).v;
    benchmark::DoNotOptimize(r);
    x = x < 3.0f ? x + 0.0001f : 0.1f;
  }
  irr::use_reference_math(false);
}
void BM_ExpFast(benchmark::State& s) { elementary(s, false, 0); }
void BM_ExpReference(benchmark::State& s) { elementary(s, true, 0); }
void BM_PowFast(benchmark::State& s) { elementary(s, false, 1); }
void BM_PowReference(benchmark::State& s) { elementary(s, true, 1); }
void BM_LnFast(benchmark::State& s) { elementary(s, false, 2); }
void BM_LnReference(benchmark::State& s) { elementary(s, true, 2); }
void BM_ExpSingleFast(benchmark::State& s) { elementary(s, false, 3); }
void BM_ExpSingleReference(benchmark::State& s) { elementary(s, true, 3); }
BENCHMARK(BM_ExpFast);
BENCHMARK(BM_ExpReference);
BENCHMARK(BM_PowFast);
BENCHMARK(BM_PowReference);
BENCHMARK(BM_LnFast);
BENCHMARK(BM_LnReference);
BENCHMARK(BM_ExpSingleFast);
BENCHMARK(BM_ExpSingleReference);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace; the registrations above have run
// by the time main starts.
BENCHMARK_MAIN();
