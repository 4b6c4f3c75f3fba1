// A remote session over a line of the software PC, through the real port drivers, on the fake
// clock: the watchdogs warn the caller, hang up by DTR and end the door.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "comm/port_layer.h"
#include "comm/uart_driver.h"
#include "door/keys.h"
#include "door/output.h"
#include "door/session.h"
#include "door/session_port.h"
#include "door/sysop_console.h"
#include "door/watchdogs.h"
#include "platform/machine/line.h"
#include "platform/machine/text_screen.h"
#include "platform/machine/transmit_pace.h"
#include "support/ansi_emulator.h"
#include "support/exit_chain.h"
#include "support/memory.h"
#include "testkit/memory_endpoint.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

constexpr uint8_t kFossil = 3;
constexpr uint64_t kMicrosPerTick = 1000000ull * 92 / 1675;

class RemoteSessionTest : public ::testing::TestWithParam<uint8_t> {
 public:
  RemoteSessionTest() {
    endpoint = testkit::AttachMemoryLine(tm.machine, 0);
    line = tm.machine.line(0);
    ResetExitChain();
    InitMemoryPolicy();
    StartAnsiEmulator();
    StartWatchdogs();
    portRegistry.fill(nullptr);
    uart::InitUartDriver();  // its interrupt slots all free
    sessionModem = nullptr;

    tm.clock.SetTime(10, 0, 30);
    doorSession = DoorSession{};
    doorSession.localMode = false;
    doorSession.startHour = 10;
    doorSession.startMinute = 0;
    SetRecordU8(doorSession.dropFile.bytes, FieldOffset(kDropFileFields, "comPort"), 1);
    SetRecordU8(doorSession.dropFile.bytes, FieldOffset(kDropFileFields, "portDriver"), GetParam());
    endpoint->onOutputs = [this](bool dtr, bool) {
      if (!dtr) dtrDroppedAt = tm.clock.MicrosSinceMidnight();
      if (dtr && dtrDroppedAt != 0) dtrRaisedAt = tm.clock.MicrosSinceMidnight();
    };
  }
  ~RemoteSessionTest() override {
    if (doorSession.port != nullptr) driverTable.ClosePort(doorSession.port);
    if (sessionModem != nullptr) ReleaseModem(sessionModem);
    ResetExitChain();
  }

  // The door opens its port and waits for keys until a watchdog ends it.
  int RunUntilAWatchdogEndsIt() {
    return RunProgram([]() -> int {
      OpenSessionPort();
      for (;;) GetKey();
    });
  }

  testkit::TestMachine tm;
  testkit::MemoryEndpoint* endpoint = nullptr;
  Line* line = nullptr;
  uint64_t dtrDroppedAt = 0;
  uint64_t dtrRaisedAt = 0;
};

TEST_P(RemoteSessionTest, InactivityWarnsTheCallerThenHangsUp) {
  doorSession.checkTimeLimit = false;
  EXPECT_EQ(RunUntilAWatchdogEndsIt(), 0);
  const std::string& sent = endpoint->sent;
  size_t warning = sent.find("Warning: Inactivity timeout in 60 sec.");
  size_t timeout = sent.find("ZiNDOR: Inactivity occured at ");
  ASSERT_NE(warning, std::string::npos) << sent;
  ASSERT_NE(timeout, std::string::npos) << sent;
  EXPECT_LT(warning, timeout);
  // DTR low for 8 ticks, then up again; on a stream the drop ended the call.
  ASSERT_NE(dtrRaisedAt, 0u);
  EXPECT_GE(dtrRaisedAt - dtrDroppedAt, 8 * kMicrosPerTick);
  EXPECT_LT(dtrRaisedAt - dtrDroppedAt, 10 * kMicrosPerTick);
  EXPECT_FALSE(line->Carrier());
}

