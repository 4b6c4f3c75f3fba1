// The console in a real terminal: this test binary, started inside tmux with QV_CONSOLE_PROBE
// set, runs a small console program of its own; the test types keys with send-keys and reads
// the screen with capture-pane.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/keys.h"
#include "platform/host/board/config.h"
#include "platform/host/clock.h"
#include "platform/host/console/console.h"
#include "platform/host/console/console_choice.h"
#include "platform/host/signals.h"
#include "testkit/testkit.h"

extern char** environ;

namespace qv::host {
namespace {

// The probe: draws a known screen, then reports each key read from the PC's keyboard buffer
// (its key code and shift state) on the report FIFO and on the screen, until an "x".
int RunConsoleProbe(const char* reportPath) {
  InstallSignalHandlers();
  int report = open(reportPath, O_WRONLY);
  if (report < 0) return 2;
  LinuxClock clock;
  Poller poller;
  Machine machine(clock, poller);
  Config config;
  std::string error;
  if (!LoadConfig(environ, config, error) || !WantTerminalConsole(config)) {
    dprintf(report, "no console %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<Console> console = Console::Open(machine, poller, 0, 1, config.escapeMs, error);
  if (!console) {
    dprintf(report, "no console %s\n", error.c_str());
    return 1;
  }
  TextScreen& screen = machine.screen();
  auto write = [&](uint8_t attribute, std::string_view text) {
    screen.SetTextAttr(attribute);
    for (char c : text) screen.WriteChar(static_cast<uint8_t>(c));
  };
  write(0x1F, " Quorvelin probe \xC9\xCD\xBB\x01\x1B ");
  write(0x9E, "!");  // blinking yellow on blue
  write(0x07, "\r\n");
  console->Draw();
  dprintf(report, "ready %d\n", static_cast<int>(getpid()));
  for (;;) {
    BiosKey key = machine.keyboard().ReadKey();
    if (key.character == 'x') break;
    std::string line = std::to_string(LocalKeyCode(key)) + " " + std::to_string(machine.keyboard().ShiftFlags());
    write(0x0E, "key " + line + "\r\n");
    console->Draw();
    dprintf(report, "%s\n", line.c_str());
  }
  console.reset();
  struct termios modes;
  tcgetattr(0, &modes);
  dprintf(report, "restored %d %d\n", (modes.c_lflag & ICANON) != 0, (modes.c_lflag & ECHO) != 0);
  return 0;
}

const bool kProbeRan = [] {
  if (const char* report = std::getenv("QV_CONSOLE_PROBE")) std::exit(RunConsoleProbe(report));
  return false;
}();

std::string Quote(const std::string& text) { return "'" + text + "'"; }

std::string SelfPath() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

class ConsoleInTmux : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  std::string socket = "qv-console-" + std::to_string(getpid());
  std::string fifo = dir / "report";
  int report = -1;
  std::string pending;

  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    report = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(report, 0);
  }

  // The probe in a tmux pane whose terminal type is term, then the shell command after (if
  // any); true once it has drawn its screen.
  bool StartProbe(const std::string& term, const std::string& after = "") {
    std::string conf = dir.Write("tmux.conf", "set -g default-terminal " + term + "\n");
    std::string command = "env -u QUORVELIN_CONFIG QUORVELIN_CONSOLE=auto QV_CONSOLE_PROBE=" + Quote(fifo) + " " +
                          Quote(SelfPath()) + after;
    if (Tmux("-f " + Quote(conf) + " new-session -d -s probe -x 90 -y 30 " + Quote(command)) != 0) return false;
    std::string line = NextLine();  // "ready PID"
    if (!line.starts_with("ready ")) return false;
    probe = std::stoi(line.substr(6));
    return true;
  }
  pid_t probe = -1;

  void TearDown() override {
    Tmux("kill-server 2>/dev/null");
    if (report >= 0) close(report);
  }

  // Ends the probe with its key x; it reports the terminal's modes as it gave them back.
  void EndProbe() {
    Tmux("send-keys -t probe x");
    EXPECT_EQ(NextLine(), "restored 1 1");
  }

  int Tmux(const std::string& arguments) { return std::system(("tmux -L " + socket + " " + arguments).c_str()); }

  // The next line of the probe's report, waiting for it up to 20 seconds.
  std::string NextLine() {
    for (;;) {
      if (size_t end = pending.find('\n'); end != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return line;
      }
      pollfd fd{report, POLLIN, 0};
      if (poll(&fd, 1, 20000) <= 0) return "(no report)";
      char buffer[256];
      ssize_t got = read(report, buffer, sizeof buffer);
      if (got <= 0) return "(report closed)";
      pending.append(buffer, static_cast<size_t>(got));
    }
  }

  // The pane's rows; with escapes, their colours as SGR sequences too.
  std::vector<std::string> Capture(bool escapes = false) {
    std::vector<std::string> lines;
    FILE* pipe = popen(("tmux -L " + socket + " capture-pane -p " + (escapes ? "-e " : "") + "-t probe").c_str(), "r");
    if (pipe == nullptr) return lines;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
      std::string line(buffer);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    pclose(pipe);
    return lines;
  }

  // The pane as tmux shows it once row has become text, waiting up to 20 seconds: tmux takes
  // the probe's output in on its own time.
  std::vector<std::string> CaptureWhen(size_t row, const std::string& text) {
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      lines = Capture();
      if (lines.size() > row && lines[row].starts_with(text)) break;
      poll(nullptr, 0, 20);
    }
    return lines;
  }
};

TEST_F(ConsoleInTmux, DrawsTheScreenAndDecodesTheTerminalsKeys) {
  ASSERT_TRUE(StartProbe("tmux-256color"));
  std::vector<std::string> screen = CaptureWhen(0, " Quorvelin probe");
  ASSERT_GE(screen.size(), 26u);
  EXPECT_EQ(screen[0], " Quorvelin probe \u2554\u2550\u2557\u263A\u2190 !");
  EXPECT_EQ(screen[25], " Quorvelin \u2014 local console");
  std::vector<std::string> coloured = Capture(true);
  ASSERT_FALSE(coloured.empty());
  EXPECT_TRUE(coloured[0].starts_with("\x1b[97m\x1b[44m Quorvelin probe")) << coloured[0];  // 1Fh: bright white on blue
  EXPECT_NE(coloured[0].find(" \x1b[5m\x1b[93m!"), std::string::npos) << coloured[0];       // 9Eh: the blink bit blinks

  struct KeyCase {
    const char* key;
    const char* report;  // key code and shift state
  };
  const KeyCase keys[] = {{"F1", "187 0"},   {"M-q", "144 8"},   {"S-Up", "200 2"},
                          {"Down", "208 0"}, {"Escape", "27 0"}, {"a", "97 0"}};
  for (const KeyCase& c : keys) {
    Tmux(std::string("send-keys -t probe ") + c.key);
    EXPECT_EQ(NextLine(), c.report) << c.key;
  }
  screen = CaptureWhen(6, "key 97 0");
  ASSERT_GE(screen.size(), 7u);
  EXPECT_EQ(screen[1], "key 187 0");
  EXPECT_EQ(screen[4], "key 208 0");

  EndProbe();
}

TEST_F(ConsoleInTmux, APasteLongerThanTheKeyboardBufferArrivesWhole) {
  ASSERT_TRUE(StartProbe("tmux-256color"));
  CaptureWhen(0, " Quorvelin probe");
  std::string pasted;
  for (int i = 0; i < 60; ++i) pasted += static_cast<char>('a' + i % 23);  // no "x", which ends the probe
  Tmux("send-keys -t probe -l " + Quote(pasted));
  for (char c : pasted) ASSERT_EQ(NextLine(), std::to_string(int{c}) + " 0");
  EndProbe();
}

TEST_F(ConsoleInTmux, AnEightColourTerminalShowsTheBrightColoursAsBold) {
  ASSERT_TRUE(StartProbe("xterm"));  // 8 colours, 64 pairs
  std::vector<std::string> coloured = CaptureWhen(0, " Quorvelin probe");
  ASSERT_FALSE(coloured.empty());
  coloured = Capture(true);
  ASSERT_FALSE(coloured.empty());
  EXPECT_TRUE(coloured[0].starts_with("\x1b[1m\x1b[37m\x1b[44m Quorvelin probe")) << coloured[0];
  EXPECT_NE(coloured[0].find(" \x1b[5m\x1b[33m!"), std::string::npos) << coloured[0];  // blinking, still bold
  EndProbe();
}

TEST_F(ConsoleInTmux, AResizeIsFollowed) {
  ASSERT_TRUE(StartProbe("tmux-256color"));
  CaptureWhen(0, " Quorvelin probe");
  // A small terminal shows the top left; what is drawn meanwhile below it shows once it grows.
  Tmux("resize-window -t probe -x 60 -y 10");
  for (int i = 0; i < 12; ++i) {
    Tmux("send-keys -t probe a");
    EXPECT_EQ(NextLine(), "97 0");
  }
  std::vector<std::string> screen = CaptureWhen(0, " Quorvelin probe");
  EXPECT_EQ(screen.size(), 10u);
  Tmux("resize-window -t probe -x 90 -y 30");
  screen = CaptureWhen(12, "key 97 0");
  ASSERT_GE(screen.size(), 26u);
  EXPECT_EQ(screen[12], "key 97 0");
  EXPECT_EQ(screen[25], " Quorvelin \u2014 local console");
  EndProbe();
}

TEST_F(ConsoleInTmux, TheTerminalIsGivenBackWhenTheProgramDiesOfASignal) {
  const std::string modes = dir / "modes";
  ASSERT_TRUE(StartProbe("tmux-256color", "; stty -a > " + Quote(modes) + "; sleep 30"));
  CaptureWhen(0, " Quorvelin probe");
  ASSERT_EQ(kill(probe, SIGHUP), 0);  // no handler of its own: the signal ends it
  std::string shown;
  for (int attempt = 0; attempt < 1000 && shown.find("icanon") == std::string::npos; ++attempt) {
    poll(nullptr, 0, 20);
    shown = dir.Read("modes");
  }
  EXPECT_NE(shown.find(" icanon"), std::string::npos) << shown;  // canonical input again,
  EXPECT_NE(shown.find(" echo "), std::string::npos) << shown;   // echoing as it was
  EXPECT_EQ(shown.find("-icanon"), std::string::npos) << shown;
  // Its last screen printed into the terminal, out of the console's own screen.
  std::vector<std::string> kept = Capture();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept[0], " Quorvelin probe \u2554\u2550\u2557\u263A\u2190 !");
  EXPECT_EQ(std::count(kept.begin(), kept.end(), " Quorvelin \u2014 local console"), 0) << "no status row";
}

}  // namespace
}  // namespace qv::host
