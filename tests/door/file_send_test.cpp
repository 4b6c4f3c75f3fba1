#include "door/file_send.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/driver_table.h"
#include "door/keys.h"
#include "door/session.h"
#include "door/watchdogs.h"
#include "platform/platform.h"
#include "platform/sysop_view.h"
#include "testkit/test_door.h"

namespace qv {
namespace {

constexpr uint8_t kEsc = 27;

// A ZMODEM engine played by the test: it writes output, takes what it is given (no more than
// room at a time) and ends, with status, once it has read input's worth, or when it is told to.
struct FakeEngine {
  std::string output;
  size_t outputAt = 0;
  std::string input;
  // With the default the engine never ends by itself, since input cannot grow that long; 0 lets it
  // end as soon as its output has been read.
  size_t endAfterInput = SIZE_MAX;
  size_t room = SIZE_MAX;
  int status = 0;
  // Follows the lifetime of the FakeProgram, so false after a send means the engine object was
  // destroyed.
  bool running = false;
  std::vector<std::string> words;  // its program name and arguments
};

class FakeProgram : public Program {
 public:
  explicit FakeProgram(FakeEngine& engine) : engine_(engine) { engine_.running = true; }
  ~FakeProgram() override { engine_.running = false; }
  // May take less than it is offered, even nothing when room is 0; the sender has to offer the
  // rest again. With room 7, 5,120 bytes need at least 732 calls.
  size_t Write(const uint8_t* data, size_t size) override {
    size_t taken = std::min(size, engine_.room);
    engine_.input.append(reinterpret_cast<const char*>(data), taken);
    return taken;
  }
  // Hands out at most 1000 bytes a call, so 10,240 bytes take at least 11 reads. A count of 0
  // means only that nothing is left to read now; whether the engine is finished is for Ended to
  // say.
  size_t Read(uint8_t* data, size_t size) override {
    size_t count = std::min({size, engine_.output.size() - engine_.outputAt, size_t{1000}});
    engine_.output.copy(reinterpret_cast<char*>(data), count, engine_.outputAt);
    engine_.outputAt += count;
    return count;
  }
  // Both conditions must hold: all output read and enough input taken. Until then status is left
  // untouched.
  bool Ended(int& status) override {
    if (engine_.outputAt < engine_.output.size() || engine_.input.size() < engine_.endAfterInput) return false;
    status = engine_.status;
    return true;
  }

 private:
  FakeEngine& engine_;
};

struct FakePrograms : Programs {
  std::unique_ptr<Program> Start(const std::string& program, const std::vector<std::string>& arguments,
                                 std::string& error) override {
    engine.words = {program};
    engine.words.insert(engine.words.end(), arguments.begin(), arguments.end());
    if (!startable) {
      error = program + ": no such program";
      return nullptr;
    }
    return std::make_unique<FakeProgram>(engine);
  }
  bool ReadableFile(const std::string& path, uint64_t& size, std::string& problem) override {
    if (path != "/srv/files/demo.zip" && path != longPath) {
      problem = "No such file or directory";
      return false;
    }
    size = fileSize;
    return true;
  }
  bool SetLineTransparent(uint8_t comPort, bool on) override {
    switches.push_back(std::to_string(comPort) + (on ? " on" : " off"));
    return true;
  }

