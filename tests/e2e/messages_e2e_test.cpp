// What the sysop sees when something goes wrong: the built door in a terminal (tmux) on a board
// of the test's own, each case with its exit code, its line in the log, its line on standard
// error and the last screen kept in the terminal. Run as root, the door runs as nobody, so that
// files it may not read or write are such for it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/demo_in_tmux.h"
#include "testkit/door_process.h"
#include "testkit/run_program.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

const std::string kDropTool = std::string(QV_BUILD_DIR) + "/quorvelin-drop";
const std::string kNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

using demo::Output;
using demo::Quote;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool AnyLineHas(const std::string& text, const std::string& part) {
  for (const std::string& line : Lines(text))
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// The demo board in drive C: of root (the host's home in C:\VRX, the menu in C:\TOOLS), the
// door copied beside it so that any user may run it.
class Board {
 public:
  Board() {
    fs::copy(QV_SOURCE_DIR "/demo/TOOLS", drive + "/TOOLS", fs::copy_options::recursive);
    fs::copy(QV_SOURCE_DIR "/demo/TEXT", drive + "/TEXT", fs::copy_options::recursive);
    fs::create_directories(home);
    fs::create_directories(dir / "logs");
    fs::copy_file(QV_DOOR_PATH, door);
    Tool("make " QV_SOURCE_DIR "/demo/drop.ini " + home + "/VRXDOOR.DA0");
    Tool("make " QV_SOURCE_DIR "/demo/host.ini " + home + "/VRXMAIN.CF0");
  }
  void Tool(const std::string& arguments) const {
    ASSERT_EQ(std::system((kDropTool + " " + arguments + " >/dev/null").c_str()), 0) << arguments;
  }
  void Set(const std::string& fields) const { Tool("set " + home + "/VRXDOOR.DA0 " + fields); }
  void Remote(const std::string& doorArguments = "0") const {
    Set("localFlag=0 comPort=1 portDriver=0 doorArguments=" + doorArguments);
  }

  TempDir dir;
  std::string drive = dir.MakeDir("C");
  std::string home = drive + "/VRX";
  std::string door = dir / "quorvelin";
  std::string log = dir / "logs/door.log";
};

struct Case {
  const char* name;
  std::function<void(Board&)> setUp;
  std::string environment;  // NAME=VALUE words; TERM=tmux-256color unless a TERM word is given
  std::string arguments;
  int exitCode;
  const char* logLine;               // in a line of the log; null: no log is written
  const char* errorLine;             // in a line of standard error
  const char* lastScreen;            // kept in the terminal after the door; null: the door drew none
  const char* waitFor = nullptr;     // in the pane or on standard error; then these keys are pressed
  const char* keys = nullptr;        // send-keys words; groups apart by ";"
  const char* neverShown = nullptr;  // not in the terminal at any time
  int columns = 80, rows = 26;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class MessagesInTmux : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { Tmux("kill-server 2>/dev/null"); }
  int Tmux(const std::string& arguments) { return std::system(("tmux -L " + socket + " " + arguments).c_str()); }
  std::string Pane() { return Output("tmux -L " + socket + " capture-pane -p -S -300 -t door"); }

  // Runs the door in a pane as a sysop starts it in a terminal.
  void Run(const Case& c) {
    std::string environment = c.environment;
    if (environment.find("TERM=") == std::string::npos) environment += " TERM=tmux-256color";
    std::string command = "cd " + Quote(board.drive) +
                          " && env -i PATH=/usr/bin:/bin QUORVELIN_LOG=" + Quote(board.log) +
                          " QUORVELIN_DRIVE_C=" + Quote(board.drive) + " 'VRXHOME=C:\\VRX' " + environment + " " +
                          (geteuid() == 0 ? kNobody : "") + Quote(board.door) + " " + c.arguments + " 2>" +
                          Quote(board.dir / "stderr.txt") + "; echo $? >" + Quote(board.dir / "exit.txt") +
                          "; stty -a >" + Quote(board.dir / "modes.txt") + "; sleep 60";
    std::string conf = board.dir.Write("tmux.conf", "set -g default-terminal tmux-256color\n");
    ASSERT_EQ(Tmux("-f " + Quote(conf) + " new-session -d -s door -x " + std::to_string(c.columns) + " -y " +
                   std::to_string(c.rows) + " " + Quote(command)),
              0);
    if (c.waitFor != nullptr) {
      bool shown = false;
      for (int attempt = 0; attempt < 1000 && !shown; ++attempt, poll(nullptr, 0, 20))
        shown = (Pane() + board.dir.Read("stderr.txt")).find(c.waitFor) != std::string::npos;
      ASSERT_TRUE(shown) << Pane();
      // Each group of keys a moment after the one before, as typed.
      std::istringstream groups(c.keys);
      for (std::string group; std::getline(groups, group, ';'); poll(nullptr, 0, 300))
        Tmux("send-keys -t door " + group);
    }
  }

  // The exit code, once the door has ended (-1 after 20 seconds).
  int ExitCode() {
    for (int attempt = 0; attempt < 1000; ++attempt, poll(nullptr, 0, 20)) {
      std::string code = board.dir.Read("modes.txt").empty() ? "" : board.dir.Read("exit.txt");
      if (!code.empty()) return std::atoi(code.c_str());
    }
    return -1;
  }

  Board board;
  std::string socket = "qv-messages-" + std::to_string(getpid());
};

// A whole line of the log: ISO date and time, node, caller's name, event.
const std::regex kWholeLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d node \d "[^"]*" .+)");

