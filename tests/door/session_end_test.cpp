/*
 * Checks what the end of a session leaves behind: the minutes and the host configuration written
 * back to disk, the local screen put back, and the report shown after a run-time error. The
 * fixture puts a drop file of 30 minutes on disk, sets the clock to 10:00 and reads the file. The
 * tests then move the clock or change the session and run SessionExitProc, by hand or from the
 * exit chain at the end of RunProgram. The last test needs no session and looks only at how an
 * error code becomes a class and a text.
 */
#include "door/session_end.h"

#include <array>
#include <new>
#include <string>

#include "door/host_files.h"
#include "door/session.h"
#include "platform/host/board/dos_files.h"
#include "support/exit_chain.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

using testkit::DoorTest;

class SessionEndTest : public DoorTest {
 protected:
  // The record must be on disk and the clock at 10:00 before ReadDropFile runs, because the
  // minutes used are counted from the moment of reading.
  void SetUp() override {
    doorSession.homeDirectory = "C:\\";
    DropFileRecord drop;
    drop.setTimeLeft(30);
    drop.bytes[1400] = 0x5A;  // a byte no field names
    WriteRecord("VRXDOOR.DA0", drop.bytes);
    pc.clock.SetTime(10, 0);
    ReadDropFile();
    ASSERT_TRUE(doorSession.dropFileRead);
  }
  // N comes from the record's own array, so the file gets the record's full length.
  template <std::size_t N>
  void WriteRecord(const std::string& name, const std::array<uint8_t, N>& bytes) {
    pc.dir.Write(name, std::string(reinterpret_cast<const char*>(bytes.data()), N));
  }
  // Reads the field by its offsets, low byte first, so a wrong offset in the record's accessors
  // would show here. Bytes 0x12 and 0x00 give 18.
  int16_t TimeLeftOnDisk() {
    const std::string bytes = pc.dir.Read("VRXDOOR.DA0");
    // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended and spilling into
    // the other half.
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[1317]) | static_cast<uint8_t>(bytes[1318]) << 8);
  }
};

TEST_F(SessionEndTest, TimeLeftIsWrittenBackFromTheClock) {
  doorSession.checkTimeLimit = true;  // as reading the drop file left it
  // Seconds don't count: 10:12:59 is 12 whole minutes after 10:00, which leaves 30 - 12 = 18.
  pc.clock.SetTime(10, 12, 59);
  SessionExitProc();
  EXPECT_EQ(TimeLeftOnDisk(), 18);
  // The write-back has to carry the whole record, so the byte set in SetUp must still be there.
  EXPECT_EQ(static_cast<uint8_t>(pc.dir.Read("VRXDOOR.DA0")[1400]), 0x5A);
}

// A call that outlasted its 30 minutes (no wait ran as they ran out) leaves no minutes, not fewer.
TEST_F(SessionEndTest, MinutesUsedPastTheEndAreWrittenBackAsNone) {
  doorSession.checkTimeLimit = true;
  // 30 - 32 would be -2; the value stored stops at 0.
  pc.clock.SetTime(10, 32);
  SessionExitProc();
  EXPECT_EQ(TimeLeftOnDisk(), 0);
}

TEST_F(SessionEndTest, WithoutTheTimeLimitTheTimeStaysAsItWas) {
  doorSession.checkTimeLimit = false;
  pc.clock.SetTime(10, 45);
  SessionExitProc();
  EXPECT_EQ(TimeLeftOnDisk(), 30);
}

TEST_F(SessionEndTest, AFileHeldByTheHostIsNotWrittenAndTheEndGoesOn) {
  doorSession.checkTimeLimit = true;
  doorSession.savedTextAttr = 0x1F;
  pc.clock.SetTime(10, 20);
  const std::string before = pc.dir.Read("VRXDOOR.DA0");
  std::array<std::string, 26> drives;
  drives['C' - 'A'] = pc.dir.path().string();  // a DOS name that fits however long TMPDIR is
  host::LinuxDos otherProgram(pc.clock, drives);
  DosHandle held;
  // Must succeed, or the test would prove nothing: the handle stays open while the session end
  // tries to write.
  ASSERT_EQ(otherProgram.Open("C:\\VRXDOOR.DA0", 0x12, held), 0);  // deny read and write
  SessionExitProc();
  otherProgram.Close(held);
  EXPECT_EQ(pc.dir.Read("VRXDOOR.DA0"), before);
  // The attribute put back shows that the session end went on after the write it could not do.
  EXPECT_EQ(pc.machine.screen().TextAttr(), 0x1F);
  EXPECT_EQ(doorSession.dropFile.timeLeft(), 10);  // still accounted in memory
}

