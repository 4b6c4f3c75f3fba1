// The built door under a host of the test's own, started the way today's Linux BBS hosts start
// their doors: the host accepts the caller, writes its drop file (DOOR32.SYS, DOOR.SYS or
// DORINFO1.DEF) into the node's directory and starts the door with the file's path, the caller
// on an inherited socket or on standard input and output. The board is the demo's menu and
// screens alone: no VRX files anywhere. And the door as `make install` leaves it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/host/watch/watch_frame.h"
#include "platform/host/watch/watch_server.h"
#include "platform/machine/cp437.h"
#include "testkit/bbs_terminal.h"
#include "testkit/door_process.h"
#include "testkit/drop_files.h"
#include "testkit/run_program.h"
#include "testkit/utf8_terminal.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testkit::Caller;
using testkit::DoorProcess;
using testkit::Lines;

// The first count lines of a text.
std::string FirstLines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// A telnet caller at node 12 on descriptor handle.
std::string Door32Sys(const std::string& handle) { return testkit::Door32Sys({.handle = handle}); }

// 31 lines, the caller on COM1:, node 300; minutesLeft is line 19 (line 18, the seconds, says
// otherwise on purpose).
std::string DoorSys(const std::string& minutesLeft) {
  return Lines({"COM1:",    "38400",      "8",         "300",      "38400", "Y",       "N",   "N",
                "N",        "Bob Caller", "Oslo",      "555-0100", "",      "hunter2", "30",  "117",
                "03/14/26", "2520",       minutesLeft, "GR",       "25",    "N",       "1",   "1",
                "",         "5",          "Z",         "0",        "0",     "0",       "9999"});
}

std::string DorInfo1Def() {
  return Lines(
      {"The Amber Lantern", "Sam", "Sysop", "COM0", "0 BAUD,N,8,1", "0", "Cora", "Caller", "Bergen", "1", "25", "33"});
}

// The host: the door's directory (drive C:, with the demo's TOOLS and TEXT), a node directory
// with the drop file, and the door started in its own directory.
class SmallHost {
 public:
  SmallHost() { testkit::InstallDemoBoard(QV_SOURCE_DIR, board_, false); }
  std::string WriteDropFile(const std::string& name, const std::string& text) {
    return dir.Write("node12/" + name, text);
  }
  std::unique_ptr<DoorProcess> Start(const std::vector<std::string>& args, const std::vector<int>& handOver = {},
                                     int stdio = -1, std::vector<std::string> environment = {}) {
    environment.push_back("QUORVELIN_SNAPSHOT=" + (dir / "snapshot.txt"));
    environment.push_back("QUORVELIN_WATCH=" + (dir / "watch"));  // the test's own, never the user's
    return std::make_unique<DoorProcess>(QV_DOOR_PATH, args, environment, board_, dir / "door-output.txt", handOver,
                                         stdio);
  }
  // As a host that runs its doors through node-pty does: environment in place of the host's
  // (with the test's own watch directory).
  std::unique_ptr<DoorProcess> StartOnTerminal(const std::vector<std::string>& args,
                                               std::vector<std::string> environment, const std::string& terminal) {
    environment.push_back("QUORVELIN_WATCH=" + (dir / "watch"));
    return std::make_unique<DoorProcess>(QV_DOOR_PATH, args, environment, board_, DoorProcess::OnTerminal{terminal});
  }
  std::string Output() const { return dir.Read("door-output.txt"); }
  std::string Snapshot() const { return dir.Read("snapshot.txt"); }
  // Every file of the board and of the node, with its content.
  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const char* top : {"door", "node12"})
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / top))
        files.insert(
            entry.path().string() + "=" +
            (entry.is_regular_file() ? dir.Read(std::filesystem::relative(entry.path(), dir.path()).string()) : ""));
    return files;
  }

  testkit::TempDir dir;

 private:
  std::string board_ = dir.MakeDir("door");
};

