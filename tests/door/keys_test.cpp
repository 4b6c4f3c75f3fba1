/*
 * Checks how GetKey turns typed keys and the caller's bytes into key codes. Each test queues input
 * on a TestDoor, at once or at a set moment of its clock, then runs GetKey inside door.Run and
 * compares the keys, the time spent and what is left unread. Without door.Remote() the session is
 * local and the line goes unread, so tests of the caller's input call it first. Time is the door's
 * own clock in microseconds, which is why waits can be checked exactly.
 */
#include "door/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/driver_table.h"
#include "door/session.h"
#include "support/exit_chain.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

struct ScanCase {
  uint8_t scanCode;
  KeyCode code;
};

// Every class of the mapping rule, at its edges.
TEST(LocalKeyCode, MapsEachScanCodeClass) {
  // 127 + 128 = 255 is the most a byte holds, so from 128 on the rule changes to + 6. The two
  // ranges overlap in their results: 15 + 128 and 137 + 6 both give 143, so a key code does not
  // tell which scan code it came from.
  const ScanCase cases[] = {
      {15, 143},  {16, 144},  {25, 153},  {30, 158},  {38, 166},  {44, 172},  {50, 178},  {59, 187},
      {68, 196},  {71, 199},  {72, 200},  {73, 201},  {75, 203},  {77, 205},  {79, 207},  {80, 208},
      {83, 211},  {84, 212},  {127, 255},                                      // + 128
      {128, 134}, {132, 138}, {133, 139}, {137, 143}, {138, 144}, {140, 146},  // + 6
      {0, 0},     {14, 14},   {26, 26},   {27, 27},   {29, 29},   {39, 39},   {43, 43},   {51, 51},
      {58, 58},   {69, 69},   {70, 70},   {74, 74},   {76, 76},   {78, 78},   {141, 141}, {255, 255},
  };
  for (const ScanCase& c : cases)
    EXPECT_EQ(LocalKeyCode(BiosKey{0, c.scanCode}), c.code) << "scan code " << int(c.scanCode);
  // A character other than 0 wins over the scan code: scan code 30 alone would give 158.
  EXPECT_EQ(LocalKeyCode(BiosKey{'a', 30}), 'a');
  EXPECT_EQ(LocalKeyCode(BiosKey{200, 0}), 200);  // Alt and the numeric pad
  EXPECT_EQ(LocalKeyCode(BiosKey{3, 0}), 3);      // Ctrl-Break
}

class KeysTest : public ::testing::Test {
 protected:
  testkit::TestDoor door;