TEST_P(RemoteSessionTest, TimeLimitWarnsTheCallerThenHangsUp) {
  doorSession.minutesAllowed = 2;
  EXPECT_EQ(RunUntilAWatchdogEndsIt(), 0);
  const std::string& sent = endpoint->sent;
  size_t warning = sent.find("Warning: Less then 2 minutes remaining for this call.");
  size_t expired = sent.find("Your time limit has expired, please call back tomorrow.");
  ASSERT_NE(warning, std::string::npos) << sent;
  ASSERT_NE(expired, std::string::npos) << sent;
  EXPECT_LT(warning, expired);
  EXPECT_EQ(sent.find("Inactivity"), std::string::npos);
  ASSERT_NE(dtrRaisedAt, 0u);
  EXPECT_GE(dtrRaisedAt - dtrDroppedAt, 8 * kMicrosPerTick);
}

TEST_P(RemoteSessionTest, WithoutCarrierCheckingALostCallerIsEndedByInactivity) {
  doorSession.checkCarrier = false;
  doorSession.checkTimeLimit = false;
  tm.wait.onWait = [this](int64_t) {
    endpoint->hungUp = true;  // the caller is gone from the first wait on
    return false;
  };
  EXPECT_EQ(RunUntilAWatchdogEndsIt(), 0);
  EXPECT_NE(dtrRaisedAt, 0u);
}

TEST_P(RemoteSessionTest, LostCarrierEndsTheWaitWithCode99) {
  doorSession.checkTimeLimit = false;
  int waits = 0;
  tm.wait.onWait = [&](int64_t) {
    if (++waits == 5) endpoint->hungUp = true;
    return false;
  };
  EXPECT_EQ(RunUntilAWatchdogEndsIt(), 99);
  EXPECT_EQ(dtrDroppedAt, 0u);  // no hang-up: the call is already gone
}

// A burst far larger than the driver's ring, answered key by key as the menu does: the line
// holds back what the driver cannot take yet, so every key arrives.
TEST_P(RemoteSessionTest, ABurstLargerThanTheRingArrivesWhole) {
  doorSession.checkTimeLimit = false;
  endpoint->toRead = std::string(30000, 'z') + "q";
  static int keys;
  keys = 0;
  EXPECT_EQ(RunProgram([]() -> int {
              OpenSessionPort();
              while (GetKey() == 'z') {
                ++keys;
                WriteText("\x1b[10;20H \x1b[11;20H\xFE");  // a marker moved
              }
              return 0;
            }),
            0);
  EXPECT_EQ(keys, 30000);
}

// What the local screen shows, row after row.
std::string ScreenText(testkit::TestMachine& tm) {
  std::string text;
  const TextScreen& screen = tm.machine.screen();
  for (int row = 0; row < screen.Rows(); ++row)
    for (int column = 0; column < TextScreen::kColumns; ++column)
      text += static_cast<char>(screen.CellAt(column, row).character);
  return text;
}

// A caller who reads nothing: the line takes a few bytes of a long bulletin and then nothing, so
// the door waits in its output. It is watched there as in the key wait: the time limit and an
// idle caller end the call as usual (hang-up, exit code 0), with the ending's text on the local
// screen only, since the line takes none of it. Returns the seconds the door ran.
double RunACallerWhoReadsNothing(RemoteSessionTest& t, const char* ending) {
  t.tm.clock.SetTime(10, 0, 0);
  doorSession.minutesAllowed = 1;
  t.endpoint->room = 100;
  EXPECT_EQ(RunProgram([]() -> int {
              OpenSessionPort();
              for (;;) WriteLine("The long bulletin goes on and on.");
            }),
            0);
  EXPECT_EQ(t.endpoint->sent.size(), 100u);
  EXPECT_NE(ScreenText(t.tm).find(ending), std::string::npos);
  EXPECT_NE(t.dtrDroppedAt, 0u);  // hung up
  return static_cast<double>(t.tm.clock.MicrosSinceMidnight() - 10 * 3600ull * 1000000) / 1e6;
}

TEST_P(RemoteSessionTest, ACallerWhoReadsNothingIsEndedByTheTimeLimit) {
  doorSession.checkTimeLimit = true;
  const double took = RunACallerWhoReadsNothing(*this, "Your time limit has expired");
  EXPECT_GE(took, 60);
  EXPECT_LT(took, 62);  // the ending's half second for the line, the hang-up's 8 ticks
}