class Line {
 public:
  explicit Line(int fd) : caller(fd) {}
  bool Sees(const std::string& text, bool telnet) {
    return caller.ReadUntil(
        [&](const std::string& bytes) { return terminal.Shows(telnet ? WithoutTelnetCommands(bytes) : bytes, text); },
        kBound);
  }
  Caller caller;
  Terminal terminal;
};

TEST(BbsHost, Door32SysTelnetCallerOnAnInheritedSocketAtNode12) {
  SmallHost host;
  auto [callerEnd, hostEnd] = testkit::TcpPair();
  Line line(callerEnd);
  // The host's descriptors before the socket: it lands on 4, the number the drop file gives.
  int earlier = open("/dev/null", O_RDONLY);
  const std::string drop = Door32Sys("4");
  const std::string path = host.WriteDropFile("DOOR32.SYS", drop);
  const std::set<std::string> before = host.Files();
  auto door = host.Start({"--dropfile=" + path}, {earlier, hostEnd});
  close(earlier);

  ASSERT_TRUE(line.Sees("Pick a bulletin", true)) << line.terminal.Screen() << host.Output();
  line.caller.received.clear();
  line.caller.Send("\x1b[B\x1b[B\r");
  ASSERT_TRUE(line.Sees("BULLETIN 03", true)) << line.terminal.Screen();
  line.caller.received.clear();
  line.caller.Send(" ");
  ASSERT_TRUE(line.Sees("Pick a bulletin", true)) << line.terminal.Screen();
  line.caller.Send("\x1b");
  EXPECT_EQ(door->Wait(kBound), 0) << host.Output();

  EXPECT_EQ(host.dir.Read("node12/DOOR32.SYS"), drop);
  EXPECT_EQ(host.Files(), before) << "nothing made or changed in the board's or the node's directory";
  EXPECT_NE(host.Output().find("quorvelin: the time left stays with the host: DOOR32.SYS is never rewritten\n"),
            std::string::npos)
      << host.Output();
  // The host's socket is still the caller's, both ways.
  EXPECT_FALSE(line.caller.ClosedWithin(200ms));
  line.caller.Send("still here");
  char buffer[16] = {};
  ASSERT_EQ(read(hostEnd, buffer, 10), 10);
  EXPECT_EQ(std::string(buffer), "still here");
  ASSERT_EQ(write(hostEnd, "back", 4), 4);
  EXPECT_TRUE(line.caller.ReadUntilContains("back", kBound));
  close(hostEnd);
}

class DoorSysOnStdio : public ::testing::Test {
 protected:
  // The host connects the caller to the door's standard input and output and lets go of it.
  void StartDoor(const std::string& minutesLeft) {
    // The first menu item speaks to the caller: item texts go through the macros.
    std::string items = host.dir.Read("door/TOOLS/KVR_LX10.CF2");
    host.dir.Write("door/TOOLS/KVR_LX10.CF2", "Hi @USERNAME@ @NODENR@" + items.substr(items.find('\n') - 1));
    drop = DoorSys(minutesLeft);
    path = host.WriteDropFile("DOOR.SYS", drop);
    auto [callerEnd, hostEnd] = testkit::TcpPair();
    line = std::make_unique<Line>(callerEnd);
    door = host.Start({"--dropfile", path}, {}, hostEnd);
    close(hostEnd);
  }
  SmallHost host;
  std::string drop, path;
  std::unique_ptr<Line> line;
  std::unique_ptr<DoorProcess> door;
};

