// The sysop console of `make demo` in a real terminal of 27 rows: the status bar under the PC
// screen, a page over it and the screen given back, and the Shift keys' minutes in the drop
// file the door writes back.
#include <poll.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/demo_in_tmux.h"

namespace qv {
namespace {

using demo::Output;
using demo::Quote;

class DemoConsoleInTmux : public demo::DemoInTmuxTest {
 protected:
  void SetUp() override { StartDemo("local", "", 27); }
};

TEST_F(DemoConsoleInTmux, StatusBarPageAndShiftUpInTheDropFile) {
  ScreenWhen(9, "Welcome to The Amber Lantern");
  std::vector<std::string> screen = ScreenWhen(27, "Alt-Q Quit");
  ASSERT_EQ(screen.size(), 27u);
  EXPECT_EQ(screen[25].rfind(" Ada Lovelace, London, England", 0), 0u) << screen[25];
  EXPECT_NE(screen[25].find("Sec 50  Left "), std::string::npos) << screen[25];
  EXPECT_NE(screen[25].find(" min  Node 0"), std::string::npos) << screen[25];
  EXPECT_EQ(screen[26].rfind(" local ", 0), 0u) << screen[26];
  EXPECT_NE(screen[26].find("F1 Help  Alt-H Hang up  Alt-Q Quit"), std::string::npos) << screen[26];

  ScreenWhen(24, "Quorvelin bulletin door");  // the menu drawn to its last row
  std::vector<std::string> before = Capture(true);
  Press("F2");
  screen = ScreenWhen(1, "Caller");
  EXPECT_NE(screen[2].find("Name        Ada Lovelace"), std::string::npos) << screen[2];
  EXPECT_NE(screen[13].find("Comment     Analytical engine enthusiast"), std::string::npos) << screen[13];
  Press("F2");
  std::vector<std::string> after;
  for (int i = 0; i < 500 && (after = Capture(true)) != before; ++i) poll(nullptr, 0, 20);
  EXPECT_EQ(after, before) << "the PC screen and the bar come back cell for cell";

  // "Left 60" is on the bar before the keys arrive: wait for the minutes themselves.
  Press("S-Up S-Up S-Up");
  auto shownLeft = [&] {
    size_t at = screen.size() > 25 ? screen[25].find("Left ") : std::string::npos;
    return at == std::string::npos ? 0 : std::atoi(screen[25].c_str() + at + 5);
  };
  for (int i = 0; i < 500 && shownLeft() < 62; ++i, poll(nullptr, 0, 20)) screen = Capture();
  EXPECT_GE(shownLeft(), 62) << screen[25];
  // A terminal one row short: the bar goes (its one row left shows the door's messages), the PC
  // screen keeps every row.
  std::vector<std::string> full = Capture();
  Tmux("resize-window -t demo -y 26");
  for (int i = 0; i < 1000; ++i, poll(nullptr, 0, 10))
    if (screen = Capture(); screen.size() == 26 && screen[25].find("Sec ") == std::string::npos) break;
  ASSERT_EQ(screen.size(), 26u);
  EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.begin() + 25),
            std::vector<std::string>(full.begin(), full.begin() + 25));
  EXPECT_EQ(screen[25].find("Sec "), std::string::npos) << "no half of the status bar: " << screen[25];
  EXPECT_EQ(screen[25].find("F1 Help"), std::string::npos) << "no half of the status bar: " << screen[25];

  Press("Escape");
  ASSERT_EQ(ExitCode(), 0);
  std::string shown = Output(Quote(QV_BUILD_DIR "/quorvelin-drop") + " show " + Quote(board + "/C/VRX/VRXDOOR.DA0"));
  size_t at = shown.find("timeLeft = ");
  ASSERT_NE(at, std::string::npos) << shown;
  int left = std::atoi(shown.c_str() + at + 11);
  EXPECT_GE(left, 62);  // 60 + 3, less a minute that may have begun meanwhile
  EXPECT_LE(left, 63);
}

}  // namespace
}  // namespace qv
