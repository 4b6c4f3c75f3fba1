// The built door started as a host starts it: a temporary home named by VRXHOME, drive C:
// mapped to a temporary directory, no local console, the screen snapshot read after the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/board/dos_files.h"
#include "testkit/door_process.h"
#include "testkit/fake_clock.h"
#include "testkit/run_program.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

using testkit::RunProgramFile;
using testkit::Spawn;
using testkit::TempDir;
using testkit::WaitFor;
using testkit::WaitsInPoll;

const std::string kDropTool = std::string(QV_BUILD_DIR) + "/quorvelin-drop";

class DoorE2e : public ::testing::Test {
 protected:
  // The door with the switches; its exit code. The snapshot is read into screen.
  int Door(const std::vector<std::string>& switches = {}) {
    std::filesystem::remove(work / "snap.txt");
    env_ = Environment();
    const int code = RunProgramFile(QV_DOOR_PATH, switches, env_, work.path().string());
    ReadSnapshot();
    return code;
  }
  // The door started; it runs on while the test goes on.
  pid_t StartDoor() {
    std::filesystem::remove(work / "snap.txt");
    env_ = Environment();
    return Spawn(QV_DOOR_PATH, {}, env_, work.path().string());
  }
  void ReadSnapshot() {
    std::istringstream snapshot(work.Read("snap.txt"));
    screen.clear();
    for (std::string line; std::getline(snapshot, line) && line != "--";) screen.push_back(line);
  }
  // A host record file made by quorvelin-drop from its INI description.
  void MakeRecord(const std::string& name, const std::string& ini) {
    const std::string description = work.Write(name + ".ini", ini);
    ASSERT_EQ(RunProgramFile(kDropTool, {"make", description, home / name}, {}, work.path().string()), 0) << ini;
  }
  std::string Screen() const {
    std::string all;
    for (const std::string& line : screen) all += line + "\n";
    return all;
  }
  bool OnScreen(const std::string& text) const { return Screen().find(text) != std::string::npos; }
  void SetTimeLeft(int minutes) {
    ASSERT_EQ(RunProgramFile(kDropTool, {"set", home / "VRXDOOR.DA0", "timeLeft=" + std::to_string(minutes)}, {}, "/"),
              0);
  }
  int16_t TimeLeftIn(const std::string& name) {
    const std::string bytes = home.Read(name);
    return static_cast<int16_t>(static_cast<uint8_t>(bytes.at(1317)) | static_cast<uint8_t>(bytes.at(1318)) << 8);
  }

  std::vector<std::string> Environment() const {
    // The home as drive H:, so that VRXHOME fits its 79 characters however long TMPDIR is.
    return {"VRXHOME=H:\\",
            "QUORVELIN_DRIVE_H=" + home.path().string(),
            "QUORVELIN_DRIVE_C=" + drive.path().string(),
            "QUORVELIN_CONSOLE=none",
            "QUORVELIN_SNAPSHOT=" + (work / "snap.txt"),
            "QUORVELIN_WATCH=" + (work / "watch")};
  }

  TempDir home, drive, work;
  std::vector<std::string> screen;

 private:
  std::vector<std::string> env_;
};

const char kCaller[] = "[drop]\nuserName = Test Caller\ntimeLeft = 30\nansiFlag = 1\nlocalFlag = 1\nscreenLines = 25\n";

TEST_F(DoorE2e, WithoutADropFileTheBannerAndTheLine) {
  EXPECT_EQ(Door(), 0);
  ASSERT_GE(screen.size(), 7u);
  EXPECT_NE(screen[3].find("QUORVELIN v1.o"), std::string::npos);
  EXPECT_EQ(screen[5].substr(0, 12), "NO DROPFILE!");
}

