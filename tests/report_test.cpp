// The report file: the statements of the report, the write statement's
// interpretation of format programs, the block buffer and record counter of
// the output file, and write-out failures.
#include "run/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/format_program.h"
#include "io/output_file.h"
#include "io/write_statement.h"
#include "model/run_state.h"
#include "run/report_statements.h"
#include "test_support.h"

namespace {

// The run state whose values the report's statements write.
irr::RunState run_state{};

// The tests count on this being the capacity of OutputFile's buffer: fill climbs to this value
// before a write-out, and offset then advances by it.
constexpr std::int32_t kBlock = 8192;

// Every string becomes one record closed by CR LF, so "" stands for an empty line and an empty
// list for an empty file.
std::string lines(std::initializer_list<const char*> text) {
  std::string s;
  for (const char* l : text) s += std::string(l) + "\r\n";
  return s;
}

// A report file freshly opened on unit 5 in a directory of its own.
class ReportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // run_state is one object shared by all tests, so it is reset here and again in TearDown;
    // otherwise a value set by one test could show up in another test's lines.
    run_state = irr::RunState{};
    path_ = dir_.file("IRRADSIM_OUTPUT.txt");
    ASSERT_EQ(irr::open_output(out(), 5, path_.c_str()), irr::kOk);
  }
  void TearDown() override {
    // close_and_read sets fd to -1 after closing, so this closes the descriptor just for tests
    // that left the file open, and never closes it twice.
    if (file_->fd >= 0) ::close(file_->fd);
    run_state = irr::RunState{};
  }

  irr::OutputFile& out() { return *file_; }

  // Writes out the buffer, closes the file and returns its bytes.
  std::string close_and_read() {
    // While the file is open it holds whole blocks only, so the bytes still waiting in the buffer
    // must be written out before the file can be read back in full.
    EXPECT_EQ(irr::write_out(out()), irr::kOk);
    ::close(out().fd);
    // Marks the descriptor as closed for TearDown, which would otherwise close a number the system
    // may have handed out again.
    out().fd = -1;
    return irr_test::read_file(path_);
  }

  // Bytes the file holds now.
  std::int64_t file_size() const {
    // The size is asked for by path and not through the descriptor, so it still describes the
    // report file after redirect has pointed the descriptor elsewhere.
    struct stat st;
    EXPECT_EQ(::stat(path_.c_str(), &st), 0);
    return st.st_size;
  }

  // Only the first fill bytes belong to the current block; whatever lies behind them in the buffer
  // is left over and is not returned.
  std::string buffered() const {
    return std::string(reinterpret_cast<const char*>(file_->buffer), static_cast<std::size_t>(file_->fill));
  }

  irr_test::TempDir dir_;
  std::string path_;
  // make_unique value-initialises the object, so members without an initialiser of their own start
  // at zero before open_output fills them in.
  std::unique_ptr<irr::OutputFile> file_ = std::make_unique<irr::OutputFile>();
};

TEST(ReportFileOpen, AnExistingFileIsNeverOverwritten) {
  irr_test::TempDir dir;
  const std::string path = dir.file("IRRADSIM_OUTPUT.txt");
  irr_test::write_file(path, "earlier run\r\n");
  auto file = std::make_unique<irr::OutputFile>();
  EXPECT_EQ(irr::open_output(*file, 5, path.c_str()), irr::kFileExists);
  // Pins the number itself and not just the name, so a renumbered status fails here.
  EXPECT_EQ(irr::kFileExists, 0x4095);
  EXPECT_EQ(irr_test::read_file(path), "earlier run\r\n");
}

TEST_F(ReportFile, OpensAnEmptyFileOnItsUnit) {
  EXPECT_EQ(out().unit, 5);
  EXPECT_STREQ(out().name, path_.c_str());
  EXPECT_EQ(out().record, 0);
  EXPECT_EQ(out().fill, 0);
  EXPECT_EQ(file_size(), 0);
  EXPECT_EQ(close_and_read(), "");
}

// ---------------------------------------------------------------------------
// The statements of the report

void set_worked_example() {
  // Several inputs carry more digits than their fields show, so rounding is part of the expected
  // text: ERV 0.96867 prints as 0.9687, while AM 1.4987 and AMO 1.4960 both print as 1.50.
  run_state.ISURF = 1;
  run_state.NUNITS = 1;
  run_state.NUMSPT = 1;
  run_state.NDAY = 172;
  run_state.ERV = irr::Real(0.96867f);
  run_state.TAU5 = irr::Real(0.27f);
  run_state.ALPHA = irr::Real(1.14f);
  run_state.W = irr::Real(1.42f);
  run_state.O3 = irr::Real(0.344f);
  const float wav[6] = {0.3f, 0.7f, 0.8f, 1.2f, 2.0f, 4.0f};
  const float val[6] = {0.08f, 0.1f, 0.3f, 0.35f, 0.2f, 0.05f};
  // irr::at counts elements from 1 while the local arrays count from 0, hence the k - 1.
  for (int k = 1; k <= 6; ++k) {
    irr::at(run_state.RFWAV, k) = irr::Real(wav[k - 1]);
    irr::at(run_state.RFVAL, k) = irr::Real(val[k - 1]);
  }
  run_state.Z = irr::Real(48.19f);
  run_state.TILT = irr::Real(48.19f);
  run_state.AI = irr::Real(0.0f);
  run_state.AM = irr::Real(1.4987f);
  run_state.SPR = irr::Real(1013.0f);
  run_state.AMP = irr::Real(1.4987f);
  run_state.AMO = irr::Real(1.4960f);
}

// Sets the four values that a spectral line shows when NUNITS is 1; for the other shapes only WL
// can matter, and there only when NUNITS is 2.
void set_energy_values(float wl, float glob, float dnorm, float diff) {
  run_state.WL = irr::Real(wl);
  run_state.GLOB = irr::Real(glob);
  run_state.DNORM = irr::Real(dnorm);
  run_state.DIFF = irr::Real(diff);
}

