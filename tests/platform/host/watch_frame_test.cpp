#include "platform/host/watch/watch_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host/watch/watch_server.h"
#include "testkit/testkit.h"

namespace qv::host {
namespace {

class WatchFrameTest : public ::testing::Test {
 protected:
  testkit::TestMachine door, watcher;  // the door's PC and the watcher's copy of its screen

  void Write(TextScreen& screen, uint8_t attribute, std::string_view bytes) {
    screen.SetTextAttr(attribute);
    for (char c : bytes) screen.WriteChar(static_cast<uint8_t>(c));
  }
};

TEST_F(WatchFrameTest, AFrameGivesTheWatcherTheDoorsScreenAndView) {
  TextScreen& pc = door.machine.screen();
  pc.SetRows(43);
  Write(pc, 0x1F, "\x01 cells \xDB \x1b\r\n");
  pc.LoadCell(5, 40, Cell{0x0D, 0x8E});  // a control code in video memory is a glyph like any other
  pc.GotoXY(12, 30);
  pc.SetCursorShape(0x20, 0);
  SysopView view;
  view.status[0] = {" Ada", "", "Left 30 min "};
  view.status[1] = {" File to show: C:\\NEWS_", "no such file", "  Enter OK ", true};
  view.statusAttribute = 0x4F;
  view.page = {"a page", std::string(100, 'x')};
  std::string message = Message(kFrameMessage, EncodeFrame(pc, &view));
  ASSERT_EQ(WholeMessage(message), static_cast<long>(message.size()));

  TextScreen& copy = watcher.machine.screen();
  WatchedView watched;
  ASSERT_TRUE(DecodeFrame(std::string_view(message).substr(kMessageHeader), copy, watched));
  EXPECT_EQ(copy.Rows(), 43);
  for (int row = 0; row < 43; ++row)
    for (int column = 0; column < TextScreen::kColumns; ++column)
      ASSERT_EQ(copy.CellAt(column, row), pc.CellAt(column, row)) << column << "," << row;
  EXPECT_EQ(copy.CursorColumn(), 11);
  EXPECT_EQ(copy.CursorRow(), 29);
  EXPECT_TRUE(copy.CursorHidden());
  EXPECT_TRUE(watched.hasView);
  EXPECT_EQ(watched.view.status, view.status);  // in parts: each console lays them out for its width
  EXPECT_EQ(watched.view.statusAttribute, 0x4F);
  ASSERT_EQ(watched.view.page.size(), 2u);
  EXPECT_EQ(watched.view.page[1], std::string(80, 'x'));  // cut to the screen's width
  EXPECT_EQ(copy.Beeps(), 0u) << "the first frame rings nothing";

  pc.WriteChar(7);
  ASSERT_TRUE(DecodeFrame(EncodeFrame(pc, nullptr), copy, watched));
  EXPECT_EQ(copy.Beeps(), 1u) << "the door sounded since the last frame";
  EXPECT_FALSE(watched.hasView);
}

TEST_F(WatchFrameTest, BytesNoDoorSendsAreRefusedWithoutHarm) {
  TextScreen& pc = door.machine.screen();
  Write(pc, 0x07, "hello");
  const std::string frame = EncodeFrame(pc, nullptr);
  TextScreen& copy = watcher.machine.screen();
  WatchedView watched;
  // Every cut of a good frame, and a byte too many.
  for (std::size_t n = 0; n < frame.size(); n += 97)
    EXPECT_FALSE(DecodeFrame(std::string_view(frame).substr(0, n), copy, watched)) << n;
  EXPECT_FALSE(DecodeFrame(frame + "x", copy, watched));
  std::string badRows = frame;
  // Byte 1 is the row count, and the cells after it are still those of 25 rows.
  badRows[1] = 24;
  EXPECT_FALSE(DecodeFrame(badRows, copy, watched));
  std::string badCursor = frame;
  // Byte 3 is the cursor's row, counted from 0, so 24 is the last one on this screen.
  badCursor[3] = 25;
  EXPECT_FALSE(DecodeFrame(badCursor, copy, watched));
  // Had any refused frame been copied, this cell would hold the 'h' of "hello".
  EXPECT_EQ(copy.CellAt(0, 0).character, ' ') << "nothing taken from a refused frame";

  EXPECT_EQ(WholeMessage("F\x10\x00"), 0);                      // incomplete header
  // The header is a type and a four-byte length, low byte first: 3 bytes are promised and 2 are
  // there.
  EXPECT_EQ(WholeMessage(std::string("F\x03\0\0\0ab", 7)), 0);  // incomplete payload
  EXPECT_EQ(WholeMessage(std::string("X\0\0\0\0", 5)), -1);     // unknown type
  // The length reads as 0x100000, and the header alone is enough to refuse it.
  EXPECT_EQ(WholeMessage(std::string("F\0\0\x10\0", 5)), -1);   // more than any frame
}

TEST(WatchServer, TakesOnlyItsOwnUserOrRoot) {
  EXPECT_TRUE(WatcherAllowed(1000, 1000));
  EXPECT_TRUE(WatcherAllowed(0, 1000));
  EXPECT_FALSE(WatcherAllowed(1001, 1000));
  // The watcher's user comes first, the door's second: an ordinary user may not watch root's door.
  EXPECT_FALSE(WatcherAllowed(1000, 0));
}

TEST(WatchServer, TheWatchDirectoryOfTheConfiguration) {
  Config config;
  config.watchDir = "/srv/watch";
  EXPECT_EQ(WatchDirectory(config), "/srv/watch");
  config.watchDir = "none";
  EXPECT_EQ(WatchDirectory(config), "");
  config.watchDir = "";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer from getenv. The variable belongs to the
  // whole process, so it is put back at the end.
  std::string saved = runtime ? runtime : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(WatchDirectory(config), "/run/user/1234/quorvelin");
  unsetenv("XDG_RUNTIME_DIR");
  // The user's number keeps users who share /tmp apart.
  EXPECT_EQ(WatchDirectory(config), "/tmp/quorvelin-" + std::to_string(getuid()));
  if (runtime) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  EXPECT_EQ(WatchSocketPath("/run/q", 7), "/run/q/node7.sock");
}

}  // namespace
}  // namespace qv::host
