/*
 * Runs the door's start-up with different command lines, VRXHOME values and host files, and checks
 * the session it leaves. Start puts a DOS with the given parameters in place of the fixture's, on
 * the same directory and clock, and runs StartDoorSession through RunProgram, so the exit code is
 * the one the program would give. Tests write the host files first, call Start and then read
 * doorSession, the screen or the disk. The session is global and outlives a Start, so loops that
 * compare cases set it back to a fresh one before each.
 */
#include "door/session.h"

#include <stdlib.h>

#include <memory>

#include "door/host_files.h"
#include "door/output.h"
#include "door/session_end.h"
#include "platform/host/board/dos_files.h"
#include "support/exit_chain.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

using testkit::DoorTest;

// The door's start-up on the test machine with a command line and VRXHOME, as the program runs
// it: through the exit chain, so the session end runs after it.
class SessionTest : public DoorTest {
 protected:
  // The environment belongs to the whole process, so the destructor takes the variable out again
  // before another test runs.
  SessionTest() { setenv("VRXHOME", "C:\\", 1); }
  ~SessionTest() override {
    unsetenv("VRXHOME");
    // dos_ is still set only when Start did not get to its end. The platform then still points to
    // that DOS and has to be put back before the DOS is destroyed.
    if (dos_) InstallPlatform(withoutParameters_);
  }
  // Drive C, index 2, is the test's own directory, so files written through pc.dir are those the
  // start-up finds.
  int Start(std::vector<std::string> parameters) {
    std::array<std::string, 26> drives;
    drives[2] = pc.dir.path().string();
    withoutParameters_ = CurrentPlatform();
    dos_ = std::make_unique<host::LinuxDos>(pc.clock, drives, std::move(parameters));
    // A copy in which only the DOS is replaced; the clock and the screen stay the fixture's.
    Platform platform = withoutParameters_;
    platform.dos = dos_.get();
    InstallPlatform(platform);
    const int code = RunProgram(+[]() -> int {
      StartDoorSession();
      return 0;
    });
    // Put back before dos_ is released, because the installed platform holds a bare pointer to it.
    InstallPlatform(withoutParameters_);
    dos_.reset();
    return code;
  }
  void WriteDrop(const DropFileRecord& drop, const std::string& name = "VRXDOOR.DA0") {
    pc.dir.Write(name, std::string(reinterpret_cast<const char*>(drop.bytes.data()), drop.bytes.size()));
  }
  void WriteHost(const HostConfigRecord& host, const std::string& name = "VRXMAIN.CF0") {
    pc.dir.Write(name, std::string(reinterpret_cast<const char*>(host.bytes.data()), host.bytes.size()));
  }
  // Sets the flags by their offsets in the record. A negative timeLeft is allowed and goes into
  // the file as it is.
  static DropFileRecord Caller(bool ansi, bool local, int16_t timeLeft = 30) {
    DropFileRecord drop;
    SetRecordText(drop.bytes, 0, "Ann Caller");
    drop.bytes[1319] = ansi;
    drop.bytes[1383] = local;
    drop.setTimeLeft(timeLeft);
    return drop;
  }

 private:
  std::unique_ptr<host::LinuxDos> dos_;
  Platform withoutParameters_;
};

TEST_F(SessionTest, SwitchesOverrideTheDropFile) {
  WriteDrop(Caller(true, false));
  // A switch may begin with - or /, and its letter may be small. -ANSI works like -A: both turn
  // off the ansi flag that the drop file sets.
  struct Case {
    std::vector<std::string> switches;
    bool ansi, localMode, checkTimeLimit, quietMode, directVideo;
  } cases[] = {
      {{}, true, true, true, false, true},  // no host file: local whatever the drop file says
      {{"-A"}, false, true, true, false, true},
      {{"-ANSI", "/t"}, false, true, false, false, true},
      {{"-q", "/D", "-X", "-Local"}, true, true, true, true, false},
  };
  for (const Case& c : cases) {
    // Without a fresh session a switch of the case before would still be in force.
    doorSession = DoorSession{};
    EXPECT_EQ(Start(c.switches), 0) << c.switches.size();
    const DoorSession& s = doorSession;
    EXPECT_TRUE(s.dropFileRead);
    EXPECT_EQ(s.ansi, c.ansi) << c.switches.size();
    EXPECT_EQ(s.localMode, c.localMode);
    EXPECT_FALSE(s.checkCarrier);
    EXPECT_EQ(s.checkTimeLimit, c.checkTimeLimit);
    EXPECT_EQ(s.quietMode, c.quietMode);
    EXPECT_EQ(s.directVideo, c.directVideo);
    EXPECT_EQ(pc.machine.screen().directVideo(), c.directVideo);
    EXPECT_EQ(s.port, nullptr);
  }
}

