/*
 * Feeds ANSI sequences to the local emulator and compares the cursor, the text attribute and
 * chosen screen cells with what each sequence should leave. Most sequences are rows of one table,
 * run by a single parameterised test that prepares the screen, sends the chunks and looks at the
 * result. The separate tests look at what outlasts one call: the parser's state, the display modes
 * and the cursor shape. The emulator keeps all this in the global ansiEmulator, so it is started
 * afresh before each test. Cursor positions count from 1, but CellAt counts from 0.
 */
#include "support/ansi_emulator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

class AnsiEmulatorTest : public ::testing::Test {
 protected:
  testkit::TestMachine pc;
  testkit::FakeWait& wait = pc.wait;
  // This and wait refer into pc, so pc has to be declared before them: members are built in order
  // of declaration.
  TextScreen& screen = pc.machine.screen();

  void SetUp() override { StartAnsiEmulator(); }

  // Every cell '.', attribute 07, so clears show.
  void FillDots() {
    // One short of the 2000 cells: a character written at 80,25 would wrap and scroll the screen,
    // so that last cell gets no dot.
    for (int i = 0; i < 80 * 25 - 1; ++i) screen.WriteChar('.');
    screen.GotoXY(1, 1);
  }
};

struct CellWant {
  int column, row;  // from 1
  uint8_t character;
  int attribute = -1;  // -1: any
};

