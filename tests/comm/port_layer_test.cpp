/*
 * Checks the port layer's own work above the driver table: option bits, error reports, time-outs,
 * draining and the modem lines. The fixture starts from the default operations and replaces only
 * those the layer needs here, with lambdas that read and write the port record. A test therefore
 * sets the fields of port_, calls the layer, and looks at portStatus, the record and the recorded
 * calls. Time moves by the fake clock, which starts each test at tick 1000.
 */
#include "comm/port_layer.h"

#include <gtest/gtest.h>

#include <vector>

#include "comm/driver_defaults.h"
#include "support/tick_timers.h"
#include "testkit/comm_fixture.h"

namespace qv {
namespace {

// Only the interrupt flag: the layer's own read-and-clear sections.
class FlagSerial : public Serial {
 public:
  bool enabled = true;
  int sections = 0;
  uint8_t In(uint16_t) override { return 0xFF; }
  void Out(uint16_t, uint8_t) override {}
  // Returns the state found, not simply true, so that a section inside another one leaves
  // interrupts off when it ends.
  bool SaveAndDisableInterrupts() override {
    ++sections;
    bool was = enabled;
    enabled = false;
    return was;
  }
  void RestoreInterrupts(bool was) override { enabled = was; }
  InterruptHandler GetVector(uint8_t) override { return nullptr; }
  void SetVector(uint8_t, InterruptHandler) override {}
};

struct ModemCall {
  bool dtr, rts;
};
std::vector<ModemCall> modemCalls;
std::vector<uint16_t> handledCodes;

// A driver whose line state all comes from the record: the layer sees only the table.
class PortLayer : public testkit::CommTest {
 protected:
  PortLayer() {
    platform_.serial = &serial_;
    // The base constructor has installed platform_ with the machine's serial service, so it is
    // installed again after the change.
    InstallPlatform(platform_);
    InstallDefaultOperations(driverTable);
    driverTable.ReportError = ReportPortError;
    driverTable.SetModem = [](PortRecord* p, bool dtr, bool rts) {
      p->modemControl = static_cast<uint8_t>(0x08 | (dtr ? 1 : 0) | (rts ? 2 : 0));
      modemCalls.push_back({dtr, rts});
    };
    driverTable.UpdateModemStatus = [](PortRecord* p) { return p->modemStatus; };
    modemCalls.clear();
    handledCodes.clear();
    port_.errorProc = NoErrorHandler;
    port_.abortCheck = NeverAbort;
    port_.options = kDefaultPortOptions;
    clock_.SetTicks(1000);
  }

