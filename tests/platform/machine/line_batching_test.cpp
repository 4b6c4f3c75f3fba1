// Bytes cross between a UART and its endpoint in large writes and reads at the idle call: never
// one call (a system call on a real line) per byte.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine/line.h"
#include "platform/machine/machine.h"
#include "platform/machine/uart.h"
#include "testkit/memory_endpoint.h"
#include "testkit/testkit.h"

namespace qv {
namespace {

using namespace uart;

class LineBatchingTest : public ::testing::Test {
 protected:
  LineBatchingTest() { endpoint = testkit::AttachMemoryLine(machine, 0); }
  uint8_t In(uint8_t offset) { return machine.bus().In(0x3F8 + offset); }
  void Out(uint8_t offset, uint8_t value) { machine.bus().Out(0x3F8 + offset, value); }

  testkit::FakeClock clock;
  testkit::FakeWait wait{clock};
  Machine machine{clock, wait};
  testkit::MemoryEndpoint* endpoint = nullptr;
};

TEST_F(LineBatchingTest, OutgoingBytesLeaveInLargeWritesAtTheIdleCall) {
  Out(kFcr, 0x01);  // FIFOs on, as the drivers run the UART
  for (int i = 0; i < 3000; ++i) Out(kThr, 'a');
  EXPECT_EQ(endpoint->writes, 0) << "the bytes wait for the idle call";
  machine.Idle();
  EXPECT_EQ(endpoint->sent, std::string(3000, 'a'));
  EXPECT_EQ(endpoint->writes, 1);

  // A driver that waits for THR empty: at the high mark the line takes no more, CTS drops and
  // the byte in THR waits, until the idle call writes the whole run at once.
  endpoint->writes = 0;
  int idles = 0;
  bool ctsDropped = false;
  for (int i = 0; i < 40000; ++i) {
    while (!(In(kLsr) & kLsrThre)) {
      ctsDropped = ctsDropped || !(In(kMsr) & kMsrCts);
      machine.Idle();
      ++idles;
    }
    Out(kThr, 'b');
  }
  machine.Idle();
  EXPECT_EQ(endpoint->sent, std::string(3000, 'a') + std::string(40000, 'b'));
  EXPECT_TRUE(ctsDropped);
  EXPECT_EQ(idles, 40000 / static_cast<int>(Line::kHighMark)) << "one idle call for each high mark's worth";
  EXPECT_LE(endpoint->writes, idles + 1) << "one write each";
}

TEST_F(LineBatchingTest, IncomingBytesArriveInLargeReads) {
  Out(kFcr, 0xC1);  // FIFOs on, trigger level 14
  const std::string bytes(40000, 'c');
  endpoint->toRead = bytes;
  std::string got;
  int idles = 0;
  for (; idles < 10000 && got.size() < bytes.size(); ++idles) {
    machine.Idle();
    const int readsAtIdle = endpoint->reads;
    while (In(kLsr) & kLsrDr) got += static_cast<char>(In(kRbr));
    EXPECT_EQ(endpoint->reads, readsAtIdle) << "no read while the driver takes the bytes";
  }
  EXPECT_EQ(got, bytes);
  EXPECT_LE(endpoint->reads, idles + 40000 / Line::kReadPiece + 1) << "large reads, not one per byte";
}

}  // namespace
}  // namespace qv
