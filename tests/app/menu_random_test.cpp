// The menu run on definition files the sysop could never have meant: numbers of any size and
// sign, counts past the item list, texts of any bytes. It must draw, move and end as always.
#include <gtest/gtest.h>

#include <string>

#include "app/menu.h"
#include "door/session.h"
#include "support/exit_chain.h"
#include "support/format.h"
#include "testkit/random_input.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

using testkit::RandomInput;

std::string RandomNumberLine(RandomInput& random) {
  // The values sit on the edges the menu has to survive: the 13-item limit, the byte limits around
  // 255 and the 16-bit limits, then a hex number, blanks on either side, letters and nothing at
  // all.
  static constexpr std::string_view kNumbers[] = {"0",     "1",     "-1",  "9",   "13",   "14",    "18",
                                                  "254",   "255",   "256", "300", "-255", "32767", "-32768",
                                                  "65535", "99999", "$FF", " 12", "12 ",  "abc",   ""};
  // Taking 35000 off centres the draw on zero, so both signs come up and the ends pass the 16-bit
  // range of -32768 to 32767.
  if (random.OneIn(5)) return std::to_string(static_cast<int>(random.Below(70000)) - 35000);
  return std::string(random.Pick(kNumbers));
}

std::string RandomTextLine(RandomInput& random) {
  static constexpr std::string_view kTexts[] = {"|11", "@X0E", "*", "@USERNAME@", "|", "@", "\x1b[", ""};
  std::string line(random.Pick(kTexts));
  // Three hundred bytes are more than a one-byte length can count. The random bytes may include
  // line ends, which push the settings after them out of place.
  const std::size_t extra = random.OneIn(10) ? 300 : random.Below(8);
  for (std::size_t i = 0; i < extra; ++i) line += static_cast<char>(random.Byte());
  return line;
}

class MenuRandomTest : public ::testing::Test {
 protected:
  testkit::TestDoor door;
};

TEST_F(MenuRandomTest, AnyDefinitionFilesDrawMoveAndEndWithEsc) {
  door.Remote();
  doorSession.ansi = true;
  door.pc.dir.Write("TOOLS/KVR_LX10.ANS", "\x1b[2JMENU\r\n");
  door.pc.dir.Write("TOOLS/BULL01", "bulletin");
  for (uint32_t seed : testkit::kRandomSeeds) {
    RandomInput random(seed);
    for (int run = 0; run < 6; ++run) {
      std::string config;
      for (int line = 1; line <= 10; ++line)
        config += (line <= 3 ? RandomTextLine(random) : RandomNumberLine(random)) + "\r\n";
      std::string items;
      for (uint32_t k = random.Below(16); k > 0; --k) items += RandomTextLine(random) + "\r\n";
      // One file in four is cut within its first 40 bytes, so its later settings are missing;
      // substr stops at the end of a shorter one.
      door.pc.dir.Write("TOOLS/KVR_LX10.CF1", config.substr(0, random.OneIn(4) ? random.Below(40) : config.size()));
      door.pc.dir.Write("TOOLS/KVR_LX10.CF2", items);
      std::string keys;
      for (uint32_t k = random.Below(40); k > 0; --k) {
        static constexpr std::string_view kKeys[] = {"\x1b[A", "\x1b[B", "\r", "q"};
        keys += random.Pick(kKeys);
      }
      door.line.sent.clear();
      // Without the x, an Enter at the end could use up the Esc and leave the menu nothing to end
      // on.
      door.line.Send(keys + "x\x1b");  // x: the key a bulletin may be waiting for
      ASSERT_EQ(door.Run([] { RunMenu(); }), 0) << "seed " << seed << " run " << run;
      EXPECT_FALSE(RunErrorPending());
      EXPECT_TRUE(door.line.incoming.empty());
      EXPECT_TRUE(door.line.sent.ends_with("\x1b[22;1HHALLO")) << "seed " << seed << " run " << run;

      // While the item rows lie inside 1 to 254, the markers never leave them.
      const int first = menuConfig.firstRow, count = std::min<int>(menuConfig.itemCount, kMaxMenuItems);
      // Rows wrap like bytes beyond this range. First row 250 with 5 items ends at 254 and is
      // checked, with 6 items it is not. The right marker has a wrap row of its own and is left
      // out.
      if (count >= 1 && first >= 1 && first + count - 1 <= 254) {
        EXPECT_GE(lightbar.leftRow, first) << "seed " << seed << " run " << run;
        EXPECT_LE(lightbar.leftRow, first + count - 1) << "seed " << seed << " run " << run;
      }
      for (const ShortText& item : menuItems) EXPECT_LE(item.size(), kMenuItemMax);
      ResetExitChain();
    }
  }
}

}  // namespace
}  // namespace qv
