/*
 * Writes to the text screen of a software PC and reads back its cells, cursor, window, shape and
 * speaker state. Cursor and window coordinates count from 1, and the cursor's are relative to the
 * window, while CellAt counts from 0 over the whole screen. Characters take the current attribute,
 * and so do the blanks left by clearing and scrolling. The last test runs a delay on the fake
 * clock and counts the idle calls it makes.
 */
#include "platform/machine/text_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/machine/machine.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

class TextScreenTest : public ::testing::Test {
 protected:
  testkit::TestMachine pc;
  // These are references into pc, so pc has to be declared before them.
  testkit::FakeClock& clock = pc.clock;
  testkit::FakeWait& wait = pc.wait;
  Machine& machine = pc.machine;
  TextScreen& screen = machine.screen();

  void Write(const std::string& text) {
    for (char c : text) screen.WriteChar(static_cast<uint8_t>(c));
  }
  // Row and column count from 0 here, as in CellAt: row 2 is the line GotoXY calls 3.
  std::string Row(int row, int from = 0, int count = 80) {
    std::string text;
    for (int column = from; column < from + count; ++column)
      text += static_cast<char>(screen.CellAt(column, row).character);
    return text;
  }
};

TEST_F(TextScreenTest, StartsBlankInAttribute7WithTheCursorHome) {
  EXPECT_EQ(screen.ScreenRows(), 25);
  EXPECT_EQ(screen.VideoMode(), 3);
  EXPECT_EQ(screen.CellAt(79, 24), (Cell{' ', 0x07}));
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
}

TEST_F(TextScreenTest, TeletypeControlCodes) {
  // Backspace moves the cursor without erasing: two of them go from behind 'c' back to 'b', X
  // replaces it and 'c' stays.
  Write("abc\b\bX");
  EXPECT_EQ(Row(0, 0, 3), "aXc");
  Write("\r\b");  // backspace at the left edge stays there
  EXPECT_EQ(screen.WhereX(), 1);
  // From column 1 of row 1, two line feeds lead to row 3, where the two digits leave the cursor in
  // column 3.
  Write("\n\n12");  // LF keeps the column
  screen.WriteChar(7);
  EXPECT_EQ(screen.Beeps(), 1u);
  EXPECT_EQ(Row(2, 0, 3), "12 ");  // BEL writes nothing
  EXPECT_EQ(screen.WhereX(), 3);
  EXPECT_EQ(screen.WhereY(), 3);
}

TEST_F(TextScreenTest, WritingTheBottomRightCellWrapsAndScrollsInTheCurrentAttribute) {
  screen.GotoXY(1, 1);
  Write("top");
  screen.GotoXY(80, 24);
  screen.SetTextAttr(0x1E);
  Write("A");  // wraps to row 25
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 25);
  screen.GotoXY(80, 25);
  Write("B");
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 25);
  EXPECT_EQ(Row(0, 0, 3), "   ");  // the top row scrolled away
  // The scroll moved both letters up a row: A from row 24 to 23 and B from row 25 to 24, which are
  // 22 and 23 counted from 0.
  EXPECT_EQ(screen.CellAt(79, 22), (Cell{'A', 0x1E}));
  EXPECT_EQ(screen.CellAt(79, 23), (Cell{'B', 0x1E}));
  EXPECT_EQ(screen.CellAt(0, 24), (Cell{' ', 0x1E}));
}

