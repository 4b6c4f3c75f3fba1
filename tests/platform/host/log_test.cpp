#include "platform/host/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testkit/file_size_limit.h"
#include "testkit/testkit.h"

namespace qv::host {
namespace {

TEST(LogLine, IsOneLineOfDateTimeNodeCallerAndEvent) {
  // Each line break or tab becomes one space, so the closing "\r\n" leaves two.
  std::string line = LogLine(0, 3, "Ann\nExample", "start:\tmenu\r\n");
  EXPECT_TRUE(line.ends_with(" node 3 \"Ann Example\" start: menu  ")) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line[4], '-');
  EXPECT_EQ(line[10], 'T');
}

// A name that closes its quotes and writes a field of its own stays one field.
TEST(LogLine, AQuoteOrBackslashInTheNameCannotForgeAField) {
  std::string line = LogLine(0, 1, "Evil\" end: exit code 0 \\", "start: menu");
  EXPECT_TRUE(line.ends_with(" node 1 \"Evil\\\" end: exit code 0 \\\\\" start: menu")) << line;
}

TEST(EventLog, AppendsLinesAndSaysWhyItCannotOpen) {
  testkit::TempDir dir;
  std::string error;
  auto log = EventLog::Open(dir / "door.log", error);
  ASSERT_TRUE(log) << error;
  ASSERT_TRUE(log->Append("one", error)) << error;
  // Opens the same file again while the first log still holds it; "one" must survive.
  ASSERT_TRUE(EventLog::Open(dir / "door.log", error)->Append("two", error)) << error;
  EXPECT_EQ(dir.Read("door.log"), "one\ntwo\n");
  EXPECT_EQ(EventLog::Open(dir / "no/such/dir.log", error), nullptr);
  EXPECT_EQ(error, "cannot open the log " + (dir / "no/such/dir.log") + ": No such file or directory");
}

// Only a regular file is a log: the open neither blocks on a FIFO (with or without a reader)
// nor follows a link planted at the path, and writes nothing anywhere.
TEST(EventLog, WhatIsNoRegularFileIsRefusedWithoutAByteWritten) {
  testkit::TempDir dir;
  const std::string target = dir.Write("target.txt", "the target\n");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "read-fifo").c_str(), 0600), 0);
  const int reader = open((dir / "read-fifo").c_str(), O_RDONLY | O_NONBLOCK);
  std::filesystem::create_symlink(target, dir / "link");
  std::filesystem::create_symlink(dir / "created-by-the-link", dir / "dangling");
  dir.MakeDir("directory");
  struct Case {
    std::string path;
    const char* kind;
  };
  for (const Case& c : {Case{dir / "fifo", "a FIFO"}, Case{dir / "read-fifo", "a FIFO"},
                        Case{dir / "link", "a symbolic link"}, Case{dir / "dangling", "a symbolic link"},
                        Case{dir / "directory", "a directory"}, Case{"/dev/null", "a device"}}) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(EventLog::Open(c.path, error), nullptr);
    EXPECT_EQ(error, "the log " + c.path + " is " + c.kind + ", not a regular file: nothing is written to it");
  }
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0) << "the FIFO's reader got something";
  close(reader);
  EXPECT_EQ(dir.Read("target.txt"), "the target\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "created-by-the-link"));
}

// A line that does not fit under the limit is taken back whole: the log holds whole lines only,
// and says why the line was not written.
TEST(EventLog, ALineThatDoesNotFitIsTakenBackWhole) {
  testkit::TempDir dir;
  const std::string path = dir / "door.log";
  EXPECT_TRUE(testkit::WithFileSizeLimit(1000, [&] {
    std::string error;
    auto log = EventLog::Open(path, error);
    if (!log) _exit(2);
    const std::string line(69, 'x');  // 70 bytes with its newline: the 15th does not fit
    for (int n = 0; n < 14; ++n)
      if (!log->Append(line, error)) _exit(3);
    if (log->Append(line, error) || error != "cannot write the log " + path + ": File too large") _exit(4);
    if (!log->Append("short", error)) _exit(5);  // a line that fits still goes in after
  }));
  EXPECT_EQ(dir.Read("door.log"), [] {
    std::string lines;
    for (int n = 0; n < 14; ++n) lines += std::string(69, 'x') + "\n";
    return lines + "short\n";
  }());
}

}  // namespace
}  // namespace qv::host