// A port another program listens on.
testkit::Listener taken;

void NoDropFile(Board& b) { fs::remove(b.home + "/VRXDOOR.DA0"); }
void Bulletin3(Board& b) { b.Set("doorArguments=3"); }

const Case kCases[] = {
    {"NoDropFile", NoDropFile, "", "", 0, "\"\" NO DROPFILE!",
     "VRXDOOR.DA0 not found; the door goes on without a drop file", "NO DROPFILE!"},
    {"TheSwitchHelp", NoDropFile, "", "-?", 0, "the switch help was shown (-?)", "the switch help was shown",
     "Valid command line switches for all doors"},
    {"ANodeLetter", NoDropFile, "", "-Nx", 0, "-Nx: 'x' is not a digit, so the node is 0", "so the node is 0",
     "NO DROPFILE!"},
    {"ASwitchError", nullptr, "", "x", 1,
     "ERROR #1 Unknown or incorrect argument on command line. (the parameter \"x\")", "end: exit code 1",
     "ZiNDOR 2.66: Abnormal termination."},
    {"APortWithoutALine", [](Board& b) { b.Remote(); }, "", "", 202,
     "Failed to open port... Error code: 202, COM1 through the UART driver, no line",
     "COM1 has no line: set QUORVELIN_COM1 (see README, Lines)", "Failed to open port..."},
    {"APortTaken", [](Board& b) { b.Remote(); }, "QUORVELIN_COM1=listen:127.0.0.1:" + std::to_string(taken.port()), "",
     99, ": cannot listen on 127.0.0.1:", "Address already in use", "No carrier..."},
    {"AReadOnlyDropFile",
     [](Board& b) {
       Bulletin3(b);
       chmod((b.home + "/VRXDOOR.DA0").c_str(), 0444);
     },
     "", "", 0,
     "VRXDOOR.DA0 cannot be opened for writing: error 5 (File access denied); the caller's time cannot be written "
     "back",
     "the caller's time was not written back", "BULLETIN 03"},
    {"AnUnreadableDropFile", [](Board& b) { chmod((b.home + "/VRXDOOR.DA0").c_str(), 0); }, "", "", 0,
     "VRXDOOR.DA0 cannot be read: error 5 (File access denied); the door goes on without a drop file", "NO DROPFILE!",
     "NO DROPFILE!"},
    {"AnUnreadableHome", [](Board& b) { chmod(b.home.c_str(), 0); }, "", "", 0,
     "VRXDOOR.DA0 cannot be read: error 5 (File access denied)", "cannot be read", "NO DROPFILE!"},
    {"ARemoteDropFileWithoutTheHostConfiguration",
     [](Board& b) {
       b.Remote("3");
       fs::remove(b.home + "/VRXMAIN.CF0");
     },
     "", "", 0, "VRXMAIN.CF0 not found; a remote session needs it, so the session is local", "start: bulletin 3, local",
     "BULLETIN 03"},
    {"AReadOnlyHostConfiguration",
     [](Board& b) {
       b.Remote("3");
       chmod((b.home + "/VRXMAIN.CF0").c_str(), 0444);
     },
     "", "", 0, "VRXMAIN.CF0 cannot be read: error 5 (File access denied); a remote session needs it",
     "so the session is local", "BULLETIN 03"},
    {"ARunTimeErrorNamesItsFile", [](Board& b) { fs::remove(b.drive + "/TOOLS/KVR_LX10.CF1"); }, "", "", 0,
     "run-time error 2 (DOS ERROR: File not found) on /", "/TOOLS/KVR_LX10.CF1",
     "ZiNDOR has intercepted a run-time error!"},
    {"AMisspeltLineOption", nullptr, "QUORVELIN_COM1=fd:3+telent", "", 1,
     "COM1: \"fd:3+telent\": unknown line option 'telent' (the options are +telnet and one of +cp437, +utf8, +auto)",
     "unknown line option 'telent'", nullptr},
    {"APortOutOfRange", nullptr, "QUORVELIN_COM1=tcp:127.0.0.1:99999", "", 1, "port 99999 is out of range",
     "port 99999 is out of range (1 to 65535)", nullptr},
    {"AConsoleValueOfTheReadme", nullptr, "QUORVELIN_CONSOLE=termnal", "", 1,
     "QUORVELIN_CONSOLE: local console \"termnal\" is not one of auto, terminal, none",
     "QUORVELIN_CONSOLE: local console \"termnal\" is not one of auto, terminal, none", nullptr},
    // Start-up errors before the door knows its log reach it once it does.
    {"APortDriverOfTheReadme", [](Board& b) { b.dir.Write("C/quorvelin.ini", "[board]\nport_driver = fosil\n"); }, "",
     "", 1, "quorvelin.ini:2: port_driver \"fosil\" is not uart or fossil", "is not uart or fossil", nullptr},
    {"ADriveThatDoesNotExist", nullptr, "QUORVELIN_DRIVE_D=/nonexistent/d", "", 1,
     "QUORVELIN_DRIVE_D: the directory of drive D: \"/nonexistent/d\" does not exist", "does not exist", nullptr},
    {"NodeZero", nullptr, "", "--node=0", 1, "--node=0: not a node number from 1 to 65535", "--node=0", nullptr},
    {"NodeBeyond65535", nullptr, "", "--node=70000", 1, "--node=70000: not a node number from 1 to 65535",
     "--node=70000", nullptr},
    {"ADropFileFormatUnknown", nullptr, "", "--dropfile-format=door33", 1,
     "--dropfile-format=door33: not one of door32, doorsys, dorinfo", "door33", nullptr},
    {"ADropFileWhoseNameGivesNoKind", [](Board& b) { b.dir.Write("C/CALLER.TXT", "COM1:\r\n"); }, "",
     "--dropfile=CALLER.TXT", 1, "CALLER.TXT: the kind of drop file is not in its name", "is not in its name", nullptr},
    {"TheLogSwitchedOff", nullptr, "QUORVELIN_LOG=none", "--node=0", 1, nullptr, "no log: it is switched off (none)",
     nullptr},
    {"ADumbTerminal", NoDropFile, "TERM=dumb", "", 0,
     "no local console: the terminal (TERM=dumb) cannot place its cursor",
     "the door runs without it, as with [console] local = none", nullptr},
    {"NoTerminalType", NoDropFile, "TERM=", "", 0, "no local console: TERM is not set", "no local console", nullptr},
    {"ATooSmallTerminal", NoDropFile, "", "", 0,
     "no local console: the terminal is 60 by 20, smaller than the 80 by 24", "no local console", nullptr, nullptr,
     nullptr, nullptr, 60, 20},
    {"ADumbTerminalEchoesNoKeys", nullptr, "TERM=dumb", "", 255, "^C: Ctrl-Break from the sysop", "no local console",
     nullptr, "start: menu, local", "x y z;C-c", "xyz"},
    {"EscInTheMenu", nullptr, "", "", 0, "start: menu, local", " minutes left written back to /", "HALLO",
     "Pick a bulletin", "Escape"},
    {"CtrlBreak", nullptr, "", "", 255, "^C: Ctrl-Break from the sysop", "end: exit code 255", "^C", "Pick a bulletin",
     "C-c"},
};