// The calls follow the order of the lines in the file, and the empty lines come from the
// statements themselves. The four between W6 and Z, for instance, are one closing the reflectance
// block and three opening the position line.
TEST_F(ReportFile, WorkedExampleByteForByte) {
  set_worked_example();
  ASSERT_EQ(irr::write_header_line(out(), 1), irr::kOk);
  ASSERT_EQ(irr::write_units_line(run_state, out()), irr::kOk);
  ASSERT_EQ(irr::write_day_line(run_state, out()), irr::kOk);
  ASSERT_EQ(irr::write_atmosphere_line(run_state, out()), irr::kOk);
  ASSERT_EQ(irr::write_reflectance_block(run_state, out()), irr::kOk);
  ASSERT_EQ(irr::write_position_line(run_state, out()), irr::kOk);
  ASSERT_EQ(irr::write_air_mass_line(run_state, out()), irr::kOk);
  // An energy line is one field of 7 characters and three of 10, each with 4 decimals: " 0.3050"
  // followed by "    6.9163" and so on. That makes 37 characters, or 39 bytes with the line end, a
  // length the block tests below build on.
  set_energy_values(0.305f, 6.9163f, 3.3517f, 3.5746f);
  ASSERT_EQ(irr::write_spectral_line(run_state, out()), irr::kOk);
  set_energy_values(0.31f, 12.0815f, 6.2234f, 5.8581f);
  ASSERT_EQ(irr::write_spectral_line(run_state, out()), irr::kOk);

  EXPECT_EQ(close_and_read(), lines({
                                  " GLOBAL NORMAL AND DIRECT NORMAL",
                                  "  NUNITS=     1   NUMSPT=     1",
                                  "",
                                  "  NDAY =    172   ERV   = 0.9687",
                                  "  TAU5 =   0.27   ALPHA=   1.14   W    =   1.42   O3   =  0.344",
                                  "  W1=  0.30  R1=  0.08",
                                  "  W2=  0.70  R2=  0.10",
                                  "  W3=  0.80  R3=  0.30",
                                  "  W4=  1.20  R4=  0.35",
                                  "  W5=  2.00  R5=  0.20",
                                  "  W6=  4.00  R6=  0.05",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "  Z    =  48.19   TILT =  48.19   AI   =   0.00",
                                  "  AM    =   1.50   SPR  =1013.00   AMP  =   1.50   AMO  =   1.50",
                                  "",
                                  " 0.3050    6.9163    3.3517    3.5746",
                                  " 0.3100   12.0815    6.2234    5.8581",
                              }));
}

TEST_F(ReportFile, HeadersOfTheOtherSurfaces) {
  ASSERT_EQ(irr::write_header_line(out(), 2), irr::kOk);
  ASSERT_EQ(irr::write_header_line(out(), 3), irr::kOk);
  EXPECT_EQ(close_and_read(), lines({" GLOBAL TILT", " GLOBAL HORIZONTAL"}));
}

TEST_F(ReportFile, PhotonLines) {
  // Photon flux: WL, PGLOB, PDIR.
  run_state.NUNITS = 2;
  // The wavelength takes 10 characters with 5 decimals and each flux takes 10 with a 4-digit
  // mantissa. 1.0619e13 is 0.10619E+14, which rounds to 0.1062E+14 and fills its field, so it
  // touches the number before it.
  run_state.WL = irr::Real(0.305f);
  run_state.PGLOB = irr::Real(1.0619e13f);
  run_state.PDIR = irr::Real(5.1463e12f);
  run_state.EPEV = irr::Real(7.0f);  // not shown in this shape
  ASSERT_EQ(irr::write_spectral_line(run_state, out()), irr::kOk);
  // Photon energy, any other NUNITS: EPEV, PGEV, PDEV.
  run_state.EPEV = irr::Real(4.0652f);
  run_state.PGEV = irr::Real(2.6122e12f);
  run_state.PDEV = irr::Real(1.2660e12f);
  // 3, 0 and -1 must all give the same line: only 1 and 2 select shapes of their own, and
  // everything else falls through to photon energy.
  for (const std::int32_t units : {3, 0, -1}) {
    run_state.NUNITS = units;
    ASSERT_EQ(irr::write_spectral_line(run_state, out()), irr::kOk);
  }
  EXPECT_EQ(close_and_read(), lines({"   0.305000.1062E+140.5146E+13", "   4.065200.2612E+130.1266E+13",
                                     "   4.065200.2612E+130.1266E+13", "   4.065200.2612E+130.1266E+13"}));
}

TEST_F(ReportFile, ValuesTooWideOrNotFiniteKeepTheLineLength) {
  // Each integer is one character too long for its field: 1000000 and -100000 need 7 where 6 are
  // available, and 10000000 needs 8 where NDAY has 7. The field is then filled with asterisks, so
  // the columns after it stay in place.
  run_state.NUNITS = 1000000;
  run_state.NUMSPT = -100000;
  run_state.NDAY = 10000000;
  run_state.ERV = irr::Real(std::numeric_limits<float>::quiet_NaN());
  run_state.AM = irr::Real(std::numeric_limits<float>::infinity());
  // 10000.00 takes 8 characters in a field of 7, so a finite value overflows to asterisks just as
  // NaN and the infinities do.
  run_state.SPR = irr::Real(10000.0f);
  run_state.AMP = irr::Real(-std::numeric_limits<float>::infinity());
  run_state.AMO = irr::Real(-1.5f);
  ASSERT_EQ(irr::write_units_line(run_state, out()), irr::kOk);
  ASSERT_EQ(irr::write_day_line(run_state, out()), irr::kOk);
  ASSERT_EQ(irr::write_air_mass_line(run_state, out()), irr::kOk);
  run_state.NUNITS = 2;
  run_state.WL = irr::Real(0.305f);
  // A negative value in an exponent field gives up the zero before the point to make room for the
  // sign: -2.5e-3 becomes -.2500E-02, exactly 10 characters.
  run_state.PGLOB = irr::Real(-2.5e-3f);
  run_state.PDIR = irr::Real(std::numeric_limits<float>::quiet_NaN());
  ASSERT_EQ(irr::write_spectral_line(run_state, out()), irr::kOk);
  EXPECT_EQ(close_and_read(), lines({"  NUNITS=******   NUMSPT=******", "", "  NDAY =*******   ERV   =*******",
                                     "  AM    =*******   SPR  =*******   AMP  =*******   AMO  =  -1.50", "",
                                     "   0.30500-.2500E-02**********"}));
}

// The counter grows at the start of every statement and at every record
// break; each statement leaves an empty current record behind.
TEST_F(ReportFile, RecordCounterPerStatement) {
  set_worked_example();
  // One statement with the number of records it begins, which is one for the statement plus one
  // for each record break it reaches. The reflectance block, for example, has six lines and an
  // empty one, so 7.
  struct Step {
    irr::IoStatus (*write)(irr::RunState&, irr::OutputFile&);
    std::int32_t records;
  };
  // write_header_line takes the surface number and no run state, so a lambda fits it to the common
  // signature. write_spectral_line is overloaded, and the pointer type in Step picks the
  // two-argument form.
  const Step steps[] = {
      {[](irr::RunState&, irr::OutputFile& f) { return irr::write_header_line(f, 1); }, 1},
      {irr::write_units_line, 2},
      {irr::write_day_line, 1},
      {irr::write_atmosphere_line, 1},
      {irr::write_reflectance_block, 7},
      {irr::write_position_line, 4},
      {irr::write_air_mass_line, 2},
      {irr::write_spectral_line, 1},
  };
  std::int32_t expected = 0;
  EXPECT_EQ(out().record, 0);
  for (const Step& s : steps) {
    ASSERT_EQ(s.write(run_state, out()), irr::kOk);
    expected += s.records;
    EXPECT_EQ(out().record, expected);
    // Between statements nothing is pending: column and written are back at 0, so the next
    // statement starts on a clean record.
    EXPECT_EQ(out().column, 0);
    EXPECT_EQ(out().written, 0);
  }
  // Every record begun is a line of the file.
  const std::string text = close_and_read();
  std::int32_t line_count = 0;
  // find is given the position after the last match, and i += 2 steps over the CR LF just counted;
  // without that step the loop would find the same pair for ever.
  for (std::size_t i = 0; (i = text.find("\r\n", i)) != std::string::npos; i += 2) ++line_count;
  EXPECT_EQ(line_count, expected);
}