  FlagSerial serial_;
  PortRecord port_;
};

TEST_F(PortLayer, OptionsKeepTheProtectedBit) {
  SetOptions(&port_, 0x1000);
  EXPECT_EQ(port_.options, 0x0077);
  SetOptions(&port_, 0xA000);
  EXPECT_EQ(port_.options, 0xA077);
  // Set directly in the record, as SetOptions will not set this bit. The options are now 0xB077,
  // and the clearing below takes away 0x0020 but leaves 0x1000, giving 0xB057.
  port_.options |= 0x1000;
  ClearOptions(&port_, 0x1000 | 0x0020);
  EXPECT_EQ(port_.options, 0xB057);
  EXPECT_TRUE(HasOptions(&port_, 0x1010));
  EXPECT_FALSE(HasOptions(&port_, 0x0020));
  EXPECT_FALSE(HasOptions(&port_, 0x0030)) << "all of the bits";
}

TEST_F(PortLayer, ReportErrorCallsTheHandlerAndKeepsOrStripsTheClass) {
  port_.errorProc = [](void* data, uint16_t& code) {
    handledCodes.push_back(code);
    *static_cast<int*>(data) += 1;
    code = 1;  // does not flow back
  };
  int calls = 0;
  port_.errorProcData = &calls;
  ReportPortError(&port_, 12922);
  EXPECT_EQ(portStatus, 12922);
  // With bare codes 10000 is taken off the status, 12923 becoming 2923, but the handler is still
  // given the full 12923.
  port_.bareStatusCodes = true;
  ReportPortError(&port_, 12923);
  EXPECT_EQ(portStatus, 2923);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(handledCodes, (std::vector<uint16_t>{12922, 12923}));
}

TEST_F(PortLayer, CheckTimeoutOrAbortPrefersTheTimeOut) {
  port_.abortCheck = [] { return true; };
  TickTimer timer;
  // A length of 0 has not expired at once: start and expiry are both 1000, and TimerExpired needs
  // a later tick. So the abort is reported first, and the time-out only at 1001.
  StartTimer(timer, 0);
  portStatus = 77;
  EXPECT_TRUE(CheckTimeoutOrAbort(&port_, timer));
  EXPECT_EQ(portStatus, kPortAborted);
  clock_.SetTicks(1001);
  EXPECT_TRUE(CheckTimeoutOrAbort(&port_, timer));
  EXPECT_EQ(portStatus, kPortTimeout) << "the timer ran out and the abort check said yes";
  port_.abortCheck = NeverAbort;
  StartTimer(timer, 5);
  portStatus = 77;
  EXPECT_FALSE(CheckTimeoutOrAbort(&port_, timer));
  EXPECT_EQ(portStatus, 77);
}

TEST_F(PortLayer, DrainOutput) {
  portStatus = 99;
  DrainOutput(&port_, 10);
  EXPECT_EQ(portStatus, 0);
  EXPECT_EQ(wait_.waits(), 0u) << "an empty ring returns at once";

  // No operation in the table lowers outCount, so only the timer or the abort check can end the
  // wait. Ten ticks from 1000 expire past 1010, which is at 1011.
  port_.outCount = 5;  // a ring that does not drain
  port_.errorProc = [](void*, uint16_t& code) { handledCodes.push_back(code); };
  DrainOutput(&port_, 10);
  EXPECT_EQ(portStatus, 12923);
  EXPECT_EQ(handledCodes, (std::vector<uint16_t>{12923}));
  EXPECT_EQ(TickCounter(), 1011) << "gave up at the first tick past its ten";

  port_.bareStatusCodes = true;
  DrainOutput(&port_, 3);
  EXPECT_EQ(portStatus, 2923);

  port_.bareStatusCodes = false;
  port_.abortCheck = [] { return true; };
  DrainOutput(&port_, 3);
  EXPECT_EQ(portStatus, 12926);
}

TEST_F(PortLayer, ModemLinesAndCarrier) {
  // The record goes from 0x0B to 0x0A, 0x08 and 0x09 over the three calls, each taking the line it
  // does not change from what the one before left.
  port_.modemControl = 0x0B;  // DTR, RTS, OUT2
  SetDtr(&port_, false);
  SetRts(&port_, false);
  SetDtr(&port_, true);
  ASSERT_EQ(modemCalls.size(), 3u);
  EXPECT_FALSE(modemCalls[0].dtr);
  EXPECT_TRUE(modemCalls[0].rts) << "SetDtr keeps RTS";
  EXPECT_FALSE(modemCalls[1].dtr) << "SetRts keeps DTR";
  EXPECT_FALSE(modemCalls[1].rts);
  EXPECT_TRUE(modemCalls[2].dtr);
  EXPECT_FALSE(modemCalls[2].rts);

  port_.modemStatus = 0x8B;  // DCD, and the CTS, DSR and DCD change bits
  EXPECT_TRUE(CarrierDetected(&port_));
  EXPECT_EQ(port_.modemStatus, 0x8B) << "CarrierDetected clears nothing";
  // The mask names the bits to keep in the record, not those to return: the result is the whole
  // 0x8B, and 0x8B & 0xF0 leaves 0x80.
  EXPECT_EQ(GetModemStatus(&port_, 0xF0), 0x8B);
  EXPECT_EQ(port_.modemStatus, 0x80);
  EXPECT_TRUE(serial_.enabled);
  EXPECT_EQ(serial_.sections, 4);
  // CTS and DSR on without DCD (0x80) is not a carrier.
  port_.modemStatus = 0x30;
  EXPECT_FALSE(CarrierDetected(&port_));
}

}  // namespace
}  // namespace qv
