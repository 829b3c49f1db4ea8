// Whole runs of the built irradsim in fresh directories: standard input from
// /dev/null, PATH under the test's control, standard output compared byte
// for byte, and the exit status.
//
// RunTable: normal runs and every failure a run can meet, each set up in a
// directory and run twice: with the shipped catalogue reachable through PATH
// (where the build puts it, next to the binary) and with no catalogue
// anywhere.
//
// RunCatalogue: finding and reading the catalogue, with small catalogues
// written by the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "failure/catalogue_format.h"
#include "platform/io_status.h"
#include "test_support.h"

namespace {

using irr_test::file_exists;
using irr_test::read_file;
using irr_test::TempDir;
using irr_test::write_file;
using namespace irr::catalogue;  // the catalogue format: kRecordSize, kVersionTag, ...

const std::string kPause = "\nProgram completed\nPress Enter to Continue.";
const std::string kParameters = "IRRADSIM_TAPE1.txt";
const std::string kTable = "IRRADSIM_TAPE2.txt";
const std::string kReport = "IRRADSIM_OUTPUT.txt";

// ---------------------------------------------------------------------------
// Running the program

struct Launch {
  std::string cwd;
  std::optional<std::string> path;   // the child's PATH; unset when empty
  std::vector<std::string> args;     // after the program's name
  std::optional<rlim_t> open_files;  // RLIMIT_NOFILE
  std::optional<rlim_t> file_size;   // RLIMIT_FSIZE; SIGXFSZ left at its default
};

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 1000 + signal
};

