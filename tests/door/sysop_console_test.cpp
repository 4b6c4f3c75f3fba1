/*
 * Checks the console through which a sysop at the local keyboard watches and steers a call.
 * Strokes go into the emulated BIOS buffer; while the door waits in GetKey the console takes its
 * own keys out and lets the rest through, so most tests press keys, run the door and compare what
 * GetKey returned, the exit code, the recorded events and the session. Others hand a key straight
 * to the hook and read the view made from the session. AtSeconds schedules what happens during a
 * run. Call turns the local session into a remote one and takes the session end off the exit
 * chain.
 */
#include "door/sysop_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "door/host_files.h"
#include "door/output.h"
#include "door/session.h"
#include "door/session_end.h"
#include "door/watchdogs.h"
#include "support/exit_chain.h"
#include "testkit/event_recorder.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

// Keystrokes of the local keyboard: a character, or 0 and a scan code, with the shift state.
struct Stroke {
  uint8_t character;
  uint8_t scanCode;
  uint8_t shift = 0;
};
// The left key stands in for both; one case of the consumed keys uses the right one to show that
// it counts too.
constexpr uint8_t kShift = kShiftLeft;

Stroke Extended(uint8_t scanCode, uint8_t shift = 0) { return Stroke{0, scanCode, shift}; }

// The door with a caller from a drop file (30 minutes at 10:00, security 100), the session end
// installed and the console hooked in, as the host does when a sysop can press keys.
class SysopConsoleTest : public ::testing::Test {
 protected:
  // The order matters: the file and the clock are in place before ReadDropFile, which starts the
  // count of minutes, and the console is installed only when there is a caller to show.
  void SetUp() override {
    doorSession.homeDirectory = "C:\\";
    DropFileRecord drop;
    SetRecordText(drop.bytes, FieldOffset(kDropFileFields, "userName"), "Ada Lovelace");
    SetRecordText(drop.bytes, FieldOffset(kDropFileFields, "location"), "London");
    drop.setSecurityLevel(100);
    drop.setTimeLeft(30);
    SetRecordU8(drop.bytes, FieldOffset(kDropFileFields, "localFlag"), 1);  // Remote() makes it a call
    door.pc.dir.Write("VRXDOOR.DA0", std::string(reinterpret_cast<const char*>(drop.bytes.data()), drop.kSize));
    door.pc.clock.SetTime(10, 0);
    ReadDropFile();
    ASSERT_TRUE(doorSession.dropFileRead);
    // With this on the exit chain a run writes the drop file back as it ends, which is what
    // DropOnDisk reads.
    InstallExitProc(SessionExitProc);
    InstallSysopConsole();
  }
  // The console is hooked in globally and would otherwise still take keys in the next test.
  void TearDown() override { RemoveSysopConsole(); }

  // A caller on the fake line, whose port the session end cannot close: the tests of a call
  // read the caller's side, those of a local session the drop file written back.
  void Call() {
    door.Remote();
    RemoveExitProc(SessionExitProc);
  }

  void Press(const Stroke& s) { door.pc.machine.keyboard().Push(BiosKey{s.character, s.scanCode}, s.shift); }

  // Runs GetKey n times: the exit code, and the keys it returned.
  int GetKeys(int n, std::vector<int>& keys) {
    // A console key that ends the program cuts the loop short, so keys then holds only what came
    // before it.
    return door.Run([&] {
      for (int i = 0; i < n; ++i) keys.push_back(GetKey());
    });
  }
  // The keys the door gets for a stroke: none when the console consumed it. A stroke that opens
  // a tool gets then a second later, the answer that ends the tool.
  std::vector<int> KeysAfter(const Stroke& s, const Stroke* then = nullptr) {
    // The x serves as end mark: the loop below reads until it comes and leaves it out of the
    // result.
    Press(s);
    if (then != nullptr) {
      // Only the pointer is captured, so the stroke must live until the run is over. The x waits
      // one second longer, as a tool that is still open would take it for itself.
      door.AtSeconds(1, [this, then] { Press(*then); });
      door.AtSeconds(2, [this] { Press(Stroke{'x', 45}); });
    } else {
      Press(Stroke{'x', 45});
    }
    std::vector<int> keys;
    EXPECT_EQ(door.Run([&] {
      for (KeyCode k = GetKey(); k != 'x'; k = GetKey()) keys.push_back(k);
    }),
              0);
    return keys;
  }

  DropFileRecord DropOnDisk() {
    DropFileRecord drop;
    std::string bytes = door.pc.dir.Read("VRXDOOR.DA0");
    // Takes exactly one record; the file must be at least that long.
    std::copy(bytes.begin(), bytes.begin() + drop.kSize, drop.bytes.begin());
    return drop;
  }

  testkit::TestDoor door;
  testkit::EventRecorder events;
  // Declared after events, which it refers to, so that it goes first when the test ends.
  testkit::Recording recording{events};
};

struct ConsumedCase {
  const char* name;
  Stroke stroke;
  std::vector<int> reaches;  // the keys the door gets: none when the console consumed the stroke
  bool opensTool = false;    // the stroke opens a chat or a prompt, which Esc ends
};

// At namespace scope because KeysAfter keeps a pointer to it until the key is pressed.
constexpr Stroke kEsc{27, 1};