  // The keys GetKey returns, n of them.
  std::vector<int> GetKeys(int n) {
    // Filled by reference, so the keys read so far survive however the run ends. Pass the exact
    // number the input yields: with n too high, GetKey goes on waiting for a key that never comes.
    std::vector<int> keys;
    int code = door.Run([&] {
      for (int i = 0; i < n; ++i) keys.push_back(GetKey());
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(RunErrorPending());
    return keys;
  }
};

struct SequenceCase {
  std::string bytes;
  std::vector<int> keys;
};

TEST_F(KeysTest, DecodesTheCallersSequences) {
  using namespace std::string_literals;
  // The cursor sequences give the same codes as the local keys, scan code + 128: Up is 72 + 128 =
  // 200. The s suffix keeps the zero bytes, which would otherwise end the literal.
  const SequenceCase cases[] = {
      {"\x1b[A", {200}},
      {"\x1b[a", {200}},
      {"\x1b[B", {208}},
      {"\x1b[C", {205}},
      {"\x1b[D", {203}},
      {"\x1b[H", {199}},
      {"\x1b[k", {207}},
      {"\x1bx", {'x'}},
      {"\x1b[2~", {'2', '~'}},
      {"\x1b[z", {'z'}},
      {"q\x1b[B", {'q', 208}},
      // An Esc before anything but "[" is dropped, and a second Esc is that anything.
      {"\x1b\x1b", {27}},
      {"\x1b\x1b\x1b", {27, 27}},
      {"x\x1b", {'x', 27}},
      // The third byte of ESC "[" is taken whatever it is; what follows is keys of its own.
      {"\x1b[\x1b[A", {27, '[', 'A'}},
      {"\x1b[[A", {'[', 'A'}},
      {"\x1b[K~", {207, '~'}},
      // A byte 0 is no key, inside a sequence too.
      {"\0\x1b\0[\0B"s, {208}},
      {"\x1b\0x"s, {'x'}},
  };
  door.Remote();
  for (const SequenceCase& c : cases) {
    door.line.Send(c.bytes);
    EXPECT_EQ(GetKeys(static_cast<int>(c.keys.size())), c.keys) << "bytes " << c.bytes.substr(1);
    // All cases share one door, so a byte left over here would become the first key of the next
    // case.
    EXPECT_TRUE(door.line.incoming.empty()) << "bytes " << c.bytes.substr(1);
  }
}

TEST_F(KeysTest, AByteZeroFromTheCallerIsIgnoredAndCostsNoWait) {
  door.Remote();
  door.line.Send(std::string(1000, '\0') + "q");
  uint64_t start = door.Now();
  EXPECT_EQ(GetKeys(1), std::vector<int>{'q'});
  // At a tick of about 55 ms for each zero, the thousand would take some 55 seconds.
  EXPECT_EQ(door.Now() - start, 0u);  // not a tick each
}

TEST_F(KeysTest, ALoneEscCountsAfterTheLeastWait) {
  door.Remote();
  door.line.Send("\x1b");
  uint64_t start = door.Now();
  EXPECT_EQ(GetKeys(1), std::vector<int>{27});
  // With nothing behind the Esc, only time can show that it stands alone.
  EXPECT_GE(door.Now() - start, 200000u);
  EXPECT_LT(door.Now() - start, 400000u);
}

TEST_F(KeysTest, AReadErrorDropsTheRestOfTheInputButNotTheByteRead) {
  door.Remote();
  door.line.Send("ab");
  door.line.readStatus = 12901;  // an overrun
  // "b" was already waiting when the error was reported and goes with it; "c" comes a second
  // later, after the drop, and must get through.
  door.AtSeconds(1, [&] { door.line.Send("c"); });
  EXPECT_EQ(GetKeys(2), (std::vector<int>{'a', 'c'}));
}

TEST_F(KeysTest, ArrowKeySplitOverTwoPacketsIsStillUp) {
  door.Remote();
  door.line.Send("\x1b");
  // 50 ms is well inside the least wait of 200 ms that a lone Esc gets.
  door.At(50000, [&] { door.line.Send("[A"); });
  EXPECT_EQ(GetKeys(1), std::vector<int>{200});
}

TEST_F(KeysTest, TheEscGuardEndsAtTheFirstKey) {
  door.Remote();
  door.line.Send("\x1b");
  uint64_t start = door.Now();
  door.At(20000, [&] { door.line.Send("x"); });
  EXPECT_EQ(GetKeys(1), std::vector<int>{'x'});
  // The key comes back the moment "x" arrives, not when the guard runs out.
  EXPECT_EQ(door.Now() - start, 20000u);
}

TEST_F(KeysTest, TheEscGuardLastsAsConfigured) {
  Platform platform = CurrentPlatform();
  platform.escapeMs = 600;
  InstallPlatform(platform);
  door.Remote();
  door.line.Send("\x1b");
  // Half a second is past the 400 ms within which a lone Esc is otherwise returned, so only the
  // longer guard still joins the two parts.
  door.At(500000, [&] { door.line.Send("[B"); });
  EXPECT_EQ(GetKeys(1), std::vector<int>{208});
}

TEST_F(KeysTest, LocalKeysDecodeTheSameWay) {
  for (char c : std::string("\x1b[A")) door.PressKey(static_cast<uint8_t>(c));
  door.PressKey(0, 72);  // the Up key itself
  EXPECT_EQ(GetKeys(2), (std::vector<int>{200, 200}));
}

TEST_F(KeysTest, ALocalKeyComesBeforeARemoteByte) {
  door.Remote();
  door.line.Send("r");
  door.PressKey('l');
  std::vector<int> keys;
  std::vector<bool> remote;
  door.Run([&] {
    // GetKeys would not do here: lastKeyRemote describes the latest key and has to be read after
    // each one.
    for (int i = 0; i < 2; ++i) {
      keys.push_back(GetKey());
      remote.push_back(doorSession.lastKeyRemote);
    }
  });
  EXPECT_EQ(keys, (std::vector<int>{'l', 'r'}));
  EXPECT_EQ(remote, (std::vector<bool>{false, true}));
}

TEST_F(KeysTest, ALocalSessionNeverReadsTheLine) {
  door.line.Send("r");
  // The second before the local key gives GetKey time to take the "r", if it looked at the line at
  // all.
  door.AtSeconds(1, [&] { door.PressKey('l'); });
  EXPECT_EQ(GetKeys(1), std::vector<int>{'l'});
  EXPECT_EQ(door.line.incoming.size(), 1u);
}

TEST_F(KeysTest, TheConsoleSeesLocalKeysOnlyAndMayConsumeThem) {
  // Static, so that the console lambda can reach it without a capture.
  static std::vector<int> offered;
  offered.clear();
  sysopConsole = [](KeyCode& key) {
    offered.push_back(key);
    // True consumes the key: F1 (59 + 128 = 187) is offered but never comes out of GetKey.
    return key == 187;  // F1
  };
  door.Remote();
  door.PressKey(0, 59);
  door.PressKey('a');
  door.line.Send("b");
  EXPECT_EQ(GetKeys(2), (std::vector<int>{'a', 'b'}));
  EXPECT_EQ(offered, (std::vector<int>{187, 'a'}));
}

TEST_F(KeysTest, FlushKeysDropsBothSides) {
  door.Remote();
  door.PressKey('a');
  door.PressKey('b');
  door.line.Send("cd");
  door.Run([] { FlushKeys(); });
  EXPECT_FALSE(door.pc.machine.keyboard().KeyWaiting());
  EXPECT_TRUE(door.line.incoming.empty());
}

TEST_F(KeysTest, ALocalCtrlBreakEndsTheDoorWith255) {
  door.PressKey('a');
  door.AtSeconds(1, [&] { door.pc.machine.keyboard().PushBreak(); });
  std::vector<int> keys;
  EXPECT_EQ(door.Run([&] {
    // The loop has no exit of its own; the break has to end the run from inside GetKey's wait.
    for (;;) keys.push_back(GetKey());
  }),
            255);
  EXPECT_EQ(keys, std::vector<int>{'a'});
  EXPECT_EQ(door.ScreenRow(1).substr(0, 3), "^C ");
  EXPECT_EQ(door.pc.machine.screen().CursorRow(), 1);
}

TEST_F(KeysTest, WaitingForAKeySleepsUntilItComes) {
  door.AtSeconds(10, [&] { door.PressKey('k'); });
  const uint64_t start = door.Now();
  EXPECT_EQ(GetKeys(1), std::vector<int>{'k'});
  EXPECT_EQ(door.Now() - start, 10'000'000u);  // the key ends the sleep it came in
  // Ten seconds with nothing to do and no watchdog's moment in them: one sleep (a look every
  // second would be ten, every tick 182).
  EXPECT_LE(door.pc.wait.waits(), 2u);
}

TEST_F(KeysTest, ACallerWhoDropsWhileTheLineHoldsTheOutputEndsTheRead) {
  door.Remote();
  door.line.Send("a");
  static bool lineHeld;
  lineHeld = true;
  driverTable.TransmitReady = [](PortRecord*) { return !lineHeld; };
  door.AtSeconds(1, [&] { door.line.carrier = false; });
  door.AtSeconds(30, [&] { lineHeld = false; });  // at last the line lets the output go
  const uint64_t start = door.Now();
  EXPECT_EQ(door.Run([] { GetKey(); }), 99);
  // The carrier drops at 1 s and the output is held until 30 s, so ending before 2 s proves that
  // the loss is noticed during the hold.
  EXPECT_LT(door.Now() - start, 2'000'000u);
}

}  // namespace
}  // namespace qv
