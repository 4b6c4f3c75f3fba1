#include "door/sysop_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/host_files.h"
#include "door/output.h"
#include "door/session.h"
#include "door/session_end.h"
#include "door/watchdogs.h"
#include "support/exit_chain.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

// Keystrokes of the local keyboard: a character, or 0 and a scan code, with the shift state.
struct Stroke {
  uint8_t character;
  uint8_t scanCode;
  uint8_t shift = 0;
};
constexpr uint8_t kShift = kShiftLeft;

Stroke Extended(uint8_t scanCode, uint8_t shift = 0) { return Stroke{0, scanCode, shift}; }

// The door with a caller from a drop file (30 minutes at 10:00, security 100), the session end
// installed and the console hooked in, as the host does when a sysop can press keys.
class SysopConsoleTest : public ::testing::Test {
 protected:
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
    InstallExitProc(SessionExitProc);
    InstallSysopConsole();
  }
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
    return door.Run([&] {
      for (int i = 0; i < n; ++i) keys.push_back(GetKey());
    });
  }
  // The keys the door gets for a stroke: none when the console consumed it. A stroke that opens
  // a tool gets then a second later, the answer that ends the tool.
  std::vector<int> KeysAfter(const Stroke& s, const Stroke* then = nullptr) {
    Press(s);
    if (then != nullptr) {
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
    std::copy(bytes.begin(), bytes.begin() + drop.kSize, drop.bytes.begin());
    return drop;
  }

  testkit::TestDoor door;
};

struct ConsumedCase {
  const char* name;
  Stroke stroke;
  std::vector<int> reaches;  // the keys the door gets: none when the console consumed the stroke
  bool opensTool = false;    // the stroke opens a chat or a prompt, which Esc ends
};

constexpr Stroke kEsc{27, 1};

TEST_F(SysopConsoleTest, ConsumesExactlyTheConsoleKeys) {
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
  for (const ConsumedCase& c : cases)
    EXPECT_EQ(KeysAfter(c.stroke, c.opensTool ? &kEsc : nullptr), c.reaches) << c.name;
  EXPECT_EQ(doorSession.dropFile.securityLevel(), 100);  // Shift-PgUp and Shift-PgDn cancelled out
}

TEST_F(SysopConsoleTest, WithoutTheConsoleEveryLocalKeyReachesTheDoor) {
  RemoveSysopConsole();
  EXPECT_EQ(KeysAfter(Extended(59)), std::vector<int>{187});
  EXPECT_EQ(KeysAfter(Extended(72, kShift)), std::vector<int>{200});
  SysopView view;
  EXPECT_FALSE(MakeSysopView(view));
}

// Without a terminal the console waits for a watcher: the host says when one attends it.
TEST_F(SysopConsoleTest, UnattendedEveryLocalKeyReachesTheDoorUntilASysopComes) {
  InstallSysopConsole(false);
  EXPECT_EQ(KeysAfter(Extended(59)), std::vector<int>{187});
  AttendSysopConsole(true);
  EXPECT_TRUE(KeysAfter(Extended(59)).empty());  // F1 is the console's
  KeyCode f2 = kKeyF1 + 1;
  EXPECT_TRUE(SysopConsoleKey(f2));
  EXPECT_EQ(OpenSysopPage(), SysopPage::kCaller);
  AttendSysopConsole(false);
  EXPECT_EQ(KeysAfter(Extended(72, kShift)), std::vector<int>{200});
  AttendSysopConsole(true);  // the next sysop finds the console afresh
  EXPECT_EQ(OpenSysopPage(), SysopPage::kNone);
}

struct LimitCase {
  int minutes;
  uint16_t security;
  Stroke stroke;
  int minutesAfter;
  uint16_t securityAfter;
};

TEST_F(SysopConsoleTest, ShiftKeysChangeTimeAndSecurityWithinTheirLimits) {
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
  KeysAfter(Extended(83, kShift));
  EXPECT_EQ(doorSession.dropFile.killFlag(), 0);
}