TEST_F(SysopConsoleTest, ConsumesExactlyTheConsoleKeys) {
  // An extended key reaches the door as its scan code plus 128: Home is 71 + 128 = 199, Alt-Z 44 +
  // 128 = 172. The same scan code with Shift is the console's, without it the door's.
  const ConsumedCase cases[] = {
      {"F1", Extended(59), {}},
      {"F2", Extended(60), {}},
      {"F10", Extended(68), {}},
      {"Shift-Ins", Extended(82, kShift), {}},
      {"Shift-Del", Extended(83, kShift), {}},
      {"Shift-Home", Extended(71, kShift), {}},
      {"Shift-End", Extended(79, kShift), {}},
      {"Shift-PgUp", Extended(73, kShift), {}},
      {"Shift-PgDn", Extended(81, kShift), {}},
      {"Shift-Up", Extended(72, kShiftRight), {}},
      {"Shift-Down", Extended(80, kShift), {}},
      {"Shift-Left", Extended(75, kShift), {}},
      {"Shift-Right", Extended(77, kShift), {}},
      {"Alt-C", Extended(46, kShiftAlt), {}, true},
      {"Alt-G", Extended(34, kShiftAlt), {}},
      {"Alt-J", Extended(36, kShiftAlt), {}},
      {"Alt-S", Extended(31, kShiftAlt), {}},
      {"Alt-T", Extended(20, kShiftAlt), {}, true},
      {"Alt-Z", Extended(44, kShiftAlt), {172}},
      {"Home", Extended(71), {199}},
      {"Up", Extended(72), {200}},
      {"PgUp", Extended(73), {201}},
      {"Left", Extended(75), {203}},
      {"Right", Extended(77), {205}},
      {"End", Extended(79), {207}},
      {"Down", Extended(80), {208}},
      {"PgDn", Extended(81), {209}},
      {"Ins", Extended(82), {210}},
      {"Del", Extended(83), {211}},
      {"Ctrl-Up is no Shift", Extended(72, kShiftCtrl), {200}},
      {"Shift-Tab", Extended(15, kShift), {143}},
      {"Shift-F1", Extended(84, kShift), {212}},
      {"a", Stroke{'a', 30}, {'a'}},
  };
  // The cases share one session, so changes add up from stroke to stroke and the order of the
  // table matters for the check after the loop.
  for (const ConsumedCase& c : cases)
    EXPECT_EQ(KeysAfter(c.stroke, c.opensTool ? &kEsc : nullptr), c.reaches) << c.name;
  EXPECT_EQ(doorSession.dropFile.securityLevel(), 100);  // Shift-PgUp and Shift-PgDn cancelled out
}

TEST_F(SysopConsoleTest, WithoutTheConsoleEveryLocalKeyReachesTheDoor) {
  RemoveSysopConsole();
  // F1 is scan code 59, and 59 + 128 = 187.
  EXPECT_EQ(KeysAfter(Extended(59)), std::vector<int>{187});
  EXPECT_EQ(KeysAfter(Extended(72, kShift)), std::vector<int>{200});
  SysopView view;
  // With no console installed there is no view to make, and the call says so by returning false.
  EXPECT_FALSE(MakeSysopView(view));
}

// Without a terminal the console waits for a watcher: the host says when one attends it.
TEST_F(SysopConsoleTest, UnattendedEveryLocalKeyReachesTheDoorUntilASysopComes) {
  // The argument says whether a sysop attends; an unattended console is installed but takes no
  // keys.
  InstallSysopConsole(false);
  EXPECT_EQ(KeysAfter(Extended(59)), std::vector<int>{187});
  AttendSysopConsole(true);
  EXPECT_TRUE(KeysAfter(Extended(59)).empty());  // F1 is the console's
  // F2 is handed straight to the hook and not typed, because the end mark of KeysAfter would close
  // the page again.
  KeyCode f2 = kKeyF1 + 1;
  EXPECT_TRUE(SysopConsoleKey(f2));
  EXPECT_EQ(OpenSysopPage(), SysopPage::kCaller);
  AttendSysopConsole(false);
  EXPECT_EQ(KeysAfter(Extended(72, kShift)), std::vector<int>{200});
  AttendSysopConsole(true);  // the next sysop finds the console afresh
  EXPECT_EQ(OpenSysopPage(), SysopPage::kNone);
}

// The host waits for the caller: the keys of each pass of that wait, as main() hands them on.
struct BeforeTheCallerCase {
  const char* name;
  std::vector<Stroke> strokes;
  int exitCode;        // -1: the wait goes on
  std::string local;   // what the local screen's first rows then show, or empty
  std::string logged;  // the event it leaves
};

