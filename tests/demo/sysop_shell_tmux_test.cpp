// The sysop's shell (Alt-J) at the door's own terminal, inside tmux, with a caller on a TCP line
// of the test's own: SHELL is a script of the test's that notes where and with what environment
// it runs, which of the terminal's signal keys reach it, and the door's pid, then waits for a
// line. The test plays the sysop with send-keys and the caller on the socket.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/demo_in_tmux.h"
#include "testkit/door_process.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using demo::Quote;

constexpr auto kBound = 20s;

// After a line that sets dir: traps INT, QUIT and TSTP (each noted in signals), so the keys
// that send them cannot end it, and ignores HUP too where the test put a file ignore-hup; where
// it put start-job, starts a job in the shell's process group that ignores HUP (its pid in job);
// reads lines until "done" (and gives up after many failed reads, when its terminal has gone).
constexpr char kShellScript[] =
    "[ -e \"$dir/start-job\" ] && { (trap '' HUP; exec sleep 1000) & echo $! > \"$dir/job\"; }\n"
    "[ -e \"$dir/ignore-hup\" ] && trap '' HUP\n"
    "trap 'echo INT >> \"$dir/signals\"' INT\n"
    "trap 'echo QUIT >> \"$dir/signals\"' QUIT\n"
    "trap 'echo TSTP >> \"$dir/signals\"' TSTP\n"
    "echo \"$(pwd) $QV_SHELL_MARK $PPID\" > \"$dir/shell-ran.new\"\n"
    "mv \"$dir/shell-ran.new\" \"$dir/shell-ran\"\n"
    "echo 'the test shell is waiting'\n"
    "failed=0\n"
    "while :; do\n"
    "  if read line; then [ \"$line\" = done ] && break; continue; fi\n"
    "  failed=$((failed + 1)); [ $failed -gt 20 ] && exit 1\n"  // a trap ends a read; a gone terminal too
    "done\n"
    "echo ended > \"$dir/shell-ended\"\n";

class SysopShellInTmux : public demo::DemoInTmuxTest {
 protected:
  void SetUp() override {
    std::string script = dir.Write("test-shell", "#!/bin/sh\ndir=" + Quote(dir / "") + "\n" + kShellScript);
    chmod(script.c_str(), 0755);
    StartDemo("remote",
              "QUORVELIN_DEMO_LINE=tcp:127.0.0.1:" + std::to_string(listener.port()) + " SHELL=" + Quote(script) +
                  " QV_SHELL_MARK=lantern QUORVELIN_LOG=" + Quote(dir / "door.log"),
              27);
    int fd = listener.Accept(kBound);
    ASSERT_GE(fd, 0) << "the door did not call the test's line";
    caller = std::make_unique<testkit::Caller>(fd);
    ASSERT_TRUE(caller->ReadUntilContains("Supporting the board", kBound));
    ASSERT_TRUE(PaneShows("Alt-Q Quit"));
  }

  // The file's content once it exists, waiting up to 20 seconds.
  std::string FileWhen(const std::string& name, const std::string& text = "") {
    std::string content;
    for (int i = 0; i < 1000; ++i, poll(nullptr, 0, 20))
      if (content = dir.Read(name); !content.empty() && content.find(text) != std::string::npos) break;
    return content;
  }

  // Alt-J, until the script runs: the words it noted (directory, mark, the door's pid).
  std::vector<std::string> StartShell() {
    Press("M-j");
    std::string ran = FileWhen("shell-ran", "\n");
    std::vector<std::string> words;
    for (size_t start = 0, end; (end = ran.find_first_of(" \n", start)) != std::string::npos; start = end + 1)
      words.push_back(ran.substr(start, end - start));
    return words;
  }

  void SignalDuringShell(int signal, int code);
  void JobOfTheShellEnds(bool signalled);

  testkit::Listener listener;
  std::unique_ptr<testkit::Caller> caller;
};