TEST_F(SysopConsoleTest, AltQCountsDownOnBothScreensThenExitsWithOne) {
  Call();
  std::string callerAtHalf, localAtHalf;
  uint64_t start = door.Now();
  door.At(500000, [&] {
    callerAtHalf = door.line.sent;
    localAtHalf = door.ScreenRow(2);
  });
  Press(Extended(16, kShiftAlt));
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(1, keys), 1);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(door.Now() - start, 1000000u);  // five steps of 200 ms
  EXPECT_NE(callerAtHalf.find("BBS in 5 4 3"), std::string::npos) << callerAtHalf;
  EXPECT_EQ(callerAtHalf.find(" 4 3 2"), std::string::npos);
  EXPECT_NE(localAtHalf.find("BBS in 5 4 3"), std::string::npos) << localAtHalf;
  EXPECT_NE(door.line.sent.find("5 4 3 2 1"), std::string::npos);
}

TEST_F(SysopConsoleTest, AltQEndsThroughTheSessionEnd) {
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
  EXPECT_EQ(door.line.dtrDrops, 1);
}

TEST_F(SysopConsoleTest, AltLLocksOutShowsTheLockoutScreenAndHangsUp) {
  SetRecordText(doorSession.hostConfig.bytes, FieldOffset(kHostConfigFields, "textDirectory"), "C:\\TEXT\\");
  door.pc.dir.Write("TEXT/LOCKOUT", "You are locked out.");
  Press(Extended(38, kShiftAlt));
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(1, keys), 0);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(door.ScreenRow(1).substr(0, 19), "You are locked out.");
  EXPECT_EQ(DropOnDisk().securityLevel(), 0);
}

TEST_F(SysopConsoleTest, TheCallersBytesNeverReachTheConsole) {
  Call();
  door.line.Send("\xa3\x90\xa6\xbb\xc8");  // the codes of Alt-H, Alt-Q, Alt-L, F1, Up
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(5, keys), 0);
  EXPECT_EQ(keys, (std::vector<int>{163, 144, 166, 187, 200}));
  EXPECT_EQ(OpenSysopPage(), SysopPage::kNone);
  EXPECT_EQ(doorSession.minutesAllowed, 30);
}

TEST_F(SysopConsoleTest, StatusBarShowsTheCallerAndCountsTheMinutesDown) {
  doorSession.nodeNumber = 3;
  SysopView view;
  ASSERT_TRUE(MakeSysopView(view));
  EXPECT_EQ(view.status[0].size(), 80u);
  EXPECT_EQ(view.status[0].rfind(" Ada Lovelace, London", 0), 0u) << view.status[0];
  EXPECT_NE(view.status[0].find("Sec 100  Left 30 min  Node 3"), std::string::npos) << view.status[0];
  EXPECT_EQ(view.status[1].rfind(" local", 0), 0u) << view.status[1];
  EXPECT_NE(view.status[1].find("F1 Help"), std::string::npos);
  EXPECT_EQ(view.statusAttribute, 0x4F);  // white on red
  EXPECT_TRUE(view.page.empty());
  // The call as a list of watched nodes shows it.
  EXPECT_EQ(view.node, 3);
  EXPECT_EQ(view.caller, "Ada Lovelace");
  door.pc.clock.SetTime(10, 7, 30);
  SysopView later;
  MakeSysopView(later);
  EXPECT_NE(later.status[0].find("Left 23 min"), std::string::npos) << later.status[0];
  EXPECT_EQ(later.minutesLeft, 23);
  doorSession.dropFileRead = false;  // before it, the node is not known yet
  MakeSysopView(later);
  EXPECT_EQ(later.node, std::nullopt);
  doorSession.consoleColours = {0, 0, 15};  // monochrome
  MakeSysopView(later);
  EXPECT_EQ(later.statusAttribute, 0x0F);
}

// The hook as the key wait calls it.
bool Hand(KeyCode key) { return SysopConsoleKey(key); }