TEST_F(DoorSysOnStdio, TheCallersNameAndNodeFromTheFile) {
  StartDoor("42");
  ASSERT_TRUE(line->Sees("Hi Bob Caller 300", false)) << line->terminal.Screen() << host.Output();
  // The menu's footer takes the board's sysop and the node from the items' macros.
  ASSERT_TRUE(line->Sees("node 300", false)) << line->terminal.Screen();
  EXPECT_NE(line->terminal.Screen().find("sysop Sysop"), std::string::npos) << line->terminal.Screen();
  line->caller.received.clear();
  line->caller.Send("\r");
  ASSERT_TRUE(line->Sees("BULLETIN 01", false)) << line->terminal.Screen();
  line->caller.received.clear();
  line->caller.Send(" ");
  ASSERT_TRUE(line->Sees("Pick a bulletin", false)) << line->terminal.Screen();
  line->caller.Send("\x1b");
  EXPECT_EQ(door->Wait(kBound), 0) << host.Output();
  EXPECT_EQ(host.dir.Read("node12/DOOR.SYS"), drop);
  EXPECT_EQ(host.Output().find("hunter2"), std::string::npos);
}

TEST_F(DoorSysOnStdio, NoMinutesLeftOnLine19EndsTheCall) {
  StartDoor("0");
  ASSERT_TRUE(line->Sees("Your time limit has expired", false)) << line->terminal.Screen() << host.Output();
  EXPECT_EQ(door->Wait(kBound), 0) << host.Output();
  EXPECT_TRUE(line->caller.ClosedWithin(kBound)) << "the door hung up";
  EXPECT_EQ(host.dir.Read("node12/DOOR.SYS"), drop);
}

