/*
 * Makes and removes scratch directories, and moves whole files to and from strings in binary mode,
 * so no byte is translated on the way.
 */
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace irr_test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "irradsim-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so tmpl must be writable and afterwards holds the
  // real name.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error_code, a failed removal is ignored instead of throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace irr_test
