// The local ANSI emulator fed streams it was never meant to see: it must keep the cursor on the
// screen and its parser within its fields, whatever arrives, and show the same thing however
// the stream is split between writes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine/machine.h"
#include "support/ansi_emulator.h"
#include "testkit/random_input.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

using testkit::RandomInput;

// Mostly pieces of sequences, so the parser gets deep into its states, with any byte between.
std::string RandomStream(RandomInput& random, std::size_t pieces) {
  // The numbers lie on both sides of the largest byte (255, 256) and of the largest 16-bit value
  // (65535, 99999). The whole sequences at the end clear, colour, store and restore in between the
  // fragments.
  static constexpr std::string_view kPieces[] = {
      "\x1b",    "\x1b[",  "[",       ";",       ";;",     "0",      "1",           "2",      "7",  "27", "44",
      "65535",   "99999",  "255",     "256",     "A",      "B",      "C",           "D",      "H",  "f",  "J",
      "K",       "m",      "s",       "u",       "h",      "l",      "=",           "?",      "\r", "\n", "\f",
      "\x1b[2J", "\x1b[K", "\x1b[1J", "\x1b[0J", "\x1b[s", "\x1b[u", "\x1b[1;5;7m", "\x1b[0m"};
  std::string stream;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (random.OneIn(4)) {
      stream += static_cast<char>(random.Byte());
    } else {
      stream += random.Pick(kPieces);
    }
  }
  return stream;
}

class AnsiEmulatorRandomTest : public ::testing::Test {
 protected:
  testkit::TestMachine pc;
  TextScreen& screen = pc.machine.screen();

  void Start(int rows) {
    screen.SetRows(rows);
    StartAnsiEmulator();
  }

  // WhereX and WhereY count from 1. A failing ASSERT leaves only this function, not the test that
  // called it, so the caller's loop goes on to the next chunk or byte.
  void ExpectSound(uint32_t seed, int rows) {
    const AnsiEmulatorState& e = ansiEmulator;
    ASSERT_GE(screen.WhereX(), 1) << seed << " rows " << rows;
    ASSERT_LE(screen.WhereX(), TextScreen::kColumns) << seed << " rows " << rows;
    ASSERT_GE(screen.WhereY(), 1) << seed << " rows " << rows;
    ASSERT_LE(screen.WhereY(), screen.Rows()) << seed << " rows " << rows;
    ASSERT_LE(e.emuState, 4) << seed;
    ASSERT_GE(e.paramIndex, 1) << seed;
    ASSERT_LE(e.paramIndex, 5) << seed;
    ASSERT_LE(e.rawQueue.size(), 10u) << seed;
    for (const ShortText& text : e.paramText) ASSERT_LE(text.size(), 5u) << seed;
  }

  struct Shown {
    std::vector<Cell> cells;
    int column, row;
    uint8_t attribute;
    bool operator==(const Shown&) const = default;
  };
  Shown Snapshot() {
    Shown shown{{}, screen.CursorColumn(), screen.CursorRow(), screen.TextAttr()};
    for (int row = 0; row < screen.Rows(); ++row)
      for (int column = 0; column < TextScreen::kColumns; ++column) shown.cells.push_back(screen.CellAt(column, row));
    return shown;
  }
};

TEST_F(AnsiEmulatorRandomTest, AnyStreamKeepsTheCursorOnTheScreenAndTheParserInItsFields) {
  for (int rows : {25, 43, 50}) {
    for (uint32_t seed : testkit::kRandomSeeds) {
      RandomInput random(seed);
      Start(rows);
      for (int chunk = 0; chunk < 200; ++chunk) {
        // There is no restart between chunks, so a sequence cut off at the end of one goes on in
        // the next.
        EmulateText(RandomStream(random, 1 + random.Below(20)));
        ExpectSound(seed, rows);
      }
      // Any byte at all, one by one.
      for (uint8_t ch : random.Bytes(2000)) {
        // Checking after each byte also catches a field that leaves its range in mid-sequence and
        // is back in it by the end.
        EmulateChar(ch);
        ExpectSound(seed, rows);
      }
    }
  }
}

TEST_F(AnsiEmulatorRandomTest, AStreamSplitAnywhereShowsTheSameAsInOneWrite) {
  for (uint32_t seed : testkit::kRandomSeeds) {
    RandomInput random(seed);
    const std::string stream = RandomStream(random, 1500);
    Start(50);
    EmulateText(stream);
    const Shown whole = Snapshot();
    Start(50);
    for (std::size_t at = 0; at < stream.size();) {
      // At least 1, or the loop would not advance. The last length may reach past the end: with 3
      // bytes left and a length of 12, substr gives the 3, and at ends 9 beyond the size, which
      // stops the loop.
      const std::size_t length = 1 + random.Below(12);
      EmulateText(std::string_view(stream).substr(at, length));
      at += length;
    }
    EXPECT_TRUE(Snapshot() == whole) << "seed " << seed;
  }
}

// A and D stop at the edge, but B, C and H are ignored when the target lies off the screen: 20B
// from row 30 reaches row 50, while 21B would reach 51 and does nothing. 227B and 280C add up to
// row 257 and column 320, which cut to a byte would be 1 and 64, both on the screen, so they show
// that the sum is not cut. Likewise 257 in H must not pass for 1, though 99999 in both places does
// go to 1,1.
TEST_F(AnsiEmulatorRandomTest, CursorMovesWithExtremeParametersStayOnTheScreen) {
  struct Move {
    const char* sequence;
    int wantColumn, wantRow;  // from column 40, row 30 of a 50-row screen
  } moves[] = {
      {"\x1b[255A", 40, 1},    {"\x1b[255B", 40, 30},   {"\x1b[255C", 40, 30},   {"\x1b[255D", 1, 30},
      {"\x1b[50;80H", 80, 50}, {"\x1b[51;80H", 40, 30}, {"\x1b[50;81H", 40, 30}, {"\x1b[257;1H", 40, 30},
      {"\x1b[1;257H", 40, 30}, {"\x1b[227B", 40, 30},   {"\x1b[280C", 40, 30},   {"\x1b[99999;99999H", 1, 1},
      {"\x1b[20B", 40, 50},    {"\x1b[21B", 40, 30},
  };
  for (const Move& move : moves) {
    Start(50);
    screen.GotoXY(40, 30);
    EmulateText(move.sequence);
    // The + 1 leaves the ESC out of the failure message.
    EXPECT_EQ(screen.WhereX(), move.wantColumn) << move.sequence + 1;
    EXPECT_EQ(screen.WhereY(), move.wantRow) << move.sequence + 1;
  }
}

}  // namespace
}  // namespace qv