// A host that runs its doors through node-pty: one pseudo-terminal is the door's standard input,
// output and error, and the door entry's environment replaces the host's (no PATH, HOME or
// XDG_RUNTIME_DIR; the log where the entry says). With DOOR.SYS, and with DOOR32.SYS whose line 2
// is -1 (the host keeps the socket; the caller is on standard input and output): the caller sees
// the door and nothing else, three bulletins and Esc; what the door says goes to the log.
TEST(BbsHost, OnTheHostsPseudoTerminalTheCallerSeesOnlyTheDoor) {
  const struct {
    const char* name;
    std::string text;
  } drops[] = {{"DOOR.SYS", DoorSys("42")}, {"DOOR32.SYS", Door32Sys("-1")}};
  for (const auto& drop : drops) {
    SCOPED_TRACE(drop.name);
    SmallHost host;
    const int master = testkit::HostPty(80, 24);
    const std::string path = host.WriteDropFile(drop.name, drop.text);
    const std::string log = host.dir / "door.log";
    auto door = host.StartOnTerminal({"--dropfile", path}, {"QUORVELIN_LOG=" + log, "TERM=xterm"}, ptsname(master));
    Line line(master);
    std::string seen;  // every byte the caller got
    auto sees = [&](const std::string& text) {
      bool shown = line.Sees(text, false);
      seen += line.caller.received;
      line.caller.received.clear();
      return shown;
    };

    ASSERT_TRUE(sees("Pick a bulletin")) << line.terminal.Screen() << host.dir.Read("door.log");
    for (int bulletin = 1; bulletin <= 3; ++bulletin) {
      line.caller.Send(bulletin == 1 ? "\r" : "\x1b[B\r");
      ASSERT_TRUE(sees("BULLETIN 0" + std::to_string(bulletin))) << line.terminal.Screen();
      line.caller.Send(" ");
      ASSERT_TRUE(sees("Pick a bulletin")) << line.terminal.Screen();
    }
    line.caller.Send("\x1b");
    EXPECT_EQ(door->Wait(kBound), 0) << host.dir.Read("door.log");
    line.caller.ClosedWithin(kBound);
    seen += line.caller.received;
    EXPECT_EQ(seen.find("quorvelin"), std::string::npos) << seen;
    const std::string logged = host.dir.Read("door.log");
    EXPECT_NE(logged.find("start: menu, remote on COM1"), std::string::npos) << logged;
    EXPECT_NE(logged.find("end: exit code 0"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("line 2 is -1: the host keeps the socket") != std::string::npos,
              drop.name == std::string("DOOR32.SYS"))
        << logged;
    EXPECT_EQ(host.dir.Read("node12/" + std::string(drop.name)), drop.text);
  }
}

// io: socket: the host listens on a loopback port for the door, which connects to it with plain
// bytes; the door entry configures that COM1, which wins over DOOR32.SYS's line before its handle
// (here one that is not open) is looked at. The pty is still the door's standard input, output
// and error, sized to the caller and with a terminal type, but nobody reads it. The door draws
// its console there and can still be watched: a watcher's Alt-J starts no shell there, its Alt-H
// hangs up.
TEST(BbsHost, OnTheHostsPortTheDoorConnectsAndCanBeWatched) {
  SmallHost host;
  const int master = testkit::HostPty(80, 24);
  testkit::Listener listener;
  const std::string path = host.WriteDropFile("DOOR32.SYS", Door32Sys("57"));
  auto door = host.StartOnTerminal(
      {"--dropfile=" + path},
      {"TERM=xterm-256color", "QUORVELIN_COM1=tcp:127.0.0.1:" + std::to_string(listener.port())}, ptsname(master));
  const int fd = listener.Accept(kBound);
  ASSERT_GE(fd, 0);
  Line line(fd);
  ASSERT_TRUE(line.Sees("Pick a bulletin", false)) << line.terminal.Screen();
  EXPECT_EQ(line.caller.received.find('\xFF'), std::string::npos) << "no telnet on the host's port";

  const std::string socket = host::WatchSocketPath(host.dir / "watch", 12);
  int watcher = -1;
  for (int i = 0; i < 500 && (watcher = host::ConnectWatchSocket(socket)) < 0; ++i) poll(nullptr, 0, 10);
  ASSERT_GE(watcher, 0) << socket;
  Caller watching(watcher);
  ASSERT_TRUE(watching.ReadUntil([](const std::string& bytes) { return host::WholeMessage(bytes) > 0; }, kBound));
  EXPECT_EQ(watching.received[0], host::kInfoMessage);
  EXPECT_NE(watching.received.find("12\tann"), std::string::npos);
  // A watcher's Alt-J starts no shell on the door's terminal, which the watcher does not see.
  watching.Send(std::string("\0\x24\x08", 3));  // Alt-J: character 0, scan code 24h, Alt held
  EXPECT_TRUE(watching.ReadUntilContains("DOS shell: not available while watched", kBound));
  EXPECT_EQ(line.caller.received.find("stepped out"), std::string::npos);
  watching.Send(std::string("\0\x23\x08", 3));  // Alt-H
  EXPECT_EQ(door->Wait(kBound), 0);
  EXPECT_TRUE(line.caller.ClosedWithin(kBound)) << "the door hung up";
  EXPECT_FALSE(std::filesystem::exists(socket)) << "no socket left behind";
  close(master);
}

// io: socket again, with the console on the host's pty, which nobody reads: the console never
// holds the door. The caller gets the menu and 24 bulletins (far more than the pty holds of the
// console's drawing), Esc, and the door ends with its code, whether the pty is never read or read
// from the middle of the call on; then it shows the caller's screen drawn whole (the PC screen's
// 25 rows above the status bar).
TEST(BbsHost, AConsoleOnAPseudoTerminalNobodyReadsNeverHoldsTheDoor) {
  for (const bool readMidway : {false, true}) {
    SCOPED_TRACE(readMidway ? "the pty read from the middle on" : "the pty never read");
    SmallHost host;
    Caller console(testkit::HostPty(80, 27));
    testkit::Listener listener;
    const std::string path = host.WriteDropFile("DOOR32.SYS", Door32Sys("57"));
    auto door = host.StartOnTerminal({"--dropfile=" + path, "--node=12"},
                                     {"TERM=xterm-256color", "QUORVELIN_CONSOLE=auto",
                                      "QUORVELIN_COM1=tcp:127.0.0.1:" + std::to_string(listener.port())},
                                     ptsname(console.fd()));
    const int fd = listener.Accept(kBound);
    ASSERT_GE(fd, 0);
    Line line(fd);
    ASSERT_TRUE(line.Sees("Pick a bulletin", false)) << line.terminal.Screen();
    // Down through the ten bulletins and up again.
    int item = 0, step = 1;
    for (int shown = 1; shown <= 24; ++shown) {
      if (item + step < 0 || item + step > 9) step = -step;
      item += step;
      line.caller.received.clear();
      line.caller.Send(step > 0 ? "\x1b[B\r" : "\x1b[A\r");
      const std::string title = std::string("BULLETIN ") + (item < 9 ? "0" : "") + std::to_string(item + 1);
      ASSERT_TRUE(line.Sees(title, false)) << "bulletin " << shown << "\n" << line.terminal.Screen();
      if (readMidway && shown == 12) {
        std::string caller;
        for (char c : line.terminal.Screen()) {
          if (c == '\n')
            caller += c;
          else
            AppendCp437Utf8(caller, c == 0 ? ' ' : static_cast<uint8_t>(c));
        }
        testkit::Utf8Terminal terminal(80, 27);
        std::string sysop;
        size_t fed = 0;
        const bool whole = console.ReadUntil(
            [&](const std::string& bytes) {
              terminal.Feed(std::string_view(bytes).substr(fed));
              fed = bytes.size();
              sysop = FirstLines(terminal.Screen(), 25);
              return sysop == caller;
            },
            kBound);
        EXPECT_TRUE(whole) << "the sysop's terminal:\n" << sysop << "the caller's:\n" << caller;
      }
      line.caller.received.clear();
      line.caller.Send(" ");
      ASSERT_TRUE(line.Sees("Pick a bulletin", false)) << line.terminal.Screen();
    }
    line.caller.Send("\x1b");
    EXPECT_EQ(door->Wait(kBound), 0);
    EXPECT_TRUE(line.caller.ClosedWithin(kBound)) << "the door hung up";
  }
}

TEST(BbsHost, DorInfo1DefLocalShowsTheBulletinOfItsDoorArguments) {
  SmallHost host;
  const std::string drop = DorInfo1Def();
  const std::string path = host.WriteDropFile("DORINFO1.DEF", drop);
  const std::set<std::string> before = host.Files();
  auto door = host.Start({"--dropfile=" + path, "--door-args=5"});
  EXPECT_EQ(door->Wait(kBound), 0) << host.Output();
  EXPECT_NE(host.Snapshot().find("BULLETIN 05"), std::string::npos) << host.Snapshot();
  EXPECT_EQ(host.Files(), before);
}

// [board] encoding applies to the line a foreign drop file gives: a utf8 caller gets the
// marker (byte FEh) as its Unicode glyph.
TEST(BbsHost, TheBoardEncodingIsTheDropFileLinesEncoding) {
  SmallHost host;
  auto [callerEnd, hostEnd] = testkit::TcpPair();
  Line line(callerEnd);
  const std::string path = host.WriteDropFile("DOOR32.SYS", Door32Sys("3"));  // the first handed over
  const std::string ini = host.dir.Write("door.ini", "[board]\nencoding = utf8\n");
  auto door = host.Start({"--dropfile=" + path}, {hostEnd}, -1, {"QUORVELIN_CONFIG=" + ini});
  ASSERT_TRUE(line.caller.ReadUntilContains("\xE2\x96\xA0", kBound)) << host.Output();
  EXPECT_EQ(line.caller.received.find('\xFE'), std::string::npos);
  line.caller.Send("\x1b");
  EXPECT_EQ(door->Wait(kBound), 0) << host.Output();
}

// A DOOR32.SYS socket with the example configuration, which names no encoding: the door asks
// the caller's terminal, and a UTF-8 one gets the marker (byte FEh) as its Unicode glyph. On
// standard input and output the host converts: code page 437 and no question.
TEST(BbsHost, TheDoorAsksTheTerminalOnADoor32SocketAndNotOnStdio) {
  const std::string example = "QUORVELIN_CONFIG=" + std::string(QV_SOURCE_DIR) + "/doc/quorvelin.ini";
  {
    SmallHost host;
    auto [callerEnd, hostEnd] = testkit::TcpPair();
    Caller caller(callerEnd);
    const std::string path = host.WriteDropFile("DOOR32.SYS", Door32Sys("3"));
    auto door = host.Start({"--dropfile=" + path}, {hostEnd}, -1, {example});
    close(hostEnd);
    ASSERT_TRUE(caller.ReadUntilContains("\x1b[6n", kBound)) << host.Output();
    caller.Send("\x1b[1;2R");  // column 2: the two bytes of é were one character
    ASSERT_TRUE(caller.ReadUntilContains("\xE2\x96\xA0", kBound)) << host.Output();
    EXPECT_EQ(caller.received.find('\xFE'), std::string::npos);
    caller.Send("\x1b");
    EXPECT_EQ(door->Wait(kBound), 0) << host.Output();
  }
  SmallHost host;
  auto [callerEnd, hostEnd] = testkit::TcpPair();
  Caller caller(callerEnd);
  const std::string path = host.WriteDropFile("DOOR.SYS", DoorSys("42"));
  auto door = host.Start({"--dropfile=" + path}, {}, hostEnd, {example});
  close(hostEnd);
  ASSERT_TRUE(caller.ReadUntilContains("Supporting the board", kBound)) << host.Output();
  ASSERT_TRUE(caller.ReadUntilContains("\xFE", kBound)) << host.Output();  // the marker
  EXPECT_EQ(caller.received.find("\x1b[6n"), std::string::npos);
  caller.Send("\x1b");
  EXPECT_EQ(door->Wait(kBound), 0) << host.Output();
}

// A host that listens on a loopback port for the door: the configured COM1 wins over the drop
// file's line. DORINFO names the board.
TEST(BbsHost, DorInfo1DefWithTheCallerOnALoopbackPort) {
  SmallHost host;
  std::string drop = DorInfo1Def();
  drop.replace(drop.find("COM0"), 4, "COM1");
  const std::string path = host.WriteDropFile("DORINFO1.DEF", drop);
  testkit::Listener listener;
  auto door = host.Start({"--dropfile=" + path, "--node=12"}, {}, -1,
                         {"QUORVELIN_COM1=tcp:127.0.0.1:" + std::to_string(listener.port()) + "+telnet"});
  const int fd = listener.Accept(kBound);
  ASSERT_GE(fd, 0) << host.Output();
  Line line(fd);
  ASSERT_TRUE(line.Sees("Welcome to The Amber Lantern", true)) << line.terminal.Screen() << host.Output();
  line.caller.Send("\x1b");
  EXPECT_EQ(door->Wait(kBound), 0) << host.Output();
  EXPECT_EQ(host.dir.Read("node12/DORINFO1.DEF"), drop);
}

TEST(BbsHost, BrokenDropFilesAreAClearErrorAndExitCode1) {
  std::string binary;
  for (int i = 0; i < 1024; ++i) binary += static_cast<char>(i * 37);
  std::string huge;
  while (huge.size() < (1u << 20)) huge += "0\r\n";
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  } cases[] = {
      {"DOOR32.SYS", FirstLines(Door32Sys("4"), 3), "not a DOOR32.SYS file: 3 lines, 11 at least"},
      {"DOOR32.SYS", "", "not a DOOR32.SYS file: 0 lines"},
      {"DOOR32.SYS", binary, "not a drop file: a zero byte at offset 0"},
      {"DOOR32.SYS", huge, "not a drop file: larger than 64 KiB"},
      {"DOOR32.SYS", Door32Sys("57"),
       "line 2: the caller's handle 57 is closed, not a socket, a terminal or a pipe the host left open"},
      {"DOOR32.SYS", Door32Sys("socket"), "line 2: the caller's handle \"socket\" is not a descriptor number"},
      {"DOOR.SYS", FirstLines(DoorSys("42"), 19), "not a DOOR.SYS file: 19 lines, 20 at least"},
      {"DOOR.SYS", "", "not a DOOR.SYS file: 0 lines"},
      {"DOOR.SYS", binary, "not a drop file: a zero byte"},
      {"DOOR.SYS", huge, "not a drop file: larger than 64 KiB"},
      {"DORINFO1.DEF", FirstLines(DorInfo1Def(), 11), "not a DORINFO file: 11 lines, 12 at least"},
      {"DORINFO1.DEF", "", "not a DORINFO file: 0 lines"},
      {"DORINFO1.DEF", binary, "not a drop file: a zero byte"},
      {"DORINFO1.DEF", huge, "not a drop file: larger than 64 KiB"},
  };
  for (const Case& c : cases) {
    SmallHost host;
    const std::string path = host.WriteDropFile(c.name, c.text);
    auto door = host.Start({"--dropfile=" + path});
    EXPECT_EQ(door->Wait(kBound), 1) << c.name << ": " << c.message;
    EXPECT_NE(host.Output().find("quorvelin: " + path + ": " + c.message), std::string::npos)
        << c.name << ": " << host.Output();
    EXPECT_EQ(host.dir.Read("node12/" + c.name), c.text);
  }
  SmallHost host;
  auto door = host.Start({"--dropfile=" + (host.dir / "node12/DOOR32.SYS")});
  EXPECT_EQ(door->Wait(kBound), 1);
  EXPECT_NE(host.Output().find("DOOR32.SYS: cannot be read: No such file or directory"), std::string::npos)
      << host.Output();
}

