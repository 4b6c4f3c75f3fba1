// scripts/run-demo started inside tmux (its own server socket) on a board of the test's own:
// the test presses keys with send-keys, reads the sysop's pane with capture-pane, and reads the
// exit code the script left when the door has ended.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace qv::demo {

inline std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The process below root (a child, its child, ...) whose name is name; -1 when there is none.
inline pid_t Descendant(pid_t root, const std::string& name) {
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    pid_t pid = todo.back();
    todo.pop_back();
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string found;
    if (pid != root && std::getline(comm, found) && found == name) return pid;
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; children >> child;) todo.push_back(child);
  }
  return -1;
}

inline std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

class DemoInTmuxTest : public ::testing::Test {
 protected:
  // Starts `scripts/run-demo mode` with the board in board, and the extra environment (NAME=VALUE
  // words) in front, in a pane of columns by rows; skips the test where tmux is missing.
  void StartDemo(const std::string& mode, const std::string& environment = "", int rows = 26, int columns = 80) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    std::string conf = dir.Write("tmux.conf", "set -g default-terminal tmux-256color\n");
    // The door listens for watchers in the test's own directory, never the user's.
    std::string command = "env -u QUORVELIN_CONFIG -u QUORVELIN_CONSOLE QUORVELIN_WATCH=" + Quote(dir / "watch") +
                          " QUORVELIN_DEMO_DIR=" + Quote(board) + " " + environment +
                          " QUORVELIN_BUILD_DIR=" + Quote(QV_BUILD_DIR) + " " QV_SOURCE_DIR "/scripts/run-demo " +
                          mode + "; echo $? > " + Quote(exitFile) + "; sleep 60";
    ASSERT_EQ(Tmux("-f " + Quote(conf) + " new-session -d -s demo -x " + std::to_string(columns) + " -y " +
                   std::to_string(rows) + " " + Quote(command)),
              0);
  }

  void TearDown() override { Tmux("kill-server 2>/dev/null"); }

  int Tmux(const std::string& arguments) { return std::system(("tmux -L " + socket + " " + arguments).c_str()); }

  void Press(const std::string& keys) { Tmux("send-keys -t demo " + keys); }

  // The pane's lines; with escapes, each cell's colours and attributes as tmux sends them.
  std::vector<std::string> Capture(bool escapes = false) {
    std::vector<std::string> lines;
    std::string out = Output("tmux -L " + socket + " capture-pane -p " + (escapes ? "-e " : "") + "-t demo");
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

  // True once the pane shows text anywhere, waiting up to 20 seconds.
  bool PaneShows(const std::string& text) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (Output("tmux -L " + socket + " capture-pane -p -t demo").find(text) != std::string::npos) return true;
      poll(nullptr, 0, 20);
    }
    return false;
  }

  // True once the pane no longer shows text, waiting up to 20 seconds.
  bool PaneLacks(const std::string& text) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (Output("tmux -L " + socket + " capture-pane -p -t demo").find(text) == std::string::npos) return true;
      poll(nullptr, 0, 20);
    }
    return false;
  }

  // The door's process once the script has started it (a process named quorvelin below the
  // pane's shell), waiting up to 20 seconds; -1 when none came.
  pid_t DoorPid() {
    const pid_t pane = std::atoi(Output("tmux -L " + socket + " display -p -t demo '#{pane_pid}'").c_str());
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (pid_t door = Descendant(pane, "quorvelin"); door > 0) return door;
      poll(nullptr, 0, 20);
    }
    return -1;
  }

  // The pane with its scrollback.
  std::string History() { return Output("tmux -L " + socket + " capture-pane -p -S -200 -t demo"); }

  // The door's exit code as the script told it, once the script has ended well (waiting up to 20
  // seconds); -1 if it never ended, or ended with a failure of its own.
  int ExitCode() {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      std::string status = Output("cat " + Quote(exitFile) + " 2>/dev/null");
      if (!status.empty()) {
        std::string history = History();
        const std::string told = "The door ended with exit code ";
        size_t at = history.rfind(told);
        if (std::atoi(status.c_str()) != 0 || at == std::string::npos) return -1;
        return std::atoi(history.c_str() + at + told.size());
      }
      poll(nullptr, 0, 20);
    }
    return -1;
  }

  testkit::TempDir dir;
  std::string socket = "qv-demo-" + std::to_string(getpid());
  std::string board = dir / "board";
  std::string exitFile = dir / "exit-code";
};

}  // namespace qv::demo
