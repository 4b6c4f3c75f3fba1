#include "platform/host/console/final_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "testkit/testkit.h"

namespace qv::host {
namespace {

class FinalScreenTest : public ::testing::Test {
 protected:
  testkit::TestMachine pc;
  TextScreen& screen = pc.machine.screen();

  void Write(uint8_t attribute, std::string_view bytes) {
    screen.SetTextAttr(attribute);
    for (char c : bytes) screen.WriteChar(static_cast<uint8_t>(c));
  }
  std::string Render(int colours, bool blink) {
    std::string out(kFinalScreenMax, '\0');
    out.resize(RenderFinalScreen(screen, colours, blink, out.data(), out.size()));
    return out;
  }
};

// Rows end at their last visible cell, blank rows at the bottom are left out, code page 437 is
// Unicode, and each change of colour is one SGR sequence.
TEST_F(FinalScreenTest, RowsToTheirLastVisibleCellInTheirColours) {
  screen.GotoXY(1, 2);
  Write(0x07, "NO DROPFILE");
  Write(0x0F, "!");
  Write(0x07, "   \r\n\r\n");
  Write(0x1E, "\xC9\xCD ");  // a blank on blue is visible
  EXPECT_EQ(Render(0, false), "\nNO DROPFILE!\n\n\u2554\u2550 \n");
  EXPECT_EQ(Render(16, false),
            "\n\x1b[0;37;40mNO DROPFILE\x1b[0;97;40m!\x1b[0m\n\n\x1b[0;93;44m\u2554\u2550 \x1b[0m\n");
  EXPECT_EQ(Render(8, false),
            "\n\x1b[0;37;40mNO DROPFILE\x1b[0;1;37;40m!\x1b[0m\n\n\x1b[0;1;33;44m\u2554\u2550 \x1b[0m\n");
}

TEST_F(FinalScreenTest, TheBlinkBitBlinksOrIsABrightBackground) {
  Write(0x9C, "*");  // bright red on blue, blinking
  EXPECT_EQ(Render(16, true), "\x1b[0;5;91;44m*\x1b[0m\n");
  EXPECT_EQ(Render(16, false), "\x1b[0;91;104m*\x1b[0m\n");
}

TEST_F(FinalScreenTest, AFullScreenOfChangingColoursFitsAndAShortBufferIsNeverOverrun) {
  for (int i = 0; i < 80 * 25 - 1; ++i) Write(static_cast<uint8_t>(0x80 | (i % 128)), "\xDB");
  std::string all = Render(16, true);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 25);
  char small[64];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(RenderFinalScreen(screen, 16, true, small, 32), 32u);
  EXPECT_EQ(small[32], 'x');
}

}  // namespace
}  // namespace qv::host