// ---------------------------------------------------------------------------
// Blocks

// Bytes reach the file in whole blocks while it is open; the rest waits in
// the buffer until the write-out.
TEST_F(ReportFile, FileReceivesWholeBlocks) {
  run_state.NUNITS = 1;
  std::string expected;
  // 600 lines of 39 bytes are 23400 bytes, so two blocks of 8192 reach the file and 7016 bytes are
  // still in the buffer at the end.
  for (int i = 0; i < 600; ++i) {  // 39 bytes a line: about 2.9 blocks
    set_energy_values(0.305f, static_cast<float>(i), 1.0f, -1.0f);
    ASSERT_EQ(irr::write_spectral_line(run_state, out()), irr::kOk);
    char glob[16];
    // "%5d.0000" yields exactly 10 characters for i up to 599, the same as the GLOB field, so the
    // expected text is built without the renderer under test.
    std::snprintf(glob, sizeof glob, "%5d.0000", i);
    expected += std::string(" 0.3050") + glob + "    1.0000   -1.0000\r\n";
    const std::int64_t total = static_cast<std::int64_t>(expected.size());
    const std::int64_t size = file_size();
    ASSERT_EQ(size % kBlock, 0) << i;
    // offset is the file position the next block goes to, and so equals the number of bytes
    // already written out.
    ASSERT_EQ(size, out().offset) << i;
    ASSERT_EQ(size + out().fill, total) << i;
    // fill is never 0 after a statement, because the buffer is emptied only to take in a further
    // character. It may equal kBlock, since a full buffer is allowed to wait.
    ASSERT_GT(out().fill, 0) << i;
    ASSERT_LE(out().fill, kBlock) << i;
    ASSERT_EQ(buffered(), expected.substr(static_cast<std::size_t>(size))) << i;
  }
  EXPECT_EQ(out().offset, 2 * kBlock);
  EXPECT_EQ(close_and_read(), expected);
}

// A full buffer is written out only when one more character arrives.
TEST_F(ReportFile, FullBufferWaitsForTheNextCharacter) {
  run_state.NUNITS = 1;
  set_energy_values(0.305f, 6.9163f, 3.3517f, 3.5746f);
  for (int i = 0; i < 210; ++i) ASSERT_EQ(irr::write_spectral_line(run_state, out()), irr::kOk);  // 8190 bytes
  // A program with nothing but the end step still makes a record: its CR LF brings the 8190 bytes
  // to exactly 8192.
  const std::uint8_t empty_line[] = {irr::kEnd};
  irr::WriteStatement ws;
  irr::begin_write_statement(ws, out(), empty_line);
  ASSERT_EQ(irr::end_write_statement(ws), irr::kOk);
  EXPECT_EQ(out().fill, kBlock);
  EXPECT_EQ(file_size(), 0);
  // The first character of the header is the one that no longer fits, so it causes the write-out
  // and the whole header lands at the start of the emptied buffer.
  ASSERT_EQ(irr::write_header_line(out(), 2), irr::kOk);
  EXPECT_EQ(file_size(), kBlock);
  EXPECT_EQ(buffered(), " GLOBAL TILT\r\n");
  const std::string text = close_and_read();
  // " GLOBAL TILT" is 12 characters, and its line end makes 14.
  EXPECT_EQ(text.size(), static_cast<std::size_t>(kBlock) + 14);
  // Bytes 8188 and 8189 end the last spectral line, and 8190 and 8191 are the empty record, so the
  // header must begin at 8192 with nothing lost or doubled at the seam.
  EXPECT_EQ(text.substr(8188), "\r\n\r\n GLOBAL TILT\r\n");
}

// ---------------------------------------------------------------------------
// Format programs

// Builds a program from its bytes; the end step closes it.
std::vector<std::uint8_t> program(std::initializer_list<std::vector<std::uint8_t>> steps) {
  std::vector<std::uint8_t> p;
  for (const auto& s : steps) p.insert(p.end(), s.begin(), s.end());
  p.push_back(irr::kEnd);
  return p;
}
// The count is a single byte, so one step skips at most 255 columns; wider gaps take several
// steps.
std::vector<std::uint8_t> skip(int n) { return {irr::kBlankSkip, static_cast<std::uint8_t>(n)}; }
// A text step is its code, a length byte and then the characters. The length must fit in one byte,
// so t may have at most 255 characters.
std::vector<std::uint8_t> text(const std::string& t) {
  std::vector<std::uint8_t> s(t.size() + 2);
  s[0] = irr::kText;
  s[1] = static_cast<std::uint8_t>(t.size());
  std::memcpy(s.data() + 2, t.data(), t.size());
  return s;
}
std::vector<std::uint8_t> brk() { return {irr::kRecordBreak}; }
// With repeat left at 0 the plain step is built. Otherwise the repeated form is used, which has a
// different code and carries the count ahead of the width.
std::vector<std::uint8_t> integer_field(int w, int m, int repeat = 0) {
  if (repeat)
    return {0x87, static_cast<std::uint8_t>(repeat), static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(m)};
  return {irr::kIntegerField, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(m)};
}
std::vector<std::uint8_t> fixed_field(int w, int d, int repeat = 0) {
  if (repeat)
    return {0x84, static_cast<std::uint8_t>(repeat), static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(d)};
  return {irr::kFixedField, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(d)};
}
// Exponent steps have one more byte at the end than fixed steps, in both forms. Leaving it out
// would make the interpreter read the rest of the program one byte off.
std::vector<std::uint8_t> exponent_field(int w, int d, int repeat = 0) {
  if (repeat)
    return {0x83, static_cast<std::uint8_t>(repeat), static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(d), 0};
  return {irr::kExponentField, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(d), 0};
}

