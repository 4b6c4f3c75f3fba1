/*
 * Runs the menu for a simulated remote caller and checks the bytes sent, the screen and the rows
 * the markers end on. The fixture writes the items, the menu screen and ten bulletins; the
 * configuration file is left to each test, mostly through Layout. Run comes back when the menu has
 * ended, so the keys, with an Esc at the end, are queued before it or sent from a timed callback.
 * The results are then read from door.line.sent and from the globals lightbar and menuConfig,
 * which keep the values of the last run.
 */
#include "app/menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/session.h"
#include "support/exit_chain.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

// The demo board's layout: items from row 9 at column 23, markers at columns 20 and 60.
struct Layout {
  std::string itemPrefix = "|11";
  std::string markerPrefix = "@X0E";
  std::string markerText = "*";
  std::string itemCount = "10";
  std::string itemColumn = "23";
  // Item k is drawn in row itemRowBase + k + 1: with 7, item 1 is in row 9 and item 10 in row 18.
  // The markers go by firstRow instead, so the two settings have to be kept in step by hand.
  std::string itemRowBase = "7";
  std::string leftColumn = "20";
  std::string rightColumn = "60";
  std::string firstRow = "9";
  // The row the right marker takes when Down wraps, while the left one goes to firstRow; equal
  // values keep the two level.
  std::string wrapRow = "9";

  // The file has no keys: a line's position alone gives it its meaning, so this order must match
  // the one the menu reads.
  std::string File() const {
    return itemPrefix + "\r\n" + markerPrefix + "\r\n" + markerText + "\r\n" + itemCount + "\r\n" + itemColumn +
           "\r\n" + itemRowBase + "\r\n" + leftColumn + "\r\n" + rightColumn + "\r\n" + firstRow + "\r\n" + wrapRow +
           "\r\n";
  }
};

// Key codes outside ASCII, which RunWith turns into the ANSI cursor sequences a caller's terminal
// sends.
constexpr KeyCode kUp = 200, kDown = 208;

class MenuTest : public ::testing::Test {
 protected:
  testkit::TestDoor door;

  void SetUp() override {
    door.Remote();
    doorSession.ansi = true;
    std::string items;
    // Three more items than the layout's count of 10, so a test can see that the count limits the
    // list, and a count of 20 still finds 13 items to show.
    for (int k = 1; k <= 13; ++k) items += "Item " + std::to_string(k) + "\r\n";
    door.pc.dir.Write("TOOLS/KVR_LX10.CF2", items);
    door.pc.dir.Write("TOOLS/KVR_LX10.ANS", "\x1b[2JMENU SCREEN\r\n");
    for (int n = 1; n <= 10; ++n)
      door.pc.dir.Write("TOOLS/BULL" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".ANS",
                        "This is bulletin " + std::to_string(n));
  }

  // Runs the menu with the layout; the caller sends keys, each after the previous was taken,
  // then Esc. Returns the exit code.
  int RunWith(const Layout& layout, const std::vector<KeyCode>& keys) {
    door.pc.dir.Write("TOOLS/KVR_LX10.CF1", layout.File());
    std::string bytes;
    for (KeyCode k : keys) {
      if (k == kUp)
        bytes += "\x1b[A";
      else if (k == kDown)
        bytes += "\x1b[B";
      else
        bytes += static_cast<char>(k);
    }
    // A list that ends with 13 on a bulletin's row needs one more key after it, or this Esc is
    // taken as the key the bulletin waits for and the menu does not end.
    door.line.Send(bytes + "\x1b");
    return door.Run([] { RunMenu(); });
  }

  // Where the markers are: left row, right row.
  std::string Rows() { return std::to_string(lightbar.leftRow) + "," + std::to_string(lightbar.rightRow); }
};