TEST_F(SysopShellInTmux, TheShellRunsOnTheTerminalAndTheCallGoesOnAfter) {
  std::vector<std::string> ran = StartShell();
  ASSERT_EQ(ran.size(), 3u) << "the shell did not run";
  EXPECT_EQ(ran[0], board + "/C") << "the door's working directory";
  EXPECT_EQ(ran[1], "lantern") << "the door's environment";
  EXPECT_TRUE(caller->ReadUntilContains("The sysop has stepped out for a moment, please wait...", kBound));
  EXPECT_TRUE(PaneShows("the test shell is waiting"));

  // The terminal's signal keys are the shell's: the door's Ctrl-Break does not fire.
  Press("C-c 'C-\\' C-z");
  EXPECT_EQ(FileWhen("signals", "TSTP"), "INT\nQUIT\nTSTP\n");
  caller->Send("\x1b[B\r");  // typed while the sysop is away: dropped
  Press("done Enter");
  ASSERT_EQ(FileWhen("shell-ended"), "ended\n");

  ASSERT_TRUE(caller->ReadUntilContains("The sysop is back, thank you for waiting.", kBound));
  EXPECT_EQ(caller->received.find("BULLETIN 02"), std::string::npos);
  // The console is drawn anew: the PC screen with the notices and the status bar, nothing of the
  // shell's.
  ASSERT_TRUE(PaneShows("The sysop is back"));
  std::vector<std::string> pane = ScreenWhen(27, "Alt-Q Quit");
  std::string all;
  for (const std::string& line : pane) all += line + "\n";
  EXPECT_NE(all.find("Pick a bulletin"), std::string::npos) << all;
  EXPECT_NE(all.find("The sysop has stepped out"), std::string::npos) << all;
  EXPECT_EQ(all.find("the test shell is waiting"), std::string::npos) << all;
  EXPECT_EQ(all.find("^C"), std::string::npos) << all;
  EXPECT_NE(pane[25].find("Ada Lovelace"), std::string::npos) << all;

  caller->received.clear();
  caller->Send("\x1b[B\r");  // the markers move on to item 2, and Enter shows it
  ASSERT_TRUE(caller->ReadUntilContains("BULLETIN 02", kBound));
  caller->Send(" ");
  ASSERT_TRUE(caller->ReadUntilContains("Supporting the board", kBound));
  caller->Send("\x1b");
  EXPECT_EQ(ExitCode(), 0);
}

TEST_F(SysopShellInTmux, ACallerWhoHangsUpMeanwhileEndsTheDoorWhenTheShellEnds) {
  ASSERT_EQ(StartShell().size(), 3u) << "the shell did not run";
  ASSERT_TRUE(caller->ReadUntilContains("please wait...", kBound));
  caller->Close();
  Press("done Enter");
  EXPECT_EQ(ExitCode(), 99);
  EXPECT_EQ(dir.Read("shell-ended"), "ended\n");
  std::string log = dir.Read("door.log");
  EXPECT_NE(log.find("The caller hung up while the sysop was in the DOS shell"), std::string::npos) << log;
  EXPECT_NE(log.find("No carrier..., Exiting with error level 99."), std::string::npos) << log;
}

// The host's signal for the door while the shell runs ends the shell, then the door with code.
void SysopShellInTmux::SignalDuringShell(int signal, int code) {
  std::vector<std::string> ran = StartShell();
  ASSERT_EQ(ran.size(), 3u) << "the shell did not run";
  pid_t door = std::atoi(ran[2].c_str());
  ASSERT_GT(door, 1);
  ASSERT_EQ(kill(door, signal), 0);
  EXPECT_EQ(ExitCode(), code);
  EXPECT_EQ(dir.Read("shell-ended"), "") << "the shell was ended, not finished";
  EXPECT_TRUE(caller->ClosedWithin(kBound));
}

TEST_F(SysopShellInTmux, SigtermForTheDoorEndsTheShellAndTheDoorWithOne) { SignalDuringShell(SIGTERM, 1); }

TEST_F(SysopShellInTmux, SighupForTheDoorEndsTheShellAndTheDoorWithNinetyNine) { SignalDuringShell(SIGHUP, 99); }

TEST_F(SysopShellInTmux, AShellThatIgnoresSighupIsKilled) {
  dir.Write("ignore-hup", "");
  SignalDuringShell(SIGTERM, 1);
}

// Whether the process has ended (gone, or a zombie nobody has reaped yet), waiting up to 20 s.
bool Ends(pid_t pid) {
  for (int i = 0; i < 1000; ++i, poll(nullptr, 0, 20)) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    size_t paren = line.rfind(')');
    if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z') return true;
  }
  return false;
}

// A job of the shell's process group that ignores SIGHUP outlives neither the door nor the shell:
// the group gets SIGHUP, and SIGKILL after the grace, once the shell has gone too.
void SysopShellInTmux::JobOfTheShellEnds(bool signalled) {
  dir.Write("start-job", "");
  if (signalled) {
    SignalDuringShell(SIGTERM, 1);
  } else {
    ASSERT_EQ(StartShell().size(), 3u) << "the shell did not run";
    Press("done Enter");
    ASSERT_TRUE(caller->ReadUntilContains("The sysop is back, thank you for waiting.", kBound));
  }
  const pid_t job = std::atoi(FileWhen("job", "\n").c_str());
  ASSERT_GT(job, 1);
  EXPECT_TRUE(Ends(job)) << "the job outlived the shell";
}

TEST_F(SysopShellInTmux, AJobOfTheShellThatIgnoresSighupDoesNotOutliveTheDoor) { JobOfTheShellEnds(true); }

TEST_F(SysopShellInTmux, AJobOfTheShellThatIgnoresSighupDoesNotOutliveTheShell) { JobOfTheShellEnds(false); }

}  // namespace
}  // namespace qv