TEST_F(SessionTest, ARemoteDropFileWithLocalSwitchOpensNoPort) {
  WriteDrop(Caller(true, false));
  // A session without a host file is local anyway. With one present and a remote caller in the
  // drop file, only the -L switch can have made it local.
  WriteHost(HostConfigRecord{});
  EXPECT_EQ(Start({"-L"}), 0);
  EXPECT_TRUE(doorSession.hostConfigRead);
  EXPECT_TRUE(doorSession.localMode);
  EXPECT_FALSE(doorSession.checkCarrier);
  EXPECT_EQ(doorSession.port, nullptr);
}

TEST_F(SessionTest, NodeSwitchNamesTheHostFiles) {
  // The last character of the file names is the node number, so these files are found for node 3
  // only.
  WriteDrop(Caller(false, true, 11), "VRXDOOR.DA3");
  HostConfigRecord host;
  SetRecordText(host.bytes, 501, "Node three");
  WriteHost(host, "VRXMAIN.CF3");
  struct Case {
    const char* node;
    uint8_t number;
    bool read;
  } cases[] = {{"-N3", 3, true}, {"/n3", 3, true}, {"-Nx", 0, false}, {"-N0", 0, false}};
  // A node value that is no digit leaves node 0, just as -N0 does. Its files would end in 0 and
  // none were written, so nothing is read.
  for (const Case& c : cases) {
    doorSession = DoorSession{};
    EXPECT_EQ(Start({c.node}), 0);
    EXPECT_EQ(doorSession.nodeNumber, c.number) << c.node;
    EXPECT_EQ(doorSession.dropFileRead, c.read) << c.node;
    EXPECT_EQ(doorSession.hostConfigRead, c.read) << c.node;
  }
  // The loop ended on a node without files, so node 3 is started once more to look at what was
  // read.
  EXPECT_EQ(Start({"-N3"}), 0);
  EXPECT_EQ(doorSession.minutesAllowed, 11);
  EXPECT_EQ(doorSession.hostConfig.boardName(), "Node three");
}

TEST_F(SessionTest, SwitchErrorsAndHelpEndTheProgram) {
  // Parameters are taken in order and the first that ends the program decides: -? before bad gives
  // the help and code 0, bad before -? gives error 1. For an error the code is also the number in
  // its message.
  struct Case {
    std::vector<std::string> switches;
    int code;
    const char* line;
  } cases[] = {
      {{"-?", "bad"}, 0, " Valid command line switches for all doors written with ZiNDOR Version 2.66"},
      {{"bad", "-?"}, 1, "ERROR #1 Unknown or incorrect argument on command line."},
      {{"x"}, 1, "ZiNDOR 2.66: Abnormal termination."},
      {{"-N:3"}, 2, "ERROR #2 Invalid or missing value in -N:x. \"x\" should be 0..9"},
      {{"-N12"}, 2, "Use /? or -? for help with command line switches..."},
  };
  for (const Case& c : cases) {
    pc.machine.screen().ClrScr();
    EXPECT_EQ(Start(c.switches), c.code) << c.switches[0];
    bool found = false;
    // The screen is searched because the expected line does not stand on the same row in each
    // case.
    for (int row = 1; row <= 25; ++row) found = found || Row(row) == c.line;
    EXPECT_TRUE(found) << c.switches[0];
    EXPECT_FALSE(doorSession.dropFileRead);
  }
  // The help's footer is one line of 80 characters.
  pc.machine.screen().ClrScr();
  Start({"-?"});
  EXPECT_EQ(Row(13).size(), 80u);
  EXPECT_EQ(Row(13).substr(0, 26), " " + std::string(25, '\xC4'));
}