TEST_F(SysopConsoleTest, BeforeTheCallerComesTheKeysEndTheWaitOrWait) {
  Call();  // a line, on which nothing may go out before the caller came
  // Each case is one pass of the wait: its strokes are already in the buffer when the pass begins.
  const BeforeTheCallerCase cases[] = {
      {"Alt-H", {Extended(35, kShiftAlt)}, 0, "", "Alt-H: the sysop ended the wait for the caller"},
      {"Alt-Q counts down on the local screen",
       {Extended(16, kShiftAlt)},
       1,
       "The sysop returns you to the BBS in 5 4 3 2 1",
       "Alt-Q: the sysop ended the wait for the caller (exit code 1)"},
      {"Alt-L",
       {Extended(38, kShiftAlt)},
       0,
       "",
       "Alt-L: Ada Lovelace locked out (before the call came): security 100 -> 0"},
      {"Ctrl-Break", {Stroke{3, 0}}, 255, "^C", "^C: Ctrl-Break from the sysop"},
      {"a page opens and closes, a Shift key counts",
       {Extended(59), Extended(59), Extended(72, kShift)},
       -1,
       "",
       "Shift-Up: minutes allowed 30 -> 31"},
  };
  for (const BeforeTheCallerCase& c : cases) {
    SCOPED_TRACE(c.name);
    door.line.sent.clear();
    door.pc.machine.screen().ClrScr();
    // Set back for each case, since Alt-L and the Shift key change these values and the texts name
    // them before and after.
    doorSession.minutesAllowed = 30;
    doorSession.dropFile.setSecurityLevel(100);
    events.seen.clear();
    for (const Stroke& stroke : c.strokes) {
      // Character 3 is only a mark in the table. Ctrl-Break does not come through the key buffer,
      // so it is raised on the keyboard itself.
      if (stroke.character == 3) {
        door.pc.machine.keyboard().PushBreak();
      } else {
        Press(stroke);
      }
    }
    const int code = door.Run([] { SysopKeysBeforeTheCaller(); });
    // A wait that goes on and one ended with code 0 both give 0 here; the recorded event is what
    // tells them apart.
    EXPECT_EQ(code, c.exitCode < 0 ? 0 : c.exitCode);
    EXPECT_EQ(door.line.sent, "") << "nothing reaches the line before the caller";
    // Two rows are joined because the text may stand on either. Where a case names no text the
    // search is for an empty string, which is found in any row.
    const std::string shown = door.Row(1) + door.Row(2);
    EXPECT_NE(shown.find(c.local), std::string::npos) << shown;
    // The whole list is compared, so a second event would fail as much as a missing one.
    EXPECT_EQ(events.Texts(), std::vector<std::string>{c.logged});
  }
  // The last case raised the 30 minutes by one, and its second F1 had closed the page before that.
  EXPECT_EQ(doorSession.minutesAllowed, 31);
  EXPECT_EQ(OpenSysopPage(), SysopPage::kNone);
  // The loop set the security level back after its Alt-L case, so the key is pressed again to see
  // the level itself.
  Press(Extended(38, kShiftAlt));
  door.Run([] { SysopKeysBeforeTheCaller(); });
  EXPECT_EQ(doorSession.dropFile.securityLevel(), 0) << "Alt-L locks the caller out";

  // Any other key is dropped with a word on the status row.
  Press(kEsc);
  EXPECT_EQ(door.Run([] { SysopKeysBeforeTheCaller(); }), 0);
  // The key was taken from the buffer and not left for the door.
  EXPECT_FALSE(door.pc.machine.keyboard().KeyWaiting());
  EXPECT_EQ(SysopNoticeText(), "no caller on the line yet: Alt-H ends the wait");
  // Unattended, the keys wait for the door.
  AttendSysopConsole(false);
  // The same Alt-H that ended the wait above: now the pass returns normally and the key is still
  // in the buffer.
  Press(Extended(35, kShiftAlt));
  EXPECT_EQ(door.Run([] { SysopKeysBeforeTheCaller(); }), 0);
  EXPECT_TRUE(door.pc.machine.keyboard().KeyWaiting());
}

struct LoggedCase {
  Stroke stroke;
  int exitCode;
  std::string logged;
};

TEST_F(SysopConsoleTest, EverySysopActIsLoggedWithItsValues) {
  Call();
  // The minutes start at 40 while the drop file gave 30, so that Shift-Home has something to undo;
  // from 30 its change would not show.
  const LoggedCase cases[] = {
      {Extended(72, kShift), 0, "Shift-Up: minutes allowed 40 -> 41"},
      {Extended(80, kShift), 0, "Shift-Down: minutes allowed 40 -> 39"},
      {Extended(77, kShift), 0, "Shift-Right: minutes allowed 40 -> 45"},
      {Extended(75, kShift), 0, "Shift-Left: minutes allowed 40 -> 35"},
      {Extended(71, kShift), 0, "Shift-Home: minutes allowed 40 -> 30"},
      {Extended(73, kShift), 0, "Shift-PgUp: security 100 -> 105"},
      {Extended(81, kShift), 0, "Shift-PgDn: security 100 -> 95"},
      {Extended(82, kShift), 0, "Shift-Ins: VIP mark off -> on"},
      {Extended(83, kShift), 0, "Shift-Del: kill mark off -> on"},
      {Extended(79, kShift), 0, "Shift-End: chat mark off -> on"},
      {Extended(31, kShiftAlt), 0, "Alt-S: the sysop cleared both screens"},
      {Extended(34, kShiftAlt), 0, "Alt-G: 48 bytes of line noise sent to Ada Lovelace"},
      {Extended(35, kShiftAlt), 0, "Alt-H: the sysop hung up on Ada Lovelace"},
      {Extended(16, kShiftAlt), 1, "Alt-Q: the sysop returned Ada Lovelace to the BBS (exit code 1)"},
      {Extended(38, kShiftAlt), 0, "Alt-L: Ada Lovelace locked out: security 100 -> 0"},
  };
  for (const LoggedCase& c : cases) {
    doorSession.minutesAllowed = 40;
    doorSession.dropFile.setSecurityLevel(100);
    // The mark keys toggle, so each mark must start from 0 for the text to say off -> on.
    for (auto set : {&DropFileRecord::setVipFlag, &DropFileRecord::setKillFlag, &DropFileRecord::setChatFlag})
      (doorSession.dropFile.*set)(0);
    // Cleared after the resets, so that only what the stroke records is left to compare.
    events.seen.clear();
    Press(c.stroke);
    // Gives GetKey a key to return when the stroke does not end the program.
    Press(Stroke{'x', 45});
    EXPECT_EQ(door.Run([] { GetKey(); }), c.exitCode) << c.logged;
    EXPECT_EQ(events.Texts(), std::vector<std::string>{c.logged});
    // When the stroke did end the program the x was never read; left in the buffer it would come
    // first in the next case.
    FlushKeys();
  }
}

struct KeptCase {
  Stroke stroke;
  int exitCode;
  // The log also says where the change has to be made for good; the notice is a shorter form that
  // must fit the status row.
  std::string logged, notice;
};

