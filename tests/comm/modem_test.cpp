#include "comm/modem.h"

#include <gtest/gtest.h>

#include <vector>

#include "comm/driver_defaults.h"
#include "comm/port_layer.h"
#include "platform/platform.h"
#include "support/memory.h"
#include "testkit/comm_fixture.h"

namespace qv {
namespace {

struct ModemCall {
  bool dtr, rts;
  uint32_t tick;
};
std::vector<ModemCall> calls;
std::vector<uint16_t> reported;

class Modem : public testkit::CommTest {
 protected:
  // The callbacks capture nothing and write to the vectors above, which outlive a test and so are
  // emptied here.
  Modem() {
    InstallDefaultOperations(driverTable);
    driverTable.ReportError = ReportPortError;
    driverTable.SetModem = [](PortRecord* p, bool dtr, bool rts) {
      // The new state goes back into the record as a driver would leave it: DTR off with RTS on
      // gives 0x0A.
      p->modemControl = static_cast<uint8_t>(0x08 | (dtr ? 1 : 0) | (rts ? 2 : 0));
      calls.push_back({dtr, rts, platform::bios().TickCount()});
    };
    calls.clear();
    reported.clear();
    port_.errorProc = [](void*, uint16_t& code) { reported.push_back(code); };
    clock_.SetTicks(5000);
  }

  PortRecord port_;
};

TEST_F(Modem, HangUpHoldsDtrLowForEightTicksAndKeepsRts) {
  for (bool rts : {true, false}) {
    calls.clear();
    port_.modemControl = static_cast<uint8_t>(0x09 | (rts ? 2 : 0));
    ModemRecord* modem = nullptr;
    CreateModem(modem, &port_);
    ASSERT_NE(modem, nullptr);
    EXPECT_EQ(modem->port, &port_);
    uint32_t start = bios().TickCount();
    HangUpModem(*modem);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].dtr);
    EXPECT_EQ(calls[0].rts, rts);
    EXPECT_EQ(calls[0].tick, start);
    EXPECT_TRUE(calls[1].dtr);
    EXPECT_EQ(calls[1].rts, rts);
    EXPECT_GE(calls[1].tick - calls[0].tick, 8u);
    // WaitTicks(8) begun at tick 5000 ends at 5009, since TimerExpired needs a tick past the
    // expiry; hence 9 is allowed as well as 8.
    EXPECT_LE(calls[1].tick - calls[0].tick, 9u);
    EXPECT_GT(wait_.waits(), 0u) << "the wait goes through the idle call";
    ReleaseModem(modem);
    EXPECT_EQ(modem, nullptr);
  }
}

TEST_F(Modem, NoMemoryIsReportedOnThePort) {
  FailNextAllocations(1);
  // Starts as a non-null pointer, so the null seen below must have been written by CreateModem.
  ModemRecord* modem = reinterpret_cast<ModemRecord*>(&port_);
  CreateModem(modem, &port_);
  EXPECT_EQ(modem, nullptr);
  EXPECT_EQ(portStatus, kPortNoMemory);
  EXPECT_EQ(reported, (std::vector<uint16_t>{kPortNoMemory}));
  ReleaseModem(modem);  // nothing to release
  HangUpPort(&port_);   // the hang-up needs only the port
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].dtr);
  EXPECT_TRUE(calls[1].dtr);
}

}  // namespace
}  // namespace qv
