#include "door/watchdogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "door/keys.h"
#include "door/session.h"
#include "platform/platform.h"
#include "support/exit_chain.h"
#include "support/tick_timers.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

const char kTwoMinuteWarning[] = "\x1b[1A\a\aWarning: Less then 2 minutes remaining for this call.\x1b[1B\x1b[53D";
const char kInactivityWarning[] = "\x1b[1A\a\aWarning: Inactivity timeout in 60 sec.\x1b[1B\x1b[38D";
// Where each warning begins: its bell on the local screen then takes half a second.
const char kWarningStart[] = "\x1b[1A\a\a";
const char kExpiry[] = "\x1b[0;37;40m\r\nYour time limit has expired, please call back tomorrow.";

class WatchdogsTest : public ::testing::Test {
 protected:
  testkit::TestDoor door;

  // A remote caller whose time starts at hour:minute with minutes allowed.
  void StartCall(uint8_t hour, uint8_t minute, int16_t minutes) {
    door.pc.clock.SetTime(hour, minute);
    door.Remote();
    doorSession.ansi = true;
    doorSession.startHour = hour;
    doorSession.startMinute = minute;
    doorSession.minutesAllowed = minutes;
    doorSession.checkTimeLimit = true;
  }

  // The caller presses a key every 30 seconds, for ever.
  void KeepTyping() {
    door.AtSeconds(30, [this] {
      door.line.Send("k");
      KeepTyping();
    });
  }

  // Notes the clock (hour * 60 + minute) when text first reaches the line.
  void NoteWhenSent(const std::string& text, int& minuteOfDay) {
    door.AtSeconds(1, [this, text, &minuteOfDay] {
      if (minuteOfDay < 0 && door.line.sent.find(text) != std::string::npos) {
        DosTime now = door.pc.clock.Time();
        minuteOfDay = now.hour * 60 + now.minute;
      }
      NoteWhenSent(text, minuteOfDay);
    });
  }

  int Occurrences(const std::string& text) {
    int n = 0;
    for (size_t at = door.line.sent.find(text); at != std::string::npos; at = door.line.sent.find(text, at + 1)) ++n;
    return n;
  }

  // Keys until the program ends (or until minuteOfDay, when given).
  int TypeAway(int untilMinuteOfDay = -1) {
    return door.Run([&] {
      for (;;) {
        GetKey();
        DosTime now = door.pc.clock.Time();
        if (now.hour * 60 + now.minute == untilMinuteOfDay) return;
      }
    });
  }
};

TEST_F(WatchdogsTest, WarnsTwoMinutesBeforeTheEndAndEndsTheCallOnTime) {
  StartCall(14, 20, 30);
  KeepTyping();
  int warnedAt = -1;
  NoteWhenSent(kTwoMinuteWarning, warnedAt);
  EXPECT_EQ(TypeAway(), 0);
  EXPECT_EQ(warnedAt, 14 * 60 + 48);
  EXPECT_EQ(Occurrences(kTwoMinuteWarning), 1);
  DosTime end = door.pc.clock.Time();
  EXPECT_EQ(end.hour * 60 + end.minute, 14 * 60 + 50);
  EXPECT_NE(door.line.sent.find(kExpiry), std::string::npos);
  EXPECT_EQ(door.line.dtrDrops, 1);  // hung up
}

TEST_F(WatchdogsTest, TheTimeLimitActsWithinTwoTicksOfItsMinuteWhileTheDoorSleeps) {
  StartCall(14, 20, 30);
  KeepTyping();
  std::map<std::string, uint64_t> sentAt;
  auto feed = door.pc.wait.onWait;
  door.pc.wait.onWait = [&](int64_t timeoutMicros) {
    for (const char* text : {kWarningStart, kExpiry})
      if (!sentAt.count(text) && door.line.sent.find(text) != std::string::npos)
        sentAt[text] = door.pc.clock.MicrosSinceMidnight();
    return feed(timeoutMicros);
  };
  EXPECT_EQ(TypeAway(), 0);
  const uint64_t tick = 92'000'000 / 1675 + 1;
  for (auto [text, minuteOfDay] : {std::pair{kWarningStart, 14 * 60 + 48}, std::pair{kExpiry, 14 * 60 + 50}}) {
    const uint64_t minute = minuteOfDay * 60'000'000ull;
    EXPECT_GE(sentAt[text], minute) << text;
    EXPECT_LT(sentAt[text], minute + 2 * tick) << text;
  }
  // 30 minutes, a key every 30 s: about a wait a second and one for each key.
  EXPECT_LE(door.pc.wait.waits(), 30u * 60 + 2 * 60 + 20);
}

