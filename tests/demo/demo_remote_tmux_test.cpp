// `make demo-remote`'s door: scripts/run-demo remote inside tmux, its caller on a TCP line of the
// test's own (QUORVELIN_DEMO_LINE) instead of the listening port; the test plays the caller on
// the socket and reads the sysop's view with capture-pane.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testkit/door_process.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

std::string Quote(const std::string& text) { return "'" + text + "'"; }

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

class RemoteDemoInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    std::string conf = dir.Write("tmux.conf", "set -g default-terminal tmux-256color\n");
    std::string command = "env -u QUORVELIN_CONFIG -u QUORVELIN_CONSOLE QUORVELIN_DEMO_DIR=" + Quote(dir / "board") +
                          " QUORVELIN_DEMO_LINE=tcp:127.0.0.1:" + std::to_string(listener.port()) +
                          " QUORVELIN_BUILD_DIR=" + Quote(QV_BUILD_DIR) + " " QV_SOURCE_DIR "/scripts/run-demo remote; echo $? > " +
                          Quote(exitFile) + "; sleep 60";
    ASSERT_EQ(Tmux("-f " + Quote(conf) + " new-session -d -s demo -x 80 -y 26 " + Quote(command)), 0);
  }
  void TearDown() override { Tmux("kill-server 2>/dev/null"); }

  int Tmux(const std::string& arguments) { return std::system(("tmux -L " + socket + " " + arguments).c_str()); }

  // The sysop's pane once it shows text, waiting up to 20 seconds for tmux to draw it.
  bool PaneShows(const std::string& text) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (Output("tmux -L " + socket + " capture-pane -p -t demo").find(text) != std::string::npos) return true;
      poll(nullptr, 0, 20);
    }
    return false;
  }
  int ExitCode() {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      std::string code = Output("cat " + Quote(exitFile) + " 2>/dev/null");
      if (!code.empty()) return std::atoi(code.c_str());
      poll(nullptr, 0, 20);
    }
    return -1;
  }

  testkit::TempDir dir;
  testkit::Listener listener;
  std::string socket = "qv-remote-demo-" + std::to_string(getpid());
  std::string exitFile = dir / "exit-code";
};

TEST_F(RemoteDemoInTmux, TheCallerGetsTheMenuWhileTheSysopWatches) {
  int fd = listener.Accept(20s);
  ASSERT_GE(fd, 0) << "the door did not call the test's line";
  testkit::Caller caller(fd);
  ASSERT_TRUE(caller.ReadUntilContains("Supporting the board", 20s));
  EXPECT_TRUE(PaneShows("Pick a bulletin"));
  EXPECT_TRUE(PaneShows("Supporting the board"));

  caller.Send("\x1b[B\x1b[B\r");
  ASSERT_TRUE(caller.ReadUntilContains("BULLETIN 03", 20s));
  EXPECT_TRUE(PaneShows("BULLETIN 03"));
  caller.Send(" ");
  caller.Send("\x1b");
  EXPECT_EQ(ExitCode(), 0);
}

}  // namespace
}  // namespace qv