Outcome run_program(const Launch& l) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");

  std::vector<std::string> argv_text{IRRADSIM_BIN};
  argv_text.insert(argv_text.end(), l.args.begin(), l.args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::string path_entry = "PATH=" + l.path.value_or("");
  std::vector<char*> envp;
  if (l.path) envp.push_back(path_entry.data());
  // The vector width the program is to take, when a test names one.
  const char* lanes = std::getenv("IRRADSIM_VECTOR");
  std::string lanes_entry = std::string("IRRADSIM_VECTOR=") + (lanes ? lanes : "");
  if (lanes) envp.push_back(lanes_entry.data());
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) ::_exit(126);
    if (::chdir(l.cwd.c_str()) != 0) ::_exit(126);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (l.file_size) {
      // The program itself must turn the signal into a write failure.
      ::signal(SIGXFSZ, SIG_DFL);
      const rlimit r{*l.file_size, *l.file_size};
      if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(126);
    }
    if (l.open_files) {
      const rlimit r{*l.open_files, *l.open_files};
      if (::setrlimit(RLIMIT_NOFILE, &r) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);

  Outcome o;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&o.out, &o.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    const int n = ::poll(fds, 2, 30000);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {  // a run never takes this long: stop it
      ::kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 1000 + WTERMSIG(wstatus);
  return o;
}

// The directory of the binary, where the build places the catalogue.
std::string catalogue_directory() { return std::filesystem::path(IRRADSIM_CATALOGUE).parent_path().string(); }

// ---------------------------------------------------------------------------
// Directory set-ups

std::string example(const std::string& name) { return read_file(std::string(IRRADSIM_EXAMPLES) + "/" + name); }

// The example parameter file with line `line` (from 1) replaced.
std::string parameters_with_line(int line, const std::string& text) {
  std::string p = example(kParameters);
  std::size_t begin = 0;
  for (int i = 1; i < line; ++i) begin = p.find("\r\n", begin) + 2;
  const std::size_t end = p.find("\r\n", begin);
  return p.replace(begin, end - begin, text);
}

void put_examples(const TempDir& d) {
  write_file(d.file(kParameters), example(kParameters));
  write_file(d.file(kTable), example(kTable));
}

// The report of a complete run on the examples.
const std::string& normal_report() {
  static const std::string report = [] {
    TempDir d;
    put_examples(d);
    std::filesystem::create_directory(d.file("empty"));
    const Outcome o = run_program({d.path(), d.file("empty"), {}, {}, {}});
    if (o.status != 0) throw std::runtime_error("the examples do not run");
    return read_file(d.file(kReport));
  }();
  return report;
}

// A failure in the first spectral record: the report is everything up to
// the first sun position's air-mass line and the empty line after it.
void expect_report_to_first_air_mass_line(const TempDir& d) {
  const std::string& normal = normal_report();
  const std::size_t air_mass = normal.find("  AM ");
  EXPECT_EQ(read_file(d.file(kReport)), normal.substr(0, normal.find("\r\n", air_mass) + 4));
}

std::string fallback(int number) { return "Cannot open error file \"VORN.EER\", error # " + std::to_string(number); }

// ---------------------------------------------------------------------------
// RunTable

struct RunRow {
  std::string name;
  std::function<void(const TempDir&)> setup;
  std::string with_catalogue;     // standard output before the closing pause
  std::string without_catalogue;  // the same without any catalogue
  int status;
  std::function<void(const TempDir&)> after = [](const TempDir&) {};
  std::vector<std::string> args = {};
  std::string locked = {};  // a file the test holds under flock(LOCK_EX)
  std::optional<rlim_t> open_files = {};
  std::optional<rlim_t> file_size = {};
};

void inputs_unchanged(const TempDir& d) {
  EXPECT_EQ(read_file(d.file(kParameters)), example(kParameters));
  EXPECT_EQ(read_file(d.file(kTable)), example(kTable));
}

void no_report(const TempDir& d) { EXPECT_FALSE(file_exists(d.file(kReport))); }

const std::vector<RunRow>& run_rows() {
  static const std::vector<RunRow> rows = {
      {"normal_run", put_examples, "", "", 0,
       [](const TempDir& d) {
         inputs_unchanged(d);
         EXPECT_EQ(read_file(d.file(kReport)).substr(0, 14), " GLOBAL TILT\r\n");
       }},
      {"arguments_ignored",
       put_examples,
       "",
       "",
       0,
       [](const TempDir& d) {
         inputs_unchanged(d);
         EXPECT_EQ(read_file(d.file(kReport)), normal_report());
       },
       {"--help", "-x", "IRRADSIM_TAPE1.txt", "other.txt"}},

      // Opening.
      {"parameter_file_missing", [](const TempDir& d) { write_file(d.file(kTable), example(kTable)); },
       "This input file is not in the current directory; run irradsim in the directory\r\n"
       " that holds IRRADSIM_TAPE1.txt and IRRADSIM_TAPE2.txt, FILE=IRRADSIM_TAPE1.txt,\r\n"
       " UNIT=1.\r\n",
       fallback(151), 4, no_report},
      {"spectral_table_missing", [](const TempDir& d) { write_file(d.file(kParameters), example(kParameters)); },
       "This input file is not in the current directory; run irradsim in the directory\r\n"
       " that holds IRRADSIM_TAPE1.txt and IRRADSIM_TAPE2.txt, FILE=IRRADSIM_TAPE2.txt,\r\n"
       " UNIT=2.\r\n",
       fallback(151), 4, no_report},
      {"report_file_exists",
       [](const TempDir& d) {
         put_examples(d);
         write_file(d.file(kReport), "an earlier report\r\n");
       },
       "The report file already exists and is never overwritten; it may be left from an\r\n"
       " earlier run that failed: move it away or run in a new directory,\r\n"
       " FILE=IRRADSIM_OUTPUT.txt, UNIT=5.\r\n",
       fallback(150), 4,
       [](const TempDir& d) {
         EXPECT_EQ(read_file(d.file(kReport)), "an earlier report\r\n");
         inputs_unchanged(d);
       }},
      {"spectral_table_in_use",
       put_examples,
       "The file is in use by another program; close it there or wait until that\r\n"
       " program ends, then run again, FILE=IRRADSIM_TAPE2.txt, UNIT=2.\r\n",
       fallback(160),
       4,
       no_report,
       {},
       kTable},
      {"parameter_file_read_only",
       [](const TempDir& d) {
         put_examples(d);
         ::chmod(d.file(kParameters).c_str(), 0444);
       },
       "The file cannot be opened for reading and writing; it must be a writable\r\n"
       " regular file (not read-only, not a directory) in an existing directory,\r\n"
       " FILE=IRRADSIM_TAPE1.txt, UNIT=1.\r\n",
       fallback(137), 4, no_report},
      {"spectral_table_is_a_directory",
       [](const TempDir& d) {
         write_file(d.file(kParameters), example(kParameters));
         std::filesystem::create_directory(d.file(kTable));
       },
       "The file cannot be opened for reading and writing; it must be a writable\r\n"
       " regular file (not read-only, not a directory) in an existing directory,\r\n"
       " FILE=IRRADSIM_TAPE2.txt, UNIT=2.\r\n",
       fallback(137), 4, no_report},
      // Standard streams take 0 to 2, the input files 3 and 4: the report
      // file finds no identifier left.
      {"no_file_identifiers_left",
       put_examples,
       "No file identifier is left for opening the run's files; raise the limit of open\r\n"
       " files (ulimit -n) or close other programs.\r\n",
       fallback(142),
       4,
       no_report,
       {},
       {},
       5},

      // Reading.
      {"too_few_sun_positions",
       [](const TempDir& d) {
         put_examples(d);
         write_file(d.file(kParameters), parameters_with_line(1, "2 1 5"));
       },
       "The file ends too early: it has fewer values or records than the parameters ask\r\n"
       " for (check NUMSPT and NSPEC), FILE=IRRADSIM_TAPE1.txt, UNIT=1 RECORD=8,\r\n"
       " POSITION=0.\r\n",
       fallback(94), 4},
      {"spectral_table_too_short",
       [](const TempDir& d) {
         put_examples(d);
         write_file(d.file(kParameters), parameters_with_line(2, "0.15 1.14 0.34 1.42 37 1013 172 301"));
       },
       "The file ends too early: it has fewer values or records than the parameters ask\r\n"
       " for (check NUMSPT and NSPEC), FILE=IRRADSIM_TAPE2.txt, UNIT=2 RECORD=301,\r\n"
       " POSITION=0.\r\n",
       fallback(94), 4,
       [](const TempDir& d) {
         // The first sun position's lines are all there: everything before
         // the three empty lines that open the second.
         const std::string& normal = normal_report();
         const std::size_t second = normal.find("  Z ", normal.find("  Z ") + 1);
         EXPECT_EQ(read_file(d.file(kReport)), normal.substr(0, second - 6));
       }},
      {"invalid_numeric_value",
       [](const TempDir& d) {
         put_examples(d);
         std::string table = example(kTable);
         const std::size_t second = table.find("\r\n") + 2;
         table.replace(second, table.find("\r\n", second) - second, "0.3026 903.31 0 abc 0");
         write_file(d.file(kTable), table);
       },
       "A value that must be a number is not one; look for a letter, a lone sign or\r\n"
       " point, or more than 30 digits, FILE=IRRADSIM_TAPE2.txt, UNIT=2 RECORD=2,\r\n"
       " POSITION=17.\r\n",
       fallback(113), 4},
      {"line_feed_line_ends",
       [](const TempDir& d) {
         put_examples(d);
         std::string p = example(kParameters);
         for (std::size_t i; (i = p.find("\r\n")) != std::string::npos;) p.erase(i, 1);
         write_file(d.file(kParameters), p);
       },
       "A number is followed by a character that cannot end it: a typo in the number,\r\n"
       " or LF-only line ends (every line must end with CR LF),\r\n"
       " FILE=IRRADSIM_TAPE1.txt, UNIT=1 RECORD=1, POSITION=6.\r\n",
       fallback(112), 4},
      {"zero_repeat_count",
       [](const TempDir& d) {
         put_examples(d);
         write_file(d.file(kParameters), parameters_with_line(1, "2 1 0*4"));
       },
       "A repeat count of zero (0*) is not allowed; the count before an asterisk must\r\n"
       " be 1 or more, FILE=IRRADSIM_TAPE1.txt, UNIT=1 RECORD=1, POSITION=7.\r\n",
       fallback(126), 4},
      {"integer_out_of_range",
       [](const TempDir& d) {
         put_examples(d);
         write_file(d.file(kParameters), parameters_with_line(2, "0.15 1.14 0.34 1.42 37 1013 1e10 300"));
       },
       "An integer lies outside -2147483648 to 2147483647; check ISURF, NUNITS, NUMSPT,\r\n"
       " NDAY and NSPEC, FILE=IRRADSIM_TAPE1.txt, UNIT=1.\r\n",
       fallback(174), 4},
      // Reading /proc/self/mem at offset 0 fails with EIO.
      {"read_failure",
       [](const TempDir& d) {
         write_file(d.file(kTable), example(kTable));
         std::filesystem::create_symlink("/proc/self/mem", d.file(kParameters));
       },
       "The system reported an error while reading the file; check the disk, or copy\r\n"
       " the file elsewhere and run there, FILE=IRRADSIM_TAPE1.txt, UNIT=1 RECORD=1,\r\n"
       " POSITION=0.\r\n",
       fallback(124), 4},

      // Writing.  The first block of the report fills the size limit; the
      // second is written out when byte 16385 arrives, in record 431, and is
      // refused.  The pieces of the file part fold as they are added, so
      // "UNIT=" moves to the next line.
      {"write_failure",
       put_examples,
       "The report file could not be written in full (the disk may be full, or a file\r\n"
       " size limit reached); make room and run again, FILE=IRRADSIM_OUTPUT.txt,\r\n"
       " UNIT=5 RECORD=431, POSITION=0.\r\n",
       fallback(125),
       4,
       [](const TempDir& d) {
         inputs_unchanged(d);
         EXPECT_EQ(read_file(d.file(kReport)), normal_report().substr(0, 8192));
       },
       {},
       {},
       {},
       8192},
      // A report of less than one block (its 12 lines: no sun position) is
      // written out only when the units are closed at the stop; the write
      // comes short, and the context is the report's, taken at the close.
      {"write_failure_at_the_stop",
       [](const TempDir& d) {
         put_examples(d);
         write_file(d.file(kParameters), parameters_with_line(1, "2 1 0"));
       },
       "The report file could not be written in full (the disk may be full, or a file\r\n"
       " size limit reached); make room and run again, FILE=IRRADSIM_OUTPUT.txt,\r\n"
       " UNIT=5 RECORD=12, POSITION=0.\r\n",
       fallback(125),
       4,
       [](const TempDir& d) {
         std::string header = normal_report();
         header.replace(header.find("NUMSPT=     4"), 13, "NUMSPT=     0");
         EXPECT_EQ(read_file(d.file(kReport)), header.substr(0, 100));
       },
       {},
       {},
       {},
       100},

      // The model.
      {"negative_wavelength",
       [](const TempDir& d) {
         put_examples(d);
         std::string table = example(kTable);
         table.replace(0, table.find(' '), "-0.3000");
         write_file(d.file(kTable), table);
       },
       "The spectral table holds a negative wavelength (-0 included); every wavelength\r\n"
       " must be positive, in micrometres.\r\n",
       fallback(25), 4, expect_report_to_first_air_mass_line},
      // -0 fails as a negative wavelength does.
      {"minus_zero_wavelength",
       [](const TempDir& d) {
         put_examples(d);
         std::string table = example(kTable);
         table.replace(0, table.find(' '), "-0");
         write_file(d.file(kTable), table);
       },
       "The spectral table holds a negative wavelength (-0 included); every wavelength\r\n"
       " must be positive, in micrometres.\r\n",
       fallback(25), 4, expect_report_to_first_air_mass_line},
  };
  return rows;
}

class RunTable : public testing::TestWithParam<std::size_t> {
 protected:
  void run_row(bool with_catalogue) {
    const RunRow& row = run_rows()[GetParam()];
    TempDir d;
    std::filesystem::create_directory(d.file("empty"));
    row.setup(d);
    ASSERT_FALSE(file_exists(d.file("vorn.eer")));

    int lock = -1;
    if (!row.locked.empty()) {
      lock = ::open(d.file(row.locked).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    }
    Launch l{d.path(), with_catalogue ? catalogue_directory() : d.file("empty"), row.args, row.open_files,
             row.file_size};
    const Outcome o = run_program(l);
    if (lock >= 0) ::close(lock);

    EXPECT_EQ(o.out, (with_catalogue ? row.with_catalogue : row.without_catalogue) + kPause);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, row.status);
    row.after(d);
  }
};

TEST_P(RunTable, WithShippedCatalogue) { run_row(true); }
TEST_P(RunTable, WithoutCatalogue) { run_row(false); }

INSTANTIATE_TEST_SUITE_P(Runs, RunTable, testing::Range<std::size_t>(0, run_rows().size()),
                         [](const testing::TestParamInfo<std::size_t>& i) { return run_rows()[i.param].name; });

// The shipped catalogue holds a message for every condition a run can meet,
// the ones no whole run here provokes (positioning and close failures)
// included.  (Every unit's buffer is part of its run: no run meets the
// condition of memory left for none.)
TEST(RunShippedCatalogue, HasEveryConditionsMessage) {
  const std::string catalogue = read_file(IRRADSIM_CATALOGUE);
  ASSERT_EQ(catalogue.size(), std::size_t{kRecordCount} * kRecordSize);
  EXPECT_EQ(catalogue.substr(0, kVersionTagSize), kVersionTag);
  for (const int status : {irr::kFileNotFound, irr::kFileExists, irr::kFileInUse, irr::kNoFileIdentifiers,
                           irr::kCannotOpen, irr::kEndOfFileReported, irr::kReadFailure, irr::kInvalidNumber,
                           irr::kMissingSeparator, irr::kZeroRepeatCount, irr::kIntegerOutOfRange, irr::kWriteFailure,
                           irr::kPositioningFailure, irr::kCloseFailure, irr::kLogarithmOfNegative}) {
    const int code = status & 0xFF;
    EXPECT_NE(catalogue[static_cast<std::size_t>(code) * kRecordSize], '\0')
        << "no message for condition code " << code;
  }
}

// ---------------------------------------------------------------------------
// RunCatalogue: catalogues written by the test

// A whole catalogue, zero-filled, with the version record and the phrases
// the report shows.
class Catalogue {
 public:
  Catalogue() : image_(std::size_t{kRecordCount} * kRecordSize, '\0') {
    version(std::string(kVersionTag) + " test catalogue");
    for (int r = kFirstPhrase; r <= kLastPhrase; ++r) phrase(r, std::to_string(r));
    phrase(260, " AT ");
    phrase(262, " (see ");
    phrase(264, " of the guide)");
    phrase(265, " of the notes)");
    phrase(267, "prog");
  }
  Catalogue& version(const std::string& tag) { return put(0, tag); }
  Catalogue& phrase(int record, const std::string& text) { return put(record, text); }
  // references: the raw reference bytes.
  Catalogue& message(int code, const std::string& text, int kind = 0, const std::string& references = "") {
    put(code, text);
    image_[static_cast<std::size_t>(code) * kRecordSize + kKindByte] = static_cast<char>(kind);
    image_.replace(static_cast<std::size_t>(code) * kRecordSize + kReferenceByte, references.size(), references);
    return *this;
  }
  Catalogue& truncate(std::size_t size) {
    image_.resize(size);
    return *this;
  }
  void write(const std::string& path) const { write_file(path, image_); }

 private:
  Catalogue& put(int record, const std::string& bytes) {
    const std::size_t at = static_cast<std::size_t>(record) * kRecordSize;
    std::fill(image_.begin() + static_cast<long>(at), image_.begin() + static_cast<long>(at) + kRecordSize, '\0');
    image_.replace(at, bytes.size(), bytes);
    return *this;
  }
  std::string image_;
};

// The directory holds nothing but the catalogue directories: the parameter
// file is missing (condition code 150, file context).
Catalogue missing_file_catalogue(const std::string& text) { return Catalogue().message(150, text); }
const std::string kMissingFile = ", FILE=IRRADSIM_TAPE1.txt, UNIT=1.\r\n";

// A relative PATH element of exactly `length` characters that names `dir`.
std::string padded_element(const std::string& dir, std::size_t length) {
  std::string prefix;
  while (prefix.size() + dir.size() + 2 <= length) prefix += "./";
  if (prefix.size() + dir.size() < length) prefix += "/";
  if (prefix.size() + dir.size() != length) throw std::logic_error("padded_element");
  return prefix + dir;
}

struct CatalogueRow {
  std::string name;
  // Writes the catalogues (and any input files) into the directory.
  std::function<void(const TempDir&)> setup;
  // PATH, with "@" standing for the directory; nullopt leaves PATH unset.
  std::optional<std::string> path;
  std::string expected;  // standard output before the closing pause
};

const std::string kGood = "No parameter file";

void good_in(const TempDir& d, const std::string& sub) {
  std::filesystem::create_directory(d.file(sub));
  missing_file_catalogue(kGood).write(d.file(sub + "/vorn.eer"));
}

void incompatible_in(const TempDir& d, const std::string& sub) {
  std::filesystem::create_directory(d.file(sub));
  missing_file_catalogue(kGood).version("#vorn 1.00").write(d.file(sub + "/vorn.eer"));
}

const std::vector<CatalogueRow>& catalogue_rows() {
  static const std::vector<CatalogueRow> rows = {
      // Where the catalogue is found.
      {"current_directory", [](const TempDir& d) { missing_file_catalogue(kGood).write(d.file("vorn.eer")); }, "@/none",
       kGood + kMissingFile},
      {"on_path_after_empty_and_missing_elements", [](const TempDir& d) { good_in(d, "cat"); },
       "::@/none::@/cat:", kGood + kMissingFile},
      {"path_element_ending_with_a_slash", [](const TempDir& d) { good_in(d, "cat"); }, "@/cat/", kGood + kMissingFile},
      {"path_unset", [](const TempDir& d) { good_in(d, "cat"); }, std::nullopt, fallback(151)},
      {"incompatible_in_current_directory_wins",
       [](const TempDir& d) {
         good_in(d, "cat");
         missing_file_catalogue(kGood).version("#vorn 1.00").write(d.file("vorn.eer"));
       },
       "@/cat", "Incompatible error file \"VORN.EER\", error # 151"},
      {"first_on_path_wins_though_incompatible",
       [](const TempDir& d) {
         good_in(d, "cat");
         incompatible_in(d, "bad");
       },
       "@/bad:@/cat", "Incompatible error file \"VORN.EER\", error # 151"},
      {"path_of_1023_characters", [](const TempDir& d) { good_in(d, "cat"); }, "cat:" + std::string(1019, 'x'),
       kGood + kMissingFile},
      {"path_of_1024_characters_ignored", [](const TempDir& d) { good_in(d, "cat"); }, "cat:" + std::string(1020, 'x'),
       fallback(151)},
      {"path_element_of_1014_characters",
       [](const TempDir& d) {
         good_in(d, "cat");
         incompatible_in(d, "bad");
       },
       padded_element("bad", 1014) + ":cat", "Incompatible error file \"VORN.EER\", error # 151"},
      {"path_element_of_1015_characters_skipped",
       [](const TempDir& d) {
         good_in(d, "cat");
         incompatible_in(d, "bad");
       },
       padded_element("bad", 1015) + ":cat", kGood + kMissingFile},

      // Which catalogues are usable.
      {"version_record_missing", [](const TempDir& d) { write_file(d.file("vorn.eer"), "#vorn 1.10"); }, "@/none",
       "Incompatible error file \"VORN.EER\", error # 151"},
      {"phrase_records_missing",
       [](const TempDir& d) {
         missing_file_catalogue(kGood).truncate(std::size_t{kFirstPhrase} * kRecordSize).write(d.file("vorn.eer"));
       },
       "@/none", "Incompatible error file \"VORN.EER\", error # 151"},
      // Phrase 268 uses 15 bytes, but its record must be whole.
      {"last_phrase_record_short",
       [](const TempDir& d) {
         missing_file_catalogue(kGood).truncate(std::size_t{kRecordCount} * kRecordSize - 1).write(d.file("vorn.eer"));
       },
       "@/none", "Incompatible error file \"VORN.EER\", error # 151"},

      // Reference numbers.
      {"references_of_kind_0",
       [](const TempDir& d) { Catalogue().message(150, "No file", 0, "\x03\x01\x02").write(d.file("vorn.eer")); },
       "@/none", "No file (see 3.1.2 of the guide)" + kMissingFile},
      {"four_references_of_kind_1",
       [](const TempDir& d) { Catalogue().message(150, "No file", 1, "\x01\x02\x03\xff").write(d.file("vorn.eer")); },
       "@/none", "No file (see 1.2.3.255 of the notes)" + kMissingFile},
      {"references_of_another_kind",
       [](const TempDir& d) { Catalogue().message(150, "No file", 9, "\x04").write(d.file("vorn.eer")); }, "@/none",
       "No file (see 4" + kMissingFile},
      {"references_after_a_zero_first_number",
       [](const TempDir& d) {
         Catalogue().message(150, "No file", 0, std::string("\0\x05", 2)).write(d.file("vorn.eer"));
       },
       "@/none", "No file" + kMissingFile},

      // "%" codes: in the text and in the phrases the report puts in, but
      // not in what a code puts in.
      {"percent_codes",
       [](const TempDir& d) {
         Catalogue()
             .message(150,
                      "A%\x13"
                      "B%\x14"
                      "C%&D",
                      0, "\x07")
             .phrase(262, " [%\x13 ")
             .phrase(264, " in guide]")
             .phrase(267, "<%&>")
             .write(d.file("vorn.eer"));
       },
       "@/none", "A<%&>B in guide]C%D [<%&> 7 in guide]" + kMissingFile},
      {"percent_with_another_character",
       [](const TempDir& d) { Catalogue().message(150, "shown %x not shown").write(d.file("vorn.eer")); }, "@/none",
       "shown "},
      {"percent_ending_the_text",
       [](const TempDir& d) { Catalogue().message(150, "shown %").write(d.file("vorn.eer")); }, "@/none", "shown "},

      // Folding into lines of at most 79 characters.
      {"fold_without_a_blank",
       [](const TempDir& d) { missing_file_catalogue(std::string(100, 'A')).write(d.file("vorn.eer")); }, "@/none",
       std::string(79, 'A') + "\r\n" + std::string(21, 'A') + kMissingFile},
      {"fold_when_the_only_blank_is_first",
       [](const TempDir& d) { missing_file_catalogue(std::string(" ").append(99, 'A')).write(d.file("vorn.eer")); },
       "@/none", std::string(" ").append(78, 'A') + "\r\n" + std::string(21, 'A') + kMissingFile},
      {"fold_at_a_blank_in_position_80",
       [](const TempDir& d) {
         missing_file_catalogue(std::string(79, 'A') + " " + std::string(20, 'B')).write(d.file("vorn.eer"));
       },
       "@/none", std::string(79, 'A') + "\r\n " + std::string(20, 'B') + kMissingFile},
      {"no_fold_at_a_blank_in_position_81",
       [](const TempDir& d) {
         missing_file_catalogue(std::string(80, 'A') + " " + std::string(20, 'B')).write(d.file("vorn.eer"));
       },
       "@/none", std::string(79, 'A') + "\r\nA " + std::string(20, 'B') + kMissingFile},
      // The file part folds as it is added.
      {"fold_inside_the_file_part",
       [](const TempDir& d) { missing_file_catalogue(std::string(60, 'A')).write(d.file("vorn.eer")); }, "@/none",
       std::string(60, 'A') + ",\r\n FILE=IRRADSIM_TAPE1.txt, UNIT=1.\r\n"},

      // At most 255 characters: the final line end loses its line feed.  On
      // the way: a text of all 147 bytes (no zero byte) folded at a blank and
      // then without one, four reference numbers of kind 1, and a record
      // part (the spectral table ends at record 301 of the first position).
      {"report_cut_at_255_characters",
       [](const TempDir& d) {
         put_examples(d);
         write_file(d.file(kParameters), parameters_with_line(2, "0.15 1.14 0.34 1.42 37 1013 172 301"));
         Catalogue()
             .message(93, std::string(60, 'a') + " " + std::string(86, 'b'), 1, "\x01\x02\x03\xff")
             .phrase(265, " " + std::string(35, 'n'))
             .write(d.file("vorn.eer"));
       },
       "@/none",
       std::string(60, 'a') + "\r\n " + std::string(78, 'b') + "\r\n" + std::string(8, 'b') + " (see 1.2.3.255 " +
           std::string(35, 'n') + ",\r\n FILE=IRRADSIM_TAPE2.txt, UNIT=2 RECORD=301 AT 0.\r"},
  };
  return rows;
}

class RunCatalogue : public testing::TestWithParam<std::size_t> {};

TEST_P(RunCatalogue, Report) {
  const CatalogueRow& row = catalogue_rows()[GetParam()];
  TempDir d;
  row.setup(d);
  std::optional<std::string> path = row.path;
  if (path)
    for (std::size_t at; (at = path->find('@')) != std::string::npos;) path->replace(at, 1, d.path());
  const Outcome o = run_program({d.path(), path, {}, {}, {}});
  EXPECT_EQ(o.out, row.expected + kPause);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 4);
}