TEST_F(WatchdogsTest, TheHourAfterMidnightCountsAs24AfterAStartInHour23) {
  StartCall(23, 50, 30);
  KeepTyping();
  int warnedAt = -1;
  NoteWhenSent(kTwoMinuteWarning, warnedAt);
  EXPECT_EQ(TypeAway(), 0);
  EXPECT_EQ(warnedAt, 18);  // 00:18
}

TEST_F(WatchdogsTest, AnEarlierStartNoLongerEndsTheCallAfterMidnight) {
  StartCall(22, 50, 90);
  KeepTyping();
  int16_t leftAt0010 = 0;
  EXPECT_EQ(TypeAway(10), 0);
  door.Run([&] { leftAt0010 = MinutesLeft(); });
  EXPECT_EQ(leftAt0010, 1450);
  EXPECT_EQ(TypeAway(40), 0);  // 20 minutes past the caller's real end, still connected
  EXPECT_EQ(door.line.sent.find("expired"), std::string::npos);
  EXPECT_EQ(door.line.dtrDrops, 0);
}

TEST_F(WatchdogsTest, ACountAlreadyBelowZeroEndsTheCall) {
  StartCall(10, 0, 30);
  door.pc.clock.SetTime(10, 31);  // no wait ran in the minute the count reached 0
  EXPECT_EQ(TypeAway(), 0);
  EXPECT_NE(door.line.sent.find(kExpiry), std::string::npos);
}

TEST_F(WatchdogsTest, WithoutTheTimeLimitTheCountEndsNothing) {
  StartCall(10, 0, 1);
  doorSession.checkTimeLimit = false;
  KeepTyping();
  EXPECT_EQ(TypeAway(10 * 60 + 5), 0);
  EXPECT_EQ(door.line.sent.find("Warning"), std::string::npos);
  EXPECT_EQ(door.line.dtrDrops, 0);
}

class InactivityTest : public WatchdogsTest {
 protected:
  void SetUp() override {
    StartCall(13, 42, 60);
    door.pc.clock.SetTime(13, 42, 7, 600000);  // the time-out comes 179.5 to 179.6 s later
    door.pc.dir.Write("TEXT/TIMEOUT.ANS", "\x1b[1;31mGone quiet\r\n");
    SetRecordText(doorSession.hostConfig.bytes, FieldOffset(kHostConfigFields, "textDirectory"), "C:\\TEXT\\");
  }

  // The seconds after the start at which text first reached the line, -1 when never.
  double WhenSent(const std::string& text) { return sentAt_.count(text) ? sentAt_[text] : -1; }
  void Watch(const std::string& text) {
    door.AtSeconds(0.25, [this, text] {
      if (!sentAt_.count(text) && door.line.sent.find(text) != std::string::npos)
        sentAt_[text] = static_cast<double>(door.Now() - start_) / 1e6;
      Watch(text);
    });
  }

  uint64_t start_ = 0;
  std::map<std::string, double> sentAt_;
};

TEST_F(InactivityTest, WarnsAt120SecondsAndHangsUpAt180WithTheTimeoutScreen) {
  start_ = door.Now();
  Watch(kInactivityWarning);
  EXPECT_EQ(door.Run([] { GetKey(); }), 0);
  EXPECT_NEAR(WhenSent(kInactivityWarning), 120, 1);
  EXPECT_EQ(Occurrences(kInactivityWarning), 1);
  EXPECT_NEAR(static_cast<double>(door.Now() - start_) / 1e6, 180, 1);
  const std::string notice =
      "\x1b[1;31mGone quiet\r\n\r\n\x1b[0;37mZiNDOR: Inactivity occured at 13:45:07 on Sunday December 7, 1997.";
  EXPECT_NE(door.line.sent.find(notice), std::string::npos) << door.line.sent;
  EXPECT_EQ(door.line.dtrDrops, 1);
}