class FormatProgram : public ReportFile {
 protected:
  // Runs one statement with integer items and returns what it added to the
  // file and to the record counter.
  std::string run_integers(const std::vector<std::uint8_t>& prog, std::initializer_list<std::int32_t> items) {
    // The results of the single items are not looked at here; a failure in any of them is reported
    // by end_write_statement.
    irr::WriteStatement ws;
    irr::begin_write_statement(ws, out(), prog.data());
    for (const std::int32_t v : items) irr::write_integer(ws, v);
    EXPECT_EQ(irr::end_write_statement(ws), irr::kOk);
    return newly_written();
  }
  std::string run_reals(const std::vector<std::uint8_t>& prog, std::initializer_list<float> items) {
    irr::WriteStatement ws;
    irr::begin_write_statement(ws, out(), prog.data());
    for (const float v : items) irr::write_real(ws, v);
    EXPECT_EQ(irr::end_write_statement(ws), irr::kOk);
    return newly_written();
  }
  // Counts from the previous call, not from the previous statement, so a test must call it after
  // every run whose records it wants to count separately.
  std::int32_t records_added() {
    const std::int32_t n = out().record - records_seen_;
    records_seen_ = out().record;
    return n;
  }

 private:
  // taken_ is a position in the buffer, so this works only while the test's output stays within
  // the first block. After a write-out the buffer starts over, and taken_ would point at the wrong
  // bytes or past the end, where substr throws.
  std::string newly_written() {
    std::string all = buffered();
    std::string added = all.substr(taken_);
    taken_ = all.size();
    return added;
  }
  std::size_t taken_ = 0;
  std::int32_t records_seen_ = 0;
};

TEST_F(FormatProgram, BlankSkipsAtTheEndOfARecordLeaveNoBlanks) {
  EXPECT_EQ(run_integers(program({skip(2), text("AB"), skip(4)}), {}), "  AB\r\n");
  // A skip before a record break is dropped just like one before the end of the statement, and a
  // record made of nothing but a skip comes out empty.
  EXPECT_EQ(run_integers(program({text("A"), skip(3), brk(), skip(2), text("B"), skip(5), brk(), skip(1)}), {}),
            "A\r\n  B\r\n\r\n");
  EXPECT_EQ(run_integers(program({skip(3)}), {}), "\r\n");
  // Blank skips are owed until text or a field follows, and add up.
  EXPECT_EQ(
      run_integers(program({skip(2), skip(3), text("X"), integer_field(3, 1), skip(1), integer_field(2, 1), skip(6)}),
                   {7, -4}),
      "     X  7 -4\r\n");
  // The blanks owed are the sum over consecutive steps, here 200 + 55 = 255, and are put only when
  // the Z arrives.
  EXPECT_EQ(run_integers(program({skip(200), skip(55), text("Z")}), {}), std::string(255, ' ') + "Z\r\n");
}

TEST_F(FormatProgram, LeadingAndTrailingRecordBreaks) {
  // Each break ends the current record even if it is empty, so three leading breaks give three
  // empty lines and the text becomes the fourth record.
  EXPECT_EQ(run_integers(program({brk(), brk(), brk(), text("T")}), {}), "\r\n\r\n\r\nT\r\n");
  EXPECT_EQ(records_added(), 4);
  // A trailing break begins a record that the end of the statement then closes, which leaves an
  // empty line after the T.
  EXPECT_EQ(run_integers(program({text("T"), brk()}), {}), "T\r\n\r\n");
  EXPECT_EQ(records_added(), 2);
}

TEST_F(FormatProgram, RepeatCountServesThatManyItems) {
  const auto prog = program({text("<"), integer_field(4, 1, 3), text(">")});
  EXPECT_EQ(run_integers(prog, {1, 2, 3}), "<   1   2   3>\r\n");
  EXPECT_EQ(records_added(), 1);
  // Two more items than the step serves: the program restarts for them, and
  // the statement ends in the middle of the repeated step.
  EXPECT_EQ(run_integers(prog, {1, 2, 3, 4, 5}), "<   1   2   3>\r\n<   4   5\r\n");
  EXPECT_EQ(records_added(), 2);
  const auto reals = program({fixed_field(6, 2), exponent_field(10, 4, 2)});
  // One pass serves three items, one fixed and two exponent fields. The fourth value, 4.0,
  // therefore starts a new record in the fixed field.
  EXPECT_EQ(run_reals(reals, {1.5f, 2.0f, -3.0f, 4.0f}), "  1.500.2000E+01-.3000E+01\r\n  4.00\r\n");
  EXPECT_EQ(records_added(), 2);
}

TEST_F(FormatProgram, EndStepRestartsWithANewRecord) {
  const auto prog = program({skip(3), text("<"), fixed_field(5, 1), text(">"), skip(4)});
  // The leading skip applies anew in each record, while the trailing skip(4) is dropped at every
  // restart as it is at the end.
  EXPECT_EQ(run_reals(prog, {1.0f, 2.0f, 3.0f}), "   <  1.0>\r\n   <  2.0>\r\n   <  3.0>\r\n");
  EXPECT_EQ(records_added(), 3);
  // A restart begins again after the program's leading record break.
  const auto with_break = program({brk(), integer_field(2, 1)});
  // The restart ends the record holding 1, and then the leading break runs again and ends an empty
  // one. Each item thus costs two records, four in all.
  EXPECT_EQ(run_integers(with_break, {1, 2}), "\r\n 1\r\n\r\n 2\r\n");
  EXPECT_EQ(records_added(), 4);
}

TEST_F(FormatProgram, FinishStopsAtTheFirstFieldStep) {
  const auto prog =
      program({text("A"), integer_field(2, 1), brk(), text("B"), skip(2), integer_field(2, 1), text("C")});
  // Once the items have run out, the program still runs on through the break and the text "B",
  // then stops at the second integer field. The two blanks owed are dropped and "C" is not put.
  EXPECT_EQ(run_integers(prog, {1}), "A 1\r\nB\r\n");
  EXPECT_EQ(records_added(), 2);
  // Without items the statement still puts the text ahead of the first field.
  EXPECT_EQ(run_integers(prog, {}), "A\r\n");
  EXPECT_EQ(records_added(), 1);
  EXPECT_EQ(run_integers(prog, {1, 2}), "A 1\r\nB   2C\r\n");
  EXPECT_EQ(records_added(), 2);
}

TEST_F(FormatProgram, FieldsTouchWithoutBlanks) {
  // All three values fill their 10 characters, the negative one by dropping the zero before the
  // point, so no blank separates them. Whoever reads the report must split such lines by column.
  EXPECT_EQ(run_reals(program({exponent_field(10, 4, 3)}), {1.0f, -1.0f, 0.0f}), "0.1000E+01-.1000E+010.0000E+00\r\n");
}

// ---------------------------------------------------------------------------
// Failures of the write-out