TEST_F(DoorE2e, HelpAndSwitchErrors) {
  struct Case {
    std::vector<std::string> switches;
    int code;
    const char* text;
  } cases[] = {
      {{"-?"}, 0, "Valid command line switches"},
      {{"/?", "junk"}, 0, "-?  This help screen switch"},
      {{"junk", "-?"}, 1, "ERROR #1 Unknown or incorrect argument on command line."},
      {{"-"}, 1, "ERROR #1 "},
      {{"-N:3"}, 2, "ERROR #2 Invalid or missing value in -N:x. \"x\" should be 0..9"},
      {{"-N"}, 2, "ERROR #2 "},
      {{"-N12"}, 2, "ERROR #2 "},
      {{"-X"}, 0, "NO DROPFILE!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Door(c.switches), c.code) << c.switches[0];
    EXPECT_TRUE(OnScreen(c.text)) << c.switches[0] << "\n" << Screen();
  }
}

TEST_F(DoorE2e, NodeSwitchReadsThatNodesFilesAndShowsTheBulletinVariant) {
  drive.Write("TOOLS/BULL03.ANS", "ansi bulletin\r\n");
  drive.Write("TOOLS/BULL03.ASC", "plain bulletin\r\n");
  MakeRecord("VRXDOOR.DA3", std::string(kCaller) + "doorArguments = 3 and more\n");
  struct Case {
    std::vector<std::string> switches;
    const char* shown;
  } cases[] = {{{"-N3"}, "ansi bulletin"},
               {{"-N3", "-a"}, "plain bulletin"},
               {{"-n3", "-ANSI"}, "plain bulletin"},
               {{}, "NO DROPFILE!"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Door(c.switches), 0);
    EXPECT_TRUE(OnScreen(c.shown)) << Screen();
  }
  const int16_t left = TimeLeftIn("VRXDOOR.DA3");  // node 3's drop file is the one written back
  EXPECT_TRUE(left == 30 || left == 29) << left;
  EXPECT_FALSE(std::filesystem::exists(home / "VRXDOOR.DA0"));
}

TEST_F(DoorE2e, RunModesOutsideTheBulletinsShowNothing) {
  drive.Write("TOOLS/BULL01.ASC", "one\r\n");
  for (const char* mode : {"11", "-2", "32767"}) {
    MakeRecord("VRXDOOR.DA0", std::string(kCaller) + "doorArguments = " + mode + "\n");
    EXPECT_EQ(Door(), 0) << mode;
    EXPECT_EQ(Screen().find_first_not_of(" \n"), std::string::npos) << mode << "\n" << Screen();
  }
}

TEST_F(DoorE2e, TheDropFileComesBackWithOnlyTheTimeChanged) {
  drive.Write("TOOLS/BULL01", "bulletin\r\n");
  MakeRecord("VRXDOOR.DA0", std::string(kCaller) +
                                "doorArguments = 1\n[bytes]\n130 = 01 02 03\n1163 = FF FE\n1320 = AA BB\n"
                                "1385 = 55\n1703 = 77\n");
  const std::string before = home.Read("VRXDOOR.DA0");
  EXPECT_EQ(Door({"-T"}), 0);
  EXPECT_EQ(home.Read("VRXDOOR.DA0"), before);  // time limit off: unchanged, to the byte
  SetTimeLeft(77);
  EXPECT_EQ(Door(), 0);
  // Time limit on: rewritten from the clock, 77 less the minutes the run took.
  const int16_t left = TimeLeftIn("VRXDOOR.DA0");
  EXPECT_TRUE(left == 77 || left == 76) << left;
  std::string after = home.Read("VRXDOOR.DA0");
  after[1317] = before[1317];
  after[1318] = before[1318];
  EXPECT_EQ(after, before);
}

TEST_F(DoorE2e, AMissingMenuFileGivesTheReportScreenForCode2) {
  drive.MakeDir("TOOLS");
  MakeRecord("VRXDOOR.DA0", std::string(kCaller) + "doorArguments = menu\n");
  EXPECT_EQ(Door(), 0);
  EXPECT_TRUE(OnScreen("  ZiNDOR has intercepted a run-time error!")) << Screen();
  EXPECT_TRUE(OnScreen("  DOS ERROR: File not found")) << Screen();
  EXPECT_TRUE(OnScreen("  namely: ")) << Screen();
}

TEST_F(DoorE2e, ADropFileLockedByTheHostIsTreatedAsAbsentAndKeptAsItIs) {
  MakeRecord("VRXDOOR.DA0", std::string(kCaller) + "doorArguments = 1\n");
  const std::string before = home.Read("VRXDOOR.DA0");
  testkit::FakeClock clock;
  std::array<std::string, 26> drives;
  drives['H' - 'A'] = home.path().string();  // a DOS name that fits however long TMPDIR is
  host::LinuxDos hostDos(clock, drives);
  DosHandle held;
  ASSERT_EQ(hostDos.Open("H:\\VRXDOOR.DA0", 0x12, held), 0);  // deny read and write
  EXPECT_EQ(Door(), 0);
  EXPECT_TRUE(OnScreen("NO DROPFILE!"));
  hostDos.Close(held);
  EXPECT_EQ(home.Read("VRXDOOR.DA0"), before);
}

TEST_F(DoorE2e, AFaultEndsThroughTheReportScreen) {
  std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/demo/TOOLS", drive / "TOOLS");
  MakeRecord("VRXDOOR.DA0", std::string(kCaller) + "doorArguments = 0\n");
  struct Case {
    int signal;
    const char* line;
  } cases[] = {{SIGFPE, "  FATAL ERROR: Division by zero"},
               {SIGSEGV, "  FATAL ERROR: Bad pointer operation"},
               {SIGBUS, "  FATAL ERROR: Bad pointer operation"},
               {SIGILL, "  FATAL ERROR: Unkown."}};
  for (const Case& c : cases) {
    const pid_t door = StartDoor();
    ASSERT_TRUE(WaitsInPoll(door));  // in the menu, waiting for a key
    kill(door, c.signal);
    EXPECT_EQ(WaitFor(door), 0);
    ReadSnapshot();
    EXPECT_TRUE(OnScreen(c.line)) << Screen();
    EXPECT_TRUE(OnScreen("  ZiNDOR has intercepted a run-time error!"));
  }
}

// Outside input the door must survive: each gives the designed behaviour, exit code 0.
TEST_F(DoorE2e, BadDropFiles) {
  std::mt19937 random(4);
  std::string noise(1704, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string large(100 * 1024, '\0');
  for (char& c : large) c = static_cast<char>(random());
  large[1383] = 1;  // local call
  std::string longTexts(1704, 'x');
  for (int offset : {0, 31, 78, 94, 103, 112, 121, 1205, 1322}) longTexts[offset] = '\xFF';
  longTexts[1323] = '1';  // the door arguments' first word, 255 characters of them
  longTexts[1324] = ' ';
  longTexts[1383] = 1;
  drive.Write("TOOLS/BULL01", "bulletin\r\n");
  struct Case {
    const char* what;
    std::string bytes;
    bool read;
  } cases[] = {{"random bytes", noise, true},
               {"10 bytes", std::string(10, '\x01'), false},
               {"100 KB", large, true},
               {"length bytes of 255", longTexts, true}};
  for (const Case& c : cases) {
    home.Write("VRXDOOR.DA0", c.bytes);
    EXPECT_EQ(Door(), 0) << c.what << "\n" << Screen();
    EXPECT_EQ(OnScreen("NO DROPFILE!"), !c.read) << c.what;
    std::string after = home.Read("VRXDOOR.DA0");
    ASSERT_EQ(after.size(), c.bytes.size()) << c.what;
    if (after.size() > 1318) after[1317] = c.bytes[1317], after[1318] = c.bytes[1318];
    EXPECT_EQ(after, c.bytes) << c.what;
  }
  EXPECT_TRUE(OnScreen("bulletin"));
}

TEST_F(DoorE2e, Sigusr1WritesTheSnapshotWhileItRunsAndSigintIsTheSysopsCtrlBreak) {
  std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/demo/TOOLS", drive / "TOOLS");
  MakeRecord("VRXDOOR.DA0", std::string(kCaller) + "doorArguments = 0\n");
  const pid_t door = StartDoor();
  ASSERT_TRUE(WaitsInPoll(door));  // in the menu, waiting for a key
  kill(door, SIGUSR1);
  // Written at the door's next idle point, within a tick.
  for (int tries = 0; tries < 2000 && !std::filesystem::exists(work / "snap.txt"); ++tries) usleep(5000);
  ReadSnapshot();
  EXPECT_TRUE(OnScreen("Pick a bulletin")) << Screen();
  kill(door, SIGINT);
  EXPECT_EQ(WaitFor(door), 255);
  ReadSnapshot();
  EXPECT_TRUE(OnScreen("^C")) << Screen();
}

// At rest the door sleeps until its watchdogs' next moment (here the next minute, for the time
// limit), and a signal ends the sleep: the snapshot is written at once, not at the next wake-up.
TEST_F(DoorE2e, AtRestTheDoorSleepsToItsWatchdogsNextMomentAndASignalEndsItsSleep) {
  std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/demo/TOOLS", drive / "TOOLS");
  MakeRecord("VRXDOOR.DA0", std::string(kCaller) + "doorArguments = 0\n");
  const pid_t door = StartDoor();
  ASSERT_TRUE(WaitsInPoll(door));
  // Each sleep that ends is a voluntary context switch; the door sleeps nowhere but in ppoll().
  auto wakeUps = [door] {
    std::ifstream status("/proc/" + std::to_string(door) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) return std::stoul(line.substr(24));
    return 0ul;
  };
  const unsigned long before = wakeUps();
  sleep(3);
  EXPECT_LE(wakeUps() - before, 2u);  // a minute may begin meanwhile; a look every second: 3
  std::filesystem::remove(work / "snap.txt");
  const auto signalled = std::chrono::steady_clock::now();
  kill(door, SIGUSR1);
  for (int tries = 0; tries < 1000 && !std::filesystem::exists(work / "snap.txt"); ++tries) usleep(1000);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(500));
  kill(door, SIGTERM);
  EXPECT_EQ(WaitFor(door), 1);
}

TEST_F(DoorE2e, SigtermEndsThroughTheSessionEndWithCode1) {
  std::filesystem::copy(std::string(QV_SOURCE_DIR) + "/demo/TOOLS", drive / "TOOLS");
  MakeRecord("VRXDOOR.DA0", std::string(kCaller) + "doorArguments = 0\n");
  const auto before = std::filesystem::last_write_time(home / "VRXDOOR.DA0");
  const pid_t door = StartDoor();
  ASSERT_TRUE(WaitsInPoll(door));
  kill(door, SIGTERM);
  EXPECT_EQ(WaitFor(door), 1);
  // The session end ran: the drop file was written back, and the end snapshot taken.
  EXPECT_GT(std::filesystem::last_write_time(home / "VRXDOOR.DA0"), before);
  EXPECT_GE(TimeLeftIn("VRXDOOR.DA0"), 29);
  ReadSnapshot();
  EXPECT_TRUE(OnScreen("Pick a bulletin")) << Screen();
}

}  // namespace
}  // namespace qv