// With nothing arriving the door sleeps in its key wait from one watchdog moment to the next:
// each still begins at the very tick at which a look at every tick would have seen it, and the
// tick counter reads what the clock says after each sleep.
TEST_F(InactivityTest, EachMomentComesAtItsTickWhileTheDoorSleeps) {
  const int32_t startTick = TickCounter();
  std::map<std::string, int32_t> sentAtTick;
  bool counterAsTheClock = true;
  auto feed = door.pc.wait.onWait;
  door.pc.wait.onWait = [&](int64_t timeoutMicros) {
    uint64_t micros = door.pc.clock.MicrosSinceMidnight();
    counterAsTheClock = counterAsTheClock && platform::bios().TickCount() == micros * 1675 / 92'000'000;
    for (const char* text : {kWarningStart, "\r\n\x1b[0;37mZiNDOR: Inactivity occured"})
      if (!sentAtTick.count(text) && door.line.sent.find(text) != std::string::npos) sentAtTick[text] = TickCounter();
    return feed(timeoutMicros);
  };
  EXPECT_EQ(door.Run([] { GetKey(); }), 0);
  // ElapsedSeconds first reads 120 after 2,176 ticks and 180 after 3,269.
  EXPECT_EQ(sentAtTick[kWarningStart] - startTick, 2176);
  EXPECT_EQ(sentAtTick["\r\n\x1b[0;37mZiNDOR: Inactivity occured"] - startTick, 3269);
  EXPECT_TRUE(counterAsTheClock);
  // 180 seconds, the warning's bells and the hang-up's 8 ticks; a look every tick: 3,300 waits.
  EXPECT_LE(door.pc.wait.waits(), 220u);
}

TEST_F(InactivityTest, AMissingTimeoutScreenStillGivesTheNotice) {
  door.pc.dir.Write("TEXT/TIMEOUT.ANS", "");
  std::filesystem::remove(door.pc.dir / "TEXT/TIMEOUT.ANS");
  EXPECT_EQ(door.Run([] { GetKey(); }), 0);
  EXPECT_NE(door.line.sent.find("\r\n\x1b[0;37mZiNDOR: Inactivity occured at"), std::string::npos);
}

TEST_F(InactivityTest, AKeyTheConsoleConsumesRestartsTheTimer) {
  sysopConsole = [](KeyCode& key) { return key == 187; };
  start_ = door.Now();
  door.AtSeconds(100, [this] { door.PressKey(0, 59); });  // F1
  Watch(kInactivityWarning);
  EXPECT_EQ(door.Run([] { GetKey(); }), 0);
  EXPECT_NEAR(WhenSent(kInactivityWarning), 220, 1);
  EXPECT_NEAR(static_cast<double>(door.Now() - start_) / 1e6, 280, 1);
}

TEST_F(InactivityTest, ALocalSessionTimesOutWithoutTouchingTheModem) {
  doorSession.localMode = true;
  doorSession.checkCarrier = false;
  EXPECT_EQ(door.Run([] { GetKey(); }), 0);
  EXPECT_TRUE(door.line.sent.empty());
  EXPECT_EQ(door.line.dtrDrops, 0);
  EXPECT_NE(door.ScreenRow(door.pc.machine.screen().CursorRow() + 1).find("ZiNDOR: Inactivity occured at 13:45:07"),
            std::string::npos);
}

TEST_F(WatchdogsTest, ALostCarrierEndsTheDoorWith99OnTheLocalScreenOnly) {
  StartCall(10, 0, 60);
  door.AtSeconds(5, [this] { door.line.carrier = false; });
  EXPECT_EQ(TypeAway(), 99);
  EXPECT_TRUE(door.line.sent.empty());
  EXPECT_EQ(door.ScreenRow(1).substr(0, 43), "No carrier..., Exiting with error level 99.");
}

TEST_F(WatchdogsTest, WithTheCarrierUnwatchedADroppedLineEndsOnlyByInactivity) {
  StartCall(10, 0, 60);
  doorSession.checkCarrier = false;
  door.line.carrier = false;
  uint64_t start = door.Now();
  EXPECT_EQ(TypeAway(), 0);
  EXPECT_NEAR(static_cast<double>(door.Now() - start) / 1e6, 180, 1);
}

}  // namespace
}  // namespace qv
