/*
 * Checks that a drop file read by its Linux path comes back byte for byte, and that a missing
 * file, a directory and an oversized file are each refused with an error that gives the reason.
 */
#include "platform/host/board/foreign_drop_file.h"

#include <gtest/gtest.h>

#include <string>

#include "testkit/temp_dir.h"

namespace qv::host {
namespace {

TEST(ForeignDropFile, ReadingAFile) {
  testkit::TempDir dir;
  std::string text;
  std::string error;
  // Any length, any directory: a Linux path, not a DOS name.
  const std::string content = "0\r\n0\r\n0\r\nx\r\n1\r\nreal\r\nalias\r\n1\r\n5\r\n1\r\n9\r\n";
  std::string path = dir.Write(std::string(120, 'd') + "/" + std::string(120, 'e') + "/DOOR32.SYS", content);
  ASSERT_TRUE(ReadForeignDropFile(path, text, error)) << error;
  EXPECT_EQ(text, content);
  path = dir / "missing/DOOR32.SYS";
  EXPECT_FALSE(ReadForeignDropFile(path, text, error));
  EXPECT_EQ(error, path + ": cannot be read: No such file or directory");
  path = dir.MakeDir("DIR32.SYS");
  EXPECT_FALSE(ReadForeignDropFile(path, text, error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  // One byte over the limit is the smallest size that has to be refused, so a size check that is
  // off by one shows up here.
  path = dir.Write("huge/DOOR32.SYS", std::string(kForeignDropFileMax + 1, '\n'));
  EXPECT_FALSE(ReadForeignDropFile(path, text, error));
  EXPECT_NE(error.find("larger than 64 KiB"), std::string::npos) << error;
}

}  // namespace
}  // namespace qv::host