// Fills the buffer to `bytes` with lines of text (each line at least 2 bytes).
void fill_with_lines(irr::OutputFile& f, std::int32_t bytes) {
  while (bytes > 0) {
    // Lines of 64 bytes are used while more than 66 remain, and the last line takes the rest. From
    // 67 bytes, 64 leave 3, which is a line of one character; had 65 been cut the same way, 1 byte
    // would remain, too few for a line end.
    const std::int32_t len = bytes > 66 ? 62 : bytes - 2;  // never leaves a 1-byte rest
    std::vector<std::uint8_t> prog = {irr::kText, static_cast<std::uint8_t>(len)};
    prog.insert(prog.end(), static_cast<std::size_t>(len), 'x');
    prog.push_back(irr::kEnd);
    irr::WriteStatement ws;
    irr::begin_write_statement(ws, f, prog.data());
    // A fatal assertion in a helper only returns from the helper, so the caller goes on with a
    // partly filled buffer while the test is marked as failed.
    ASSERT_EQ(irr::end_write_statement(ws), irr::kOk);
    bytes -= len + 2;
  }
}

// Makes the file's descriptor refer to `replacement` (closed afterwards).
void redirect(irr::OutputFile& f, int replacement) {
  ASSERT_GE(replacement, 0);
  // dup2 closes the old file and reuses its descriptor number, so the OutputFile needs no change
  // and notices nothing until its next write-out.
  ASSERT_EQ(::dup2(replacement, f.fd), f.fd);
  ::close(replacement);
}

TEST_F(ReportFile, RefusedWriteFailsTheStatementAndStopsIt) {
  run_state.NUNITS = 1;
  run_state.NUMSPT = 1;
  // Three bytes are left free so that the failure falls inside the statement's text, after some of
  // its characters have already been put.
  fill_with_lines(out(), kBlock - 3);
  ASSERT_EQ(out().fill, kBlock - 3);
  const std::int32_t records = out().record;
  const std::string before = buffered();
  // The file is now read-only through the descriptor.
  redirect(out(), ::open(path_.c_str(), O_RDONLY));

  // "  N" fills the buffer; the next character needs a write-out.
  EXPECT_EQ(irr::write_units_line(run_state, out()), irr::kWriteFailure);
  EXPECT_EQ(irr::kWriteFailure, 0x487C);
  // A failed write-out leaves the full buffer and the offset as they were: no byte is dropped, and
  // the block does not count as written.
  EXPECT_EQ(out().fill, kBlock);
  EXPECT_EQ(out().offset, 0);
  EXPECT_EQ(buffered(), before + "  N");
  EXPECT_EQ(out().record, records + 1);  // the record break was never reached
  EXPECT_EQ(file_size(), 0);
}

TEST_F(ReportFile, FailureInALaterBlockKeepsTheEarlierBlocks) {
  run_state.NUNITS = 1;
  set_energy_values(0.305f, 6.9163f, 3.3517f, 3.5746f);
  // 300 lines are 11700 bytes: one block in the file and 3508 bytes in the buffer.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(irr::write_spectral_line(run_state, out()), irr::kOk);
  ASSERT_EQ(out().offset, kBlock);
  const std::string first_block = irr_test::read_file(path_);
  ASSERT_EQ(first_block.size(), static_cast<std::size_t>(kBlock));

  // /dev/full accepts being opened for writing but fails every write as if no space were left,
  // which stands in for a disk filling up during the run.
  redirect(out(), ::open("/dev/full", O_WRONLY));
  irr::IoStatus st = irr::kOk;
  int statements = 0;
  // About 120 more lines fit before the buffer overflows. The limit of 1000 ends the loop should
  // the failure never come.
  while (st == irr::kOk && statements < 1000) {
    st = irr::write_spectral_line(run_state, out());
    ++statements;
  }
  EXPECT_EQ(st, irr::kWriteFailure);
  EXPECT_EQ(out().fill, kBlock);
  EXPECT_EQ(out().offset, kBlock);
  EXPECT_EQ(irr_test::read_file(path_), first_block);
  // The write-out at the close fails the same way.
  EXPECT_EQ(irr::write_out(out()), irr::kWriteFailure);
}

TEST_F(ReportFile, RefusedPositioningIsAPositioningFailure) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  fill_with_lines(out(), kBlock);
  const std::string before = buffered();
  // A pipe cannot be positioned, so the write-out fails at that step, before any byte is written,
  // and reports a status different from that of a refused write. redirect closes pipe_fds[1],
  // which leaves only the read end to close here.
  redirect(out(), pipe_fds[1]);
  EXPECT_EQ(irr::write_header_line(out(), 3), irr::kPositioningFailure);
  EXPECT_EQ(irr::kPositioningFailure, 0x4079);
  EXPECT_EQ(buffered(), before);
  EXPECT_EQ(out().offset, 0);
  ::close(pipe_fds[0]);
}

// Items after the failure write nothing, and end_write_statement ends no record.
TEST_F(FormatProgram, NothingIsPutAfterAFailure) {
  // Two bytes are free and every item is one character wide, so items 1 and 2 fit, item 3 runs
  // into the failed write-out, and item 4 tests that the statement stays stopped.
  fill_with_lines(out(), kBlock - 2);
  const std::string before = buffered();
  redirect(out(), ::open(path_.c_str(), O_RDONLY));
  const auto prog = program({integer_field(1, 1, 5), text("T")});
  irr::WriteStatement ws;
  irr::begin_write_statement(ws, out(), prog.data());
  irr::write_integer(ws, 1);
  irr::write_integer(ws, 2);
  irr::write_integer(ws, 3);
  irr::write_integer(ws, 4);
  // The end returns the failure remembered from item 3, and puts neither the text "T" nor a line
  // end.
  EXPECT_EQ(irr::end_write_statement(ws), irr::kWriteFailure);
  EXPECT_EQ(buffered(), before + "12");
}

// ---------------------------------------------------------------------------
// The whole-line fast path: a line of real fields rendered straight into the
// buffer must be exactly what the statement interpreted step by step puts.

struct FieldLineCase {
  const char* name;
  std::vector<std::uint8_t> program;
  // The number of real fields in the line; 0 means that the program cannot take the fast path and
  // must be interpreted.
  int count;
  // The sum of the field widths without the line end, so callers add 2 for the space a whole line
  // needs.
  int width;
  std::vector<std::vector<int>> fields;  // code, w, d of each field
};