TEST_F(MenuTest, DrawsTheScreenTheItemsAndTheMarkers) {
  door.pc.dir.Write("TOOLS/KVR_LX10.CF1", Layout{}.File());
  std::string row9;
  uint8_t itemAttribute = 0, markerAttribute = 0;
  // The screen has to be sampled while the menu waits for a key, because Esc wipes the markers.
  // The callback sends that Esc itself once it has its samples.
  door.AtSeconds(1, [&] {
    row9 = door.ScreenRow(9);
    itemAttribute = door.AttributeAt(23, 9);
    markerAttribute = door.AttributeAt(20, 9);
    door.line.Send("\x1b");
  });
  EXPECT_EQ(door.Run([] { RunMenu(); }), 0);
  const std::string& sent = door.line.sent;
  EXPECT_EQ(sent.substr(0, 15), "\x1b[2JMENU SCREEN");
  EXPECT_NE(sent.find("\x1b[9;23H\x1b[0;1;36mItem 1"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[18;23H\x1b[0;1;36mItem 10"), std::string::npos);
  EXPECT_EQ(sent.find("Item 11"), std::string::npos);
  EXPECT_NE(sent.find("\x1b[s\x1b[9;20H\x1b[0m\x1b[1;33m*\x1b[9;60H\x1b[0m\x1b[1;33m*"), std::string::npos);
  EXPECT_EQ(door.ScreenRow(1).substr(0, 11), "MENU SCREEN");
  // Index 19 is column 20: the marker, two blanks up to the item at column 23, the six characters
  // of the item and a blank.
  EXPECT_EQ(row9.substr(19, 10), "*  Item 1 ");
  EXPECT_EQ(row9[59], '*');
  EXPECT_EQ(itemAttribute, 0x0B);    // bright cyan item
  EXPECT_EQ(markerAttribute, 0x0E);  // yellow marker
}

TEST_F(MenuTest, EscWritesHalloAtColumn1OfRow22AndEnds) {
  EXPECT_EQ(RunWith(Layout{}, {}), 0);
  EXPECT_FALSE(RunErrorPending());
  // The last 28 bytes are two marker erasures of 8 bytes each, the 7-byte cursor move and the 5
  // letters.
  std::string tail = door.line.sent.substr(door.line.sent.size() - 28);
  EXPECT_EQ(tail, "\x1b[9;20H \x1b[9;60H \x1b[22;1HHALLO");
  EXPECT_EQ(door.ScreenRow(22).substr(0, 6), "HALLO ");
}

struct MoveCase {
  const char* name;
  Layout layout;
  std::vector<KeyCode> keys;
  const char* rows;  // left and right row at the end
};

Layout With(std::string firstRow, std::string wrapRow, std::string itemCount = "10") {
  Layout layout;
  layout.firstRow = std::move(firstRow);
  layout.wrapRow = std::move(wrapRow);
  layout.itemCount = std::move(itemCount);
  return layout;
}

// The last row is firstRow + count - 1, with the count held to 13: 9 and 10 give 18, 9 and 20 give
// 21. With no items it is 8, so Down from row 9 is past it at once. Up from row 0 gives 255 as a
// byte, which is not below the first row and so does not wrap.
TEST_F(MenuTest, MovesAndWrapsTheMarkers) {
  const MoveCase cases[] = {
      {"down", With("9", "9"), {kDown, kDown}, "11,11"},
      {"up from the first row wraps to the last", With("9", "9"), {kUp}, "18,18"},
      {"down from the last row wraps to the first", With("9", "9"), {kUp, kDown}, "9,9"},
      {"other keys are ignored", With("9", "9"), {'x', 'j', kDown}, "10,10"},
      {"the right marker wraps to its own row", With("9", "4"), {kUp, kDown}, "9,4"},
      {"and keeps its distance", With("9", "4"), {kUp, kDown, kDown, kDown}, "11,6"},
      {"until up wraps both to the last row", With("9", "4"), {kUp, kDown, kUp}, "18,18"},
      {"no items: down wraps at once", With("9", "5", "0"), {kDown}, "9,5"},
      {"row 0: up gives 255, no wrap", With("0", "0"), {kUp}, "255,255"},
      {"more than 13 items wrap after the 13th", With("9", "9", "20"), {kUp}, "21,21"},
  };
  for (const MoveCase& c : cases) {
    door.line.sent.clear();
    EXPECT_EQ(RunWith(c.layout, c.keys), 0) << c.name;
    EXPECT_EQ(Rows(), c.rows) << c.name;
  }
}

TEST_F(MenuTest, EnterShowsTheBulletinOfTheRowThenRedrawsOnAKey) {
  // Three Downs lead from row 9 to row 12, which stands for bulletin 4. The blank is the key that
  // releases the bulletin.
  EXPECT_EQ(RunWith(Layout{}, {kDown, kDown, kDown, 13, ' '}), 0);
  const std::string& sent = door.line.sent;
  size_t bulletin = sent.find("\x1b[2JThis is bulletin 4");
  ASSERT_NE(bulletin, std::string::npos);
  // After the key: the menu again, the markers on row 12.
  size_t redraw = sent.find("\x1b[2JMENU SCREEN", bulletin);
  ASSERT_NE(redraw, std::string::npos);
  EXPECT_NE(sent.find("\x1b[12;20H\x1b[0m\x1b[1;33m*", redraw), std::string::npos);
}

TEST_F(MenuTest, WithoutItsScreenFileTheMenuStillDrawsItemsAndMarkers) {
  std::filesystem::remove(door.pc.dir / "TOOLS/KVR_LX10.ANS");
  EXPECT_EQ(RunWith(Layout{}, {}), 0);
  // With no screen file the output starts at the first item: 7 bytes of cursor move, 9 of colour
  // and 6 of text.
  EXPECT_EQ(door.line.sent.substr(0, 22), "\x1b[9;23H\x1b[0;1;36mItem 1");
  EXPECT_NE(door.line.sent.find("\x1b[s\x1b[9;20H"), std::string::npos);
}

TEST_F(MenuTest, AMissingBulletinShowsNothingButStillWaitsForAKey) {
  std::filesystem::remove(door.pc.dir / "TOOLS/BULL02.ANS");
  EXPECT_EQ(RunWith(Layout{}, {kDown, 13, 'k', kDown}), 0);
  const std::string& sent = door.line.sent;
  // The search starts at 1 to pass over the clear at offset 0 that opens the first menu screen.
  size_t cleared = sent.find("\x1b[2J", 1);
  ASSERT_NE(cleared, std::string::npos);
  EXPECT_EQ(sent.substr(cleared, 19), "\x1b[2J\x1b[2JMENU SCREEN");  // nothing between the clear and the menu
  EXPECT_EQ(Rows(), "11,11");  // 'k' was the key after the bulletin; Down moved on from row 10
}

TEST_F(MenuTest, EnterOnARowWithoutABulletinOnlyErasesTheMarkers) {
  Layout layout = With("20", "20");
  EXPECT_EQ(RunWith(layout, {13}), 0);
  EXPECT_EQ(door.line.sent.find("bulletin"), std::string::npos);
  // The two blanks are sent twice, for Enter and then for Esc, with no redraw between them. The
  // menu did not wait for a key here, or it would have swallowed the Esc.
  EXPECT_NE(door.line.sent.find("\x1b[20;20H \x1b[20;60H \x1b[20;20H \x1b[20;60H \x1b[22;1HHALLO"), std::string::npos);
}

TEST_F(MenuTest, AShortConfigurationGivesEmptyTextsAndZeros) {
  door.pc.dir.Write("TOOLS/KVR_LX10.CF1", "|14\r\n>>\r\n");
  door.line.Send("\x1b");
  EXPECT_EQ(door.Run([] { RunMenu(); }), 0);
  EXPECT_EQ(menuConfig.itemPrefix, "|14");
  EXPECT_EQ(menuConfig.markerPrefix, ">>");
  EXPECT_EQ(menuConfig.markerText, "");
  EXPECT_EQ(menuConfig.itemCount, 0);
  EXPECT_EQ(menuConfig.firstRow, 0);
  EXPECT_EQ(door.line.sent.find("Item"), std::string::npos);
  // Even at row 0 and column 0 both markers are sent. The prefix holds no colour code, so it goes
  // out as plain text.
  EXPECT_NE(door.line.sent.find("\x1b[s\x1b[0;0H>>\x1b[0;0H>>"), std::string::npos);
}

TEST_F(MenuTest, NumbersAndItemsAreReadAsTheSysopWroteThem) {
  Layout layout;
  layout.itemCount = " 2";    // blanks before a number are allowed
  layout.leftColumn = "20 ";  // a blank after it gives 0
  layout.rightColumn = "6x";
  door.pc.dir.Write("TOOLS/KVR_LX10.CF2", "An item line that runs to thirty\r\n@USERNAME@ |12red\r\n");
  SetRecordText(doorSession.dropFile.bytes, 0, "Ada");
  EXPECT_EQ(RunWith(layout, {}), 0);
  EXPECT_EQ(menuConfig.itemCount, 2);
  EXPECT_EQ(menuConfig.leftMarkerColumn, 0);
  EXPECT_EQ(menuConfig.rightMarkerColumn, 0);
  // The stored item is cut after 25 characters.
  EXPECT_EQ(menuItems[0], "An item line that runs to");
  EXPECT_NE(door.line.sent.find("\x1b[10;23H\x1b[0;1;36mAda \x1b[0;1;31mred"), std::string::npos);
}

TEST_F(MenuTest, AMissingConfigurationFileIsARunTimeError) {
  // SetUp writes no configuration file. No Esc is needed, since the error ends the run before the
  // menu asks for a key.
  door.Run([] { RunMenu(); });
  EXPECT_TRUE(RunErrorPending());
  EXPECT_EQ(ExitCode(), 2);
}

TEST_F(MenuTest, AMissingItemsFileIsARunTimeError) {
  std::filesystem::remove(door.pc.dir / "TOOLS/KVR_LX10.CF2");
  door.pc.dir.Write("TOOLS/KVR_LX10.CF1", Layout{}.File());
  door.Run([] { RunMenu(); });
  EXPECT_TRUE(RunErrorPending());
  EXPECT_EQ(ExitCode(), 2);
}

}  // namespace
}  // namespace qv
