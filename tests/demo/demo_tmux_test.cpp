// `make demo`'s door in a real terminal: scripts/run-demo started inside tmux on a board of the
// test's own; the test presses keys with send-keys, reads the screen with capture-pane, and
// reads the exit code and the rewritten drop file when the door has ended.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace qv {
namespace {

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

int MinuteOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  return local.tm_hour * 60 + local.tm_min;
}

class DemoInTmux : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  std::string socket = "qv-demo-" + std::to_string(getpid());
  std::string board = dir / "board";
  std::string exitFile = dir / "exit-code";

  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    std::string conf = dir.Write("tmux.conf", "set -g default-terminal tmux-256color\n");
    std::string command = "env -u QUORVELIN_CONFIG -u QUORVELIN_CONSOLE QUORVELIN_DEMO_DIR=" + Quote(board) +
                          " QUORVELIN_BUILD_DIR=" + Quote(QV_BUILD_DIR) + " " QV_SOURCE_DIR "/scripts/run-demo; echo $? > " +
                          Quote(exitFile) + "; sleep 60";
    ASSERT_EQ(Tmux("-f " + Quote(conf) + " new-session -d -s demo -x 80 -y 26 " + Quote(command)), 0);
  }

  void TearDown() override { Tmux("kill-server 2>/dev/null"); }

  int Tmux(const std::string& arguments) { return std::system(("tmux -L " + socket + " " + arguments).c_str()); }

  std::vector<std::string> Capture() {
    std::vector<std::string> lines;
    std::string out = Output("tmux -L " + socket + " capture-pane -p -t demo");
    for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(out.substr(start, end - start));
    return lines;
  }

  // The pane once row (from 1) holds text, waiting up to 20 seconds for tmux to show it.
  std::vector<std::string> ScreenWhen(size_t row, const std::string& text) {
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      lines = Capture();
      if (lines.size() >= row && lines[row - 1].find(text) != std::string::npos) break;
      poll(nullptr, 0, 20);
    }
    return lines;
  }

  // The exit code the script left, waiting up to 20 seconds for the door to end; -1 if never.
  int ExitCode() {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      std::string code = Output("cat " + Quote(exitFile) + " 2>/dev/null");
      if (!code.empty()) return std::atoi(code.c_str());
      poll(nullptr, 0, 20);
    }
    return -1;
  }

  void Press(const std::string& keys) { Tmux("send-keys -t demo " + keys); }
};

// The marker of the demo board is a square (FEh), at columns 20 and 60.
const std::string kMarker = "\u25a0";

TEST_F(DemoInTmux, DownDownEnterShowsBulletin3AndEscEndsTheDoor) {
  int startMinute = MinuteOfDay();
  std::vector<std::string> screen = ScreenWhen(9, "Welcome to The Amber Lantern");
  ASSERT_GE(screen.size(), 18u);
  EXPECT_NE(screen[8].find(kMarker + "  Welcome to The Amber Lantern"), std::string::npos) << screen[8];
  EXPECT_NE(screen[13].find("Meet Mara Quill"), std::string::npos) << screen[13];  // macros in the items

  Press("Down Down Enter");
  screen = ScreenWhen(1, "BULLETIN 03");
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
