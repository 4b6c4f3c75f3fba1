#include "platform/host/trace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testkit/temp_dir.h"

namespace qv::host {
namespace {

TEST(TraceFile, GathersTheLinesAndWritesThemInPieces) {
  testkit::TempDir dir;
  const std::string path = dir / "pc.trace";
  std::string error;
  auto trace = TraceFile::Open(path, error);
  ASSERT_NE(trace, nullptr) << error;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the trace holds what the caller typed";

  trace->Line("first");
  trace->Line("second");
  EXPECT_EQ(std::filesystem::file_size(path), 0u) << "two lines are not yet a piece";
  const std::string line(99, 'x');
  size_t lines = 2;
  while (std::filesystem::file_size(path) == 0 && lines < 2 * TraceFile::kPieceBytes / 100) {
    trace->Line(line);
    ++lines;
  }
  // The line that filled the piece sent it, whole, and nothing before.
  EXPECT_GE(std::filesystem::file_size(path), TraceFile::kPieceBytes);
  EXPECT_LT(std::filesystem::file_size(path), TraceFile::kPieceBytes + 100);
  trace->Line("last");
  trace.reset();

  std::string expected = "first\nsecond\n";
  for (size_t i = 2; i < lines; ++i) expected += line + "\n";
  expected += "last\n";
  EXPECT_EQ(dir.Read("pc.trace"), expected);
}

TEST(TraceFile, AFileThatCannotBeMadeIsAnError) {
  testkit::TempDir dir;
  std::string error;
  EXPECT_EQ(TraceFile::Open(dir / "no/such/dir/pc.trace", error), nullptr);
  EXPECT_NE(error.find("cannot open the trace " + (dir / "no/such/dir/pc.trace")), std::string::npos) << error;
}

}  // namespace
}  // namespace qv::host