TEST_P(MessagesInTmux, TellTheSysop) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const Case& c = GetParam();
  // Whoever runs the door may enter the board; the cases then take away what they take away.
  ASSERT_EQ(std::system(("chmod -R a+rwX " + Quote(board.dir.path())).c_str()), 0);
  if (c.setUp) c.setUp(board);
  Run(c);
  ASSERT_EQ(ExitCode(), c.exitCode) << Pane() << board.dir.Read("stderr.txt");
  const std::string log = board.dir.Read("logs/door.log"), errors = board.dir.Read("stderr.txt"), pane = Pane();

  if (c.logLine == nullptr) {
    EXPECT_EQ(log, "");
    EXPECT_FALSE(fs::exists(board.drive + "/none")) << "QUORVELIN_LOG=none names no file";
  } else {
    EXPECT_TRUE(AnyLineHas(log, c.logLine)) << log;
    for (const std::string& line : Lines(log)) EXPECT_TRUE(std::regex_match(line, kWholeLine)) << line;
  }
  EXPECT_TRUE(AnyLineHas(errors, c.errorLine)) << errors;
  for (const std::string& line : Lines(errors)) EXPECT_TRUE(line.starts_with("quorvelin: ")) << line;
  if (std::string(c.errorLine).starts_with("no local console")) {
    EXPECT_EQ(errors.find("no local console"), errors.rfind("no local console")) << "said once: " << errors;
  }

  if (c.lastScreen != nullptr) {
    EXPECT_NE(pane.find(c.lastScreen), std::string::npos) << pane;
  } else {
    EXPECT_EQ(pane.find("QUORVELIN v1.o"), std::string::npos) << pane;
  }
  if (c.neverShown != nullptr) {
    EXPECT_EQ(pane.find(c.neverShown), std::string::npos) << pane;
  }
  // The terminal is as the shell had it: lines, echo.
  const std::string modes = board.dir.Read("modes.txt");
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
}

