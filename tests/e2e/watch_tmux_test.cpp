// A headless door with a remote caller, watched from quorvelin-console inside tmux: the
// watcher's screen is the door's, its Alt-H hangs the caller up and its Alt-J starts no shell, a
// watcher of another user is turned away, and a watcher that is stopped does not hold the
// caller's bulletins up.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/watch/watch_frame.h"
#include "platform/host/watch/watch_server.h"
#include "testkit/demo_in_tmux.h"
#include "testkit/door_process.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using demo::Output;
using demo::Quote;
using testkit::Caller;

constexpr auto kBound = 10s;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::string TrimRight(std::string text) { return text.erase(text.find_last_not_of(' ') + 1); }

class WatchInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    door = board.Start(QV_DOOR_PATH, "tcp:127.0.0.1:" + std::to_string(listener.port()));
    int fd = listener.Accept(kBound);
    ASSERT_GE(fd, 0) << board.DoorOutput();
    caller = std::make_unique<Caller>(fd);
    ASSERT_TRUE(caller->ReadUntilContains("Supporting the board", kBound));
    for (int i = 0; i < 500 && access(socketPath.c_str(), F_OK) != 0; ++i) poll(nullptr, 0, 10);
    ASSERT_EQ(access(socketPath.c_str(), F_OK), 0) << board.DoorOutput();
  }
  void TearDown() override { Tmux("kill-server 2>/dev/null"); }

  int Tmux(const std::string& arguments) { return std::system(("tmux -L " + server + " " + arguments).c_str()); }

  // quorvelin-console on the node in a pane of 80 by 27.
  void StartWatcher() {
    std::string conf = board.dir.Write("tmux.conf", "set -g default-terminal tmux-256color\n");
    std::string command =
        "exec env QUORVELIN_WATCH=" + Quote(watchDir) + " " + Quote(QV_BUILD_DIR "/quorvelin-console") + " 0";
    ASSERT_EQ(Tmux("-f " + Quote(conf) + " new-session -d -s w -x 80 -y 27 " + Quote(command)), 0);
  }
  std::vector<std::string> Pane() { return Lines(Output("tmux -L " + server + " capture-pane -p -t w")); }
  // The pane once its row (from 1) shows text, waiting up to 10 seconds.
  std::vector<std::string> PaneWhen(size_t row, const std::string& text) {
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) {
      lines = Pane();
      if (lines.size() >= row && lines[row - 1].find(text) != std::string::npos) break;
      poll(nullptr, 0, 20);
    }
    return lines;
  }
  // The door's PC screen now: its snapshot on SIGUSR1, 25 rows.
  std::vector<std::string> DoorScreen() {
    std::remove((board.dir / "snapshot.txt").c_str());
    kill(door->pid(), SIGUSR1);
    for (int i = 0; i < 500 && board.Snapshot().find("\ncursor ") == std::string::npos; ++i) poll(nullptr, 0, 10);
    std::vector<std::string> lines = Lines(board.Snapshot());
    lines.resize(25);
    for (std::string& line : lines) line = TrimRight(line);
    return lines;
  }
  // The watcher shows the door's screen, waiting up to 10 seconds for it to catch up (and for
  // the door to finish with what the caller typed).
  bool WatcherShowsDoorScreen() {
    std::vector<std::string> want, got;
    for (int i = 0; i < 100; ++i) {
      want = DoorScreen();
      got = Pane();
      got.resize(25);
      for (std::string& line : got) line = TrimRight(line);
      if (got == want) return true;
      poll(nullptr, 0, 100);
    }
    for (size_t i = 0; i < 25; ++i)
      if (got[i] != want[i]) ADD_FAILURE() << "row " << i + 1 << "\n watcher: " << got[i] << "\n door:    " << want[i];
    return false;
  }
  pid_t WatcherPid() { return std::atoi(Output("tmux -L " + server + " display -p -t w '#{pane_pid}'").c_str()); }

  testkit::DemoBoard board{QV_SOURCE_DIR, QV_BUILD_DIR, 0};
  testkit::Listener listener;
  std::unique_ptr<testkit::DoorProcess> door;
  std::unique_ptr<Caller> caller;
  std::string watchDir = board.dir / "watch";
  std::string socketPath = watchDir + "/node0.sock";
  std::string server = "qv-watch-" + std::to_string(getpid());
};