TEST_F(SessionTest, HomeDirectoryFromVrxHome) {
  // 1704 bytes is the length of a whole record; zeros are enough, since only finding and reading
  // it is checked.
  pc.dir.Write("HOME/VRXDOOR.DA0", std::string(1704, '\0'));
  struct Case {
    const char* value;
    // A backslash is added where the value lacks one. With the variable unset the directory is
    // empty and the drop file is not found.
    std::string home;
  } cases[] = {{"C:\\HOME\\", "C:\\HOME\\"}, {"C:\\HOME", "C:\\HOME\\"}, {nullptr, ""}};
  for (const Case& c : cases) {
    if (c.value)
      setenv("VRXHOME", c.value, 1);
    else
      unsetenv("VRXHOME");
    doorSession = DoorSession{};
    Start({});
    EXPECT_EQ(doorSession.homeDirectory, c.home);
    EXPECT_EQ(doorSession.dropFileRead, c.value != nullptr);
  }
  setenv("VRXHOME", std::string(100, 'D').c_str(), 1);
  Start({});
  // 100 characters are cut to 79, and no backslash follows the cut value.
  EXPECT_EQ(doorSession.homeDirectory, std::string(79, 'D'));
}

TEST_F(SessionTest, ADropFileWithoutHostFileGetsTheDefaultColourSequences) {
  WriteDrop(Caller(true, true, -5));
  pc.clock.SetTime(21, 47);
  EXPECT_EQ(Start({}), 0);
  // A negative time left is taken over as it stands and not raised to 0.
  EXPECT_EQ(doorSession.minutesAllowed, -5);
  EXPECT_EQ(doorSession.startHour, 21);
  EXPECT_EQ(doorSession.startMinute, 47);
  const char* expected[] = {"\x1b[0;37m", "\x1b[0;1;34m", "\x1b[0;1;37m", "\x1b[0;34m", "\x1b[0;1;33m", "\x1b[0;1;36m"};
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(doorSession.hostConfig.colourSequence(k), expected[k - 1]) << k;
  // Code 53 becomes colour sequence 3 of the defaults above, and the text after the code is kept.
  std::string text = "|53x";
  ExpandPipeCodes(text);
  EXPECT_EQ(text, "\x1b[0;1;37mx");
}

TEST_F(SessionTest, HostFilesShorterThanARecordAreAbsent) {
  const DropFileRecord drop = Caller(true, true);
  // One byte short of a record, which is enough for the file to count as absent.
  pc.dir.Write("VRXDOOR.DA0", std::string(reinterpret_cast<const char*>(drop.bytes.data()), 1703));
  pc.dir.Write("VRXMAIN.CF0", std::string(100, 'x'));
  EXPECT_EQ(Start({}), 0);
  EXPECT_FALSE(doorSession.dropFileRead);
  EXPECT_FALSE(doorSession.hostConfigRead);
  EXPECT_EQ(pc.dir.Read("VRXDOOR.DA0").size(), 1703u);  // and not written at the end
}

TEST_F(SessionTest, TheLocalScreenIsNotedAndPutBackAtTheEnd) {
  Screen& screen = pc.machine.screen();
  // The mode and colour are set before the start-up, which has to note them as the state to return
  // to.
  screen.SetVideoMode(7);
  screen.SetTextAttr(0x1E);
  EXPECT_EQ(Start({}), 0);
  EXPECT_TRUE(doorSession.monochrome);
  EXPECT_EQ(doorSession.consoleColours, (std::array<uint8_t, 3>{0, 0, 15}));
  EXPECT_EQ(doorSession.savedTextAttr, 0x1E);
  // The session end has already run once inside Start. The screen is now changed as a door might
  // leave it, and a direct call shows that the noted state comes back.
  screen.SetVideoMode(3);
  screen.SetTextAttr(0x07);
  SessionExitProc();
  EXPECT_EQ(screen.VideoMode(), 7);
  EXPECT_EQ(screen.TextAttr(), 0x1E);
}

}  // namespace
}  // namespace qv
