/*
 * Checks where a message given to Tell comes out: the console callback, the event log, standard
 * error or the notice on the status row. The fixture points descriptor 2 at a file in a temporary
 * directory, so a test can compare the exact text said there. The destinations set through the
 * TellTo functions outlive a test, so TearDown resets them before it gives the real standard error
 * back.
 */
#include "platform/host/messages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/log.h"
#include "platform/sysop_view.h"
#include "testkit/file_size_limit.h"
#include "testkit/testkit.h"

namespace qv::host {
namespace {

// Standard error into a file while the test runs.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fflush(stderr);
    // The copy keeps the real standard error open while descriptor 2 is replaced; TearDown
    // duplicates it back and closes it.
    saved_ = dup(2);
    int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    close(file);
  }
  void TearDown() override {
    // Taking the console away releases the messages held for it, so this comes while descriptor 2
    // is still the test's file.
    TellToConsole(nullptr);
    TellToLog(nullptr);
    TellToStandardError(true);
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }
  std::string Errors() {
    // The file is read through its path, so buffered text has to be written out first. Nothing
    // empties the file between calls: each result holds all that was said since SetUp.
    std::fflush(stderr);
    return dir.Read("stderr.txt");
  }

  // Members are initialised in this order, and path_ is made from dir.
  testkit::TempDir dir;
  std::string path_ = dir / "stderr.txt";
  int saved_ = -1;
};

TEST_F(MessagesTest, WhileTheConsoleIsUpTheyShowThereAndComeToStandardErrorAfter) {
  std::vector<std::string> shown;
  TellToConsole([&](const std::string& text) { shown.push_back(text); });
  Tell("COM1 listening on 127.0.0.1:2323");
  // The line end inside the message becomes a blank, so one message stays one line.
  Tell("two\nlines");
  EXPECT_EQ(shown, (std::vector<std::string>{"COM1 listening on 127.0.0.1:2323", "two lines"}));
  EXPECT_EQ(Errors(), "");
  TellToConsole(nullptr);
  EXPECT_EQ(Errors(), "quorvelin: COM1 listening on 127.0.0.1:2323\nquorvelin: two lines\n");
  Tell("after");
  EXPECT_EQ(Errors(), "quorvelin: COM1 listening on 127.0.0.1:2323\nquorvelin: two lines\nquorvelin: after\n");
}

TEST_F(MessagesTest, ALogThatCannotBeWrittenIsSaidOnceAndTheMessagesGoOn) {
  // 999 characters and the line end are 1000 bytes, the limit set below, so the first byte
  // appended fails.
  const std::string log = dir.Write("door.log", std::string(999, 'x') + "\n");  // at the file size limit
  EXPECT_TRUE(testkit::WithFileSizeLimit(1000, [&] {
    std::string error;
    auto opened = EventLog::Open(log, error);
    if (!opened) _exit(2);
    TellToLog(opened.get());
    Tell("start: menu, local");
    Tell("end: exit code 0");
  }));
  EXPECT_EQ(Errors(), "quorvelin: cannot write the log " + log +
                          ": File too large; the door goes on without its log\n"
                          "quorvelin: start: menu, local\nquorvelin: end: exit code 0\n");
  // The failed write left no part of a record behind.
  EXPECT_EQ(dir.Read("door.log"), std::string(999, 'x') + "\n");
}

TEST_F(MessagesTest, TheLogGetsEachMessageWithTheNodeAndTheCaller) {
  std::string error;
  auto log = EventLog::Open(dir / "door.log", error);
  ASSERT_TRUE(log) << error;
  TellToLog(log.get());
  TellAbout(2, "Ann Example");
  Tell("NO DROPFILE!");
  // The node and caller stay set until they are told again; the next test expects node 0 and an
  // empty name in its log line.
  TellAbout(0, "");
  EXPECT_NE(dir.Read("door.log").find(" node 2 \"Ann Example\" NO DROPFILE!\n"), std::string::npos)
      << dir.Read("door.log");
  EXPECT_EQ(Errors(), "quorvelin: NO DROPFILE!\n");
}

TEST_F(MessagesTest, WhatIsSaidBeforeTheLogIsKnownReachesItThen) {
  KeepMessages();
  Tell("--node=0: not a node number from 1 to 65535");
  EXPECT_EQ(Errors(), "");
  std::string error;
  auto log = EventLog::Open(dir / "door.log", error);
  ASSERT_TRUE(log) << error;
  TellToLog(log.get(), "unused");
  EXPECT_NE(dir.Read("door.log").find(" node 0 \"\" --node=0: not a node number"), std::string::npos)
      << dir.Read("door.log");
  EXPECT_EQ(Errors(), "quorvelin: --node=0: not a node number from 1 to 65535\n");
}

TEST_F(MessagesTest, WithoutALogWhatWasKeptIsSaidWithWhy) {
  KeepMessages();
  TellToLog(nullptr, "none is set");  // nothing was kept: nothing to explain
  EXPECT_EQ(Errors(), "");
  // The TellToLog call above ended the keeping, so it has to be asked for again.
  KeepMessages();
  Tell("quorvelin.ini:2: port_driver \"fosil\" is not uart or fossil");
  TellToLog(nullptr, "none is set");
  EXPECT_EQ(
      Errors(),
      "quorvelin: quorvelin.ini:2: port_driver \"fosil\" is not uart or fossil\nquorvelin: no log: none is set\n");
  Tell("after");
  // rfind picks the last message, which shows that it comes out at once and without the reason
  // repeated.
  EXPECT_EQ(Errors().substr(Errors().rfind("quorvelin: ")), "quorvelin: after\n");
}

TEST_F(MessagesTest, NothingOnStandardErrorWhenItIsTheCallersLine) {
  std::string error;
  auto log = EventLog::Open(dir / "door.log", error);
  ASSERT_TRUE(log) << error;
  TellToLog(log.get());
  TellToStandardError(false);
  Tell("start: menu, remote on COM1");
  std::vector<std::string> shown;
  TellToConsole([&](const std::string& text) { shown.push_back(text); });
  Tell("ZiNDOR: Inactivity occured");
  TellToConsole(nullptr);  // what the console showed is not said after it either
  Tell("end: exit code 0");
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(shown, std::vector<std::string>{"ZiNDOR: Inactivity occured"});
  const std::string logged = dir.Read("door.log");
  for (const char* text : {"start: menu", "Inactivity occured", "end: exit code 0"})
    EXPECT_NE(logged.find(text), std::string::npos) << text << "\n" << logged;
}

// Without a terminal console a message is also the notice of the status row that a watcher of
// the node sees, in code page 437.
TEST_F(MessagesTest, WithoutAConsoleTheyAreTheNoticeAWatcherSees) {
  TellToLog(nullptr);
  Tell("COM1: the caller came from 127.0.0.1 \u2500 node 3");
  // The box-drawing character is three bytes in UTF-8 and the single byte C4 in the notice.
  EXPECT_EQ(SysopNoticeText(), "COM1: the caller came from 127.0.0.1 \xC4 node 3");
  EXPECT_NE(Errors().find("came from 127.0.0.1"), std::string::npos);
  SetSysopNotice("");
}

}  // namespace
}  // namespace qv::host