struct Case {
  const char* name;
  std::vector<std::string> chunks;  // each one EmulateText call
  int column, row;                  // cursor before
  uint8_t attribute;                // text attribute before
  int wantColumn, wantRow;
  uint8_t wantAttribute;
  std::vector<CellWant> cells;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// without it a failure would print the case as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The lower half of an attribute is the foreground with 8 for intensity, the upper half the
// background with 8 for blink. So 1;33;44 from 07 gives 0F, 0E, then 1E. A missing parameter is
// not a 0: J clears the whole screen, K the whole row, and m means bold. A sequence that breaks
// off is shown from a queue of 10 bytes: of ESC[1;2;3;4;5;6m, the bytes up to the fourth separator
// fill columns 1 to 10, the 5 and its separator are lost, and 6 and m follow as plain text,
// leaving the cursor in column 13.
const std::vector<Case> kCases = {
    {"2J clears in the current attribute and homes",
     {"\x1b[2J"},
     5,
     5,
     0x1F,
     1,
     1,
     0x1F,
     {{1, 1, ' ', 0x1F}, {80, 25, ' ', 0x1F}}},
    {"J without a parameter clears the screen", {"\x1b[J"}, 5, 5, 0x07, 1, 1, 0x07, {{1, 1, ' '}, {80, 25, ' '}}},
    {"0J clears from the cursor to the end",
     {"\x1b[0J"},
     5,
     3,
     0x17,
     5,
     3,
     0x17,
     {{4, 3, '.', 0x07}, {5, 3, ' ', 0x17}, {80, 3, ' ', 0x17}, {1, 4, ' ', 0x17}, {80, 25, ' ', 0x17}, {80, 2, '.'}}},
    {"1J clears from the top left to the cursor",
     {"\x1b[1J"},
     5,
     3,
     0x07,
     5,
     3,
     0x07,
     {{1, 1, ' '}, {80, 2, ' '}, {5, 3, ' '}, {6, 3, '.'}, {1, 4, '.'}}},
    {"3J does nothing", {"\x1b[3J"}, 5, 3, 0x07, 5, 3, 0x07, {{1, 1, '.'}, {5, 3, '.'}}},
    {"K without a parameter clears the whole row",
     {"\x1b[K"},
     5,
     3,
     0x07,
     5,
     3,
     0x07,
     {{1, 3, ' '}, {80, 3, ' '}, {80, 2, '.'}, {1, 4, '.'}}},
    {"0K clears to the end of the row", {"\x1b[0K"}, 5, 3, 0x07, 5, 3, 0x07, {{4, 3, '.'}, {5, 3, ' '}, {80, 3, ' '}}},
    {"1K clears from column 1 to the cursor",
     {"\x1b[1K"},
     5,
     3,
     0x07,
     5,
     3,
     0x07,
     {{1, 3, ' '}, {5, 3, ' '}, {6, 3, '.'}}},
    {"m without a parameter is bold", {"\x1b[m"}, 1, 1, 0x07, 1, 1, 0x0F, {}},
    {"bold yellow on blue", {"\x1b[1;33;44m"}, 1, 1, 0x07, 1, 1, 0x1E, {}},
    {"0 after colours gives 7", {"\x1b[1;33;44m\x1b[0m"}, 1, 1, 0x07, 1, 1, 0x07, {}},
    {"a colour sequence split between calls", {"\x1b[1;3", "3;4", "4m"}, 1, 1, 0x07, 1, 1, 0x1E, {}},
    {"reverse swaps the halves", {"\x1b[7m"}, 1, 1, 0x1E, 1, 1, 0xE1, {}},
    {"27 undoes the reverse", {"\x1b[7m", "\x1b[27m"}, 1, 1, 0x1E, 1, 1, 0x1E, {}},
    {"with reverse on, bold is swapped along at the next parameter", {"\x1b[1;7;32m"}, 1, 1, 0x07, 1, 1, 0x28, {}},
    {"a foreground colour clears the intensity bit", {"\x1b[31m"}, 1, 1, 0x0F, 1, 1, 0x04, {}},
    {"a background colour clears the blink bit", {"\x1b[42m"}, 1, 1, 0x87, 1, 1, 0x27, {}},
    {"blink and concealed", {"\x1b[5m", "\x1b[8m"}, 1, 1, 0x07, 1, 1, 0x80, {}},
    {"unknown colour parameters change nothing", {"\x1b[38;99m"}, 1, 1, 0x1E, 1, 1, 0x1E, {}},
    {"H: row first, column second", {"\x1b[5;10H"}, 1, 1, 0x07, 10, 5, 0x07, {}},
    {"H at 0;0 goes to 1,1", {"\x1b[0;0H"}, 5, 5, 0x07, 1, 1, 0x07, {}},
    {"H beyond the bottom is ignored", {"\x1b[30;1H"}, 5, 5, 0x07, 5, 5, 0x07, {}},
    {"f without parameters goes home", {"\x1b[f"}, 5, 5, 0x07, 1, 1, 0x07, {}},
    {"A stops at row 1", {"\x1b[3A"}, 4, 2, 0x07, 4, 1, 0x07, {}},
    {"A with 0 moves one row", {"\x1b[0A"}, 4, 5, 0x07, 4, 4, 0x07, {}},
    {"B and C past the edge are ignored", {"\x1b[30B\x1b[99C"}, 4, 5, 0x07, 4, 5, 0x07, {}},
    {"C and D", {"\x1b[3C\x1b[D"}, 4, 5, 0x07, 6, 5, 0x07, {}},
    {"D stops at column 1", {"\x1b[9D"}, 4, 5, 0x07, 1, 5, 0x07, {}},
    {"s and u return to the stored position",
     {"\x1b[s", "abc\r\n", "\x1b[u"},
     7,
     3,
     0x07,
     7,
     3,
     0x07,
     {{7, 3, 'a'}, {9, 3, 'c'}}},
    {"u before any s goes to 1,1", {"\x1b[u"}, 7, 3, 0x07, 1, 1, 0x07, {}},
    {"two separators in a row break off",
     {"\x1b[1;;2H"},
     1,
     1,
     0x07,
     8,
     1,
     0x07,
     {{1, 1, 27}, {2, 1, '['}, {3, 1, '1'}, {4, 1, ';'}, {5, 1, ';'}, {6, 1, '2'}, {7, 1, 'H'}}},
    {"a sixth parameter breaks off, showing the first 10 bytes",
     {"\x1b[1;2;3;4;5;6m"},
     1,
     1,
     0x07,
     13,
     1,
     0x07,
     {{1, 1, 27}, {10, 1, ';'}, {11, 1, '6'}, {12, 1, 'm'}}},
    {"ESC not followed by [ is shown", {"\x1bx"}, 1, 1, 0x07, 3, 1, 0x07, {{1, 1, 27}, {2, 1, 'x'}}},
    {"an unknown final byte shows the sequence",
     {"\x1b[5z"},
     1,
     1,
     0x07,
     5,
     1,
     0x07,
     {{1, 1, 27}, {2, 1, '['}, {3, 1, '5'}, {4, 1, 'z'}}},
    {"mode changes show nothing", {"\x1b[=3h\x1b[?7h\x1b[7l"}, 3, 3, 0x07, 3, 3, 0x07, {{3, 3, '.'}}},
    {"FF in text clears the screen", {"ab\fc"}, 1, 1, 0x07, 2, 1, 0x07, {{1, 1, 'c'}, {2, 1, ' '}, {80, 25, ' '}}},
    {"LF scrolls in a row with a black background",
     {"\x1b[44m\n"},
     1,
     25,
     0x07,
     1,
     25,
     0x17,
     {{1, 24, '.'}, {1, 25, ' ', 0x07}, {80, 25, ' ', 0x07}}},
    {"the bottom right cell wraps and scrolls",
     {"\x1b[25;80H\x1b[1;31mX"},
     1,
     1,
     0x07,
     1,
     25,
     0x0C,
     {{80, 24, 'X', 0x0C}, {1, 25, ' ', 0x0C}, {80, 23, '.'}}},
};

// The parameter comes in through WithParamInterface because the fixture already derives from Test;
// TestWithParam would bring in that base a second time.
class AnsiEmulatorCases : public AnsiEmulatorTest, public ::testing::WithParamInterface<Case> {};

TEST_P(AnsiEmulatorCases, LeavesTheScreenAsDesigned) {
  const Case& c = GetParam();
  // The dots come first, as FillDots moves the cursor home and writes in the attribute then in
  // force. Set earlier, the case's attribute would colour the dots too, and the 0J case could not
  // tell its cleared cells (17) from the untouched one at 4,3 (07).
  FillDots();
  screen.GotoXY(static_cast<uint8_t>(c.column), static_cast<uint8_t>(c.row));
  screen.SetTextAttr(c.attribute);
  for (const std::string& chunk : c.chunks) EmulateText(chunk);
  EXPECT_EQ(screen.WhereX(), c.wantColumn);
  EXPECT_EQ(screen.WhereY(), c.wantRow);
  EXPECT_EQ(screen.TextAttr(), c.wantAttribute);
  for (const CellWant& want : c.cells) {
    const Cell& cell = screen.CellAt(want.column - 1, want.row - 1);
    EXPECT_EQ(cell.character, want.character) << "at " << want.column << "," << want.row;
    if (want.attribute >= 0) {
      EXPECT_EQ(cell.attribute, want.attribute) << "at " << want.column << "," << want.row;
    }
  }
  // Finished, ignored and broken-off sequences alike must leave the parser back in plain text.
  EXPECT_EQ(ansiEmulator.emuState, 0);
}

// Test names may hold only letters, digits and underscores, so the rest is replaced: "C and D"
// becomes C_and_D. Names in the table must still differ after that, as GoogleTest refuses
// duplicates.
INSTANTIATE_TEST_SUITE_P(Sequences, AnsiEmulatorCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& test) {
                           std::string name;
                           for (const char* p = test.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

TEST_F(AnsiEmulatorTest, ASequenceSplitAcrossCallsKeepsItsState) {
  EmulateText("\x1b");
  EXPECT_EQ(ansiEmulator.emuState, 1);
  EmulateText("[");
  EmulateChar('1');
  EXPECT_EQ(ansiEmulator.emuState, 4);
  // The 0 joins the 1 of the call before to make row 10; the separator then opens the second
  // parameter, state 3, until its first digit comes.
  EmulateText("0;");
  EXPECT_EQ(ansiEmulator.emuState, 3);
  EmulateText("20H");
  EXPECT_EQ(screen.WhereX(), 20);
  EXPECT_EQ(screen.WhereY(), 10);
  EXPECT_EQ(screen.CellAt(0, 0).character, ' ');  // nothing shown
}

TEST_F(AnsiEmulatorTest, DisplayModesLastUntilAParameter0) {
  EmulateText("\x1b[1;5m");
  EmulateText("\x1b[34m");
  // Blue is 1, and bold (8) and blink (80) from the earlier sequence are added again: 89. Below,
  // the 0 drops both before green is set, which leaves 02.
  EXPECT_EQ(screen.TextAttr(), 0x89);
  EmulateText("\x1b[0;32m");
  EXPECT_EQ(screen.TextAttr(), 0x02);
}

TEST_F(AnsiEmulatorTest, BelSoundsTheTwoToneBeepWithoutWriting) {
  uint64_t before = wait.waitedMicros();
  EmulateText("a\ab");
  EXPECT_EQ(screen.Beeps(), 1u);
  EXPECT_FALSE(screen.SpeakerOn());
  // The time is counted by the fake wait, so the test itself does not last a quarter of a second.
  // The difference is taken so that earlier waiting does not count.
  EXPECT_EQ(wait.waitedMicros() - before, 250000u);
  EXPECT_EQ(screen.CellAt(1, 0).character, 'b');
}

TEST_F(AnsiEmulatorTest, CursorShapes) {
  struct ShapeCase {
    char letter;
    uint8_t start, end;
  };
  // The order matters to the checks below: n comes last and leaves the cursor hidden, and H just
  // before it is the shape that RestoreCursorShape has to bring back. Bit 0x20 in the start line
  // is what switches the cursor off.
  for (ShapeCase c : {ShapeCase{'B', 0, 7}, {'u', 6, 7}, {'H', 4, 7}, {'n', 0x20, 0}}) {
    SetCursorShape(c.letter);
    EXPECT_EQ(screen.CursorStart(), c.start) << c.letter;
    EXPECT_EQ(screen.CursorEnd(), c.end) << c.letter;
  }
  SetCursorShape('x');  // not a shape: nothing changes
  EXPECT_TRUE(screen.CursorHidden());
  RestoreCursorShape();  // the last shape other than none: 'H'
  EXPECT_EQ(screen.CursorStart(), 4);
  EXPECT_EQ(ansiEmulator.cursorShape, 'H');
  // Hiding does not touch cursorShape, so the shape to restore is still known afterwards.
  HideCursor();
  EXPECT_TRUE(screen.CursorHidden());
  EXPECT_EQ(ansiEmulator.cursorShape, 'H');
}

}  // namespace
}  // namespace qv