TEST_F(SysopConsoleTest, FKeysOpenAndCloseThePagesAndAnotherKeyClosesThem) {
  SysopView view;
  EXPECT_TRUE(Hand(kKeyF1 + 1));  // F2: the caller
  EXPECT_EQ(OpenSysopPage(), SysopPage::kCaller);
  MakeSysopView(view);
  ASSERT_GT(view.page.size(), 4u);
  EXPECT_EQ(view.page[2].substr(0, 25), " Name        Ada Lovelace");
  EXPECT_EQ(view.page[2].size(), 80u);
  EXPECT_EQ(view.pageAttribute, 0x0F);
  EXPECT_TRUE(Hand(kKeyF1 + 4));  // F5: the keys help
  EXPECT_EQ(OpenSysopPage(), SysopPage::kKeys);
  EXPECT_TRUE(Hand(kKeyF1 + 4));
  EXPECT_EQ(OpenSysopPage(), SysopPage::kNone);
  EXPECT_TRUE(Hand(kKeyF1 + 3));  // F4: the session
  EXPECT_EQ(OpenSysopPage(), SysopPage::kSession);
  EXPECT_EQ(KeysAfter(Extended(72)), std::vector<int>{200});  // Up closes it and reaches the door
  EXPECT_EQ(OpenSysopPage(), SysopPage::kNone);
  MakeSysopView(view);
  EXPECT_TRUE(view.page.empty());
}

TEST_F(SysopConsoleTest, ANoticeStaysWholeBesideALongLineDescription) {
  Call();
  const Platform before = CurrentPlatform();
  Platform platform = before;
  platform.comLines.fill(std::string(70, 'L'));
  InstallPlatform(platform);
  SetRecordU8(doorSession.dropFile.bytes, FieldOffset(kDropFileFields, "comPort"), 1);
  SysopNotice("no such file: C:\\NONE.TXT");
  SysopView view;
  MakeSysopView(view);
  InstallPlatform(before);
  EXPECT_NE(view.status[1].find(" COM1 "), std::string::npos) << view.status[1];
  EXPECT_NE(view.status[1].find("  [no such file: C:\\NONE.TXT]  F1 Help"), std::string::npos) << view.status[1];
}

// Local keystrokes typed from seconds on, 20 ms apart (the BIOS buffer holds 15).
void TypeAt(testkit::TestDoor& door, double seconds, const std::string& text) {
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
  door.Run([] { WriteText("MENU"); });
  Press(Extended(46, kShiftAlt));
  TypeAt(door, 1, "hi\bo");                               // \b: Backspace
  door.AtSeconds(2, [&] { door.line.Send("yo\x7fu"); });  // Del, a caller's Backspace
  std::string wrapped = "\r" + std::string(77, 'a') + " hello";
  TypeAt(door, 3, wrapped);
  std::vector<std::string> rows;
  std::vector<uint8_t> attributes;
  door.AtSeconds(100, [&] {
    for (int row = 1; row <= 6; ++row) rows.push_back(door.Row(row));
    attributes = {door.AttributeAt(1, 3), door.AttributeAt(3, 3), door.AttributeAt(1, 5)};
  });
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
  EXPECT_NE(door.line.sent.find("\x1b[0;1;33mThe sysop is here to chat with you.\r\n\r\nhi\b \bo"), std::string::npos);
  EXPECT_NE(door.line.sent.find("\x1b[0;1;36myo\b \bu"), std::string::npos);
  EXPECT_EQ(door.Row(1), "MENU");  // on both screens: the caller's repainted after the chat
  EXPECT_NE(door.line.sent.rfind("\x1b[1;1H\x1b[0;37;40mMENU"), std::string::npos);
  EXPECT_EQ(MinutesLeft(), 30) << "the two minutes of the chat were given back";
}

TEST_F(SysopConsoleTest, AChatDoesNotLetALostCarrierPass) {
  Call();
  Press(Extended(46, kShiftAlt));
  door.AtSeconds(5, [&] { door.line.carrier = false; });
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(1, keys), 99);
}