// The host options come off the command line first; the door's switches and their errors stay.
TEST(BbsHost, HostOptionsAndTheDoorsOwnSwitches) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string output;    // on standard output or error
    std::string snapshot;  // on the local screen
    std::vector<std::string> environment = {};
  } cases[] = {
      {{"--help"}, 0, "--dropfile=PATH", ""},
      {{"--version", "-N12"}, 0, "quorvelin 1.0", ""},
      {{"--dropfile=node.drop"}, 1, "quorvelin: node.drop: the kind of drop file is not in its name", ""},
      {{"--dropfile=TOOLS"}, 1, "quorvelin: TOOLS: not a drop file: it is a directory", ""},
      {{"--dropfile=/srv/bbs/node.drop"}, 1, "quorvelin: /srv/bbs/node.drop: cannot be read", ""},
      {{"--help"}, 0, "--dropfile=PATH", "", {"QUORVELIN_DROPFILE=/srv/bbs/node.drop"}},
      {{"--bogus", "-X"}, 0, "", "NO DROPFILE"},  // switches of other letters are ignored, as before
      {{"--door-args=1", "bogus"}, 1, "", "ERROR #1 Unknown or incorrect argument on command line."},
      {{"-N1", "DOOR32.SYS"}, 1, "", "ERROR #1 Unknown or incorrect argument on command line."},
      {{"--dropfile=DORINFO1.DEF", "-N12"}, 2, "", "ERROR #2 Invalid or missing value in -N:x."},
  };
  for (const Case& c : cases) {
    SmallHost host;
    host.dir.Write("door/DORINFO1.DEF", DorInfo1Def());
    host.dir.Write("door/node.drop", DorInfo1Def());
    auto door = host.Start(c.args, {}, -1, c.environment);
    EXPECT_EQ(door->Wait(kBound), c.exitCode) << c.args[0];
    EXPECT_NE(host.Output().find(c.output), std::string::npos) << c.args[0] << ": " << host.Output();
    EXPECT_NE(host.Snapshot().find(c.snapshot), std::string::npos) << c.args[0] << ": " << host.Snapshot();
  }
}