TEST(FieldLineOf, FieldsOfRealFieldProgramsOnly) {
  const std::vector<int> energy_field = {irr::kFixedField, 10, 4}, photon_field = {irr::kExponentField, 10, 4};
  // The width sums each field as often as it repeats: 7 + 3 * 10 = 37 for the energy line and 10 +
  // 2 * 10 = 30 for the photon line. Eight fields are accepted and nine refused, and a single step
  // of another kind disqualifies the whole program.
  const FieldLineCase cases[] = {
      {"energy line",
       {0x04, 7, 4, 0x84, 3, 10, 4, irr::kEnd},
       4,
       37,
       {{irr::kFixedField, 7, 4}, energy_field, energy_field, energy_field}},
      {"photon line",
       {0x04, 10, 5, 0x83, 2, 10, 4, 0, irr::kEnd},
       3,
       30,
       {{irr::kFixedField, 10, 5}, photon_field, photon_field}},
      {"repeat counts 0 serve one item",
       {0x84, 0, 9, 2, 0x83, 0, 11, 3, 0, irr::kEnd},
       2,
       20,
       {{irr::kFixedField, 9, 2}, {irr::kExponentField, 11, 3}}},
      {"eight fields", {0x84, 8, 5, 1, irr::kEnd}, 8, 40, std::vector<std::vector<int>>(8, {irr::kFixedField, 5, 1})},
      {"nine fields", {0x84, 8, 5, 1, 0x04, 5, 1, irr::kEnd}, 0, 0, {}},
      {"no fields", program({}), 0, 0, {}},
      {"text", program({fixed_field(7, 4), text("A")}), 0, 0, {}},
      {"blank skip", program({skip(1), fixed_field(7, 4)}), 0, 0, {}},
      {"record break", program({fixed_field(7, 4), brk(), fixed_field(7, 4)}), 0, 0, {}},
      {"integer field", program({fixed_field(7, 4), integer_field(5, 1)}), 0, 0, {}},
      {"repeated integer field", program({integer_field(5, 1, 2)}), 0, 0, {}},
  };
  for (const FieldLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const irr::FieldLine line = irr::field_line_of(c.program.data());
    ASSERT_EQ(line.count, c.count);
    // For a refused program only the count is checked; the other members are not compared.
    if (c.count == 0) continue;
    EXPECT_EQ(line.width, c.width);
    for (int k = 0; k < c.count; ++k) {
      EXPECT_EQ((std::vector<int>{line.code[k], line.w[k], line.d[k]}), c.fields[static_cast<std::size_t>(k)])
          << "field " << k + 1;
    }
  }
}

const std::vector<std::uint8_t> kEnergyProgram = {0x04, 7, 4, 0x84, 3, 10, 4, irr::kEnd};
const std::vector<std::uint8_t> kPhotonProgram = {0x04, 10, 5, 0x83, 2, 10, 4, 0, irr::kEnd};
// The same bytes as the two vectors above, because the lines made from them serve as template
// arguments and so must be compile-time constants. Any change has to be made in both places, or
// the fast path and the interpreter would render different formats.
constexpr std::uint8_t kEnergyBytes[] = {0x04, 7, 4, 0x84, 3, 10, 4, irr::kEnd};
constexpr std::uint8_t kPhotonBytes[] = {0x04, 10, 5, 0x83, 2, 10, 4, 0, irr::kEnd};
constexpr irr::FieldLine kEnergyLine = irr::field_line_of(kEnergyBytes);
constexpr irr::FieldLine kPhotonLine = irr::field_line_of(kPhotonBytes);

// The line written straight into the buffer, for the program's line.
bool write_whole_line(irr::OutputFile& f, const std::vector<std::uint8_t>& prog, const float* values) {
  // The choice goes by the address of the program, not by its bytes, so prog must be one of the
  // two global vectors. A copy of kEnergyProgram would be rendered as a photon line.
  return &prog == &kEnergyProgram ? irr::write_reals_in_record<kEnergyLine>(f, values)
                                  : irr::write_reals_in_record<kPhotonLine>(f, values);
}

// The reference that the fast path is measured against. n must be the number of fields in the
// program; one more value would restart it and add a second record.
irr::IoStatus interpreted_line(irr::OutputFile& f, const std::vector<std::uint8_t>& prog, const float* values, int n) {
  irr::WriteStatement ws;
  irr::begin_write_statement(ws, f, prog.data());
  for (int k = 0; k < n; ++k) irr::write_real(ws, values[k]);
  return irr::end_write_statement(ws);
}

// Values that probe the renderers: any bit pattern, the neighbours of
// rounding boundaries and of field-width limits, and the special values.
class ValueMaker {
 public:
  // A fixed seed repeats the same values on every run with the same library, so a failing line can
  // be found again.
  explicit ValueMaker(std::uint64_t seed) : rng_(seed) {}

  // d is the number of digits after the point in the field the value is meant for, so the
  // boundaries probed are those of that field. Two of the ten draws give raw bit patterns, two
  // give the default case, and the others have one each.
  float value(int d) {
    switch (uniform(0, 9)) {
      case 0:
      case 1:
        return std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
      case 2: {  // k / 10^d, or a rounding midpoint (k + 1/2) / 10^d
        // With d = 4, k = 12345.5 gives 1.23455, halfway between 1.2345 and 1.2346. Few such
        // midpoints exist exactly as floats, so the neighbours fall on both sides of the boundary.
        const double k = static_cast<double>(uniform(0, 1000000)) + (chance(50) ? 0.5 : 0.0);
        return signed_value(neighbour(static_cast<float>(k / std::pow(10.0, d))));
      }
      case 3: {  // m 10^(p - d) with m of d digits, or a midpoint of them
        // One draw in ten takes the largest mantissa, 9999 for d = 4. Its midpoint 9999.5 rounds
        // up to 10000, which forces the renderer to shift the point and raise the exponent.
        const double m = static_cast<double>(uniform(0, 9) == 0 ? static_cast<int>(std::pow(10.0, d)) - 1
                                                                : uniform(1, static_cast<int>(std::pow(10.0, d))));
        const double mid = chance(50) ? 0.5 : 0.0;
        // The powers run from denormal values up to about 1e38, still below the largest float, so
        // the product does not overflow to infinity.
        return signed_value(neighbour(static_cast<float>((m + mid) * std::pow(10.0, uniform(-40, 38) - d))));
      }
      case 4: {  // the limits of the fields and of the renderers' short cuts
        static constexpr float kLimits[] = {1.0f, 10.0f, 100.0f, 1.0e3f, 1.0e4f, 1.0e5f, 1.0e6f, 1.0e9f, 1.0e10f, 0.1f};
        // The index range must match the ten entries of kLimits. A neighbour just below 10 or 1000
        // may round up and gain a digit, which decides whether a number still fits its field.
        return signed_value(neighbour(kLimits[uniform(0, 9)]));
      }
      case 5: {
        static const float kSpecial[] = {
            0.0f,
            -0.0f,
            std::numeric_limits<float>::quiet_NaN(),
            -std::numeric_limits<float>::quiet_NaN(),
            std::bit_cast<float>(0x7F800001u),
            std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::denorm_min(),
            -std::numeric_limits<float>::denorm_min(),
            std::numeric_limits<float>::min(),
            std::numeric_limits<float>::max(),
            -std::numeric_limits<float>::max(),
        };
        return kSpecial[uniform(0, static_cast<int>(std::size(kSpecial)) - 1)];
      }
      case 6:  // a negative that may round to zero
        // The magnitude is below 10^-d. With d = 4, -0.00004 rounds to zero, and both paths must
        // then agree on what happens to the sign.
        return -neighbour(
            static_cast<float>(std::uniform_real_distribution<double>(0.0, 1.0)(rng_) * std::pow(10.0, -d)));
      case 7:  // a denormal
        // The mask clears the eight exponent bits and keeps the sign and the mantissa, so the
        // result is a denormal or, if the mantissa is 0, a zero.
        return std::bit_cast<float>(static_cast<std::uint32_t>(rng_()) & 0x807FFFFFu);
      default:  // magnitudes the report meets, and beyond
        // The exponent is drawn evenly and not the value, so small magnitudes turn up as often as
        // large ones.
        return signed_value(
            static_cast<float>(std::pow(10.0, std::uniform_real_distribution<double>(-8.0, 16.0)(rng_))));
    }
  }

