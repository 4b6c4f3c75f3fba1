// `make demo-remote`'s door: scripts/run-demo remote inside tmux, its caller on a TCP line of the
// test's own (QUORVELIN_DEMO_LINE) instead of the listening port; the test plays the caller on
// the socket and reads the sysop's view with capture-pane.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testkit/demo_in_tmux.h"
#include "testkit/door_process.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class RemoteDemoInTmux : public demo::DemoInTmuxTest {
 protected:
  void SetUp() override {
    StartDemo("remote", "QUORVELIN_DEMO_LINE=tcp:127.0.0.1:" + std::to_string(listener.port()));
    int fd = listener.Accept(20s);
    ASSERT_GE(fd, 0) << "the door did not call the test's line";
    caller_ = std::make_unique<testkit::Caller>(fd);
    ASSERT_TRUE(caller_->ReadUntilContains("Supporting the board", 20s)) << "the menu";
  }

  testkit::Listener listener;
  std::unique_ptr<testkit::Caller> caller_;
};

TEST_F(RemoteDemoInTmux, TheCallerGetsTheMenuWhileTheSysopWatches) {
  testkit::Caller& caller = *caller_;
  EXPECT_TRUE(PaneShows("Pick a bulletin"));
  EXPECT_TRUE(PaneShows("Supporting the board"));

  caller.Send("\x1b[B\x1b[B\r");
  ASSERT_TRUE(caller.ReadUntilContains("BULLETIN 03", 20s));
  EXPECT_TRUE(PaneShows("BULLETIN 03"));
  caller.Send(" ");
  caller.Send("\x1b");
  EXPECT_EQ(ExitCode(), 0);
}

// Alt-L at the sysop's terminal: the caller reads the board's LOCKOUT screen and is hung up, and
// the drop file takes security level 0 back to the host.
TEST_F(RemoteDemoInTmux, AltLShowsTheCallerTheLockoutScreen) {
  testkit::Caller& caller = *caller_;
  ASSERT_TRUE(PaneShows("Supporting the board"));
  Press("M-l");
  EXPECT_TRUE(caller.ReadUntilContains("Your access has been closed", 20s)) << caller.received;
  EXPECT_TRUE(caller.ClosedWithin(20s));
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_NE(
      demo::Output(demo::Quote(QV_BUILD_DIR "/quorvelin-drop") + " show " + demo::Quote(board + "/C/VRX/VRXDOOR.DA0"))
          .find("\nsecurityLevel = 0\n"),
      std::string::npos);
}

// `make demo-remote` itself: the door listens, and says how to connect only once it does.
class ListeningDemoInTmux : public demo::DemoInTmuxTest {
 protected:
  void SetUp() override { StartDemo("remote", "QUORVELIN_DEMO_LINE=listen:127.0.0.1:0+telnet"); }
};

TEST_F(ListeningDemoInTmux, TheStatusRowSaysHowToConnectAndTheLastScreenStays) {
  const std::string told = "connect with: telnet 127.0.0.1 ";
  ASSERT_TRUE(PaneShows(told));
  std::vector<std::string> pane = Capture();
  ASSERT_GE(pane.size(), 26u);
  size_t at = pane[25].find(told);
  ASSERT_NE(at, std::string::npos) << pane[25];  // on the status row, not over the screen
  int port = std::atoi(pane[25].c_str() + at + told.size());
  ASSERT_GT(port, 0) << pane[25];

  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  testkit::Caller caller(fd);
  ASSERT_TRUE(caller.ReadUntilContains("Supporting the board", 20s));
  caller.Send("\x1b");
  EXPECT_EQ(ExitCode(), 0);
  // The door's last screen, its messages after it, then the script's own line.
  std::string history = History();
  size_t hallo = history.find("HALLO");
  size_t listening = history.find("quorvelin: COM1 listening on 127.0.0.1:" + std::to_string(port));
  size_t ended = history.find("The door ended with exit code 0");
  ASSERT_NE(hallo, std::string::npos) << history;
  EXPECT_NE(history.find("Pick a bulletin"), std::string::npos) << history;
  EXPECT_LT(hallo, listening) << history;
  EXPECT_LT(listening, ended) << history;
}