// Another host's drop file carries nothing back: what the keys change there is for this call.
TEST_F(SysopConsoleTest, UnderADropFileNeverRewrittenAChangeLastsForThisCallOnly) {
  Call();
  const Platform before = CurrentPlatform();
  Platform platform = before;
  // Naming a kept drop file is the only difference from the ordinary platform, so the changed
  // wording comes from it.
  platform.keptDropFile = "DOOR32.SYS";
  InstallPlatform(platform);
  const std::string nothingBack = "DOOR32.SYS carries nothing back";
  const KeptCase cases[] = {
      {Extended(72, kShift), 0,
       "Shift-Up: minutes allowed 40 -> 41 for this call only; " + nothingBack +
           ": the host counts the caller's time itself",
       "minutes allowed 41, for this call only (" + nothingBack + ")"},
      {Extended(81, kShift), 0,
       "Shift-PgDn: security 100 -> 95 for this call only; " + nothingBack + ": change the user's security in the host",
       "security 95, for this call only (" + nothingBack + ")"},
      {Extended(83, kShift), 0,
       "Shift-Del: kill mark off -> on for this call only; " + nothingBack + ": set the user's mark in the host",
       "kill mark on, for this call only (" + nothingBack + ")"},
      {Extended(38, kShiftAlt), 0,
       "Alt-L: Ada Lovelace locked out for this call; " + nothingBack + ": lock the user out in the host",
       "Ada Lovelace locked out for this call only (" + nothingBack + ")"},
  };
  // The strokes still change the session at once; only the wording tells that the change will not
  // outlast the call.
  for (const KeptCase& c : cases) {
    doorSession.minutesAllowed = 40;
    doorSession.dropFile.setSecurityLevel(100);
    events.seen.clear();
    Press(c.stroke);
    Press(Stroke{'x', 45});
    EXPECT_EQ(door.Run([] { GetKey(); }), c.exitCode) << c.logged;
    EXPECT_EQ(events.Texts(), std::vector<std::string>{c.logged});
    EXPECT_EQ(SysopNoticeText(), c.notice);
    EXPECT_LE(SysopNoticeText().size(), SysopView::kNoticeColumns) << "whole on a row of 80 columns";
    FlushKeys();
  }
  // The platform is global, so it goes back before the comparison below and before other tests.
  InstallPlatform(before);
  // Under the door's own drop file a change is said plainly.
  Press(Extended(72, kShift));
  Press(Stroke{'x', 45});
  door.Run([] { GetKey(); });
  // The last case left the minutes at 40, so one Shift-Up makes 41.
  EXPECT_EQ(SysopNoticeText(), "minutes allowed 41");
}

struct LimitCase {
  int minutes;
  uint16_t security;
  Stroke stroke;
  int minutesAfter;
  uint16_t securityAfter;
};

TEST_F(SysopConsoleTest, ShiftKeysChangeTimeAndSecurityWithinTheirLimits) {
  // Minutes stay within 0 to 999 and security within 0 to 255, and a step that would pass a limit
  // stops on it: 997 + 5 gives 999, 3 - 5 gives 0, 253 + 5 gives 255. From 300 a step down makes
  // 295, still above the range, so the result is 255.
  const LimitCase cases[] = {
      {30, 100, Extended(72, kShift), 31, 100}, {999, 100, Extended(72, kShift), 999, 100},
      {30, 100, Extended(80, kShift), 29, 100}, {0, 100, Extended(80, kShift), 0, 100},
      {30, 100, Extended(77, kShift), 35, 100}, {997, 100, Extended(77, kShift), 999, 100},
      {30, 100, Extended(75, kShift), 25, 100}, {3, 100, Extended(75, kShift), 0, 100},
      {30, 100, Extended(73, kShift), 30, 105}, {30, 253, Extended(73, kShift), 30, 255},
      {30, 100, Extended(81, kShift), 30, 95},  {30, 3, Extended(81, kShift), 30, 0},
      {30, 300, Extended(81, kShift), 30, 255},  // a host's level above the range comes into it
      {40, 100, Extended(71, kShift), 30, 100},  // Shift-Home: what the host gave
  };
  doorSession.checkTimeLimit = false;  // 0 minutes would end the call
  for (const LimitCase& c : cases) {
    doorSession.minutesAllowed = static_cast<int16_t>(c.minutes);
    doorSession.dropFile.setSecurityLevel(c.security);
    // The returned keys are ignored here; that these strokes are consumed is checked with the
    // other console keys.
    KeysAfter(c.stroke);
    EXPECT_EQ(doorSession.minutesAllowed, c.minutesAfter) << c.minutes << " scan " << int(c.stroke.scanCode);
    EXPECT_EQ(doorSession.dropFile.securityLevel(), c.securityAfter) << c.security;
  }
}

TEST_F(SysopConsoleTest, ShiftInsDelEndToggleTheMarks) {
  KeysAfter(Extended(82, kShift));
  KeysAfter(Extended(83, kShift));
  KeysAfter(Extended(79, kShift));
  EXPECT_EQ(doorSession.dropFile.vipFlag(), 1);
  EXPECT_EQ(doorSession.dropFile.killFlag(), 1);
  EXPECT_EQ(doorSession.dropFile.chatFlag(), 1);
  // A second press takes the mark off again.
  KeysAfter(Extended(83, kShift));
  EXPECT_EQ(doorSession.dropFile.killFlag(), 0);
}

TEST_F(SysopConsoleTest, AltQCountsDownOnBothScreensThenExitsWithOne) {
  Call();
  std::string callerAtHalf, localAtHalf;
  uint64_t start = door.Now();
  // Half a second in, the steps at 0, 200 and 400 ms have shown 5, 4 and 3; the 2 is due at 600
  // ms. The text so far shows that the numbers come one by one and not in one piece.
  door.At(500000, [&] {
    callerAtHalf = door.line.sent;
    localAtHalf = door.ScreenRow(2);
  });
  Press(Extended(16, kShiftAlt));
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(1, keys), 1);
  // The countdown ends the program from inside GetKey, so the door never gets a key.
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(door.Now() - start, 1000000u);  // five steps of 200 ms
  EXPECT_NE(callerAtHalf.find("BBS in 5 4 3"), std::string::npos) << callerAtHalf;
  EXPECT_EQ(callerAtHalf.find(" 4 3 2"), std::string::npos);
  EXPECT_NE(localAtHalf.find("BBS in 5 4 3"), std::string::npos) << localAtHalf;
  EXPECT_NE(door.line.sent.find("5 4 3 2 1"), std::string::npos);
}