 private:
  // Both ends are included, which is why the index draws above use the size minus 1.
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return uniform(1, 100) <= percent; }
  // x or a float up to two steps from it.
  float neighbour(float x) {
    // The sign of steps gives the direction, and the loop counts toward 0 from either side; 0
    // leaves x unchanged.
    for (int steps = uniform(-2, 2); steps != 0; steps += steps > 0 ? -1 : 1) {
      x = std::nextafter(x,
                         steps > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
    }
    return x;
  }
  float signed_value(float x) { return chance(30) ? -x : x; }

  // All draws share this generator, so adding or removing one anywhere changes every value that
  // follows.
  std::mt19937_64 rng_;
};

std::string show_values(const float* values, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) {
    char buf[48];
    // Nine significant digits identify a finite float uniquely. The bit pattern is added to tell
    // NaNs apart.
    std::snprintf(buf, sizeof buf, " %.9g (0x%08X)", static_cast<double>(values[k]),
                  std::bit_cast<std::uint32_t>(values[k]));
    s += buf;
  }
  return s;
}

// Two report files: the fast path's and the interpreted statement's.
class WholeLine : public ReportFile {
 protected:
  void SetUp() override {
    ReportFile::SetUp();
    // Both files lie in the same temporary directory under different names, as open_output refuses
    // a path that exists. Their units differ too, but difference does not compare units.
    other_path_ = dir_.file("interpreted.txt");
    ASSERT_EQ(irr::open_output(interpreted(), 6, other_path_.c_str()), irr::kOk);
  }
  void TearDown() override {
    if (other_->fd >= 0) ::close(other_->fd);
    ReportFile::TearDown();
  }

  irr::OutputFile& fast() { return out(); }
  irr::OutputFile& interpreted() { return *other_; }

  // What differs between the two files: bookkeeping, and buffer bytes in
  // [from, to).
  std::string difference(std::int32_t from, std::int32_t to) {
    const irr::OutputFile &a = fast(), &b = interpreted();
    char buf[160];
    // The bookkeeping comes first, because comparing bytes at the same positions tells something
    // only when both files stand at the same place.
    if (a.fill != b.fill || a.offset != b.offset || a.record != b.record || a.column != b.column ||
        a.written != b.written) {
      std::snprintf(buf, sizeof buf,
                    "fill %d / %d, offset %lld / %lld, record %d / %d, column %d / %d, written %d / %d", a.fill, b.fill,
                    static_cast<long long>(a.offset), static_cast<long long>(b.offset), a.record, b.record, a.column,
                    b.column, a.written, b.written);
      return buf;
    }
    // Callers may ask for bytes past the line, which near the end of the block would run beyond
    // the buffer.
    to = std::min(to, kBlock);
    if (from < to && std::memcmp(a.buffer + from, b.buffer + from, static_cast<std::size_t>(to - from)) != 0) {
      return "bytes \"" +
             std::string(reinterpret_cast<const char*>(a.buffer + from), static_cast<std::size_t>(to - from)) +
             "\" / \"" +
             std::string(reinterpret_cast<const char*>(b.buffer + from), static_cast<std::size_t>(to - from)) + "\"";
    }
    return "";
  }

  std::string other_path_;
  std::unique_ptr<irr::OutputFile> other_ = std::make_unique<irr::OutputFile>();
};

TEST_F(WholeLine, RandomValuesAsInterpreted) {
  ValueMaker maker(4242);
  for (const auto* prog : {&kEnergyProgram, &kPhotonProgram}) {
    const irr::FieldLine line = irr::field_line_of(prog->data());
    ASSERT_GT(line.count, 0);
    for (int i = 0; i < 100000; ++i) {
      float values[8];
      // Each value is made for the decimals of the field that will show it, so rounding boundaries
      // are hit in every column.
      for (int k = 0; k < line.count; ++k) values[k] = maker.value(line.d[k]);
      // Starting over before the line would not fit keeps every line on the fast path, which
      // declines otherwise, and keeps write-outs out of this test. Both buffers retain the same
      // old bytes, so the comparison beyond the line still holds.
      if (fast().fill + line.width + 2 > kBlock) {  // a fresh buffer, both alike
        ASSERT_EQ(difference(0, kBlock), "");
        fast().fill = 0;
        interpreted().fill = 0;
      }
      const std::int32_t before = fast().fill;
      ASSERT_TRUE(write_whole_line(fast(), *prog, values)) << "fill " << before;
      ASSERT_EQ(interpreted_line(interpreted(), *prog, values, line.count), irr::kOk);
      // The bytes after the line too: nothing may be put beyond it.
      const std::string d = difference(before, before + line.width + 2 + 16);
      if (!d.empty()) {
        ADD_FAILURE() << "line " << i << " of program " << (prog == &kEnergyProgram ? "energy" : "photon") << ", values"
                      << show_values(values, line.count) << ":\n  fast path / interpreted: " << d;
        // Stops at the first mismatch, since the buffers differ from then on and every later line
        // could report it again.
        return;
      }
    }
  }
  EXPECT_EQ(difference(0, kBlock), "");
}

