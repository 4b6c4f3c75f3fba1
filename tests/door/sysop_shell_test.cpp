/*
 * Presses Alt-J in a door running on a simulated PC, clock and phone line, and checks what the
 * caller, the status bar, the event record and the port see while the sysop is away. The fixture
 * puts a fake shell and a recorder into the platform and replaces the driver's suspension slots.
 * Slots and shell append to one shared list, so their order can be compared. A test sets up the
 * shell's answer and body first, because they are used inside the door's run.
 */
#include "door/sysop_shell.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comm/driver_table.h"
#include "door/keys.h"
#include "door/session.h"
#include "door/sysop_console.h"
#include "platform/platform.h"
#include "testkit/event_recorder.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

// What the door did, in order: the port's suspension and resumption, and the shell.
std::vector<std::string> steps;

// A host's shell: runs body (the sysop's time away) when it runs.
struct FakeShell : SysopShell {
  std::string Unavailable() override { return unavailable; }
  SysopShellResult Run() override {
    steps.push_back("shell");
    if (body) body();
    return result;
  }
  std::string unavailable;
  SysopShellResult result{true, ""};
  // May stay empty. The tests' lambdas capture their locals by reference, so the body must run
  // before the test returns.
  std::function<void()> body;
};

// A remote caller on the fake line with the console hooked in; the platform has the fake shell
// and the recorder, and the driver's suspension slots note themselves in steps.
class SysopShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list outlives each fixture, so steps left by an earlier test would otherwise show up in
    // this one.
    steps.clear();
    // Starts from a copy, so only the shell and the event sink differ. Both pointers lead into
    // this fixture, which is why TearDown reinstalls the previous platform before the members go.
    Platform platform = previous_;
    platform.sysopShell = &shell;
    platform.events = &events;
    InstallPlatform(platform);
    driverTable.SavePortState = [](PortRecord*, UartState&) { steps.push_back("save"); };
    driverTable.DeactivatePort = [](PortRecord*, bool) { steps.push_back("deactivate"); };
    driverTable.RestorePortState = [](PortRecord*, const UartState&) { steps.push_back("restore"); };
    driverTable.ActivatePort = [](PortRecord*, bool) { steps.push_back("activate"); };
    driverTable.UpdateLineStatus = [](PortRecord*) -> uint8_t { return 0x60; };  // all sent
    door.Remote();
    InstallSysopConsole();
  }
  void TearDown() override {
    RemoveSysopConsole();
    InstallPlatform(previous_);
  }

  // Alt-J, and the caller's key a micros later, after the shell (a local key would clear the
  // status bar's notice): the exit code, and the key the door got.
  int AltJ(KeyCode& key, uint64_t micros = 1000000) {
    // Queued before the run starts, so GetKey meets Alt-J first, handles it and goes on waiting
    // for the caller's key.
    door.pc.machine.keyboard().Push(BiosKey{0, 36}, kShiftAlt);
    // The time away counts towards micros: a test whose shell advances the clock must add that
    // span to the delay it wants afterwards.
    door.At(micros, [&] { door.line.Send("a"); });
    return door.Run([&] { key = GetKey(); });
  }

  testkit::TestDoor door;
  Platform previous_ = CurrentPlatform();
  FakeShell shell;
  testkit::EventRecorder events;
};

constexpr char kAway[] = "The sysop has stepped out for a moment, please wait...";
constexpr char kBack[] = "The sysop is back, thank you for waiting.";

TEST_F(SysopShellTest, TheCallerIsToldAndThePortRestsWhileTheShellRuns) {
  std::string sentBeforeShell;
  shell.body = [&] {
    // Taken while the shell runs, since the final output holds both notices and could not show
    // which came before it.
    sentBeforeShell = door.line.sent;
    door.line.Send("\x1b[B");  // the caller's keys meanwhile are dropped
    // If this or the caller's sequence survived the shell, GetKey would return it instead of 'a'.
    door.pc.machine.keyboard().Push(BiosKey{'q', 16});
  };
  KeyCode key = 0;
  EXPECT_EQ(AltJ(key), 0);
  EXPECT_EQ(key, 'a') << "Alt-J is consumed, and what came meanwhile is dropped";
  EXPECT_EQ(steps, (std::vector<std::string>{"save", "deactivate", "shell", "restore", "activate"}));
  EXPECT_NE(sentBeforeShell.find(kAway), std::string::npos) << sentBeforeShell;
  EXPECT_EQ(sentBeforeShell.find(kBack), std::string::npos);
  EXPECT_NE(door.line.sent.find(kBack), std::string::npos) << door.line.sent;
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += door.Row(row) + "\n";
  EXPECT_NE(screen.find(kAway), std::string::npos) << screen;
  EXPECT_NE(screen.find(kBack), std::string::npos) << screen;
  EXPECT_EQ(events.Texts(),
            (std::vector<std::string>{"Alt-J: the sysop stepped out to a shell", "the sysop is back from the shell"}));
}