TEST_F(SysopConsoleTest, AltQEndsThroughTheSessionEnd) {
  // A local session, because Call would take the session end off the chain and nothing would be
  // written. Shift-Up makes 31 of the 30 minutes and less than a minute passes, so 31 must be on
  // disk.
  Press(Extended(72, kShift));
  Press(Extended(16, kShiftAlt));
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(1, keys), 1);
  EXPECT_EQ(DropOnDisk().timeLeft(), 31);
}

TEST_F(SysopConsoleTest, AltHEndsWithZeroAndTheDropFileCarriesTheChanges) {
  for (int i = 0; i < 3; ++i) Press(Extended(72, kShift));
  Press(Extended(73, kShift));
  Press(Extended(82, kShift));
  // 61 seconds are one whole minute used, which the write-back takes from the 33 minutes the three
  // strokes made.
  door.AtSeconds(61, [&] { Press(Extended(35, kShiftAlt)); });
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(1, keys), 0);
  EXPECT_TRUE(keys.empty());
  DropFileRecord drop = DropOnDisk();
  EXPECT_EQ(drop.timeLeft(), 30 + 3 - 1);  // a minute went by
  EXPECT_EQ(drop.securityLevel(), 105);
  EXPECT_EQ(drop.vipFlag(), 1);
}

TEST_F(SysopConsoleTest, AltHHangsUpTheCaller) {
  Call();
  Press(Extended(35, kShiftAlt));
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(1, keys), 0);
  // The hang-up is done by dropping DTR, and once only.
  EXPECT_EQ(door.line.dtrDrops, 1);
}

TEST_F(SysopConsoleTest, AltLLocksOutShowsTheLockoutScreenAndHangsUp) {
  // The lockout screen is looked for in the host's text directory, so the test has to name one;
  // the file has no extension.
  SetRecordText(doorSession.hostConfig.bytes, FieldOffset(kHostConfigFields, "textDirectory"), "C:\\TEXT\\");
  door.pc.dir.Write("TEXT/LOCKOUT", "You are locked out.");
  Press(Extended(38, kShiftAlt));
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(1, keys), 0);
  EXPECT_TRUE(keys.empty());
  // Only as many characters as the sentence has are compared, whatever follows on the row.
  EXPECT_EQ(door.ScreenRow(1).substr(0, 19), "You are locked out.");
  EXPECT_EQ(DropOnDisk().securityLevel(), 0);
}

TEST_F(SysopConsoleTest, TheCallersBytesNeverReachTheConsole) {
  Call();
  // These bytes equal the codes of the local keys, 35 + 128 = 0xa3 for Alt-H, so the console has
  // to go by where a key came from and not by its value.
  door.line.Send("\xa3\x90\xa6\xbb\xc8");  // the codes of Alt-H, Alt-Q, Alt-L, F1, Up
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(5, keys), 0);
  EXPECT_EQ(keys, (std::vector<int>{163, 144, 166, 187, 200}));
  // The fourth byte has the code of F1, which from the local keyboard would have opened a page.
  EXPECT_EQ(OpenSysopPage(), SysopPage::kNone);
  EXPECT_EQ(doorSession.minutesAllowed, 30);
}

// Status row i of the view as a console of width columns shows it.
std::string Shown(const SysopView& view, int i, size_t width = 80) { return StatusRowText(view.status[i], width); }

TEST_F(SysopConsoleTest, StatusBarShowsTheCallerAndCountsTheMinutesDown) {
  doorSession.nodeNumber = 3;
  SysopView view;
  ASSERT_TRUE(MakeSysopView(view));
  const std::string first = Shown(view, 0);
  EXPECT_EQ(first.size(), 80u);
  // rfind with position 0 tests for a prefix: it looks at the start of the row and nowhere else.
  EXPECT_EQ(first.rfind(" Ada Lovelace, London", 0), 0u) << first;
  // The right-hand part is 29 characters long and ends on the last column, whatever the length of
  // the caller's name.
  EXPECT_EQ(first.substr(80 - 29), "Sec 100  Left 30 min  Node 3 ") << first;
  EXPECT_EQ(Shown(view, 1).rfind(" local", 0), 0u) << Shown(view, 1);
  EXPECT_NE(Shown(view, 1).find("F1 Help"), std::string::npos);
  EXPECT_EQ(view.statusAttribute, 0x4F);  // white on red
  EXPECT_TRUE(view.page.empty());
  // The call as a list of watched nodes shows it.
  EXPECT_EQ(view.node, 3);
  EXPECT_EQ(view.caller, "Ada Lovelace");
  // 10:07:30 is 7 whole minutes after the start, which leaves 23.
  door.pc.clock.SetTime(10, 7, 30);
  SysopView later;
  MakeSysopView(later);
  EXPECT_NE(Shown(later, 0).find("Left 23 min"), std::string::npos) << Shown(later, 0);
  EXPECT_EQ(later.minutesLeft, 23);
  doorSession.dropFileRead = false;  // before it, the node is not known yet
  MakeSysopView(later);
  EXPECT_EQ(later.node, std::nullopt);
  // The same values that the start-up sets in video mode 7; the bar then loses its red background.
  doorSession.consoleColours = {0, 0, 15};  // monochrome
  MakeSysopView(later);
  EXPECT_EQ(later.statusAttribute, 0x0F);
}

// The hook as the key wait calls it.
bool Hand(KeyCode key) { return SysopConsoleKey(key); }

// Another host's drop file names the node: the status row and the board's page say the same.
TEST_F(SysopConsoleTest, TheStatusRowAndTheBoardPageShowTheHostsNode) {
  // Differs from the host's node 12, so a 12 in the view can only have come from the platform.
  doorSession.nodeNumber = 3;
  const Platform before = CurrentPlatform();
  Platform platform = before;
  platform.hostNode = 12;
  InstallPlatform(platform);
  EXPECT_TRUE(Hand(kKeyF1 + 2));  // F3
  SysopView view;
  MakeSysopView(view);
  // The view was filled while the changed platform was installed and keeps its texts, so the
  // platform can go back before the checks.
  InstallPlatform(before);
  EXPECT_TRUE(Shown(view, 0).ends_with("Node 12 ")) << Shown(view, 0);
  EXPECT_NE(std::find(view.page.begin(), view.page.end(), " Node        12"), view.page.end());
}

