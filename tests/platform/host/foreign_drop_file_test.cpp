#include "platform/host/board/foreign_drop_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
  path = dir.Write("huge/DOOR32.SYS", std::string(kForeignDropFileMax + 1, '\n'));
  EXPECT_FALSE(ReadForeignDropFile(path, text, error));
  EXPECT_NE(error.find("larger than 64 KiB"), std::string::npos) << error;
}

// A path that names no regular file says what it names (a FIFO nobody writes to does not hold
// the door up).
TEST(ForeignDropFile, WhatIsNotAFileIsNamed) {
  testkit::TempDir dir;
  const std::string fifo = dir / "fifo/DOOR.SYS";
  dir.MakeDir("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string what;
  } cases[] = {
      {dir.MakeDir("node1"), "it is a directory; name the drop file in it"},
      {fifo, "it is a FIFO (a named pipe)"},
      {"/dev/null", "it is a character device"},
  };
  for (const Case& c : cases) {
    std::string text, error;
    EXPECT_FALSE(ReadForeignDropFile(c.path, text, error)) << c.path;
    EXPECT_TRUE(error.starts_with(c.path + ": not a drop file: " + c.what)) << error;
  }
}

}  // namespace
}  // namespace qv::host