INSTANTIATE_TEST_SUITE_P(Paths, RunCatalogue, testing::Range<std::size_t>(0, catalogue_rows().size()),
                         [](const testing::TestParamInfo<std::size_t>& i) { return catalogue_rows()[i.param].name; });

}  // namespace

// A standard output nobody reads any more loses the console text and
// nothing else: the run ends normally, not by a signal.
TEST(RunConsole, ClosedStandardOutputChangesNothing) {
  TempDir d;
  write_file(d.file(kParameters), example(kParameters));
  write_file(d.file(kTable), example(kTable));
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::chdir(d.path().c_str()) != 0) ::_exit(126);
    ::close(out[0]);
    ::close(out[1]);
    char* argv[] = {const_cast<char*>(IRRADSIM_BIN), nullptr};
    char* envp[] = {nullptr};
    ::execve(argv[0], argv, envp);
    ::_exit(127);
  }
  ::close(out[0]);  // nobody reads: every write to standard output fails
  ::close(out[1]);
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus)) << "killed by signal " << WTERMSIG(wstatus);
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  EXPECT_EQ(read_file(d.file(kReport)), normal_report());
}

// ---------------------------------------------------------------------------
// The report of whole runs

// Lines of a report, each checked to end with CR LF.
std::vector<std::string> report_lines(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < report.size()) {
    const std::size_t end = report.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "a last line without CR LF: " << report.substr(start);
      break;
    }
    lines.push_back(report.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The example run, byte for byte as it was checked in (any change to a
// rendered digit shows here), and the layout every report keeps.
TEST(RunReport, ExampleRunMatchesItsCheckedInReport) {
  const std::string& report = normal_report();
  EXPECT_EQ(report, read_file(std::string(IRRADSIM_SOURCE) + "/tests/golden/example_report.txt"));
  EXPECT_GT(report.size(), 5u * 8192u);  // several blocks, all written
  const std::vector<std::string> lines = report_lines(report);
  ASSERT_EQ(lines.size(), 12u + 4u * (6u + 300u));
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 64u) << line;
    EXPECT_TRUE(line.empty() || line.back() != ' ') << "[" << line << "]";
    EXPECT_EQ(line.find_first_not_of(
                  " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"),
              std::string::npos);
  }
  // The empty lines: after the units line, after the reflectance block,
  // three before each position line and one after each air-mass line.
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[11], "");
  for (std::size_t p = 0; p < 4; ++p) {
    const std::size_t at = 12 + p * 306;
    EXPECT_EQ(lines[at] + lines[at + 1] + lines[at + 2], "");
    EXPECT_EQ(lines[at + 3].substr(0, 8), "  Z    =");
    EXPECT_EQ(lines[at + 4].substr(0, 9), "  AM    =");
    EXPECT_EQ(lines[at + 5], "");
  }
}

