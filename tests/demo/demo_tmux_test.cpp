// `make demo`'s door in a real terminal: scripts/run-demo started inside tmux on a board of the
// test's own; the test presses keys with send-keys, reads the screen with capture-pane, and
// reads the exit code and the rewritten drop file when the door has ended.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/demo_in_tmux.h"

namespace qv {
namespace {

using demo::Output;
using demo::Quote;

int MinuteOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  return local.tm_hour * 60 + local.tm_min;
}

class DemoInTmux : public demo::DemoInTmuxTest {
 protected:
  void SetUp() override { StartDemo("local"); }
};

// The marker of the demo board is a square (FEh), at columns 20 and 60.
const std::string kMarker = "\u25a0";

TEST_F(DemoInTmux, DownDownEnterShowsBulletin3AndEscEndsTheDoor) {
  int startMinute = MinuteOfDay();
  ScreenWhen(9, "Welcome to The Amber Lantern");
  // The menu drawn to its last row: the footer's sysop and node come from the items' macros.
  std::vector<std::string> screen = ScreenWhen(23, "node 1");
  ASSERT_GE(screen.size(), 23u);
  EXPECT_NE(screen[8].find(kMarker + "  Welcome to The Amber Lantern"), std::string::npos) << screen[8];
  EXPECT_NE(screen[13].find("Meet Mara Quill"), std::string::npos) << screen[13];  // macros in the items
  EXPECT_NE(screen[22].find("sysop Mara Quill"), std::string::npos) << screen[22];

  Press("Down Down Enter");
  ScreenWhen(1, "BULLETIN 03");
  screen = ScreenWhen(23, "Press any key");  // the bulletin drawn to its last row
  ASSERT_GE(screen.size(), 23u);
  EXPECT_NE(screen[1].find("Door games on the board"), std::string::npos) << screen[1];
  EXPECT_NE(screen[22].find("Press any key to return to the menu"), std::string::npos);

  Press("Space");
  screen = ScreenWhen(11, kMarker + "  Door games on the board");
  ASSERT_GE(screen.size(), 11u);
  EXPECT_NE(screen[10].find(kMarker + "  Door games on the board"), std::string::npos) << screen[10];
  EXPECT_EQ(screen[8].find(kMarker), std::string::npos) << "the old marker is erased";

  auto before = std::filesystem::last_write_time(board + "/C/VRX/VRXDOOR.DA0");
  Press("Escape");
  ASSERT_EQ(ExitCode(), 0);
  int endMinute = MinuteOfDay();
  EXPECT_GT(std::filesystem::last_write_time(board + "/C/VRX/VRXDOOR.DA0"), before) << "the drop file is rewritten";
  std::string shown = Output(Quote(QV_BUILD_DIR "/quorvelin-drop") + " show " + Quote(board + "/C/VRX/VRXDOOR.DA0"));
  size_t at = shown.find("timeLeft = ");
  ASSERT_NE(at, std::string::npos) << shown;
  int left = std::atoi(shown.c_str() + at + 11);
  int used = (endMinute - startMinute + 1440) % 1440;
  EXPECT_GE(left, 60 - used);
  EXPECT_LE(left, 60);
}

}  // namespace
}  // namespace qv