TEST_P(RemoteSessionTest, ACallerWhoReadsNothingIsAnIdleCaller) {
  doorSession.checkTimeLimit = false;
  const double took = RunACallerWhoReadsNothing(*this, "Inactivity occured");
  EXPECT_GE(took, 180);
  EXPECT_LT(took, 182);
}

// A paced line (COMn.pace) at the rate the host left it, 33,600 bps, which the UART's nearest
// divisor makes 38,400. The door sends the demo board's menu screen, then waits for keys until
// something ends the call.
namespace paced {
const uint64_t kCharacterMicros = 10 * 3 * 1000000 / 115200;  // 8N1 at divisor 3: 260.4 us
std::string screen;

int ShowTheMenuScreen(RemoteSessionTest& t) {
  auto outputs = t.endpoint->onOutputs;
  t.endpoint = testkit::AttachMemoryLine(t.tm.machine, 0, true);
  t.endpoint->rate = 33600;
  t.endpoint->onOutputs = outputs;
  t.line = t.tm.machine.line(0);
  std::ifstream file(std::string(QV_SOURCE_DIR) + "/demo/TOOLS/KVR_LX10.ANS", std::ios::binary);
  screen.assign(std::istreambuf_iterator<char>(file), {});
  EXPECT_GT(screen.size(), 1500u);
  return RunProgram([]() -> int {
    OpenSessionPort();
    for (char c : screen) SendByte(static_cast<uint8_t>(c));
    for (;;) GetKey();
  });
}
}  // namespace paced

// Through either driver the screen leaves at the line's rate, never further ahead of it than
// the line's slack.
TEST_P(RemoteSessionTest, APacedLineSendsAtItsRate) {
  doorSession.checkTimeLimit = false;
  uint64_t start = 0, allSentAt = 0;
  bool ahead = false;
  tm.wait.onWait = [&](int64_t) {
    const uint64_t now = tm.clock.MicrosSinceMidnight();
    if (start == 0) start = now;
    const uint64_t sent = endpoint->sent.size();
    ahead = ahead || sent > (now - start + TransmitPace::kSlackMicros) / paced::kCharacterMicros + 1;
    if (allSentAt == 0 && sent >= paced::screen.size()) allSentAt = now;
    return false;
  };
  EXPECT_EQ(paced::ShowTheMenuScreen(*this), 0);  // nobody presses a key: ended as an idle caller
  EXPECT_FALSE(ahead) << "the line ran ahead of its rate";
  ASSERT_NE(allSentAt, 0u) << endpoint->sent.size() << " of " << paced::screen.size() << " bytes sent";
  const uint64_t screenMicros = paced::screen.size() * paced::kCharacterMicros;
  EXPECT_GE(allSentAt - start + TransmitPace::kSlackMicros + paced::kCharacterMicros, screenMicros);
  EXPECT_LE(allSentAt - start, screenMicros + paced::kCharacterMicros);
}

// The sysop's Alt-H a tenth of a second into the screen ends the call while it still drains.
TEST_P(RemoteSessionTest, TheSysopIsServedWhileAPacedLineDrains) {
  doorSession.checkTimeLimit = false;
  InstallSysopConsole();
  uint64_t start = 0;
  bool pressed = false;
  tm.wait.onWait = [&](int64_t) {
    const uint64_t now = tm.clock.MicrosSinceMidnight();
    if (start == 0) start = now;
    if (!pressed && now - start >= 100000) {
      tm.machine.keyboard().Push(BiosKey{0, 35});  // Alt-H
      pressed = true;
      return true;
    }
    return false;
  };
  EXPECT_EQ(paced::ShowTheMenuScreen(*this), 0);
  RemoveSysopConsole();
  ASSERT_NE(dtrDroppedAt, 0u);
  EXPECT_LT(dtrDroppedAt - start, 200000u) << "the hang-up waited for the screen";
  EXPECT_LT(endpoint->sent.size(), paced::screen.size());
}

INSTANTIATE_TEST_SUITE_P(Drivers, RemoteSessionTest, ::testing::Values(kFossil, uint8_t{0}),
                         [](const auto& test) { return test.param == kFossil ? "Fossil" : "Uart"; });

}  // namespace
}  // namespace qv
