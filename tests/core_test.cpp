// The core's run against the program's own files: the bundled example's
// report byte for byte, its values as the report's decimals, a failing
// run's report and status, and runs on threads at once.  The trace of the
// input files that the checks read agrees with the program's own steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "run/core_run.h"
#include "run/input_step_items.h"
#include "run/input_steps.h"
#include "run/input_trace.h"
#include "test_support.h"

namespace {

using irr_test::read_file;

// Both files are read anew for each Example, so a test can cut or pass on its own copy of the
// text.
struct Example {
  std::string parameters = read_file(std::string(IRRADSIM_EXAMPLES) + "/IRRADSIM_TAPE1.txt");
  std::string table = read_file(std::string(IRRADSIM_EXAMPLES) + "/IRRADSIM_TAPE2.txt");
};

// These size the buffers in Result and the bounds given to the run, so they must change together
// with the example's parameters.
constexpr int kPositions = 4;  // the example's NUMSPT and NSPEC
constexpr int kRecords = 300;

// The buffers start as NaN so that a value the run never wrote can be told from a computed one.
// After run(), out points into these vectors, so a copied Result would still refer to the buffers
// of the one it was copied from.
struct Result {
  std::vector<double> lines =
      std::vector<double>(std::size_t{kPositions} * kRecords * irr::kSpectralLineFields, std::nan(""));
  std::vector<double> positions = std::vector<double>(std::size_t{kPositions} * irr::kPositionLineValues, std::nan(""));
  irr::CoreOutputs out;
};

irr::TableImage image_of(const std::string& table_text, std::int32_t limit) {
  return irr::read_table_image(reinterpret_cast<const unsigned char*>(table_text.data()),
                               static_cast<std::int64_t>(table_text.size()), limit);
}

void run_on(const std::string& parameters, const irr::TableImage& table, bool report, Result& r,
            irr::SharedTableValues* shared = nullptr) {
  r.out.lines = r.lines.data();
  r.out.position_values = r.positions.data();
  r.out.positions = kPositions;
  r.out.records = kRecords;
  r.out.want_report = report;
  irr::core_run(parameters, table, IRRADSIM_CATALOGUE, r.out, shared);
}

void run(const std::string& parameters, const std::string& table_text, std::int32_t limit, bool report, Result& r) {
  run_on(parameters, image_of(table_text, limit), report, r);
}

bool same_values(const Result& a, const Result& b) {
  return a.out.status == b.out.status &&
         std::memcmp(a.lines.data(), b.lines.data(), a.lines.size() * sizeof(double)) == 0 &&
         std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(double)) == 0;
}

TEST(CoreRun, ExampleReportAndValuesAreThePrograms) {
  const Example e;
  Result r;
  run(e.parameters, e.table, kRecords, true, r);
  ASSERT_EQ(r.out.status, 0) << r.out.failure;
  EXPECT_EQ(r.out.report, read_file(std::string(IRRADSIM_SOURCE) + "/tests/golden/example_report.txt"));
  EXPECT_EQ(r.out.positions_done, kPositions);
  EXPECT_EQ(r.out.lines_done, std::int64_t{kPositions} * kRecords);
  // The first spectral line of the report: " 0.3000" and the rest, as read.
  const std::string& report = r.out.report;
  // Adding 2 steps over the line break to the field's leading blank. If the text is not found,
  // npos + 2 wraps round to 1, which is why the check below compares with npos + 2 and not with
  // npos.
  const std::size_t first = report.find("\r\n 0.3000") + 2;
  ASSERT_NE(first, std::string::npos + 2);
  // The output is the double nearest the printed decimal; a single 0.3 widened to double would be
  // about 0.30000001 and fail here.
  EXPECT_EQ(r.lines[0], 0.3);
  for (int k = 0; k < irr::kSpectralLineFields; ++k) {
    // The first field is 7 characters wide and the others 10, so field 1 starts at offset 7 and
    // field 2 at 7 + 10 = 17. The leading blanks are skipped by stod.
    const std::string field = report.substr(first + (k == 0 ? 0 : 7 + 10 * (k - 1)), k == 0 ? 7 : 10);
    EXPECT_EQ(r.lines[static_cast<std::size_t>(k)], std::stod(field)) << field;
  }
}