TEST_F(WatchInTmux, TheWatcherSeesTheDoorsScreenAndItsAltHHangsUp) {
  struct stat info;
  ASSERT_EQ(stat(watchDir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(socketPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string listed =
      Output("QUORVELIN_WATCH=" + Quote(watchDir) + " " + Quote(QV_BUILD_DIR "/quorvelin-console") + " list");
  EXPECT_NE(listed.find("0      Ada Lovelace                   60"), std::string::npos) << listed;

  StartWatcher();
  std::vector<std::string> pane = PaneWhen(27, "COM1 33600 bps UART tcp:127.0.0.1:");
  ASSERT_GE(pane.size(), 27u);
  EXPECT_NE(pane[25].find("Ada Lovelace, London, England"), std::string::npos) << pane[25];
  EXPECT_NE(pane[26].find("COM1 33600 bps UART tcp:127.0.0.1:"), std::string::npos) << pane[26];
  EXPECT_TRUE(WatcherShowsDoorScreen());

  caller->Send("\x1b[B\r");  // the caller reads bulletin 2; the watcher follows
  ASSERT_TRUE(caller->ReadUntilContains("BULLETIN 02", kBound));
  EXPECT_TRUE(WatcherShowsDoorScreen());

  Tmux("send-keys -t w M-h");
  EXPECT_EQ(door->Wait(kBound), 0) << board.DoorOutput();
  EXPECT_TRUE(caller->ClosedWithin(kBound));
  // The watcher's coming and going and its act, in the door's messages with who it was (the
  // list above came and went as well).
  const std::string user = std::string(getpwuid(getuid())->pw_name) + " (uid " + std::to_string(getuid()) + ")";
  const std::string said = board.DoorOutput();
  const size_t attached = said.rfind("quorvelin: a watcher attached: " + user + "; 1 watching\n");
  const size_t hungUp = said.find("quorvelin: Alt-H: the sysop hung up on Ada Lovelace\n");
  const size_t left = said.rfind("quorvelin: the watcher " + user + " left; 0 watching\n");
  EXPECT_NE(attached, std::string::npos) << said;
  EXPECT_NE(hungUp, std::string::npos) << said;
  EXPECT_NE(left, std::string::npos) << said;
  EXPECT_LT(attached, hungUp);
  EXPECT_LT(hungUp, left);
}

TEST_F(WatchInTmux, DetachingLeavesTheDoorAndTheOtherWatchersGoingOn) {
  StartWatcher();
  PaneWhen(26, "Ada Lovelace");
  int second = host::ConnectWatchSocket(socketPath);
  ASSERT_GE(second, 0);
  Tmux("send-keys -t w C-]");
  for (int i = 0; i < 500 && Tmux("has-session -t w 2>/dev/null") == 0; ++i) poll(nullptr, 0, 10);
  caller->received.clear();
  caller->Send("\x1b[B\r");
  EXPECT_TRUE(caller->ReadUntilContains("BULLETIN 02", kBound)) << "the door goes on";
  EXPECT_EQ(door->Wait(100ms), -1);
  // The other watcher has had the bulletin: the characters of the frames it got.
  std::string bytes, shown;
  char buffer[65536];
  for (int i = 0; i < 100 && shown.find("BULLETIN 02") == std::string::npos; ++i) {
    pollfd p{second, POLLIN, 0};
    ssize_t n = poll(&p, 1, 100) > 0 ? recv(second, buffer, sizeof buffer, 0) : 0;
    if (n > 0) bytes.append(buffer, static_cast<size_t>(n));
    for (long whole; (whole = host::WholeMessage(bytes)) > 0; bytes.erase(0, static_cast<size_t>(whole)))
      for (long at = host::kMessageHeader + 7; bytes[0] == host::kFrameMessage && at + 1 < whole; at += 2)
        shown += bytes[static_cast<size_t>(at)];
  }
  close(second);
  EXPECT_NE(shown.find("BULLETIN 02"), std::string::npos);
}

TEST_F(WatchInTmux, AStoppedWatcherDoesNotHoldTheCallerUp) {
  StartWatcher();
  PaneWhen(26, "Ada Lovelace");
  pid_t watcher = WatcherPid();
  ASSERT_GT(watcher, 0);
  ASSERT_EQ(kill(watcher, SIGSTOP), 0);
  // Far more frames than a socket holds: every bulletin in turn, and back to the menu.
  for (int round = 0; round < 4; ++round) {
    for (int item = 1; item <= 9; ++item) {
      caller->received.clear();
      caller->Send("\r");
      ASSERT_TRUE(caller->ReadUntilContains("BULLETIN ", kBound)) << "round " << round << " item " << item;
      caller->Send(" \x1b[B");
      ASSERT_TRUE(caller->ReadUntilContains("Supporting the board", kBound));
    }
  }
  ASSERT_EQ(kill(watcher, SIGCONT), 0);
  EXPECT_TRUE(WatcherShowsDoorScreen()) << "the watcher catches up once it reads again";
}

TEST_F(WatchInTmux, AWatchersAltJStartsNoShellAndTheCallGoesOn) {
  StartWatcher();
  PaneWhen(26, "Ada Lovelace");
  Tmux("send-keys -t w M-j F2");  // the page shows once the door has taken Alt-J as well
  PaneWhen(1, "Caller");
  Tmux("send-keys -t w F2");
  caller->received.clear();
  caller->Send("\x1b[B\r");
  ASSERT_TRUE(caller->ReadUntilContains("BULLETIN 02", kBound)) << "the door goes on";
  EXPECT_EQ(caller->received.find("stepped out"), std::string::npos) << caller->received;
  EXPECT_EQ(door->Wait(100ms), -1);
}

TEST_F(WatchInTmux, APasteLongerThanTheKeyboardBufferReachesThePromptWhole) {
  StartWatcher();
  PaneWhen(26, "Ada Lovelace");
  Tmux("send-keys -t w M-t");
  PaneWhen(27, "File to show: _");
  const std::string pasted = "/srv/bbs/text/" + std::string(40, 'n') + "/TAIL.TXT";
  Tmux("send-keys -t w -l " + Quote(pasted));
  std::vector<std::string> pane = PaneWhen(27, "TAIL.TXT_");
  ASSERT_GE(pane.size(), 27u);
  EXPECT_NE(pane[26].find(std::string(20, 'n') + "/TAIL.TXT_"), std::string::npos) << pane[26];
  Tmux("send-keys -t w Escape");
  caller->received.clear();
  caller->Send("\x1b[B\r");
  ASSERT_TRUE(caller->ReadUntilContains("BULLETIN 02", kBound)) << "the door goes on";
}

TEST_F(WatchInTmux, AWatcherOfAnotherUserIsTurnedAway) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Open the way through the file system, so only the door's own check stands in between.
  ASSERT_EQ(chmod(board.dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(watchDir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(socketPath.c_str(), 0666), 0);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    int fd = host::ConnectWatchSocket(socketPath);
    if (fd < 0) _exit(2);
    char byte;
    _exit(recv(fd, &byte, 1, 0) == 0 ? 0 : 1);  // closed at once, nothing sent
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the door sent its screen; 2: no connection; 3: no other user";
  int own = host::ConnectWatchSocket(socketPath);  // while its own user is taken
  ASSERT_GE(own, 0);
  char header[5];
  EXPECT_EQ(recv(own, header, sizeof header, MSG_WAITALL), 5);
  EXPECT_EQ(header[0], 'I');
  close(own);
}

}  // namespace
}  // namespace qv