INSTANTIATE_TEST_SUITE_P(Cases, MessagesInTmux, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

// The report screen keeps its rows whatever the path of the program: a long one is cut to fit.
TEST(ReportScreen, KeepsItsRowsWithAProgramPathOf200Characters) {
  Board board;
  std::string path = board.dir.path().string() + "/";
  while (path.size() < 200 - std::string("/quorvelin").size()) path += static_cast<char>('d' + path.size() % 20);
  ASSERT_TRUE(fs::create_directories(path));
  path += "/quorvelin";
  ASSERT_EQ(path.size(), 200u);
  fs::copy_file(board.door, path);
  fs::remove(board.drive + "/TOOLS/KVR_LX10.CF1");
  EXPECT_EQ(testkit::RunProgramFile(path, {},
                                    {"QUORVELIN_DRIVE_C=" + board.drive, "VRXHOME=C:\\VRX", "QUORVELIN_CONSOLE=none",
                                     "QUORVELIN_SNAPSHOT=" + (board.dir / "snap.txt")},
                                    board.drive),
            0);
  std::vector<std::string> rows = Lines(board.dir.Read("snap.txt"));
  ASSERT_GE(rows.size(), 20u);
  const std::string rule = "\u2500\u2500\u2500\u2500\u2500\u2500\u2500";
  EXPECT_TRUE(rows[1].starts_with("  ZiNDOR has intercepted a run-time error!")) << rows[1];
  EXPECT_TRUE(rows[5].starts_with("  namely: ...")) << rows[5];
  EXPECT_NE(rows[5].find("/quorvelin "), std::string::npos) << rows[5];
  EXPECT_NE(rows[12].find("/quorvelin so they may correct the problem. "), std::string::npos) << rows[12];
  EXPECT_TRUE(rows[16].starts_with("  " + rule + "[ ERROR INFORMATION ]")) << rows[16];
  EXPECT_TRUE(rows[17].starts_with("  DOS ERROR: File not found")) << rows[17];
  EXPECT_TRUE(rows[18].starts_with("  " + rule + rule)) << rows[18];
}

// Sixteen doors at once append to one log: every line arrives whole.
TEST(SharedLog, SixteenDoorsAtOnceWriteEveryLineWhole) {
  Board board;
  fs::remove(board.home + "/VRXDOOR.DA0");
  std::vector<std::unique_ptr<testkit::DoorProcess>> doors;
  for (int i = 0; i < 16; ++i)
    doors.push_back(std::make_unique<testkit::DoorProcess>(
        board.door, std::vector<std::string>{"-N" + std::to_string(i % 10)},
        std::vector<std::string>{"QUORVELIN_DRIVE_C=" + board.drive, "VRXHOME=C:\\VRX", "QUORVELIN_CONSOLE=none",
                                 "QUORVELIN_LOG=" + board.log},
        board.drive, board.dir / ("out" + std::to_string(i))));
  for (auto& door : doors) EXPECT_EQ(door->Wait(std::chrono::milliseconds(20000)), 0);
  std::vector<std::string> lines = Lines(board.dir.Read("logs/door.log"));
  // Each door: not found, start, NO DROPFILE!, end. Two doors share each node's host files, so
  // one may find the other writing its configuration back and say so.
  size_t heldBack = 0;
  int ends = 0;
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, kWholeLine)) << line;
    ends += line.ends_with("\" end: exit code 0");
    heldBack += line.find(" was not written back: error 32 ") != std::string::npos;
  }
  EXPECT_EQ(lines.size(), 16u * 4 + heldBack) << board.dir.Read("logs/door.log");
  EXPECT_EQ(ends, 16);
}

}  // namespace
}  // namespace qv
