/*
 * Checks the text form of a screen, the file it is written to, and the signals that ask for it.
 * DrawKnownScreen fills the screen with fixed content, which is compared with a checked-in file.
 * In the signal test the handlers only record what came, and machine.Idle carries it out.
 */
#include "platform/host/console/snapshot.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "platform/host/signals.h"
#include "platform/machine/machine.h"
#include "testkit/testkit.h"

namespace qv::host {
namespace {

// A file that cannot be opened gives an empty string, which is why the expectation is checked for
// being empty before it is compared.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SnapshotTest : public ::testing::Test {
 protected:
  testkit::TestMachine pc;
  Machine& machine = pc.machine;
  TextScreen& screen = machine.screen();
  testkit::TempDir dir;

  void Write(uint8_t attribute, std::string_view bytes) {
    screen.SetTextAttr(attribute);
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (char c : bytes) screen.WriteChar(static_cast<uint8_t>(c));
  }

  // Colours, box drawing, control-code glyphs, the top half of code page 437, a blinking cell.
  void DrawKnownScreen() {
    screen.GotoXY(1, 2);
    Write(0x1E, " Quorvelin ");
    Write(0x07, "\r\n\xC9\xCD\xCD\xBB \x01\x1B\x7F \x81\xE1\xFB\xFF|");
    Write(0x8C, "*");
    screen.GotoXY(80, 25);
    Write(0x70, "Z");  // the bottom right: wraps and scrolls everything up a row
    screen.GotoXY(5, 3);
  }
};

TEST_F(SnapshotTest, AKnownScreenMatchesTheCheckedInExpectation) {
  DrawKnownScreen();
  std::string expected = ReadFile(std::string(QV_SOURCE_DIR) + "/tests/platform/host/snapshot_expected.txt");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(SnapshotText(screen), expected);
  std::string path = dir / "screen.txt";
  ASSERT_TRUE(WriteSnapshot(screen, path));
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(SnapshotTest, HasALinePerRowInTheTallModes) {
  screen.SetRows(50);
  std::string text = SnapshotText(screen);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // 50 rows, the "--" line, 50 more rows and the cursor line: 102 line ends.
  EXPECT_EQ(lines, 50 + 1 + 50 + 1);
  EXPECT_NE(text.find("\n--\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\ncursor 1 1\n"));
}

TEST_F(SnapshotTest, AnUnwritableFileIsReportedAndLeavesNothing) {
  EXPECT_FALSE(WriteSnapshot(screen, dir / "missing/screen.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(SnapshotTest, SignalsActAtTheNextIdlePoint) {
  InstallSignalHandlers();
  std::string path = dir / "signal.txt";
  SignalDevice device(machine, path);
  DrawKnownScreen();
  raise(SIGUSR1);
  raise(SIGINT);
  EXPECT_FALSE(std::filesystem::exists(path));  // the handler only takes note
  EXPECT_FALSE(machine.keyboard().KeyWaiting());
  machine.Idle();
  EXPECT_EQ(ReadFile(path), SnapshotText(screen));
  // SIGINT arrives as Ctrl-C: character 3 in the keyboard, with the break noted separately.
  EXPECT_EQ(machine.keyboard().ReadKey().character, 3);
  EXPECT_TRUE(machine.keyboard().TakeBreak());
  // With the file gone, a second snapshot from the same signal would show.
  std::filesystem::remove(path);
  machine.Idle();  // each signal acts once
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(machine.keyboard().KeyWaiting());
}

}  // namespace
}  // namespace qv::host