TEST(CoreRun, AShortTableFailsAsTheProgramDoes) {
  const Example e;
  Result r;
  // The limit stays at 300, so the image ends with a failed step and holds its status. The run can
  // therefore report that failure itself, and beyond_table_image stays false.
  run(e.parameters, e.table.substr(0, 3000), kRecords, true, r);
  EXPECT_EQ(r.out.status, 4);
  EXPECT_EQ(r.out.failure,
            "The file ends too early: it has fewer values or records than the parameters ask\r\n"
            " for (check NUMSPT and NSPEC), FILE=IRRADSIM_TAPE2.txt, UNIT=2 RECORD=60,\r\n POSITION=0.\r\n");
  // The first position counts as done although only 58 of its 300 lines are.
  EXPECT_EQ(r.out.positions_done, 1);
  EXPECT_EQ(r.out.lines_done, 58);
  // Lines count from 0, so this is the first field of the 59th line: nothing was written past the
  // last line done.
  EXPECT_TRUE(std::isnan(r.lines[58 * irr::kSpectralLineFields]));
  EXPECT_FALSE(r.out.beyond_table_image);
}

TEST(CoreRun, ARunBeyondTheRecordsReadIsMarked) {
  const Example e;
  Result r;
  // The example asks for 300 records but the image stops at 100 with kOk, so it has neither a
  // 101st record nor a failure to give. The mark tells the caller that the image was too short.
  run(e.parameters, e.table, 100, false, r);
  EXPECT_TRUE(r.out.beyond_table_image);
}

TEST(CoreRun, RunsOnThreadsEqualOneAlone) {
  const Example e;
  Result alone;
  run(e.parameters, e.table, kRecords, false, alone);
  // Sized before any thread starts, because each thread keeps a reference to its element and
  // growing the vector would invalidate it.
  std::vector<Result> results(4);
  std::vector<std::thread> threads;
  for (Result& r : results) threads.emplace_back([&] { run(e.parameters, e.table, kRecords, false, r); });
  for (std::thread& t : threads) t.join();
  for (const Result& r : results) {
    EXPECT_EQ(r.out.status, 0);
    // Comparing bytes is stricter than comparing values: it tells 0 from -0, and equal NaN
    // patterns match where == would fail.
    EXPECT_EQ(std::memcmp(r.lines.data(), alone.lines.data(), r.lines.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(r.positions.data(), alone.positions.data(), r.positions.size() * sizeof(double)), 0);
  }
}

// Runs of one table with many ALPHAs (more than the cache keeps) on threads
// at once, sharing the table's aerosol powers, equal the same runs alone
// without them; so does a run asking for fewer records first.
TEST(CoreRun, RunsSharingTheirTableValuesEqualRunsAlone) {
  // Runs of one table whose ALPHAs and reflectance points repeat, some
  // not: on threads with the values they share, each equal to the run
  // alone.
  const Example e;
  const irr::TableImage table = image_of(e.table, kRecords);
  const std::size_t alpha_at = e.parameters.find("1.14");
  const std::size_t points_at = e.parameters.find("0.30 0.08 0.70");
  ASSERT_NE(alpha_at, std::string::npos);
  ASSERT_NE(points_at, std::string::npos);
  const char* points[] = {"0.30 0.08 0.70", "0.30 0.08 0.31", "0.50 0.20 0.70"};
  std::vector<std::string> parameters;
  int k = 0;
  for (const char* alpha : {"1.14", "0.5", "-1", "1.14", "2.2", "0", "1.3", "0.9", "1.14", "3", "-0.2", "1.5"}) {
    std::string p = e.parameters.substr(0, alpha_at) + alpha + e.parameters.substr(alpha_at + 4);
    const std::size_t at = p.find("0.30 0.08 0.70");
    p.replace(at, 14, points[k++ % 3]);
    parameters.push_back(p);
  }
  std::vector<Result> alone(parameters.size());
  for (std::size_t i = 0; i < parameters.size(); ++i) run_on(parameters[i], table, false, alone[i]);
  irr::SharedTableValues shared_values;
  {
    std::string fewer = parameters[0];
    fewer.replace(fewer.find(" 300\r\n"), 6, " 120\r\n");
    Result r;
    run_on(fewer, table, false, r, &shared_values);
    EXPECT_EQ(r.out.status, 0) << r.out.failure;
  }
  std::vector<Result> shared(3 * parameters.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < parameters.size(); ++i)
        run_on(parameters[i], table, false, shared[static_cast<std::size_t>(t) * parameters.size() + i],
               &shared_values);
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < shared.size(); ++k)
    EXPECT_TRUE(same_values(shared[k], alone[k % parameters.size()])) << parameters[k % parameters.size()];
  EXPECT_LE(shared_values.aerosol_powers.kept.size(), irr::kAerosolPowersKept);
  EXPECT_LE(shared_values.walks.kept.size(), irr::kReflectanceWalksKept);
}

