// A temporary directory for a test, removed with everything in it when the object goes.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::testkit {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a name inside the directory ("a/b.txt").
  std::string operator/(std::string_view relative) const;
  // Writes a file (making its directories); returns its path.
  std::string Write(std::string_view relative, std::string_view content) const;
  // The whole content of a file, empty when it is missing.
  std::string Read(std::string_view relative) const;
  // Makes a directory (and its parents); returns its path.
  std::string MakeDir(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace qv::testkit
