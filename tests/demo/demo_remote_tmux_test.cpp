// `make demo-remote`'s door: scripts/run-demo remote inside tmux, its caller on a TCP line of the
// test's own (QUORVELIN_DEMO_LINE) instead of the listening port; the test plays the caller on
// the socket and reads the sysop's view with capture-pane.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

}  // namespace
}  // namespace qv