TEST_F(SysopConsoleTest, FKeysOpenAndCloseThePagesAndAnotherKeyClosesThem) {
  SysopView view;
  EXPECT_TRUE(Hand(kKeyF1 + 1));  // F2: the caller
  EXPECT_EQ(OpenSysopPage(), SysopPage::kCaller);
  MakeSysopView(view);
  ASSERT_GT(view.page.size(), 4u);
  EXPECT_EQ(view.page[2], " Name        Ada Lovelace");
  EXPECT_EQ(view.pageAttribute, 0x0F);
  EXPECT_TRUE(Hand(kKeyF1 + 4));  // F5: the keys help
  EXPECT_EQ(OpenSysopPage(), SysopPage::kKeys);
  // The key of the page that is open closes it, while the key of another page, as F5 after F2
  // above, changes to that one.
  EXPECT_TRUE(Hand(kKeyF1 + 4));
  EXPECT_EQ(OpenSysopPage(), SysopPage::kNone);
  EXPECT_TRUE(Hand(kKeyF1 + 3));  // F4: the session
  EXPECT_EQ(OpenSysopPage(), SysopPage::kSession);
  EXPECT_EQ(KeysAfter(Extended(72)), std::vector<int>{200});  // Up closes it and reaches the door
  EXPECT_EQ(OpenSysopPage(), SysopPage::kNone);
  MakeSysopView(view);
  EXPECT_TRUE(view.page.empty());
}

struct NoticeCase {
  const char* name;
  std::string notice;
  size_t width;
  std::vector<std::string> shows;  // each whole on the row
  std::string endsWith;            // the row's last characters
};

TEST_F(SysopConsoleTest, ANoticeHasTheWidthTheTerminalHasAndIsCutOnlyWhereItMust) {
  Call();
  const Platform before = CurrentPlatform();
  Platform platform = before;
  // Index 0 is COM1, the port that the drop file names below.
  platform.comLines[0] = "listen:127.0.0.1:2323+telnet+auto 16550A";
  InstallPlatform(platform);
  SetRecordU8(doorSession.dropFile.bytes, FieldOffset(kDropFileFields, "comPort"), 1);
  const std::string line = " COM1 0 bps UART listen:127.0.0.1:2323+telnet+auto 16550A";
  // Long enough to compete with a notice for the row: 37 characters, which leave 43 of 80 columns
  // for the rest.
  const std::string keys = "  F1 Help  Alt-H Hang up  Alt-Q Quit ";
  const std::string listening = "COM1 listening on 127.0.0.1:2323; connect with: telnet 127.0.0.1 2323";
  // The listening notice has 71 characters with its brackets. With the 37 of the keys that makes
  // 108, so at 80 and at 100 columns the keys give way; at 100 the 29 columns left go to the
  // shortened line. At 200 the line, the gap, the notice and the keys need 167 and fit whole. A
  // notice wider than the row by itself is cut and the keys stay: at 80 the 43 columns beside them
  // hold the two spaces, the bracket, 36 letters and the closing dots.
  const NoticeCase cases[] = {
      {"no notice: the line and the keys", "", 80, {" COM1 0 bps UART listen:127.0.0.1:2", "..."}, keys},
      {"a short notice beside the line", "both screens cleared", 80, {"...  [both screens cleared]"}, keys},
      {"listening at 80: the notice before the keys", listening, 80, {"[" + listening + "]"}, "]"},
      {"listening at 100", listening, 100, {" COM1 0 bps UART listen:...  [" + listening + "]"}, "]"},
      {"listening at 200: all of it", listening, 200, {line + "  [" + listening + "]"}, keys},
      {"too long for the row: cut beside the keys",
       std::string(90, 'n'),
       80,
       {"  [" + std::string(36, 'n') + "...]"},
       keys},
      {"too long for the row at 100", std::string(100, 'n'), 100, {"  [" + std::string(56, 'n') + "...]"}, keys},
  };
  for (const NoticeCase& c : cases) {
    SysopNotice(c.notice);
    SysopView view;
    MakeSysopView(view);
    const std::string row = Shown(view, 1, c.width);
    // The row fills the width exactly, neither shorter nor wrapped onto the next one.
    EXPECT_EQ(row.size(), c.width) << c.name;
    for (const std::string& part : c.shows) EXPECT_NE(row.find(part), std::string::npos) << c.name << ": " << row;
    EXPECT_TRUE(row.ends_with(c.endsWith)) << c.name << ": " << row;
  }
  InstallPlatform(before);
}

// Every field of a record at its widest: texts as long as the field holds, numbers with the
// most digits.
void Widest(std::span<uint8_t> record, std::span<const RecordField> fields) {
  for (const RecordField& f : fields) {
    switch (f.type) {
      // One byte of a text field is not available for characters, so a field of size n holds n - 1
      // of them.
      case FieldType::kText: SetRecordText(record, f.offset, std::string(f.size - 1u, 'W')); break;
      case FieldType::kU8: SetRecordU8(record, f.offset, 255); break;
      case FieldType::kU16: SetRecordU16(record, f.offset, 65535); break;
      // The lowest value and not the highest, because the minus sign makes it one character
      // longer: -32768 against 32767.
      case FieldType::kS16: SetRecordS16(record, f.offset, INT16_MIN); break;
      case FieldType::kS32: SetRecordS32(record, f.offset, INT32_MIN); break;
    }
  }
}

