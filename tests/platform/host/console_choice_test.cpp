#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/board/config.h"
#include "platform/host/console/console_choice.h"

namespace qv::host {
namespace {

// A pseudo-terminal: its master and its slave, opened, and the slave's path.
struct Pty {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  std::string path = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : "";
  int slave = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_NOCTTY);
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};

struct ChoiceCase {
  const char* what;
  ConsoleMode mode;
  std::string line;  // COM2's endpoint; empty: no line
  bool terminal;     // the console takes the terminal
};

// Checks, for each case, whether the console takes the terminal when the door's standard input
// and output are stdio (a child process with them wired so reports each choice).
void ExpectChoices(const std::vector<ChoiceCase>& cases, int stdio) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(stdio, 0);
    dup2(stdio, 1);
    std::string answers;
    for (const ChoiceCase& c : cases) {
      Config config;
      config.console = c.mode;
      config.ports[1].endpoint = c.line;
      answers += WantTerminalConsole(config) ? 'y' : 'n';
    }
    _exit(write(report[1], answers.data(), answers.size()) == static_cast<ssize_t>(answers.size()) ? 0 : 1);
  }
  close(report[1]);
  std::string answers(cases.size(), '?');
  ssize_t got = read(report[0], answers.data(), answers.size());
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(cases.size())) << "the child gave no answer";
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i] == 'y', cases[i].terminal) << cases[i].what;
}

TEST(ConsoleChoice, AutoTakesTheTerminalOnlyWhenNoLineUsesIt) {
  Pty ours, other;
  ASSERT_GE(ours.slave, 0);
  ASSERT_GE(other.slave, 0);
  const std::vector<ChoiceCase> cases = {
      {"no line", ConsoleMode::kAuto, "", true},
      {"a socket line", ConsoleMode::kAuto, "tcp:127.0.0.1:23+telnet", true},
      {"a stdio line", ConsoleMode::kAuto, "stdio", false},
      {"a stdio telnet line", ConsoleMode::kAuto, "stdio+telnet", false},
      {"fd:0", ConsoleMode::kAuto, "fd:0", false},
      {"fd:2", ConsoleMode::kAuto, "fd:2", false},
      {"another descriptor on the same terminal", ConsoleMode::kAuto, "fd:" + std::to_string(ours.slave), false},
      {"tty: of the same terminal", ConsoleMode::kAuto, "tty:" + ours.path, false},
      {"fd: of another terminal", ConsoleMode::kAuto, "fd:" + std::to_string(other.slave), true},
      {"tty: of another terminal", ConsoleMode::kAuto, "tty:" + other.path, true},
      {"none", ConsoleMode::kNone, "", false},
      {"terminal with a stdio line", ConsoleMode::kTerminal, "stdio", true},
  };
  ExpectChoices(cases, ours.slave);

  // Standard input and output that are no terminal: auto leaves them alone, terminal does not.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const std::vector<ChoiceCase> noTerminal = {
      {"auto", ConsoleMode::kAuto, "", false},
      {"terminal", ConsoleMode::kTerminal, "", true},
  };
  ExpectChoices(noTerminal, pipeEnds[0]);
  for (int fd : pipeEnds) close(fd);
}

}  // namespace
}  // namespace qv::host