  FakeEngine engine;
  std::string longPath = "/srv/bbs/files/uploads/2024/" + std::string(60, 'n') + ".zip";
  bool startable = true;
  uint64_t fileSize = 0;
  std::vector<std::string> switches;
};

// Gives 256 bytes a round, so EveryByte(40) is 10,240 bytes. Control characters, 0 and 255 are
// among them, which shows up any byte the path would swallow or translate. The counter is an int
// because a uint8_t would wrap before reaching 256.
std::string EveryByte(size_t times) {
  std::string bytes;
  for (size_t i = 0; i < times; ++i)
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

class FileSendTest : public testkit::DoorTest {
 protected:
  void SetUp() override {
    Remote();
    doorSession.checkCarrier = true;
    Platform platform = CurrentPlatform();
    platform.programs = &programs;
    InstallPlatform(platform);
    // The drain before the switch: the fake line keeps nothing back.
    driverTable.BufferStatus = [](PortRecord*, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                                  uint16_t& outUsed) { inFree = outFree = inUsed = outUsed = 0; };
    driverTable.UpdateLineStatus = [](PortRecord*) -> uint8_t { return 0x60; };
    // A send that never ends ends the test: the caller hangs up after a (fake) hour.
    AtSeconds(3600, [this] { line.carrier = false; });
  }

  // The caller's bytes once the send has begun (what came before is dropped).
  void CallerSends(const std::string& bytes) {
    // The lambda holds its own copy of bytes, because it runs later, inside Send().
    AtSeconds(0.5, [this, bytes] { line.Send(bytes); });
  }

  // Runs the send as a program, so an exit from deep inside it comes back here as exitCode. In
  // that case the assignment never happens and end stays kNotStarted, which is why the tests in
  // which the door exits look at exitCode instead of the result.
  FileSendEnd Send(const std::string& path = "/srv/files/demo.zip") {
    FileSendEnd end = FileSendEnd::kNotStarted;
    exitCode = TestDoor::Run([&] { end = SendFileToCaller(path); });
    return end;
  }

  FakePrograms programs;
  int exitCode = -1;
};

TEST_F(FileSendTest, EveryByteGoesBothWaysUnchangedAndTheLineIsTransparentMeanwhile) {
  programs.engine.output = EveryByte(40);
  programs.fileSize = programs.engine.output.size();
  const std::string answers = EveryByte(3);
  programs.engine.endAfterInput = answers.size();
  // Must not turn up in the engine's input, which is compared with answers alone below.
  line.Send("typed before");
  CallerSends(answers);
  EXPECT_EQ(Send(), FileSendEnd::kDone);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(programs.engine.words,
            (std::vector<std::string>{"sz", "--zmodem", "--binary", "--quiet", "--", "/srv/files/demo.zip"}));
  EXPECT_TRUE(line.sent == programs.engine.output) << "the engine's output reaches the caller unchanged";
  EXPECT_TRUE(programs.engine.input == answers) << "the caller's bytes reach the engine unchanged";
  EXPECT_FALSE(programs.engine.running);
  EXPECT_EQ(programs.switches, (std::vector<std::string>{"1 on", "1 off"}));
  // rfind from position 0 is a test of the beginning only; the duration that follows is left open.
  EXPECT_EQ(SysopNoticeText().rfind("file send: /srv/files/demo.zip sent, 10,240 bytes in ", 0), 0u)
      << SysopNoticeText();
}

TEST_F(FileSendTest, NeitherAHeldLineNorAFullEngineLosesAByte) {
  programs.engine.output = EveryByte(100);
  programs.fileSize = programs.engine.output.size();
  const std::string answers = EveryByte(20);
  programs.engine.endAfterInput = answers.size();
  // Both directions start blocked: the line opens at second 2 and the engine takes input from
  // second 3, 7 bytes at a time. At second 2.9 all 25,600 bytes of output are therefore out, while
  // none of the 5,120 bytes of answers has been taken.
  programs.engine.room = 0;
  line.canSend = false;
  CallerSends(answers);
  AtSeconds(2, [&] { line.canSend = true; });
  AtSeconds(3, [&] { programs.engine.room = 7; });
  std::string progress;
  AtSeconds(2.9, [&] { progress = SysopNoticeText(); });
  EXPECT_EQ(Send(), FileSendEnd::kDone);
  EXPECT_EQ(progress, "sending demo.zip 100% 25,600 bytes 12,946 cps 0:00 left, Esc cancels")
      << "the engine waits for its input";
  EXPECT_TRUE(line.sent == programs.engine.output);
  EXPECT_TRUE(programs.engine.input == answers);
}

// Kept outside the test because the console lambda captures nothing; it outlives a test, so it is
// cleared before use.
std::vector<KeyCode> consoleKeys;

TEST_F(FileSendTest, ALongNameLeavesTheFiguresWholeOnARowOfTheScreensWidth) {
  programs.engine.output = EveryByte(100);
  programs.fileSize = programs.engine.output.size();
  programs.engine.endAfterInput = 1;
  line.canSend = false;
  AtSeconds(1, [&] { line.canSend = true; });
  AtSeconds(3, [&] { line.Send("x"); });
  std::string progress;
  AtSeconds(2.9, [&] { progress = SysopNoticeText(); });
  EXPECT_EQ(Send(programs.longPath), FileSendEnd::kDone);
  EXPECT_LE(progress.size(), SysopView::kNoticeColumns) << progress;
  EXPECT_TRUE(progress.starts_with("sending ...nnn")) << progress;
  EXPECT_NE(progress.find(".zip 100% 25,600 bytes "), std::string::npos) << progress;
  EXPECT_TRUE(progress.ends_with(" cps 0:00 left, Esc cancels")) << progress;
  const std::string result = SysopNoticeText();
  EXPECT_LE(result.size(), SysopView::kNoticeColumns) << result;
  EXPECT_TRUE(result.starts_with("file send: ...nnn")) << result;
  EXPECT_NE(result.find(".zip sent, 25,600 bytes in 4 s, "), std::string::npos) << result;
  EXPECT_TRUE(result.ends_with(" cps")) << result;
}

TEST_F(FileSendTest, EscSendsTheAbortAndEndsTheEngine) {
  programs.engine.output = std::string(100, 'z');
  programs.engine.endAfterInput = 1;  // never: the caller sends nothing
  // The sysop's other keys go to the console meanwhile (its hang-up keys still end the call).
  consoleKeys.clear();
  sysopConsole = [](KeyCode& key) {
    consoleKeys.push_back(key);
    return true;
  };
  AtSeconds(1, [&] { PressKey('x'); });
  AtSeconds(2, [&] { PressKey(kEsc); });
  EXPECT_EQ(Send(), FileSendEnd::kCancelled);
  EXPECT_EQ(exitCode, 0);
  // Only the x is here: the Esc was used up by the send and not offered to the console.
  EXPECT_EQ(consoleKeys, (std::vector<KeyCode>{'x'}));
  EXPECT_FALSE(programs.engine.running);
  // Ten CAN bytes and ten backspaces, expected as the last twenty bytes the caller receives.
  const std::string abort = std::string(10, '\x18') + std::string(10, '\b');
  EXPECT_EQ(line.sent.substr(line.sent.size() - abort.size()), abort);
  EXPECT_EQ(programs.switches, (std::vector<std::string>{"1 on", "1 off"}));
  EXPECT_EQ(SysopNoticeText(), "file send: /srv/files/demo.zip cancelled by the sysop");
}

TEST_F(FileSendTest, ACallerWhoDropsEndsTheDoorAndTheEngine) {
  programs.engine.output = std::string(100, 'z');
  programs.engine.endAfterInput = 1;
  AtSeconds(5, [&] { line.carrier = false; });
  // The result is ignored, since the door exits with 99 from within the send. The engine must be
  // gone and the line switched back on that way out too.
  Send();
  EXPECT_EQ(exitCode, 99);
  EXPECT_FALSE(programs.engine.running);
  EXPECT_EQ(programs.switches, (std::vector<std::string>{"1 on", "1 off"}));
}

TEST_F(FileSendTest, TheCallersTimeRunningOutStopsTheSendBeforeItEndsTheCall) {
  programs.engine.output = std::string(100, 'z');
  programs.engine.endAfterInput = 1;  // never: the caller sends nothing
  DosTime now = platform::dos().GetTime();
  doorSession.startHour = now.hour;
  doorSession.startMinute = now.minute;
  // Counted from the present minute, so the time runs out long before the hang-up that SetUp
  // schedules after an hour, and exit code 0 instead of 99 tells the two apart.
  doorSession.minutesAllowed = 3;
  doorSession.checkTimeLimit = true;
  Send();
  EXPECT_EQ(exitCode, 0);
  EXPECT_FALSE(programs.engine.running);
  EXPECT_EQ(line.sent.find("Warning"), std::string::npos) << "no warning inside the protocol's stream";
  const std::string abort = std::string(10, '\x18') + std::string(10, '\b');
  size_t aborted = line.sent.find(abort), told = line.sent.find("Your time limit has expired");
  // Both texts must be found before their order is compared: npos is the largest size_t, so a
  // missing second text would pass the EXPECT_LT.
  ASSERT_NE(aborted, std::string::npos);
  ASSERT_NE(told, std::string::npos);
  EXPECT_LT(aborted, told);
  EXPECT_EQ(programs.switches, (std::vector<std::string>{"1 on", "1 off"})) << "the line back before the text";
}

// A receiver that stops reading in the middle of the file: the send is ended as an idle caller
// the inactivity time after the line last took a byte, the line given back, and the call ended.
TEST_F(FileSendTest, ACallerWhoStopsReadingIsEndedAsAnIdleCaller) {
  programs.engine.output = std::string(100000, 'z');
  programs.fileSize = programs.engine.output.size();
  programs.engine.endAfterInput = 1;
  uint64_t stalledAt = 0;
  AtSeconds(1, [&] {
    line.canSend = false;
    stalledAt = Now();
  });
  EXPECT_EQ(Send(), FileSendEnd::kNotStarted);  // the call ended inside the send
  EXPECT_EQ(exitCode, 0);
  const double idle = static_cast<double>(Now() - stalledAt) / 1e6;
  EXPECT_GE(idle, 179);  // the tick timers count a started second as one
  EXPECT_LT(idle, 182);
  EXPECT_FALSE(programs.engine.running);
  EXPECT_EQ(programs.switches, (std::vector<std::string>{"1 on", "1 off"}));
  EXPECT_EQ(line.dtrDrops, 1);
}

TEST_F(FileSendTest, AFailedSendSaysWhy) {
  // The status is 128 in each case, so the reason has to come from what the caller answered:
  // nothing, a header followed by eight CANs, or the header alone. The literals are split after
  // \x18 because a hex escape swallows every hex digit behind it, and the B and the digits that
  // follow would be taken as part of it.
  struct Case {
    const char* what;
    std::string answers;
    int status;
    std::string why;
  } cases[] = {
      {"no receiver", "", 128, "no ZMODEM receiver answered"},
      {"the receiver cancels",
       "**\x18"
       "B0100000023be50\r\x8a\x11" +
           std::string(8, '\x18'),
       128, "the caller's receiver cancelled"},
      {"another failure",
       "**\x18"
       "B0100000023be50\r\x8a\x11",
       128, "sz ended with status 128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Input adds up over sends. Without a new engine the 29 bytes of the second case would already
    // satisfy the 21 that the third waits for, and it would end before its own answer came.
    programs.engine = FakeEngine{};
    programs.engine.endAfterInput = c.answers.size();
    programs.engine.status = c.status;
    CallerSends(c.answers);
    EXPECT_EQ(Send(), FileSendEnd::kFailed);
    EXPECT_EQ(SysopNoticeText(), "file send: /srv/files/demo.zip failed: " + c.why);
  }
}

TEST_F(FileSendTest, NothingStartsWithoutACallerAFileOrTheEngine) {
  EXPECT_EQ(Send("/srv/files/missing.zip"), FileSendEnd::kNotStarted);
  EXPECT_EQ(SysopNoticeText(), "file send: /srv/files/missing.zip: No such file or directory");
  programs.startable = false;
  EXPECT_EQ(Send(), FileSendEnd::kNotStarted);
  EXPECT_EQ(SysopNoticeText(), "file send: cannot start sz: no such program");
  // One pair for the two attempts so far, the missing file and the engine that would not start.
  EXPECT_EQ(programs.switches, (std::vector<std::string>{"1 on", "1 off"})) << "the line back as it was";
  doorSession.localMode = true;
  EXPECT_EQ(Send(), FileSendEnd::kNotStarted);
  EXPECT_EQ(SysopNoticeText(), "file send: no caller in a local session");
  EXPECT_TRUE(line.sent.empty());
}

}  // namespace
}  // namespace qv