// The same report whatever vector width the program's exps take (a width
// the processor lacks gives its widest): the later positions form their
// transmittances together.
TEST(RunReport, EveryVectorWidthWritesTheSameReport) {
  for (const char* lanes : {"scalar", "sse2", "avx2", "avx512"}) {
    SCOPED_TRACE(lanes);
    TempDir d;
    put_examples(d);
    std::filesystem::create_directory(d.file("empty"));
    ::setenv("IRRADSIM_VECTOR", lanes, 1);
    const Outcome o = run_program({d.path(), d.file("empty"), {}, {}, {}});
    ::unsetenv("IRRADSIM_VECTOR");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(read_file(d.file(kReport)), normal_report());
  }
}

// Zenith angles at and beyond the air-mass formula's limit, and a zero
// wavelength: values, zero air mass and fields of asterisks, never a failure.
TEST(RunReport, HorizonAndZeroWavelength) {
  TempDir d;
  write_file(d.file(kParameters),
             "3 1 3\r\n0.1 1.2 0.3 1.5 30 1013 100 3\r\n0.3 0.1 0.5 0.1 0.7 0.2 1.0 0.2 2.0 0.1 4.0 0.1\r\n"
             "90 0\r\n93.885 0\r\n94 0\r\n");
  write_file(d.file(kTable), "0 1000 0 0 0\r\n0.5 1500 0.01 0.1 0\r\n1.0 700 0.5 0 0.01\r\n");
  std::filesystem::create_directory(d.file("empty"));
  const Outcome o = run_program({d.path(), d.file("empty"), {}, {}, {}});
  EXPECT_EQ(o.out, kPause);
  EXPECT_EQ(o.status, 0);
  const std::vector<std::string> lines = report_lines(read_file(d.file(kReport)));
  ASSERT_EQ(lines.size(), 12u + 3u * 9u);
  const char* const stars = "******************************";
  EXPECT_EQ(lines[15], "  Z    =  90.00   TILT =   0.00   AI   =  90.00");
  EXPECT_EQ(lines[16], "  AM    =  36.51   SPR  =1013.00   AMP  =  36.51   AMO  =  12.07");
  EXPECT_EQ(lines[18], std::string(" 0.0000") + stars);  // WL 0: NaN irradiances
  EXPECT_EQ(lines[24], "  Z    =  93.89   TILT =   0.00   AI   =  93.89");
  EXPECT_EQ(lines[25], "  AM    =   0.00   SPR  =1013.00   AMP  =   0.00   AMO  =   9.36");
  EXPECT_EQ(lines[34], "  AM    =*******   SPR  =1013.00   AMP  =*******   AMO  =   9.25");
  for (std::size_t i = 36; i < 39; ++i) EXPECT_EQ(lines[i].substr(7), stars) << lines[i];
}