TEST_F(SysopConsoleTest, EveryPageFitsTheScreensWidthWithTheWidestValues) {
  Widest(doorSession.dropFile.bytes, kDropFileFields);
  Widest(doorSession.hostConfig.bytes, kHostConfigFields);
  Call();
  const Platform before = CurrentPlatform();
  Platform platform = before;
  // A line description far wider than the screen, for each port the platform knows, so that a page
  // naming the port has to shorten it.
  platform.comLines.fill("listen:" + std::string(200, 'h') + ":2323+telnet+auto 16550A");
  InstallPlatform(platform);
  // Takes the pages of F1 to F4 in turn; each key replaces the page of the one before, so none has
  // to be closed.
  for (KeyCode key = kKeyF1; key < kKeyF1 + 4; ++key) {
    Hand(key);
    SysopView view;
    MakeSysopView(view);
    ASSERT_GT(view.page.size(), 4u);
    // A page may fill the 25 rows of 80 columns, but a longer one would run off the screen.
    EXPECT_LE(view.page.size(), 25u);
    for (const std::string& text : view.page) EXPECT_LE(text.size(), 80u) << "F" << key - kKeyF1 + 1 << ": " << text;
  }
  InstallPlatform(before);
}

// Local keystrokes typed from seconds on, 20 ms apart (the BIOS buffer holds 15).
void TypeAt(testkit::TestDoor& door, double seconds, const std::string& text) {
  // The character is captured by value because text is gone when the key is pressed; the door is
  // captured by reference and has to live until then. Esc gets its real scan code 1, the others 0.
  for (size_t i = 0; i < text.size(); ++i)
    door.AtSeconds(seconds + 0.02 * static_cast<double>(i), [&door, c = static_cast<uint8_t>(text[i])] {
      door.pc.machine.keyboard().Push(BiosKey{c, static_cast<uint8_t>(c == 27 ? 1 : 0)}, 0);
    });
}

TEST_F(SysopConsoleTest, ChatInBothColoursWrapsWordsGivesTheMinutesBackAndPutsTheScreenBack) {
  Call();
  doorSession.ansi = true;
  doorSession.hostConfig.setColourSequence(5, "\x1b[0;1;33m");
  doorSession.hostConfig.setColourSequence(6, "\x1b[0;1;36m");
  // Something must be on both screens before the chat, so that putting them back can be seen.
  door.Run([] { WriteText("MENU"); });
  Press(Extended(46, kShiftAlt));
  // Leaves ho. The caller's yo with one character deleted and a u leaves yu, on the same row after
  // it, which makes hoyu.
  TypeAt(door, 1, "hi\bo");                               // \b: Backspace
  door.AtSeconds(2, [&] { door.line.Send("yo\x7fu"); });  // Del, a caller's Backspace
  // Starts a new row with 77 letters. A space and hello would make 83 characters, more than the 80
  // columns, so the whole word has to move down.
  std::string wrapped = "\r" + std::string(77, 'a') + " hello";
  TypeAt(door, 3, wrapped);
  std::vector<std::string> rows;
  std::vector<uint8_t> attributes;
  // Looked at in the middle of the chat, long after the typing is over, because the end of the
  // chat puts the old screen back.
  door.AtSeconds(100, [&] {
    for (int row = 1; row <= 6; ++row) rows.push_back(door.Row(row));
    // Column first, then row: an h of the sysop, a y of the caller, and the word that moved to row
    // 5, which must keep the sysop's colour.
    attributes = {door.AttributeAt(1, 3), door.AttributeAt(3, 3), door.AttributeAt(1, 5)};
  });
  // Esc comes after 121 seconds, so the chat lasts two whole minutes that would show in the time
  // left if they were not given back.
  TypeAt(door, 121, "\x1b");
  door.AtSeconds(123, [&] { Press(Stroke{'x', 45}); });
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(1, keys), 0);
  EXPECT_EQ(keys, std::vector<int>{'x'});
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], "The sysop is here to chat with you.");
  EXPECT_EQ(rows[2], "hoyu");
  EXPECT_EQ(rows[3], std::string(77, 'a'));
  EXPECT_EQ(rows[4], "hello");                                // the word that met the edge went on to the next row
  EXPECT_EQ(attributes, (std::vector<uint8_t>{14, 11, 14}));  // the host's chat colours
  // A deleted character goes to the caller as backspace, space, backspace, which wipes it from a
  // terminal's screen.
  EXPECT_NE(door.line.sent.find("\x1b[0;1;33mThe sysop is here to chat with you.\r\n\r\nhi\b \bo"), std::string::npos);
  EXPECT_NE(door.line.sent.find("\x1b[0;1;36myo\b \bu"), std::string::npos);
  EXPECT_EQ(door.Row(1), "MENU");  // on both screens: the caller's repainted after the chat
  // The search runs from the end, since the repaint comes after the MENU first sent; it places the
  // cursor and sets the colour before the text.
  EXPECT_NE(door.line.sent.rfind("\x1b[1;1H\x1b[0;37;40mMENU"), std::string::npos);
  EXPECT_EQ(MinutesLeft(), 30) << "the two minutes of the chat were given back";
}

// A watcher who leaves in the middle of a chat and one who comes: the chat still has the keys.
TEST_F(SysopConsoleTest, ASysopWhoComesDuringAChatFindsItsKeysHeldForIt) {
  Call();
  Press(Extended(46, kShiftAlt));
  door.AtSeconds(1, [] { AttendSysopConsole(false); });
  door.AtSeconds(2, [] { AttendSysopConsole(true); });
  door.AtSeconds(3, [&] { Press(Extended(60)); });  // F2: the chat's, not a page
  // Starts as a page the test does not expect, so that kNone must have come from the scheduled
  // look during the chat.
  SysopPage page = SysopPage::kCaller;
  door.AtSeconds(4, [&] { page = OpenSysopPage(); });
  TypeAt(door, 5, "\x1b");
  door.AtSeconds(6, [&] { Press(Stroke{'x', 45}); });
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(1, keys), 0);
  // Esc still ends the chat and the x after it reaches the door, so the change of sysop left the
  // keys in order.
  EXPECT_EQ(keys, std::vector<int>{'x'});
  EXPECT_EQ(page, SysopPage::kNone);
}

