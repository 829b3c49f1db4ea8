// The core's run against the program's own files: the bundled example's
// report byte for byte, its values as the report's decimals, a failing
// run's report and status, and runs on threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "run/core_run.h"
#include "test_support.h"

namespace {

using irr_test::read_file;

struct Example {
  std::string parameters = read_file(std::string(IRRADSIM_EXAMPLES) + "/IRRADSIM_TAPE1.txt");
  std::string table = read_file(std::string(IRRADSIM_EXAMPLES) + "/IRRADSIM_TAPE2.txt");
};

constexpr int kPositions = 4;  // the example's NUMSPT and NSPEC
constexpr int kRecords = 300;

struct Result {
  std::vector<double> lines =
      std::vector<double>(std::size_t{kPositions} * kRecords * irr::kSpectralLineFields, std::nan(""));
  std::vector<double> positions = std::vector<double>(std::size_t{kPositions} * irr::kPositionLineValues, std::nan(""));
  irr::CoreOutputs out;
};

void run(const std::string& parameters, const std::string& table_text, std::int32_t limit, bool report, Result& r) {
  const irr::TableImage table = irr::read_table_image(reinterpret_cast<const unsigned char*>(table_text.data()),
                                                      static_cast<std::int64_t>(table_text.size()), limit);
  r.out.lines = r.lines.data();
  r.out.position_values = r.positions.data();
  r.out.positions = kPositions;
  r.out.records = kRecords;
  r.out.want_report = report;
  irr::core_run(parameters, table, IRRADSIM_CATALOGUE, r.out);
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
  const std::size_t first = report.find("\r\n 0.3000") + 2;
  ASSERT_NE(first, std::string::npos + 2);
  EXPECT_EQ(r.lines[0], 0.3);
  for (int k = 0; k < irr::kSpectralLineFields; ++k) {
    const std::string field = report.substr(first + (k == 0 ? 0 : 7 + 10 * (k - 1)), k == 0 ? 7 : 10);
    EXPECT_EQ(r.lines[static_cast<std::size_t>(k)], std::stod(field)) << field;
  }
}

TEST(CoreRun, AShortTableFailsAsTheProgramDoes) {
  const Example e;
  Result r;
  run(e.parameters, e.table.substr(0, 3000), kRecords, true, r);
  EXPECT_EQ(r.out.status, 4);
  EXPECT_EQ(r.out.failure,
            "The file ends too early: it has fewer values or records than the parameters ask\r\n"
            " for (check NUMSPT and NSPEC), FILE=IRRADSIM_TAPE2.txt, UNIT=2 RECORD=60,\r\n POSITION=0.\r\n");
  EXPECT_EQ(r.out.positions_done, 1);
  EXPECT_EQ(r.out.lines_done, 58);
  EXPECT_TRUE(std::isnan(r.lines[58 * irr::kSpectralLineFields]));
  EXPECT_FALSE(r.out.beyond_table_image);
}

TEST(CoreRun, ARunBeyondTheRecordsReadIsMarked) {
  const Example e;
  Result r;
  run(e.parameters, e.table, 100, false, r);
  EXPECT_TRUE(r.out.beyond_table_image);
}

TEST(CoreRun, RunsOnThreadsEqualOneAlone) {
  const Example e;
  Result alone;
  run(e.parameters, e.table, kRecords, false, alone);
  std::vector<Result> results(4);
  std::vector<std::thread> threads;
  for (Result& r : results) threads.emplace_back([&] { run(e.parameters, e.table, kRecords, false, r); });
  for (std::thread& t : threads) t.join();
  for (const Result& r : results) {
    EXPECT_EQ(r.out.status, 0);
    EXPECT_EQ(std::memcmp(r.lines.data(), alone.lines.data(), r.lines.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(r.positions.data(), alone.positions.data(), r.positions.size() * sizeof(double)), 0);
  }
}

}  // namespace