// The line goes straight into the buffer only when it fits there with its
// line end; one byte more and the statement must be interpreted (it writes
// the full buffer out), the fast path having changed nothing.
TEST_F(WholeLine, BufferBoundary) {
  // The values test rounding to zero, a carry to a fifth digit before the point and, in the energy
  // line, a number too wide for its field. The photon line uses only the first three.
  const float values[] = {-0.00004f, 9999.99995f, 1.0e13f, -7.25f};
  for (const auto* prog : {&kEnergyProgram, &kPhotonProgram}) {
    const irr::FieldLine line = irr::field_line_of(prog->data());
    // extra counts from the highest fill at which the line still fits. For width 37 that is 8192 -
    // 39 = 8153, where the line end occupies the last two bytes; the largest extra, width + 2,
    // starts from a full buffer.
    for (const int extra : {-2, -1, 0, 1, 2, line.width + 2}) {
      SCOPED_TRACE("program of width " + std::to_string(line.width) + ", fill " + std::to_string(extra) +
                   " past the fit");
      for (irr::OutputFile* f : {&fast(), &interpreted()}) {
        // The same known byte everywhere makes any write outside the line show up in the
        // comparison of the whole block.
        std::memset(f->buffer, 'x', sizeof f->buffer);
        f->fill = kBlock - line.width - 2 + extra;
        f->offset = 0;
        f->record = 7;
      }
      const bool taken = write_whole_line(fast(), *prog, values);
      EXPECT_EQ(taken, extra <= 0);
      if (!taken) {
        // Nothing has been written to the interpreted file yet in this round, so it still shows
        // the state that the fast path started from.
        ASSERT_EQ(difference(0, kBlock), "") << "the fast path declined with the file changed";
        ASSERT_EQ(interpreted_line(fast(), *prog, values, line.count), irr::kOk);
      }
      ASSERT_EQ(interpreted_line(interpreted(), *prog, values, line.count), irr::kOk);
      EXPECT_EQ(difference(0, kBlock), "");
      // If the line does not fit, the interpreted statement writes out one block on the way and
      // the offset moves to 8192; if it fits, even exactly, the block stays in the buffer.
      EXPECT_EQ(fast().offset, extra <= 0 ? 0 : kBlock);
    }
  }
  EXPECT_EQ(irr_test::read_file(path_), irr_test::read_file(other_path_));
}

// A block's lines that the vector unit decided, written at once (in the
// block buffer, or rendered and put as their statements where they reach
// its end), against the same lines' statements one by one: the same bytes
// and records in every unit; and, on a full disk, the same failure at the
// same line (the first write-out's) with the same buffer.
TEST(ReportBlockLines, AtOnceAreTheStatementsOneByOne) {
  irr::BlockValues block{};
  for (int j = 0; j < irr::kBlockLanes; ++j) {
    // Nearly all arrays differ from lane to lane, so a line rendered from the wrong lane or out of
    // order shows up in the bytes.
    block.line_in.WL[j] = 0.3f + 0.0625f * static_cast<float>(j);
    block.line_in.EPEV[j] = 4.125f - 0.25f * static_cast<float>(j);
    block.line_in.DNORM[j] = 1234.5f / static_cast<float>(j + 1);
    block.line_out.GLOB[j] = 1500.25f - static_cast<float>(j);
    block.line_out.DIFF[j] = 12.5f * static_cast<float>(j);
    block.line_out.PGLOB[j] = 3.5e15f * static_cast<float>(j + 1);
    block.line_out.PGEV[j] = -2.25e14f / static_cast<float>(j + 1);
    block.line_out.PDIR[j] = 7.0e-3f * static_cast<float>(j + 1);
    block.line_out.PDEV[j] = 9.999e12f;
  }
  for (const std::int32_t nunits : {1, 2, 3}) {
    for (const bool full : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "NUNITS " << nunits << (full ? ", the disk full" : ""));
      irr_test::TempDir dir;
      const std::string at_once_path = dir.file("at_once.txt"), one_by_one_path = dir.file("one_by_one.txt");
      auto run = std::make_unique<irr::Run>();
      run->state.NUNITS = nunits;
      auto one_by_one = std::make_unique<irr::OutputFile>();
      ASSERT_EQ(irr::open_output(run->report, 5, at_once_path.c_str()), irr::kOk);
      ASSERT_EQ(irr::open_output(*one_by_one, 5, one_by_one_path.c_str()), irr::kOk);
      if (full) {
        redirect(run->report, ::open("/dev/full", O_WRONLY));
        redirect(*one_by_one, ::open("/dev/full", O_WRONLY));
      }
      irr::IoStatus at_once_status = irr::kOk, one_by_one_status = irr::kOk;
      int at_once_lines = 0, one_by_one_lines = 0;
      // The rounds must produce more than one block, or the full disk would never be met. Photon
      // lines of 32 bytes fill it exactly after 256 lines, so the 257th fails at its first
      // character; energy lines of 39 bytes fail in the middle of the 211th.
      for (int b = 0; b < 80 && at_once_status == irr::kOk; ++b) {
        int written = 0;
        at_once_status = irr::write_report_lines(*run, irr::spectral_line_arrays(block), irr::kBlockLanes, &written);
        // written is added even when the call fails, because it reports the lines of that block
        // finished before the failure.
        at_once_lines += written;
      }
      for (int line = 0; line < 80 * irr::kBlockLanes && one_by_one_status == irr::kOk; ++line) {
        // The remainder picks the lane, so the lines run through the same block again and again,
        // in the order of the calls above.
        one_by_one_status =
            irr::write_spectral_line(nunits, irr::spectral_line_arrays(block), line % irr::kBlockLanes, *one_by_one);
        // The line that fails is not counted, which is what makes the two counts comparable.
        if (one_by_one_status == irr::kOk) ++one_by_one_lines;
      }
      EXPECT_EQ(at_once_status, one_by_one_status);
      EXPECT_EQ(at_once_status, full ? irr::kWriteFailure : irr::kOk);
      EXPECT_EQ(at_once_lines, one_by_one_lines);
      EXPECT_EQ(run->report.record, one_by_one->record);
      EXPECT_EQ(run->report.offset, one_by_one->offset);
      // This must hold before the next comparison, which takes its length from one file and reads
      // that many bytes from both.
      ASSERT_EQ(run->report.fill, one_by_one->fill);
      EXPECT_EQ(std::memcmp(run->report.buffer, one_by_one->buffer, static_cast<std::size_t>(one_by_one->fill)), 0);
      // With the disk full the write-out would only fail again, so it is skipped. Both files on
      // disk are then empty, since every block went to /dev/full.
      if (!full) {
        EXPECT_EQ(irr::write_out(run->report), irr::kOk);
        EXPECT_EQ(irr::write_out(*one_by_one), irr::kOk);
      }
      ::close(run->report.fd);
      ::close(one_by_one->fd);
      EXPECT_EQ(irr_test::read_file(at_once_path), irr_test::read_file(one_by_one_path));
    }
  }
}

}  // namespace