TEST_F(SessionEndTest, TheHostConfigurationGoesBackAsItWasRead) {
  HostConfigRecord host;
  SetRecordText(host.bytes, 501, "Board");
  host.bytes[15210] = 0x99;
  WriteRecord("VRXMAIN.CF0", host.bytes);
  ReadHostConfig();
  ASSERT_TRUE(doorSession.hostConfigRead);
  // The file is blanked after it was read, so the bytes found at the end can only have come from
  // the record in memory.
  pc.dir.Write("VRXMAIN.CF0", std::string(HostConfigRecord::kSize, '\0'));
  SessionExitProc();
  EXPECT_EQ(pc.dir.Read("VRXMAIN.CF0"),
            std::string(reinterpret_cast<const char*>(host.bytes.data()), host.bytes.size()));
}

TEST_F(SessionEndTest, ARunTimeErrorShowsTheReportScreenAndEndsWithCode0) {
  struct Case {
    // A plain function pointer, so the bodies are lambdas without captures; the unary plus
    // converts them.
    int (*body)();
    const char* line;
  } cases[] = {
      {+[]() -> int { RunError(200); }, "  FATAL ERROR: Division by zero"},
      {+[]() -> int { throw std::bad_alloc(); }, "  FATAL ERROR: Heap overflow (Not enough memory to run)"},
      {+[]() -> int {
         LoadConference(5);  // no CONFER.CFG record 5
         return 0;
       },
       "  I/O ERROR: Disk read error, read past eof on Typed File"},
  };
  // The file holds a single record, so loading record 5 runs past its end and raises the read
  // error of the last case.
  pc.dir.Write("CONFER.CFG", std::string(ConferenceRecord::kSize, '\0'));
  for (const Case& c : cases) {
    doorSession.ansi = true;
    InstallExitProc(SessionExitProc);
    // The session end deals with the error itself: the run returns 0 and no error stays pending.
    EXPECT_EQ(RunProgram(c.body), 0) << c.line;
    EXPECT_FALSE(RunErrorPending());
    EXPECT_EQ(Row(2), "  ZiNDOR has intercepted a run-time error!");
    // Row 17, or lower where the program's path is long enough to wrap the lines naming it.
    const std::string box = "  " + std::string(7, '\xC4') + "[ ERROR INFORMATION ]" + std::string(37, '\xC4');
    // The search stops at row 23 so that the two rows below it, 24 and 25, are still on the
    // screen.
    int top = 17;
    while (top < 23 && Row(top) != box) ++top;
    EXPECT_EQ(Row(top), box);
    EXPECT_EQ(Row(top + 1), c.line);
    EXPECT_EQ(Row(top + 2), "  " + std::string(65, '\xC4'));
  }
}

// The codes sit on both sides of the class edges: 99 is a DOS error and 100 an I/O error, 149 an
// I/O error and 150 a critical one. A code can have a class but no text of its own, as 99, 149 and
// 216 show, so the two are checked apart.
TEST(ErrorLineTest, ClassesAndTexts) {
  struct Case {
    uint8_t code;
    const char* cls;
    const char* text;
  } cases[] = {
      {0, "UNKNOWN ERROR", "Unkown."},
      {2, "DOS ERROR", "File not found"},
      {99, "DOS ERROR", "Unkown."},
      {100, "I/O ERROR", "Disk read error, read past eof on Typed File"},
      {149, "I/O ERROR", "Unkown."},
      {150, "CRITICAL ERROR", "Disk is write-protected"},
      {162, "CRITICAL ERROR", "Hardware failure"},
      {203, "FATAL ERROR", "Heap overflow (Not enough memory to run)"},
      {216, "FATAL ERROR", "Unkown."},
      {250, "UNKNOWN ERROR", "Unkown."},
      {255, "UNKNOWN ERROR", "Unkown."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorClass(c.code), c.cls) << int(c.code);
    EXPECT_EQ(ErrorText(c.code), c.text) << int(c.code);
  }
}

}  // namespace
}  // namespace qv