// The run state's item of a parameter step by its name in the trace's
// item lists, as a double.
double item_of(const irr::RunState& s, const std::string& name) {
  const std::pair<const char*, const irr::Real*> reals[] = {{"TAU5", &s.TAU5}, {"ALPHA", &s.ALPHA}, {"O3", &s.O3},
                                                            {"W", &s.W},       {"TILT", &s.TILT},   {"SPR", &s.SPR},
                                                            {"Z", &s.Z},       {"AI", &s.AI}};
  const std::pair<const char*, const std::int32_t*> integers[] = {
      {"ISURF", &s.ISURF}, {"NUNITS", &s.NUNITS}, {"NUMSPT", &s.NUMSPT}, {"NDAY", &s.NDAY}, {"NSPEC", &s.NSPEC}};
  for (const auto& [n, v] : reals)
    if (name == n) return v->v;
  for (const auto& [n, v] : integers)
    if (name == n) return *v;
  // The names count from 1 and the arrays from 0, so RFWAV3 is RFWAV[2].
  for (int k = 1; k <= 6; ++k) {
    if (name == "RFWAV" + std::to_string(k)) return s.RFWAV[k - 1].v;
    if (name == "RFVAL" + std::to_string(k)) return s.RFVAL[k - 1].v;
  }
  // This marks the test as failed without stopping it, so an unknown name is caught even when the
  // traced value happens to be 0.
  ADD_FAILURE() << "no item " << name;
  return 0;
}

// The trace names the items the program's steps read, in their order: on
// parameter files of several shapes (values over lines, nulls, repeats),
// every assigned item's value is the one the program's step leaves in the
// run state, read step by step alongside.
TEST(InputTrace, NamesTheItemsTheProgramsStepsRead) {
  const std::string files[] = {
      Example().parameters,
      "2,1,2\r\n0.1 1.2 0.3 1.5 30 1000 100\r\n3\r\n6*0.5 0.9 0.1 1.0 0.2 2.0 0.1 4.0 0.1\r\n20 24\r\n3*\r\n",
      "3 2*2\r\n2*0.25 ,1.5,,1000 2*3\r\n0.3 0.1 0.5 0.1 0.7 0.2 1.0 0.2 2.0 0.1 4.0 0.1\r\n45.5 /\r\n12 13\r\n",
  };
  for (const std::string& text : files) {
    SCOPED_TRACE(text.substr(0, 20));
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto size = static_cast<std::int64_t>(text.size());
    const irr::ParameterTrace trace = irr::trace_parameter_file(bytes, size);
    auto state = std::make_unique<irr::RunState>();
    auto file = std::make_unique<irr::InputFile>();
    // A second, separate read of the same bytes: the trace above has already gone through the
    // whole text.
    irr::open_input_text(*file, 1, "p", bytes, size);
    using Step = irr::IoStatus (*)(irr::RunState&, irr::InputFile&);
    const Step header[] = {irr::read_surface_units_positions, irr::read_atmosphere_and_counts,
                           irr::read_reflectance_points};
    ASSERT_GE(trace.steps.size(), std::size(header));
    for (std::size_t k = 0; k < trace.steps.size(); ++k) {
      const bool in_header = k < std::size(header);
      // The step runs inside this check, advancing the file and filling the state. Its items must
      // be compared before the next pass, since each later sun position overwrites Z and AI.
      ASSERT_EQ((in_header ? header[k] : irr::read_sun_position)(*state, *file), trace.steps[k].status);
      const auto items =
          in_header ? irr::kParameterHeaderSteps[k] : std::span<const irr::StepItem>(irr::kSunPositionItems);
      ASSERT_EQ(items.size(), trace.steps[k].items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        const irr::TracedItem& item = trace.steps[k].items[i];
        // An item that was not assigned has no value of its own from this step, so there is
        // nothing to compare.
        if (item.outcome != irr::ItemOutcome::kAssigned) continue;
        // Singles and 32-bit integers both convert to double exactly, so the comparison needs no
        // tolerance.
        const double traced = items[i].kind == irr::kI ? item.integer : static_cast<double>(item.real);
        EXPECT_EQ(traced, item_of(*state, items[i].name)) << items[i].name;
      }
    }
    // With NUMSPT 2 the trace must have 3 + 2 = 5 steps. A negative count is taken as 0 before the
    // cast, which would otherwise turn it into a huge unsigned number.
    EXPECT_EQ(trace.steps.size(), std::size(header) + static_cast<std::size_t>(std::max(state->NUMSPT, 0)));
  }
}

}  // namespace