TEST_F(SysopConsoleTest, AChatDoesNotLetALostCarrierPass) {
  Call();
  Press(Extended(46, kShiftAlt));
  door.AtSeconds(5, [&] { door.line.carrier = false; });
  std::vector<int> keys;
  // The same code as for a carrier lost outside a chat: the watchdog goes on while the sysop
  // types.
  EXPECT_EQ(GetKeys(1, keys), 99);
}

TEST_F(SysopConsoleTest, AltTShowsAFileToBothSidesWithTheMorePromptThenTheScreenComesBack) {
  Call();
  doorSession.ansi = true;
  // With 5 lines a page shows four lines of the file and the prompt, so six lines of text need one
  // more page.
  SetRecordU16(doorSession.dropFile.bytes, FieldOffset(kDropFileFields, "screenLines"), 5);
  door.Run([] { WriteText("MENU"); });
  // A DOS text file and a Linux one alike.
  for (const std::string lineEnd : {"\r\n", "\n"}) {
    SCOPED_TRACE(lineEnd == "\n" ? "LF" : "CR LF");
    std::string text;
    for (int line = 1; line <= 6; ++line) text += "line " + std::to_string(line) + lineEnd;
    door.pc.dir.Write("NEWS.TXT", text);
    // Emptied for each kind of line end, or the second pass could find what the first one sent.
    door.line.sent.clear();
    std::string askedRow;
    std::vector<std::string> page;
    Press(Extended(20, kShiftAlt));
    // The backspace takes the wrong X away, so the name asked for is C:\NEWS.TXT.
    TypeAt(door, 1, "C:\\NEWX\bS.TXT");
    // The name is typed by now but Enter comes only at 2 seconds, so the status row still shows
    // the prompt with the name so far.
    door.AtSeconds(1.5, [&] {
      SysopView view;
      MakeSysopView(view);
      askedRow = Shown(view, 1);
    });
    TypeAt(door, 2, "\r");
    door.AtSeconds(3, [&] {
      for (int row = 1; row <= 5; ++row) page.push_back(door.Row(row));
    });
    // Both answers come from the caller's side: y goes on at the More prompt, and z ends the wait
    // at the end of the file. The x at 8 seconds is then the first key for the door.
    door.AtSeconds(4, [&] { door.line.Send("y"); });
    door.AtSeconds(6, [&] { door.line.Send("z"); });
    door.AtSeconds(8, [&] { Press(Stroke{'x', 45}); });
    std::vector<int> keys;
    EXPECT_EQ(GetKeys(1, keys), 0);
    EXPECT_EQ(keys, std::vector<int>{'x'});
    EXPECT_EQ(askedRow.rfind(" File to show: C:\\NEWS.TXT_", 0), 0u) << askedRow;
    EXPECT_EQ(page, (std::vector<std::string>{"line 1", "line 2", "line 3", "line 4", "More [Y/n] >"}));
    // Each line goes out with CR LF, also when the file has only LF; otherwise a terminal would
    // not return to the first column.
    EXPECT_NE(door.line.sent.find("line 1\r\nline 2\r\nline 3\r\nline 4\r\n\x1b[sMore [Y/n] >"), std::string::npos);
    EXPECT_NE(door.line.sent.find("line 6\r\n"), std::string::npos);
    EXPECT_NE(door.line.sent.find("Press a key to go on."), std::string::npos);
    EXPECT_EQ(door.Row(1), "MENU");
  }
}

TEST_F(SysopConsoleTest, AltTNamesAFileThatIsNotThereAndEscCancels) {
  Press(Extended(20, kShiftAlt));
  // The closing \r is Enter, so the name is complete and the file is looked for at once.
  TypeAt(door, 1, "C:\\NONE.TXT\r");
  std::string notice;
  door.AtSeconds(2, [&] { notice = SysopNoticeText(); });
  door.AtSeconds(3, [&] { Press(Stroke{'x', 45}); });
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(1, keys), 0);
  EXPECT_EQ(notice, "no such file: C:\\NONE.TXT");
  // No key reaches the door: Esc is used up by the prompt it cancels.
  EXPECT_EQ(KeysAfter(Extended(20, kShiftAlt), &kEsc), std::vector<int>{});
  EXPECT_EQ(SysopNoticeText(), "no such file: C:\\NONE.TXT") << "a notice stays until the next";
}

TEST_F(SysopConsoleTest, AltGSendsLineNoiseToTheCallerOnlyAndAltSCleansBothScreens) {
  Call();
  door.Run([] { WriteText("MENU"); });
  KeysAfter(Extended(34, kShiftAlt));
  // MENU is 4 characters and the noise 48 bytes. Checked first, because substr(4) below needs at
  // least 4 bytes to be there.
  ASSERT_EQ(door.line.sent.size(), 4u + 48u);
  for (char c : door.line.sent.substr(4)) {
    // Without the cast a byte above 127 could be negative as a char and fail the comparison below.
    auto byte = static_cast<uint8_t>(c);
    EXPECT_TRUE(byte > 32 && byte != 127) << "a byte a terminal takes as a command: " << int(byte);
  }
  EXPECT_EQ(door.Row(1), "MENU");
  // The row after MENU is still empty: the noise went to the caller and not onto the sysop's own
  // screen.
  EXPECT_EQ(door.Row(2), "");
  size_t before = door.line.sent.size();
  KeysAfter(Extended(31, kShiftAlt));
  EXPECT_EQ(door.Row(1), "");
  // From here on only the clear sequence may have gone out, so the whole rest is compared.
  EXPECT_EQ(door.line.sent.substr(before), doorSession.clearScreenSequence);
}

TEST_F(SysopConsoleTest, AltGInALocalSessionSaysThereIsNoCaller) {
  // Without Call the session is local. The key still counts as consumed, and the notice takes the
  // place of the noise.
  EXPECT_TRUE(Hand(kKeyAltG));
  EXPECT_EQ(SysopNoticeText(), "no caller: a local session");
}

}  // namespace
}  // namespace qv
