/*
 * Checks how a log line is laid out and that a log file is appended to, with a failed open giving
 * a null log and a reason in the error string.
 */
#include "platform/host/log.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace qv::host
