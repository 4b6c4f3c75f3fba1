/*
 * Draws the title banner on the simulated text screen and reads the cells back to check the frame,
 * the cutting of long texts, the colours and the place of the texts after scrolling. Row takes
 * rows from 1, while the index into its string counts columns from 0.
 */
#include "app/program.h"

#include <gtest/gtest.h>

#include "support/ansi_emulator.h"
#include "testkit/test_machine.h"

namespace qv {
namespace {

class BannerTest : public ::testing::Test {
 protected:
  // The member pc is constructed before this body runs, so the emulator starts with its machine in
  // place.
  BannerTest() { StartAnsiEmulator(); }
  std::string Row(int row) {
    std::string text;
    for (int column = 0; column < TextScreen::kColumns; ++column)
      text += static_cast<char>(pc.machine.screen().CellAt(column, row - 1).character);
    return text;
  }
  testkit::TestMachine pc;
};

TEST_F(BannerTest, TheBoxWithTitleAndCreditOnItsMiddleLine) {
  ShowTitleBanner(std::string(40, 'T'), std::string(40, 'C'));
  EXPECT_EQ(Row(1).substr(37, 6), "______");
  EXPECT_EQ(Row(2)[0], '\xDA');
  EXPECT_EQ(Row(2)[78], '\xBF');
  EXPECT_EQ(Row(3)[0], '\xB3');
  EXPECT_EQ(Row(3)[78], '\xB3');
  EXPECT_EQ(Row(3).substr(2, 34), std::string(33, 'T').append(" "));  // the title cut to 33
  EXPECT_EQ(Row(3).substr(38, 4), "\\  /");
  EXPECT_EQ(Row(3).substr(45, 33), std::string(32, 'C').append(" "));  // the credit cut to 32
  EXPECT_EQ(Row(4).substr(0, 1) + Row(4).substr(39, 2) + Row(4).substr(78, 1), "\xC0\\/\xD9");
  EXPECT_EQ(pc.machine.screen().CursorRow() + 1, 5);            // the line after the box
  EXPECT_EQ(pc.machine.screen().CellAt(0, 1).attribute, 0x08);  // the frame in dark grey
  EXPECT_EQ(pc.machine.screen().CellAt(2, 2).attribute, 0x0F);  // the title bright
}

TEST_F(BannerTest, StartedNearTheBottomTheTextsStillLandOnTheMiddleLine) {
  // The banner takes four rows and leaves the cursor on a fifth. From row 21 it just fits; from 22
  // on the screen scrolls, so the middle line is found by its frame character instead of being
  // computed.
  for (int startRow : {25, 24, 22, 21}) {
    pc.machine.screen().ClrScr();
    pc.machine.screen().GotoXY(1, static_cast<uint8_t>(startRow));
    ShowTitleBanner("Title", "Credit");
    int middle = 0;
    for (int row = 1; row <= 25; ++row)
      if (Row(row)[0] == '\xB3') middle = row;
    ASSERT_NE(middle, 0) << startRow;
    EXPECT_EQ(Row(middle).substr(2, 5), "Title") << startRow;
    EXPECT_EQ(Row(middle).substr(45, 6), "Credit") << startRow;
  }
}

}  // namespace
}  // namespace qv
