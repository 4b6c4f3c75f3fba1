// The sysop console's tools on a call of `make demo-remote`, through both drivers: the caller on
// a telnet line of the test's own, the sysop's keys pressed in the tmux pane. A chat both ways in
// the host's chat colours, and a file typed to both sides with the More prompt.
#include <chrono>
#include <string>

#include "testkit/demo_in_tmux.h"
#include "testkit/door_process.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class SysopToolsInTmux : public demo::DemoInTmuxTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    StartDemo("remote",
              "QUORVELIN_DEMO_DRIVER=" + std::string(GetParam()) +
                  " QUORVELIN_DEMO_LINE=tcp:127.0.0.1:" + std::to_string(listener.port()) + "+telnet",
              27);
  }

  // The call, once the caller has the menu.
  void Answer() {
    int fd = listener.Accept(20s);
    ASSERT_GE(fd, 0) << "the door did not call the test's line";
    caller = std::make_unique<testkit::Caller>(fd);
    ASSERT_TRUE(caller->ReadUntilContains("Supporting the board", 20s));
    ASSERT_TRUE(PaneShows("Alt-Q Quit"));
  }

  testkit::Listener listener;
  std::unique_ptr<testkit::Caller> caller;
};

TEST_P(SysopToolsInTmux, ChatBothWaysInTheChatColoursThenTheMenuAgain) {
  Answer();
  Press("M-c");
  ASSERT_TRUE(caller->ReadUntilContains("The sysop is here to chat with you.", 20s));
  Press("-l 'hello caller'");
  ASSERT_TRUE(caller->ReadUntilContains("\x1b[0;1;33mThe sysop is here", 20s));
  ASSERT_TRUE(caller->ReadUntilContains("hello caller", 20s));
  caller->Send("hi sysop");
  EXPECT_TRUE(PaneShows("hi sysop"));
  EXPECT_TRUE(PaneShows("hello caller"));
  EXPECT_TRUE(caller->ReadUntilContains("\x1b[0;1;36mhi sysop", 20s)) << "the caller's own echo in its colour";
  caller->received.clear();
  Press("Escape");
  // The menu comes back on the caller's screen, and its keys work again.
  ASSERT_TRUE(caller->ReadUntilContains("Supporting the board", 20s));
  EXPECT_TRUE(PaneShows("Pick a bulletin"));
  caller->Send("\x1b[B\x1b[B\r");
  ASSERT_TRUE(caller->ReadUntilContains("BULLETIN 03", 20s));
  EXPECT_TRUE(PaneShows("BULLETIN 03"));
  caller->Send(" ");
  caller->Send("\x1b");
  EXPECT_EQ(ExitCode(), 0);
}

TEST_P(SysopToolsInTmux, AFileLongerThanAPageWithTheMorePromptOnBothSides) {
  std::string text;
  for (int line = 1; line <= 40; ++line) text += "news line " + std::to_string(line) + "\r\n";
  // On the board's drive C:, named as a DOS name: a display file's name holds 79 characters,
  // which a path under a long TMPDIR would not fit.
  dir.Write("board/C/NEWS.TXT", text);
  Answer();
  Press("M-t");
  Press("-l " + demo::Quote("C:\\NEWS.TXT"));
  ASSERT_TRUE(PaneShows("File to show: "));
  ASSERT_TRUE(PaneShows("NEWS.TXT_"));  // the end of the path where the sysop types
  Press("Enter");
  ASSERT_TRUE(caller->ReadUntilContains("news line 24\r\n\x1b[sMore [Y/n] >", 20s));
  EXPECT_TRUE(PaneShows("More [Y/n] >"));
  EXPECT_EQ(caller->received.find("news line 25"), std::string::npos);
  caller->Send("y");
  ASSERT_TRUE(caller->ReadUntilContains("news line 40", 20s));
  ASSERT_TRUE(caller->ReadUntilContains("Press a key to go on.", 20s));
  EXPECT_TRUE(PaneShows("news line 40"));
  caller->received.clear();
  caller->Send("z");
  ASSERT_TRUE(caller->ReadUntilContains("Supporting the board", 20s));
  EXPECT_TRUE(PaneShows("Pick a bulletin"));
  caller->Send("\x1b");
  EXPECT_EQ(ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SysopToolsInTmux, ::testing::Values("uart", "fossil"));

}  // namespace
}  // namespace qv