// `make demo-remote` before any caller came: the console is live, and the sysop's keys and the
// signals end the wait with the codes they give in a call.
struct WaitEnd {
  const char* name;
  const char* keys;  // tmux's names of the keys pressed, or null
  int signal;        // or the signal sent to the door
  int exitCode;
};

class WaitingDemoInTmux : public demo::DemoInTmuxTest, public ::testing::WithParamInterface<WaitEnd> {
 protected:
  void SetUp() override { StartDemo("remote", "QUORVELIN_DEMO_LINE=listen:127.0.0.1:0+telnet"); }
};

TEST_P(WaitingDemoInTmux, TheKeysAndTheSignalsEndTheWaitWithTheirCodes) {
  ASSERT_TRUE(PaneShows("connect with: telnet 127.0.0.1 "));
  if (GetParam().keys != nullptr) {
    Press(GetParam().keys);
  } else {
    const pid_t door = DoorPid();
    ASSERT_GT(door, 0);
    ASSERT_EQ(kill(door, GetParam().signal), 0);
  }
  EXPECT_EQ(ExitCode(), GetParam().exitCode) << History();
}

INSTANTIATE_TEST_SUITE_P(Ends, WaitingDemoInTmux,
                         ::testing::Values(WaitEnd{"CtrlC", "C-c", 0, 255}, WaitEnd{"AltH", "M-h", 0, 0},
                                           WaitEnd{"AltQ", "M-q", 0, 1}, WaitEnd{"SIGINT", nullptr, SIGINT, 255},
                                           WaitEnd{"SIGTERM", nullptr, SIGTERM, 1},
                                           WaitEnd{"SIGHUP", nullptr, SIGHUP, 99}),
                         [](const ::testing::TestParamInfo<WaitEnd>& param) { return std::string(param.param.name); });

TEST_F(ListeningDemoInTmux, ThePagesOpenAndCloseWhileTheDoorWaitsAndOtherKeysAreAnswered) {
  ASSERT_TRUE(PaneShows("connect with: telnet 127.0.0.1 "));
  Press("F1");
  EXPECT_TRUE(PaneShows("Sysop keys"));
  Press("F1");
  EXPECT_TRUE(PaneLacks("Sysop keys"));
  Press("Escape");
  EXPECT_TRUE(PaneShows("no caller on the line yet: Alt-H ends the wait"));
  Press("M-h");
  EXPECT_EQ(ExitCode(), 0);
}

// The same on a wider terminal: the status row spans it, and the notice shows whole.
class WideListeningDemoInTmux : public demo::DemoInTmuxTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override { StartDemo("remote", "QUORVELIN_DEMO_LINE=listen:127.0.0.1:0+telnet", 27, GetParam()); }
};

TEST_P(WideListeningDemoInTmux, TheStatusRowShowsTheWholeListeningNotice) {
  ASSERT_TRUE(PaneShows("connect with: telnet 127.0.0.1 "));
  std::vector<std::string> pane = Capture();
  ASSERT_GE(pane.size(), 27u);
  const std::string& row = pane[26];
  size_t at = row.find("[COM1 listening on 127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << row;
  const std::string port = row.substr(at + 29, row.find(';', at) - at - 29);
  EXPECT_NE(row.find("; connect with: telnet 127.0.0.1 " + port + "]"), std::string::npos) << row;
  if (GetParam() >= 200) {
    EXPECT_NE(row.find("Alt-Q Quit"), std::string::npos) << row;
  }
}

INSTANTIATE_TEST_SUITE_P(Columns, WideListeningDemoInTmux, ::testing::Values(100, 200));

}  // namespace
}  // namespace qv