TEST_F(SysopConsoleTest, AltTShowsAFileToBothSidesWithTheMorePromptThenTheScreenComesBack) {
  Call();
  doorSession.ansi = true;
  SetRecordU16(doorSession.dropFile.bytes, FieldOffset(kDropFileFields, "screenLines"), 5);
  std::string text;
  for (int line = 1; line <= 6; ++line) text += "line " + std::to_string(line) + "\r\n";
  door.pc.dir.Write("NEWS.TXT", text);
  door.Run([] { WriteText("MENU"); });
  std::string askedRow, pageRow;
  Press(Extended(20, kShiftAlt));
  TypeAt(door, 1, "C:\\NEWX\bS.TXT");
  door.AtSeconds(1.5, [&] {
    SysopView view;
    MakeSysopView(view);
    askedRow = view.status[1];
  });
  TypeAt(door, 2, "\r");
  door.AtSeconds(3, [&] { pageRow = door.Row(5); });
  door.AtSeconds(4, [&] { door.line.Send("y"); });
  door.AtSeconds(6, [&] { door.line.Send("z"); });
  door.AtSeconds(8, [&] { Press(Stroke{'x', 45}); });
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(1, keys), 0);
  EXPECT_EQ(keys, std::vector<int>{'x'});
  EXPECT_EQ(askedRow.rfind(" File to show: C:\\NEWS.TXT_", 0), 0u) << askedRow;
  EXPECT_EQ(pageRow, "More [Y/n] >");
  EXPECT_NE(door.line.sent.find("line 4\r\n\x1b[sMore [Y/n] >"), std::string::npos);
  EXPECT_NE(door.line.sent.find("line 6"), std::string::npos);
  EXPECT_NE(door.line.sent.find("Press a key to go on."), std::string::npos);
  EXPECT_EQ(door.Row(1), "MENU");
}

TEST_F(SysopConsoleTest, AltTNamesAFileThatIsNotThereAndEscCancels) {
  Press(Extended(20, kShiftAlt));
  TypeAt(door, 1, "C:\\NONE.TXT\r");
  std::string notice;
  door.AtSeconds(2, [&] { notice = SysopNoticeText(); });
  door.AtSeconds(3, [&] { Press(Stroke{'x', 45}); });
  std::vector<int> keys;
  EXPECT_EQ(GetKeys(1, keys), 0);
  EXPECT_EQ(notice, "no such file: C:\\NONE.TXT");
  EXPECT_EQ(KeysAfter(Extended(20, kShiftAlt), &kEsc), std::vector<int>{});
  EXPECT_EQ(SysopNoticeText(), "");
}

TEST_F(SysopConsoleTest, AltGSendsLineNoiseToTheCallerOnlyAndAltSCleansBothScreens) {
  Call();
  door.Run([] { WriteText("MENU"); });
  KeysAfter(Extended(34, kShiftAlt));
  ASSERT_EQ(door.line.sent.size(), 4u + 48u);
  for (char c : door.line.sent.substr(4)) {
    auto byte = static_cast<uint8_t>(c);
    EXPECT_TRUE(byte > 32 && byte != 127) << "a byte a terminal takes as a command: " << int(byte);
  }
  EXPECT_EQ(door.Row(1), "MENU");
  EXPECT_EQ(door.Row(2), "");
  size_t before = door.line.sent.size();
  KeysAfter(Extended(31, kShiftAlt));
  EXPECT_EQ(door.Row(1), "");
  EXPECT_EQ(door.line.sent.substr(before), doorSession.clearScreenSequence);
}

TEST_F(SysopConsoleTest, AltGInALocalSessionSaysThereIsNoCaller) {
  EXPECT_TRUE(Hand(kKeyAltG));
  EXPECT_EQ(SysopNoticeText(), "no caller: a local session");
}

}  // namespace
}  // namespace qv
