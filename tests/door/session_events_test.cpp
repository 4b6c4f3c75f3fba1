/*
 * Checks the events a session records when something ends it: a watchdog, a port that cannot be
 * opened or a run-time error. StartCall fills the session by hand as if a drop file had been read,
 * a Recording passes the events to a recorder, and the door runs until the cause ends it. Each
 * test then compares the exit code with the text and fields of the recorded event, so the log and
 * the exit code are held to the same cause.
 */
#include "door/session_events.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

#include "door/keys.h"
#include "door/session.h"
#include "door/session_end.h"
#include "door/session_port.h"
#include "platform/platform.h"
#include "support/exit_chain.h"
#include "testkit/event_recorder.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

using Recorder = testkit::EventRecorder;
using testkit::Recording;

// A remote caller, Ann on node 4, with minutes allowed from 10:00.
void StartCall(testkit::TestDoor& door, int16_t minutes) {
  // The clock and the start time below must agree, so that the call begins with its full minutes.
  door.pc.clock.SetTime(10, 0);
  door.Remote();
  doorSession.nodeNumber = 4;
  SetRecordText(doorSession.dropFile.bytes, 0, "Ann");
  doorSession.dropFileRead = true;
  doorSession.minutesAllowed = minutes;
  doorSession.startHour = 10;
  doorSession.startMinute = 0;
  doorSession.checkTimeLimit = true;
}

class SessionEventsTest : public ::testing::Test {
 protected:
  testkit::TestDoor door;
  Recorder recorder;
  // Refers to recorder and is therefore declared after it: it is built later and destroyed first.
  Recording recording{recorder};
};

TEST(SessionEvents, EachWatchdogSaysWhyItEndsTheCall) {
  struct Case {
    const char* name;
    int16_t minutes;
    // Scheduled before the run starts; null where doing nothing is what ends the call.
    std::function<void(testkit::TestDoor&)> meanwhile;
    int exitCode;
    const char* text;
  };
  // The limits are chosen so that one watchdog comes first: 60 minutes leave room for the 180
  // seconds of inactivity, while 2 minutes run out before them.
  const Case cases[] = {
      {"inactivity", 60, nullptr, 0,
       "ZiNDOR: Inactivity occured at 10:02:59 on Sunday December 7, 1997. (no key for 180 seconds)"},
      {"time limit", 2, [](testkit::TestDoor& d) { d.AtSeconds(30, [&d] { d.line.Send("k"); }); }, 0,
       "Your time limit has expired, please call back tomorrow."},
      {"no carrier", 60, [](testkit::TestDoor& d) { d.AtSeconds(5, [&d] { d.line.carrier = false; }); }, 99,
       "No carrier..., Exiting with error level 99."},
      {"Ctrl-Break", 60, [](testkit::TestDoor& d) { d.AtSeconds(5, [&d] { d.pc.machine.keyboard().PushBreak(); }); },
       255, "^C: Ctrl-Break from the sysop"},
  };
  for (const Case& c : cases) {
    testkit::TestDoor door;
    Recorder recorder;
    Recording recording(recorder);
    StartCall(door, c.minutes);
    if (c.meanwhile) c.meanwhile(door);
    // The loop has no end of its own, so only a watchdog can finish the run and its exit code is
    // the one returned.
    EXPECT_EQ(door.Run([] {
      for (;;) GetKey();
    }),
              c.exitCode)
        << c.name;
    // An assertion, because back() on an empty list is undefined.
    ASSERT_FALSE(recorder.seen.empty()) << c.name;
    const Recorder::Seen& last = recorder.seen.back();
    // Only the beginning is compared, so a text may carry more after it.
    EXPECT_TRUE(last.text.starts_with(c.text)) << c.name << ": " << last.text;
    EXPECT_EQ(last.kind, EventKind::kNote) << c.name;
    EXPECT_EQ(last.node, 4) << c.name;
    EXPECT_EQ(last.caller, "Ann") << c.name;
  }
}

TEST_F(SessionEventsTest, APortThatCannotBeOpenedNamesThePortItTried) {
  doorSession.dropFile.bytes[FieldOffset(kDropFileFields, "comPort")] = 2;
  // The code given to FailOpen is both the exit code and the number in the event's text.
  EXPECT_EQ(door.Run([] { FailOpen("Failed to open port...", 202); }), 202);
  ASSERT_EQ(recorder.seen.size(), 1u);
  EXPECT_EQ(recorder.seen[0].kind, EventKind::kPortFailed);
  EXPECT_EQ(recorder.seen[0].comPort, 2);
  EXPECT_EQ(recorder.seen[0].text, "Failed to open port... Error code: 202, COM2 through the UART driver");
}

TEST_F(SessionEventsTest, ARunTimeErrorNamesItsClassTextAndFile) {
  InstallExitProc(SessionExitProc);
  // With the session end on the exit chain, run-time error 2 comes back as exit code 0; the number
  // survives in the event.
  EXPECT_EQ(door.Run([] { RunError(2, "C:\\TOOLS\\KVR_LX10.CF1"); }), 0);
  ASSERT_FALSE(recorder.seen.empty());
  EXPECT_EQ(recorder.seen[0].text, "run-time error 2 (DOS ERROR: File not found) on C:\\TOOLS\\KVR_LX10.CF1");
  EXPECT_EQ(recorder.seen[0].file, "C:\\TOOLS\\KVR_LX10.CF1");
}

}  // namespace
}  // namespace qv