TEST_F(TextScreenTest, CursorMovesOutsideTheScreenAreIgnored) {
  screen.GotoXY(10, 5);
  // Each pair is one step outside one edge: left, top, right and bottom.
  for (auto [column, row] : {std::pair{0, 1}, {1, 0}, {81, 1}, {1, 26}}) {
    screen.GotoXY(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
    EXPECT_EQ(screen.WhereX(), 10);
    EXPECT_EQ(screen.WhereY(), 5);
  }
}

TEST_F(TextScreenTest, ClearsUseTheCurrentAttribute) {
  Write("hello world");
  screen.GotoXY(6, 1);
  screen.SetTextAttr(0x4F);
  screen.ClrEol();
  EXPECT_EQ(Row(0, 0, 6), "hello ");
  EXPECT_EQ(screen.CellAt(4, 0).attribute, 0x07);
  // The cell under the cursor, column 6, is cleared too, and the cursor does not move.
  EXPECT_EQ(screen.CellAt(5, 0), (Cell{' ', 0x4F}));
  EXPECT_EQ(screen.CellAt(79, 0), (Cell{' ', 0x4F}));
  EXPECT_EQ(screen.WhereX(), 6);
  screen.SetTextAttr(0x17);
  screen.ClrScr();
  EXPECT_EQ(screen.CellAt(0, 0), (Cell{' ', 0x17}));
  EXPECT_EQ(screen.CellAt(79, 24), (Cell{' ', 0x17}));
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
}

TEST_F(TextScreenTest, TheWindowBoundsCursorWrapAndScroll) {
  Write("outside");
  // Columns 11 to 20 and rows 3 to 4: a window ten wide and two high, with the cursor at its own
  // 1,1.
  screen.SetWindow(11, 3, 20, 4);
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
  // The digits fill the first row and a to j the second; filling the last cell scrolls the digits
  // away, and KL starts the new bottom row.
  Write("0123456789abcdefghijKL");  // wraps inside the window and scrolls it
  EXPECT_EQ(Row(2, 10, 10), "abcdefghij");
  EXPECT_EQ(Row(3, 10, 10), "KL        ");
  EXPECT_EQ(Row(0, 0, 7), "outside");
  EXPECT_EQ(screen.CellAt(9, 2).character, ' ');
  EXPECT_EQ(screen.CellAt(20, 2).character, ' ');
  screen.GotoXY(11, 1);  // column 11 of a 10-column window
  // The refused move leaves the cursor where KL ended.
  EXPECT_EQ(screen.WhereX(), 3);
  EXPECT_EQ(screen.WhereY(), 2);
  // Column 81 does not exist, so the small window stays in force. The clear that follows shows it:
  // a full-screen window would have wiped the text in row 1.
  screen.SetWindow(1, 1, 81, 25);  // not taken
  screen.ClrScr();
  EXPECT_EQ(Row(0, 0, 7), "outside");
}

TEST_F(TextScreenTest, ModeAndRowChangesClearAndResetTheScreen) {
  Write("x");
  screen.SetTextAttr(0x1F);
  screen.SetCursorShape(0, 7);
  screen.SetVideoMode(0x13);  // a graphics mode: not taken
  EXPECT_EQ(screen.VideoMode(), 3);
  EXPECT_EQ(screen.CellAt(0, 0).character, 'x');
  screen.SetVideoMode(7);
  EXPECT_EQ(screen.VideoMode(), 7);
  EXPECT_EQ(screen.CellAt(0, 0), (Cell{' ', 0x07}));
  EXPECT_EQ(screen.TextAttr(), 0x07);
  // The mode change restores the cursor shape as well: its start line was set to 0 above.
  EXPECT_EQ(screen.CursorStart(), 6);
  screen.SetRows(50);
  EXPECT_EQ(screen.ScreenRows(), 50);
  screen.GotoXY(1, 50);
  EXPECT_EQ(screen.WhereY(), 50);
  // A line feed on the last of the 50 rows scrolls instead of moving the cursor further down.
  Write("\n");
  EXPECT_EQ(screen.WhereY(), 50);
  // A row count of 30 is not taken, and the 50 rows stay.
  screen.SetRows(30);
  EXPECT_EQ(screen.ScreenRows(), 50);
}

TEST_F(TextScreenTest, CursorShapeAndSpeaker) {
  screen.SetCursorShape(0x20, 0);
  EXPECT_TRUE(screen.CursorHidden());
  screen.SetCursorShape(4, 7);
  EXPECT_FALSE(screen.CursorHidden());
  screen.Sound(400);
  screen.Sound(300);  // already on: one sound, a new pitch
  EXPECT_TRUE(screen.SpeakerOn());
  EXPECT_EQ(screen.SpeakerHertz(), 300);
  // Changing the pitch of a sound that is already on does not count as another beep.
  EXPECT_EQ(screen.Beeps(), 1u);
  screen.NoSound();
  EXPECT_FALSE(screen.SpeakerOn());
}

TEST_F(TextScreenTest, DirectVideoAndBiosWritesShowTheSame) {
  screen.SetDirectVideo(false);
  Write("bios");
  screen.SetDirectVideo(true);
  Write("direct");
  // Both ways of writing share one cursor, so the second text continues where the first ended.
  EXPECT_EQ(Row(0, 0, 10), "biosdirect");
}

// Counts the calls made before and after each idle wait, so a test can see how often the machine
// idled and that the two stay paired.
struct CountingDevice : IdleDevice {
  int before = 0, after = 0;
  void BeforeIdle() override { ++before; }
  void AfterIdle() override { ++after; }
};

TEST_F(TextScreenTest, DelayPassesHostTimeThroughIdleCalls) {
  CountingDevice device;
  machine.AddIdleDevice(&device);
  // Midnight is 50 ms away, so the 150 ms delay ends about 100 ms into the next day, where the
  // time of day has started again from zero.
  clock.SetTime(23, 59, 59, 950000);  // across midnight
  uint64_t before = wait.waitedMicros();
  screen.Delay(150);
  EXPECT_EQ(wait.waitedMicros() - before, 150000u);
  // A wait ends at the next tick at the latest, so 150 ms at about 55 ms a tick needs at least
  // three.
  EXPECT_GE(device.after, 3);  // bounded by the tick boundaries: about 55 ms each
  EXPECT_EQ(device.before, device.after);
  // The device is a local variable, so it has to be taken off the machine before it goes out of
  // scope.
  machine.RemoveIdleDevice(&device);
}

}  // namespace
}  // namespace qv