TEST_F(SysopShellTest, ACallerWhoHungUpMeanwhileEndsTheDoorWithNinetyNine) {
  shell.body = [&] { door.line.carrier = false; };
  KeyCode key = 0;
  EXPECT_EQ(AltJ(key), 99);
  EXPECT_EQ(door.line.sent.find(kBack), std::string::npos);
  const std::vector<std::string> texts = events.Texts();
  // Stops the test before the indexing below could run past the end; later events are allowed.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Alt-J: the sysop stepped out to a shell");
  EXPECT_EQ(texts[1], "The caller hung up while the sysop was in the DOS shell");
}

TEST_F(SysopShellTest, TheCallersIdleTimeStartsAgainAfterTheShell) {
  // 170 s away; a key 100 s later has met no inactivity warning (that comes at 120 s).
  shell.body = [&] { door.pc.clock.AdvanceMicros(170000000); };
  KeyCode key = 0;
  // The key comes at 270 s. Counted from the start, idle time would be past 120 s already on
  // return; restarted, it reaches only 100 s.
  EXPECT_EQ(AltJ(key, 170000000 + 100000000), 0);
  EXPECT_EQ(key, 'a');
  EXPECT_EQ(door.line.sent.find("Inactivity"), std::string::npos) << door.line.sent;
}

TEST_F(SysopShellTest, ACallerWhoseTimeRanOutMeanwhileIsToldAfterTheShell) {
  door.pc.clock.SetTime(10, 0);
  doorSession.checkTimeLimit = true;
  doorSession.minutesAllowed = 5;
  doorSession.startHour = 10;
  // Five minutes from 10:00 end at 10:05, so the sysop returns one minute too late.
  shell.body = [&] { door.pc.clock.SetTime(10, 6); };
  KeyCode key = 0;
  EXPECT_EQ(AltJ(key), 0);
  EXPECT_NE(door.line.sent.find("Your time limit has expired"), std::string::npos) << door.line.sent;
  // A missing kBack fails here too, as npos is the largest position.
  EXPECT_LT(door.line.sent.find(kBack), door.line.sent.find("Your time limit has expired"));
}

TEST_F(SysopShellTest, WhereThereIsNoShellTheStatusBarSaysWhyAndTheCallerHearsNothing) {
  shell.unavailable = "not available here, only at the door's own terminal";
  KeyCode key = 0;
  EXPECT_EQ(AltJ(key), 0);
  // The refusal comes before the port is touched, so neither suspension nor shell is noted.
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(door.line.sent, "");
  EXPECT_EQ(SysopNoticeText(), "DOS shell: not available here, only at the door's own terminal");
}

TEST_F(SysopShellTest, AShellThatCannotStartIsNamedOnTheStatusBar) {
  shell.result = {false, "cannot run /bin/nosuch: No such file or directory"};
  KeyCode key = 0;
  EXPECT_EQ(AltJ(key), 0);
  // Unlike an unavailable shell, this failure is known only after Run, when the caller has already
  // been told of the absence and must hear it end.
  EXPECT_NE(door.line.sent.find(kBack), std::string::npos);
  EXPECT_EQ(SysopNoticeText(), "DOS shell: cannot run /bin/nosuch: No such file or directory");
  EXPECT_EQ(events.Texts().back(),
            "the sysop's shell did not start: cannot run /bin/nosuch: No such file or directory");
}

TEST_F(SysopShellTest, ALocalSessionHasNoPortAndNoNotices) {
  doorSession.localMode = true;
  doorSession.checkCarrier = false;
  // AltJ is not used because it sends its key over the line; here the second key comes from the
  // local keyboard.
  door.pc.machine.keyboard().Push(BiosKey{0, 36}, kShiftAlt);
  door.AtSeconds(1, [&] { door.PressKey('x', 45); });
  KeyCode key = 0;
  EXPECT_EQ(door.Run([&] { key = GetKey(); }), 0);
  EXPECT_EQ(key, 'x');
  EXPECT_EQ(steps, std::vector<std::string>{"shell"});
  EXPECT_EQ(door.line.sent, "");
}

}  // namespace
}  // namespace qv
