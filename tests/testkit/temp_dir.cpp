/*
 * Creates a uniquely named directory under the system's temporary one and resolves names against
 * it. Names must be relative: joining an absolute path would replace the directory and reach
 * outside it.
 */
#include "testkit/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qv::testkit {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvelin-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view relative) const { return (path_ / relative).string(); }

std::string TempDir::Write(std::string_view relative, std::string_view content) const {
  std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file.string();
}

std::string TempDir::Read(std::string_view relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::ostringstream content;
  // A missing file puts nothing in content, which gives the empty result.
  content << in.rdbuf();
  return content.str();
}

std::string TempDir::MakeDir(std::string_view relative) const {
  std::filesystem::path dir = path_ / relative;
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace qv::testkit