// What `make install` puts under a prefix, run from there: the door on the demo board with the
// example configuration, the tools, and the manual pages, which name the prefix's files.
TEST(Installed, TheDoorRunsTheDemoBoardAndTheManualPagesRender) {
  testkit::TempDir dir;
  const std::string prefix = "/opt/quorvelin", root = dir / "staging" + prefix;
  const std::string script = std::string(QV_SOURCE_DIR) + "/scripts/install-tree";
  ASSERT_EQ(std::system((script + " " QV_BUILD_DIR " " + prefix + " " + (dir / "staging")).c_str()), 0);
  const std::string path = dir.Write("node1/DOOR.SYS", DoorSys("42"));
  auto [callerEnd, hostEnd] = testkit::TcpPair();
  Line line(callerEnd);
  DoorProcess door(root + "/bin/quorvelin", {"--dropfile=" + path},
                   {"QUORVELIN_CONFIG=" + root + "/share/quorvelin/quorvelin.ini"}, root + "/share/quorvelin/demo",
                   dir / "door-output.txt", {}, hostEnd);
  close(hostEnd);
  // The board's name from the example configuration.
  ASSERT_TRUE(line.Sees("Welcome to The Amber Lantern", false))
      << line.terminal.Screen() << dir.Read("door-output.txt");
  line.caller.Send("\x1b");
  EXPECT_EQ(door.Wait(kBound), 0) << dir.Read("door-output.txt");
  // The tools run from there too.
  const std::string drop = root + "/bin/quorvelin-drop", console = root + "/bin/quorvelin-console";
  const std::string made = dir / "VRXDOOR.DA0";
  EXPECT_EQ(std::system((drop + " make " + root + "/share/quorvelin/demo/drop.ini " + made + " && " + drop + " show " +
                         made + " >" + (dir / "shown.ini") + " && QUORVELIN_WATCH=" + (dir / "watch") + " " + console +
                         " list >" + (dir / "nodes.txt"))
                            .c_str()),
            0);
  EXPECT_NE(dir.Read("shown.ini").find("userName = Ada Lovelace"), std::string::npos) << dir.Read("shown.ini");
  EXPECT_NE(dir.Read("nodes.txt").find("no node can be watched"), std::string::npos) << dir.Read("nodes.txt");
  // The door hands `quorvelin check` to its program in libexec.
  EXPECT_EQ(
      std::system((root + "/bin/quorvelin check " + root + "/share/quorvelin/demo >" + (dir / "check.txt")).c_str()), 0)
      << dir.Read("check.txt");

  struct Page {
    std::string name;
    std::vector<std::string> texts;
  } pages[] = {
      {"quorvelin.1",
       {"HOST OPTIONS", "--dropfile=PATH", "SWITCHES", "LINES", "ENVIRONMENT", "CONFIGURATION FILE", "EXIT STATUS",
        prefix + "/share/quorvelin/demo"}},
      {"quorvelin-drop.1", {"make DESCRIPTION.ini FILE", "EXIT STATUS", prefix + "/share/quorvelin/demo/drop.ini"}},
      {"quorvelin-console.1", {"quorvelin-console NODE", "QUORVELIN_WATCH", "EXIT STATUS"}},
  };
  for (const Page& page : pages) {
    const testkit::CommandRun man =
        testkit::RunCommand("MANWIDTH=80 man --warnings -l " + root + "/share/man/man1/" + page.name + " 2>&1");
    EXPECT_EQ(man.exitCode, 0) << man.output;
    const std::string& shown = man.output;
    for (const std::string& text : page.texts)
      EXPECT_NE(shown.find(text), std::string::npos) << page.name << ": " << text;
    // groff's own: "troff:<file>:LINE: warning: ..." (quorvelin(1) itself says "error|warning:").
    EXPECT_EQ(shown.find(": warning:"), std::string::npos) << shown;
  }

  ASSERT_EQ(std::system((script + " --remove " + prefix + " " + (dir / "staging")).c_str()), 0);
  for (const char* file : {"bin/quorvelin", "bin/quorvelin-drop", "bin/quorvelin-console", "libexec/quorvelin",
                           "share/man/man1/quorvelin.1", "share/man/man1/quorvelin-drop.1",
                           "share/man/man1/quorvelin-console.1", "share/quorvelin", "share/doc/quorvelin"})
    EXPECT_FALSE(std::filesystem::exists(root + "/" + file)) << file;
}

}  // namespace
}  // namespace qv
